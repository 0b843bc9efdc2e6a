#pragma once
// Helpers for the network-core tests: a raw loopback client on a plain
// non-blocking socket (so the test thread can keep running Qt's event loop
// while it waits), and a parser for the replies it reads.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include "Wait.h"

namespace nettest {

// Runs the event loop until cond() holds (see moldtest::waitFor).
inline bool spinUntil(const std::function<bool()>& cond, int timeoutMs = moldtest::kWaitMs)
{
    return moldtest::waitFor(cond, timeoutMs);
}

inline void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

struct Reply {
    int status = 0;
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers; // in order
    QByteArray body;
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Takes complete replies off the front of buf ("100 Continue" included).
inline QList<Reply> takeReplies(QByteArray& buf)
{
    QList<Reply> out;
    for (;;) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Reply r;
        r.statusLine = lines.first().trimmed();
        const QList<QByteArray> words = r.statusLine.split(' ');
        r.status = words.size() > 1 ? words[1].toInt() : 0;
        qint64 len = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const int c = l.indexOf(':');
            if (c <= 0)
                continue;
            r.headers.append({l.left(c), l.mid(c + 1).trimmed()});
            if (l.left(c).compare("Content-Length", Qt::CaseInsensitive) == 0)
                len = l.mid(c + 1).trimmed().toLongLong();
        }
        if (buf.size() < end + 4 + len)
            break;
        r.body = buf.mid(end + 4, int(len));
        buf.remove(0, int(end + 4 + len));
        out << r;
    }
    return out;
}

class RawConn {
public:
    // rcvBuf > 0 fixes the receive buffer (no growth), so that a reader
    // that stops reading holds up the sender soon.
    explicit RawConn(quint16 port, int rcvBuf = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (rcvBuf > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof(rcvBuf));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawConn()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return connected_; }

    bool send(const QByteArray& data)
    {
        int off = 0;
        QElapsedTimer t;
        t.start();
        while (off < data.size()) {
            const ssize_t n = ::send(fd_, data.constData() + off, size_t(data.size() - off), MSG_NOSIGNAL);
            if (n > 0) {
                off += int(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (t.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Reads what is there; false once the peer has closed (or reset).
    bool poll()
    {
        char tmp[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, tmp, sizeof(tmp), 0);
            if (n > 0) {
                in_.append(tmp, int(n));
                continue;
            }
            if (n == 0) {
                closed_ = true;
                return false;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            closed_ = true;
            return false;
        }
    }

    // Waits until count replies have come (or the connection closed).
    QList<Reply> replies(int count, int timeoutMs = moldtest::kWaitMs)
    {
        spinUntil(
            [&]() {
                poll();
                got_ += takeReplies(in_);
                return got_.size() >= count || closed_;
            },
            timeoutMs);
        QList<Reply> r = got_.mid(0, count);
        got_ = got_.mid(std::min(count, int(got_.size())));
        return r;
    }

    // What came within a fixed window: for the checks that nothing comes.
    QList<Reply> repliesWithin(int count, int windowMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < windowMs) {
            poll();
            got_ += takeReplies(in_);
            if (got_.size() >= count || closed_)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(500);
        }
        QList<Reply> r = got_.mid(0, count);
        got_ = got_.mid(std::min(count, int(got_.size())));
        return r;
    }

    bool waitClosed(int timeoutMs = moldtest::kWaitMs)
    {
        return spinUntil(
            [&]() {
                poll();
                return closed_;
            },
            timeoutMs);
    }

    // Ends the connection with a reset instead of an orderly close.
    void reset()
    {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        ::close(fd_);
        fd_ = -1;
    }

    void closeNow()
    {
        ::close(fd_);
        fd_ = -1;
    }

    QByteArray& pending() { return in_; }
    bool isClosed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    QByteArray in_;
    QList<Reply> got_;
};

inline QByteArray jsonPost(const QByteArray& path, const QByteArray& json, const QByteArray& ua = QByteArray())
{
    QByteArray r = "POST " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!ua.isEmpty())
        r += "User-Agent: " + ua + "\r\n";
    r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    return r;
}

inline QByteArray get(const QByteArray& path, const QByteArray& ua = QByteArray())
{
    QByteArray r = "GET " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!ua.isEmpty())
        r += "User-Agent: " + ua + "\r\n";
    return r + "\r\n";
}

} // namespace nettest
