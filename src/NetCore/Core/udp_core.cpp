#include "NetCore/Core/udp_core.h"

#include "NetCore/Public/publictools.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRecvBufferSize = 2048;
// Datagrams handed to the object's thread and not analysed yet. While that
// thread is busy (a responder runs its shell commands) further datagrams wait
// in their sockets' receive queues, where the system bounds them, instead of
// piling up in memory.
constexpr int kMaxQueuedAnalyses = 1024;
constexpr int kMaxWaitMs = 1000;
constexpr int kBindAttempts = 1000;

QString addressText(const sockaddr_in& a)
{
    return QString::fromStdString(nint2string(a.sin_addr.s_addr));
}

} // namespace

// ---- DXU_BroadcastSocket ----------------------------------------------------

DXU_BroadcastSocket::DXU_BroadcastSocket(Udpsend_Cond cond) : cond_(std::move(cond))
{
    std::memset(&dst_, 0, sizeof(dst_));
    dst_.sin_family = AF_INET;
    dst_.sin_port = htons(static_cast<uint16_t>(cond_.port));
    dst_.sin_addr.s_addr = inet_addr(cond_.dst_ip.c_str());

    const in_addr_t src = inet_addr(cond_.src_ip.c_str());
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
        set_socket_nonblock(fd);
        sockaddr_in local;
        std::memset(&local, 0, sizeof(local));
        local.sin_family = AF_INET;
        local.sin_port = htons(RandPort());
        local.sin_addr.s_addr = src;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
            fd_ = fd;
            break;
        }
        close(fd);
    }
}

DXU_BroadcastSocket::~DXU_BroadcastSocket()
{
    if (fd_ >= 0)
        close(fd_);
}

int DXU_BroadcastSocket::send(std::string data)
{
    return send(data.data(), static_cast<int>(data.size()));
}

int DXU_BroadcastSocket::send(void const* data, int len)
{
    if (fd_ < 0 || len < 0)
        return -1;
    const ssize_t n = sendto(fd_, data, static_cast<size_t>(len), 0,
                             reinterpret_cast<const sockaddr*>(&dst_), sizeof(dst_));
    return n < 0 ? -1 : static_cast<int>(n);
}

sockaddr_in DXU_BroadcastSocket::localAddress() const
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    if (fd_ >= 0) {
        socklen_t len = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    }
    return a;
}

// ---- UDP_Core -----------------------------------------------------------------

UDP_Core::UDP_Core(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<sockaddr_in>("sockaddr_in");
    qRegisterMetaType<std::string>("std::string");

    const QList<QNetworkInterface> ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : ifaces) {
        const QString name = iface.name();
        if (name == QLatin1String("lo"))
            continue;
        DeviceNetInfo_Detail rec;
        if (readInterface(name, rec) < 0)
            continue;
        m_netInfo.insert(rec.mac, rec);
        qInfo().noquote() << "UDP_Core modify:" << m_netInfo.keys();
    }
    m_deviceTag = new_uuid();
}

int UDP_Core::readInterface(const QString& name, DeviceNetInfo_Detail& rec)
{
    QByteArray latin = name.toLatin1();
    char addr[16] = {0};
    char mask[16] = {0};
    char gateway[16] = {0};
    char mac[18] = {0};
    const int rc = GetIfAddrNoRouteChange(latin.data(), addr, mask, gateway, mac);
    if (rc != 0)
        return rc;
    rec.name = name;
    rec.ip = QString::fromLatin1(addr);
    rec.netmask = QString::fromLatin1(mask);
    rec.mac = QString::fromLatin1(mac);
    rec.gateway = QString::fromLatin1(gateway);
    return rc;
}

UDP_Core::~UDP_Core()
{
    // The loop must have ended before its descriptors are closed, so that it
    // never reads from a closed (or reused) descriptor.
    stopListen();
    QMutexLocker lock(&m_socketMutex);
    for (int fd : m_sockets)
        if (fd > 0)
            close(fd);
    m_sockets.clear();
}

DXU_INTER_ERROR UDP_Core::addListen(std::string ip, int port)
{
    qInfo().noquote() << "listen:" << QString::fromStdString(ip) << "/" << port;
    m_listening = true;

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return DXU_ERR_BROADCAST;
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0) {
        close(fd);
        return DXU_ERR_BROADCAST;
    }
    if (set_socket_nonblock(fd) == -1) {
        close(fd);
        return DXU_ERR_NONBLOCK;
    }
    // Each datagram tells the interface it arrived on (commands that change
    // an interface act on that one).
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof(one));
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = inet_addr(ip.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return DXU_ERR_BIND;
    }

    bool start = false;
    {
        QMutexLocker lock(&m_socketMutex);
        m_sockets.append(fd);
        if (!m_loopActive) {
            m_loopActive = true;
            start = true;
        }
    }
    if (start) {
        // The loop lasts as long as the object listens. It must not take one
        // of the global pool's places for that long, or the short jobs of the
        // rest of the program, and the loops of further objects, would wait
        // behind it (on a two-core machine two listeners fill the pool). The
        // place given here is taken back when the loop ends.
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->releaseThread();
        m_listenFuture = QtConcurrent::run(pool, [this, pool]() {
            Slot_StartListen();
            pool->reserveThread();
        });
    }
    return DXU_SUCCESS;
}

void UDP_Core::stopListen()
{
    m_listening = false;
    if (m_listenFuture.isRunning())
        m_listenFuture.waitForFinished();
}

void UDP_Core::Slot_StartListen()
{
    for (;;) {
        QList<int> sockets;
        {
            // The decision to end is taken under the mutex that addListen
            // holds while it looks whether a loop runs, so that a socket
            // added meanwhile is either watched by this loop or starts a new
            // one.
            QMutexLocker lock(&m_socketMutex);
            if (m_sockets.isEmpty())
                m_listening = false;
            if (!m_listening.load()) {
                m_loopActive = false;
                return;
            }
            sockets = m_sockets;
        }
        if (m_queuedAnalyses.load() >= kMaxQueuedAnalyses) {
            QThread::msleep(10);
            continue;
        }
        std::vector<pollfd> fds;
        for (int fd : sockets)
            if (fd > 0)
                fds.push_back(pollfd{fd, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), 200);
        if (ready <= 0)
            continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLERR)))
                continue;
            if (m_queuedAnalyses.load() >= kMaxQueuedAnalyses)
                break;
            sockaddr_in own;
            std::memset(&own, 0, sizeof(own));
            socklen_t ownLen = sizeof(own);
            getsockname(p.fd, reinterpret_cast<sockaddr*>(&own), &ownLen);

            char buf[kRecvBufferSize];
            std::memset(buf, 0, sizeof(buf));
            sockaddr_in from;
            std::memset(&from, 0, sizeof(from));
            iovec iov{buf, sizeof(buf)};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr mh;
            std::memset(&mh, 0, sizeof(mh));
            mh.msg_name = &from;
            mh.msg_namelen = sizeof(from);
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = control;
            mh.msg_controllen = sizeof(control);
            const ssize_t n = recvmsg(p.fd, &mh, 0);
            if (n < 0)
                continue;
            QString arrival;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof(info));
                    char name[IF_NAMESIZE] = {0};
                    if (if_indextoname(static_cast<unsigned>(info.ipi_ifindex), name))
                        arrival = QString::fromLatin1(name);
                }
            }
            // The datagram keeps its true length (a longer one is cut at the
            // buffer size), so that the analysis can tell short ones apart.
            const QByteArray data(buf, static_cast<int>(n));

            QString result = QStringLiteral("success");
            if (QThread::currentThread() != thread()) {
                ++m_queuedAnalyses;
                QMetaObject::invokeMethod(
                        this,
                        [this, from, data, arrival]() {
                            --m_queuedAnalyses;
                            analyse(from, data, arrival);
                        },
                        Qt::QueuedConnection);
            } else {
                result = analyse(from, data, arrival);
            }
            const int zero = data.indexOf('\0');
            const int textLen = zero < 0 ? data.size() : zero;
            const QString text = QString::fromUtf8(data.constData(), textLen);
            const QString line = QStringLiteral("[UDP_RCV] %1/%2 <- %3/%4 (%5): ")
                                         .arg(addressText(own))
                                         .arg(ntohs(own.sin_port))
                                         .arg(addressText(from))
                                         .arg(ntohs(from.sin_port))
                                         .arg(textLen)
                    + text;
            PrintRecvMsg(result, line);
        }
    }
}

QString UDP_Core::analyse(const sockaddr_in& from, const QByteArray& data, const QString& arrival)
{
    m_arrivalInterface = arrival;
    const QString result = AnalysisRecvMessage(from, data);
    m_arrivalInterface.clear();
    return result;
}

QString UDP_Core::AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf)
{
    Q_UNUSED(saclient);
    emit sig_sync_send_core(datagramText(recvbuf));
    return QStringLiteral("success");
}

void UDP_Core::PrintRecvMsg(QString result, QString line)
{
    Q_UNUSED(result);
    qInfo().noquote() << QString::fromUtf8(line.toLatin1());
}

QString UDP_Core::datagramText(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

void UDP_Core::logSend(DXU_BroadcastSocket& sock, const Udpsend_Cond& cond, const std::string& msg)
{
    const sockaddr_in own = sock.localAddress();
    const size_t zero = msg.find('\0');
    const QString text =
            QString::fromUtf8(msg.data(), static_cast<int>(zero == std::string::npos ? msg.size() : zero));
    const QString line = QStringLiteral("[UDP_SND] %1/%2 -> %3/%4 (%5): ")
                                 .arg(addressText(own))
                                 .arg(ntohs(own.sin_port))
                                 .arg(QString::fromStdString(cond.dst_ip))
                                 .arg(cond.port)
                                 .arg(msg.size())
            + text;
    PrintRecvMsg(line, line);
}

DXU_INTER_ERROR UDP_Core::send_core(Udpsend_Cond cond, std::string msg, std::string& reply)
{
    if (cond.timeout_ms < 0 || cond.resend_ms < 0)
        return DXU_ERR_NEGATIVE;
    if (cond.timeout_ms == 0) {
        DXU_BroadcastSocket sock(cond);
        const int sent = sock.send(msg);
        logSend(sock, cond, msg);
        return sent == static_cast<int>(msg.size()) ? DXU_SUCCESS : DXU_ERR_SEND;
    }
    return sendWaiting(cond, msg, reply);
}

DXU_INTER_ERROR UDP_Core::sendWaiting(Udpsend_Cond cond, const std::string& msg, std::string& reply)
{
    if (cond.timeout_ms > kMaxWaitMs)
        cond.timeout_ms = kMaxWaitMs;

    // -1 running, 0 reply, 1 time-out, 2 nothing could be sent.
    std::atomic<int> flag{-1};
    QFuture<void> task = QtConcurrent::run([this, &cond, &msg, &reply, &flag]() {
        DXU_BroadcastSocket sock(cond);
        if (!sock.isOpen()) {
            logSend(sock, cond, msg);
            flag = 2;
            return;
        }
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QTimer resend;
        bool anySent = false;

        QObject::connect(&timeout, &QTimer::timeout, &loop, [&]() {
            if (flag.load() < 0)
                flag = 1;
            loop.quit();
        });
        QObject::connect(
                this, &UDP_Core::sig_sync_send_core, &loop,
                [&](const QString& recv) {
                    if (flag.load() >= 0)
                        return;
                    reply = recv.toUtf8().toStdString();
                    flag = 0;
                    loop.quit();
                },
                Qt::QueuedConnection);
        auto sendOnceNow = [&]() {
            if (sock.send(msg) == static_cast<int>(msg.size()))
                anySent = true;
            logSend(sock, cond, msg);
        };
        QObject::connect(&resend, &QTimer::timeout, &loop, sendOnceNow);

        // The first datagram goes out at once; repeats follow every resend_ms.
        sendOnceNow();
        timeout.start(cond.timeout_ms);
        if (cond.resend_ms > 0)
            resend.start(cond.resend_ms);
        loop.exec();
        timeout.stop();
        resend.stop();
        if (flag.load() != 0 && !anySent)
            flag = 2;
    });
    task.waitForFinished();

    switch (flag.load()) {
    case 0:
        return DXU_SUCCESS;
    case 2:
        return DXU_ERR_SEND;
    default:
        return DXU_ERR_TIMEOUT;
    }
}

DXU_INTER_ERROR UDP_Core::sendOnce(const QString& src_ip, const QString& dst_ip, int port,
                                   const std::string& msg)
{
    Udpsend_Cond cond;
    cond.dst_ip = dst_ip.toStdString();
    cond.port = port;
    cond.src_ip = src_ip.toStdString();
    cond.timeout_ms = 0;
    cond.resend_ms = 0;
    std::string unused;
    return send_core(cond, msg, unused);
}

DeviceNetInfo_Detail UDP_Core::foundNetBaseByIP(const QMap<QString, DeviceNetInfo_Detail>& table,
                                                QString const& ip)
{
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.value().ip == ip)
            return it.value();
    return DeviceNetInfo_Detail();
}

QString UDP_Core::getSameUseNet(const QMap<QString, DeviceNetInfo_Detail>& table,
                                const QString& ip)
{
    QString result;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const DeviceNetInfo_Detail& rec = it.value();
        if (getSubNet(rec.ip, rec.netmask) == getSubNet(ip, rec.netmask))
            result = rec.ip;
    }
    return result;
}

DeviceNetInfo_Detail UDP_Core::foundNetBaseByIP(QString const& ip)
{
    return foundNetBaseByIP(m_netInfo, ip);
}

QString UDP_Core::getSameUseNet(QString ip)
{
    return getSameUseNet(m_netInfo, ip);
}
