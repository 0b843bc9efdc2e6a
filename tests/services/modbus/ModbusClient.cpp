#include "ModbusClient.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace modbustest {

RawClient::RawClient(uint16_t port, const char* source)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1
            || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::send(const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

namespace {

// -1 error or end, 0 time out, else bytes read.
int readSome(int fd, char* into, int n, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
        return 0;
    const ssize_t got = ::recv(fd, into, size_t(n), 0);
    return got > 0 ? int(got) : -1;
}

} // namespace

QByteArray RawClient::receive(int n, int timeoutMs)
{
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (out.size() < n) {
        const int got = readSome(fd_, buf, std::min<int>(n - out.size(), sizeof buf), deadline);
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

QByteArray RawClient::receiveAny(int timeoutMs)
{
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        const int got = readSome(fd_, buf, sizeof buf, deadline);
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

bool RawClient::closedByServer(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char c;
    return readSome(fd_, &c, 1, deadline) < 0;
}

bool RawClient::closedNow()
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

Pollers::Pollers(uint16_t port, int count)
{
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this, port, i] {
            RawClient c(port);
            while (!stop_ && c.send(readRequest(i, 0, 4)) && c.receive(17, 2000).size() == 17)
                ++answered_;
        });
}

Pollers::~Pollers()
{
    stop_ = true;
    for (auto& t : threads_)
        t.join();
}

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

namespace {

void word(QByteArray& b, int v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

} // namespace

QByteArray readRequest(int tid, int start, int quantity)
{
    QByteArray b;
    word(b, tid);
    word(b, 0);
    word(b, 6);
    b.append(char(1));
    b.append(char(3));
    word(b, start);
    word(b, quantity);
    return b;
}

QByteArray writeRequest(int tid, int start, const QList<int>& values)
{
    QByteArray b;
    word(b, tid);
    word(b, 0);
    word(b, 7 + 2 * values.size());
    b.append(char(1));
    b.append(char(0x10));
    word(b, start);
    word(b, values.size());
    b.append(char(2 * values.size()));
    for (int v : values)
        word(b, v);
    return b;
}

} // namespace modbustest
