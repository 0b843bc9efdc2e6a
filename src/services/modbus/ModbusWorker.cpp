#include "services/modbus/ModbusWorker.h"

#include "services/modbus/ModbusServer.h"

#include <QtDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace modbus {

namespace {

// Replies waiting for a client before its requests are no longer read.
constexpr int kSendBacklog = 64 * 1024;
constexpr int kReadChunk = 4096;
constexpr uint64_t kListenTag = 1;
constexpr uint64_t kWakeTag = 2;
constexpr uint64_t kClearTag = 3;

// How long the loop looks for the next request without sleeping.
constexpr qint64 kSpinUs = 50;

qint64 nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 nowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A peer's address as 16 bytes, IPv4 as its IPv6-mapped form, so that one
// client counts once whichever way it came in.
QByteArray addressKey(const sockaddr_storage& peer)
{
    QByteArray key(16, '\0');
    if (peer.ss_family == AF_INET6) {
        std::memcpy(key.data(), &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, 16);
    } else if (peer.ss_family == AF_INET) {
        key[10] = char(0xff);
        key[11] = char(0xff);
        std::memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
    }
    return key;
}

} // namespace

struct Connection {
    int fd = -1;
    uint32_t watched = 0;
    bool paused = false;   // not read until its replies are taken
    bool spoken = false;   // a whole request has been answered
    qint64 deadline = 0;   // silent since accept or a partial frame: closed at this time (ms)
    qint64 lastActive = 0; // last bytes received or replies taken (ms)
    QByteArray address;    // addressKey() of the peer
    QString peerText;
    qint64 answered = 0;   // requests answered
    int used = 0;
    uint8_t buffer[kReadChunk + kMaxFrame];
    QByteArray out;        // replies not yet taken by the system
    // A clear being carried out for this connection: its request and the
    // reply when it is done; nothing after it is read or answered until then.
    std::shared_ptr<ClearJob> clearing;
    QByteArray clearFrame;
    QByteArray clearReply;
};

Worker::Worker(ModbusServer* server, int wakeFd) : server_(server), wakeFd_(wakeFd) {}

Worker::~Worker()
{
    closeAll();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

bool Worker::listen(const QHostAddress& address, quint16 port, QString* error)
{
    sockaddr_storage sa{};
    socklen_t length = 0;
    bool dual = false;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&sa);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_any;
        a6->sin6_port = htons(port);
        length = sizeof *a6;
        dual = address == QHostAddress::Any;
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol || address == QHostAddress::AnyIPv4) {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&sa);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(address.toIPv4Address());
        a4->sin_port = htons(port);
        length = sizeof *a4;
    } else {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&sa);
        a6->sin6_family = AF_INET6;
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &ip, sizeof ip);
        a6->sin6_port = htons(port);
        a6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof *a6;
    }
    listenFd_ = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 && dual && errno == EAFNOSUPPORT) {
        // No IPv6 here: the IPv4 any-address.
        sa = sockaddr_storage{};
        auto* a4 = reinterpret_cast<sockaddr_in*>(&sa);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_ANY);
        a4->sin_port = htons(port);
        length = sizeof *a4;
        dual = false;
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    int one = 1, zero = 0;
    if (listenFd_ < 0 || (dual && ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) != 0) ||
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), length) != 0 || ::listen(listenFd_, 128) != 0) {
        *error = systemError();
        return false;
    }
    length = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listenEvent{EPOLLIN, {}};
    listenEvent.data.u64 = kListenTag;
    epoll_event wakeEvent{EPOLLIN, {}};
    wakeEvent.data.u64 = kWakeTag;
    epoll_event clearEvent{EPOLLIN, {}};
    clearEvent.data.u64 = kClearTag;
    if (epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listenEvent) != 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent) != 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, server_->clearWakeFd(), &clearEvent) != 0) {
        *error = systemError();
        return false;
    }
    return true;
}

void Worker::run()
{
    epoll_event events[ModbusServer::kMaxConnections + 2];
    qint64 lastEvent = 0;
    for (;;) {
        // Right after a request the next one of a polling client usually
        // follows within microseconds: look again without sleeping for a
        // short while, which saves the thread's wake-up on each of them.
        const bool spin = lastEvent && nowUs() - lastEvent < kSpinUs;
        const int n = ::epoll_wait(epollFd_, events, int(std::size(events)), spin ? 0 : timeoutMs());
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            lastEvent = nowUs();
        else if (spin && waiting_ == 0)
            continue;
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag)
                return;
            if (tag == kListenTag) {
                acceptAll();
                continue;
            }
            if (tag == kClearTag) {
                finishClears();
                continue;
            }
            auto* c = static_cast<Connection*>(events[i].data.ptr);
            if (c->fd < 0)
                continue; // closed earlier in this round
            if (events[i].events & EPOLLOUT)
                onWritable(c);
            if (c->fd >= 0 && c->clearing && (events[i].events & (EPOLLHUP | EPOLLERR)) && c->out.isEmpty())
                close(c); // gone while its clear is carried out (the clear goes on)
            else if (c->fd >= 0 && !c->paused && !c->clearing && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                onReadable(c);
        }
        if (waiting_ > 0)
            expireIdle();
        // Closed connections go after the round that may still name them.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const std::unique_ptr<Connection>& c) { return c->fd < 0; }),
                           connections_.end());
        updateListen(nowMs());
    }
}

void Worker::acceptAll()
{
    const qint64 now = nowMs();
    for (;;) {
        // With every place taken a connection is taken from the queue only
        // when one idle beyond the limit can give way to it; otherwise it
        // waits there until a place frees.
        Connection* victim = nullptr;
        if (live_ >= ModbusServer::kMaxConnections && !(victim = idleVictim(now)))
            return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left (or out of descriptors: tried again on the next one)
        }
        const QHostAddress address(reinterpret_cast<sockaddr*>(&peer));
        const QString peerText = address.toString().remove(QStringLiteral("::ffff:"));
        const QByteArray key = addressKey(peer);
        const int same = connectionsFrom(key);
        if (same >= ModbusServer::kMaxPerAddress) {
            ::close(fd);
            // Logged at most every 10 s, however fast a client retries.
            ++refusedSinceLog_;
            if (now - lastRefusalLog_ >= 10000) {
                qWarning().noquote() << QStringLiteral("Modbus server: connection from %1 refused, %2 connections of "
                                                       "that address open (%3 refused since the last note)")
                                                .arg(peerText)
                                                .arg(same)
                                                .arg(refusedSinceLog_);
                lastRefusalLog_ = now;
                refusedSinceLog_ = 0;
            }
            continue;
        }
        if (victim) {
            qInfo().noquote() << QStringLiteral("Modbus server: connection of %1 idle for %2 s closed to make room")
                                         .arg(victim->peerText)
                                         .arg((now - victim->lastActive) / 1000);
            close(victim);
        }
        const quint16 port = ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                                              : reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        qDebug() << QStringLiteral("connect ip: %1, port:%2").arg(address.toString()).arg(port);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->address = key;
        c->peerText = peerText;
        c->lastActive = now;
        // The idle limit runs from the accept: a client that never sends
        // does not keep its place.
        c->deadline = now + server_->idleLimitMs();
        c->out.reserve(1024);
        epoll_event e{EPOLLIN, {}};
        e.data.ptr = c.get();
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0) {
            ::close(fd);
            continue;
        }
        c->watched = EPOLLIN;
        ++live_;
        ++waiting_;
        connections_.push_back(std::move(c));
    }
}

int Worker::connectionsFrom(const QByteArray& address) const
{
    int n = 0;
    for (const auto& c : connections_)
        if (c->fd >= 0 && c->address == address)
            ++n;
    return n;
}

Connection* Worker::idleVictim(qint64 now) const
{
    // Only a connection without a deadline: the others close at theirs.
    Connection* victim = nullptr;
    for (const auto& c : connections_)
        if (c->fd >= 0 && !c->deadline && !c->clearing && now - c->lastActive >= server_->idleLimitMs()
            && (!victim || c->lastActive < victim->lastActive))
            victim = c.get();
    return victim;
}

void Worker::updateListen(qint64 now)
{
    const bool want = live_ < ModbusServer::kMaxConnections || idleVictim(now);
    if (want == listenWatched_)
        return;
    epoll_event e{want ? uint32_t(EPOLLIN) : 0u, {}};
    e.data.u64 = kListenTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &e);
    listenWatched_ = want;
}

void Worker::onReadable(Connection* c)
{
    const qint64 answered = c->answered;
    bool arrived = false;
    for (;;) {
        const int room = int(sizeof c->buffer) - c->used;
        if (room <= 0)
            break;
        const ssize_t got = ::recv(c->fd, c->buffer + c->used, size_t(room), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            close(c); // the client closed, or the connection broke
            return;
        }
        c->used += int(got);
        arrived = true;
        if (!answerFrames(c) || !send(c))
            return;
        if (c->paused || c->clearing || got < room)
            break; // paused, clearing, or everything received so far is handled
    }
    const qint64 now = nowMs();
    if (arrived)
        c->lastActive = now;
    updateDeadline(c, c->answered != answered, now);
}

void Worker::updateDeadline(Connection* c, bool progressed, qint64 now)
{
    if (c->fd < 0)
        return;
    if (c->used == 0 && c->spoken) {
        // Nothing owed by the client: no deadline.
        if (c->deadline) {
            c->deadline = 0;
            --waiting_;
        }
    } else if (!c->deadline) {
        ++waiting_;
        c->deadline = now + server_->idleLimitMs();
    } else if (progressed) {
        // A request answered: the next one has the whole limit again. Bytes
        // that complete nothing do not move the deadline, so a request
        // trickled in byte by byte cannot hold the place longer.
        c->deadline = now + server_->idleLimitMs();
    }
}

void Worker::onWritable(Connection* c)
{
    const int pending = c->out.size();
    if (!send(c))
        return;
    const qint64 now = nowMs();
    const bool took = c->out.size() < pending;
    if (took)
        c->lastActive = now; // the client takes its replies
    if (!c->paused || c->out.size() >= kSendBacklog) {
        updateDeadline(c, took, now);
        return;
    }
    // The client took its replies: frames left from before, then read on.
    c->paused = false;
    const qint64 answered = c->answered;
    if (answerFrames(c) && send(c) && !c->paused && !c->clearing)
        onReadable(c);
    updateDeadline(c, took || c->answered != answered, now);
}

bool Worker::answerFrames(Connection* c)
{
    int offset = 0;
    while (c->out.size() < kSendBacklog && !c->clearing) {
        const Cut cut = cutFrame(c->buffer + offset, c->used - offset);
        if (cut.kind == CutKind::Invalid) {
            close(c);
            return false;
        }
        if (cut.kind == CutKind::Incomplete)
            break;
        const uint8_t* frame = c->buffer + offset;
        Answer a = answer(frame, cut.size, server_->registers());
        offset += cut.size;
        if (a.action == Action::Clear) {
            // Carried out off this thread; answered by finishClears.
            c->clearing = std::make_shared<ClearJob>();
            c->clearFrame = QByteArray(reinterpret_cast<const char*>(frame), cut.size);
            c->clearReply = a.reply;
            server_->startClear(c->clearing);
            break;
        }
        c->out += a.reply;
        ++c->answered;
        c->spoken = true;
    }
    if (offset > 0) {
        std::copy(c->buffer + offset, c->buffer + c->used, c->buffer);
        c->used -= offset;
    }
    return true;
}

void Worker::finishClears()
{
    uint64_t count;
    while (::read(server_->clearWakeFd(), &count, sizeof count) > 0) {
    }
    const qint64 now = nowMs();
    for (const auto& owned : connections_) {
        Connection* c = owned.get();
        if (c->fd < 0 || !c->clearing || !c->clearing->done.load(std::memory_order_acquire))
            continue;
        const bool ok = c->clearing->ok;
        c->clearing.reset();
        c->out += ok ? c->clearReply : exceptionReply(reinterpret_cast<const uint8_t*>(c->clearFrame.constData()),
                                                     kDeviceFailure);
        ++c->answered;
        c->spoken = true;
        // The requests that came behind the clear, then read on.
        if (answerFrames(c) && send(c) && !c->paused && !c->clearing)
            onReadable(c);
        updateDeadline(c, true, now);
    }
}

bool Worker::send(Connection* c)
{
    int done = 0;
    while (done < c->out.size()) {
        const ssize_t n = ::send(c->fd, c->out.constData() + done, size_t(c->out.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            close(c);
            return false;
        }
        done += int(n);
    }
    if (done == c->out.size())
        c->out.resize(0); // keeps its room (reserved) for the next replies
    else
        c->out.remove(0, done);
    c->paused = c->out.size() >= kSendBacklog;
    watch(c);
    return true;
}

void Worker::watch(Connection* c)
{
    const uint32_t want =
        (c->paused || c->clearing ? 0u : uint32_t(EPOLLIN)) | (c->out.isEmpty() ? 0u : uint32_t(EPOLLOUT));
    if (want == c->watched)
        return;
    epoll_event e{want, {}};
    e.data.ptr = c;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c->fd, &e);
    c->watched = want;
}

void Worker::close(Connection* c)
{
    if (c->fd < 0)
        return;
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    c->fd = -1;
    if (c->deadline) {
        c->deadline = 0;
        --waiting_;
    }
    --live_;
}

void Worker::closeAll()
{
    for (auto& c : connections_)
        close(c.get());
    connections_.clear();
}

int Worker::timeoutMs() const
{
    // With every place taken and none free to make, the loop also wakes when
    // the first idle connection passes the limit and may give way.
    const bool full = !listenWatched_;
    if (waiting_ == 0 && !full)
        return -1;
    qint64 first = 0;
    for (const auto& c : connections_) {
        if (c->fd < 0 || c->clearing)
            continue; // a connection waiting for its clear has no deadline meanwhile
        const qint64 at = c->deadline ? c->deadline : full ? c->lastActive + server_->idleLimitMs() : 0;
        if (at && (!first || at < first))
            first = at;
    }
    return first ? int(std::min<qint64>(std::max<qint64>(0, first - nowMs()), 1 << 30)) : -1;
}

void Worker::expireIdle()
{
    const qint64 now = nowMs();
    for (auto& c : connections_)
        if (c->fd >= 0 && c->deadline && c->deadline <= now && !c->clearing)
            close(c.get());
}

} // namespace modbus
