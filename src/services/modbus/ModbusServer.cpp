#include "services/modbus/ModbusServer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <chrono>

namespace modbus {

// One clear asked of the GUI thread. The worker gives it up (Abandoned) when
// the GUI thread has not taken it in time; the GUI thread runs it only while
// it is still Pending.
struct ClearTicket {
    enum State { Pending, Taken, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Pending;
};

namespace {

// Replies waiting in a connection's send buffer before it stops reading
// requests (the client does not read its replies): the kernel's buffers
// then hold the client back.
constexpr qint64 kSendBacklog = 64 * 1024;
constexpr int kReadChunk = 4096;

} // namespace

// The listener and its connections, in the worker thread.
class Worker : public QObject {
public:
    explicit Worker(ModbusServer* server) : server_(server) {}

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return tcpServer_ ? tcpServer_->serverPort() : 0; }
    // Closes the listener and every connection.
    void closeAll();
    void linkClosed() { --links_; }
    ModbusServer* server() const { return server_; }

private:
    void onNewConnection();

    ModbusServer* server_;
    QTcpServer* tcpServer_ = nullptr;
    int links_ = 0;
};

// One client connection: frames cut from its bytes and answered in order.
class Link : public QObject {
public:
    Link(Worker* worker, QTcpSocket* socket);
    void abort();

private:
    void process();
    void closed();

    Worker* worker_;
    QTcpSocket* socket_;
    QTimer idle_;
    uint8_t buffer_[kReadChunk + kMaxFrame];
    int used_ = 0;
    bool busy_ = false;
    bool paused_ = false;
    bool closed_ = false;
};

bool Worker::listen(const QHostAddress& address, quint16 port, QString* error)
{
    tcpServer_ = new QTcpServer(this);
    connect(tcpServer_, &QTcpServer::newConnection, this, &Worker::onNewConnection, Qt::DirectConnection);
    if (tcpServer_->listen(address, port))
        return true;
    *error = tcpServer_->errorString();
    delete tcpServer_;
    tcpServer_ = nullptr;
    return false;
}

void Worker::closeAll()
{
    if (tcpServer_)
        tcpServer_->close();
    for (QObject* child : children())
        if (Link* link = dynamic_cast<Link*>(child))
            link->abort();
}

void Worker::onNewConnection()
{
    while (QTcpSocket* socket = tcpServer_->nextPendingConnection()) {
        if (links_ >= ModbusServer::kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        qDebug() << QStringLiteral("connect ip: %1, port:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        ++links_;
        new Link(this, socket);
    }
}

Link::Link(Worker* worker, QTcpSocket* socket) : QObject(worker), worker_(worker), socket_(socket)
{
    socket_->setParent(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt reads no more than this ahead of the frames handled.
    socket_->setReadBufferSize(4 * kReadChunk);
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &Link::abort);
    connect(socket_, &QTcpSocket::readyRead, this, &Link::process, Qt::DirectConnection);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (paused_)
            process();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &Link::closed);
    if (socket_->bytesAvailable() > 0)
        process();
}

void Link::abort()
{
    if (!closed_)
        socket_->abort();
    closed();
}

void Link::closed()
{
    if (closed_)
        return;
    closed_ = true;
    idle_.stop();
    worker_->linkClosed();
    deleteLater();
}

void Link::process()
{
    if (busy_ || closed_)
        return;
    busy_ = true;
    bool arrived = false;
    ModbusServer* server = worker_->server();
    for (;;) {
        paused_ = false;
        // Whole frames first, in order.
        int offset = 0;
        while (!paused_) {
            const Cut cut = cutFrame(buffer_ + offset, used_ - offset);
            if (cut.kind == CutKind::Invalid) {
                busy_ = false;
                abort();
                return;
            }
            if (cut.kind == CutKind::Incomplete)
                break;
            const uint8_t* frame = buffer_ + offset;
            Answer a = answer(frame, cut.size, server->registers());
            if (a.action == Action::Clear && !server->requestClear())
                a.reply = exceptionReply(frame, kDeviceFailure);
            socket_->write(a.reply);
            offset += cut.size;
            if (closed_) {
                busy_ = false;
                return;
            }
            paused_ = socket_->bytesToWrite() >= kSendBacklog;
        }
        if (offset > 0) {
            std::copy(buffer_ + offset, buffer_ + used_, buffer_);
            used_ -= offset;
        }
        if (!paused_ && socket_->bytesAvailable() > 0) {
            const qint64 got = socket_->read(reinterpret_cast<char*>(buffer_ + used_), qint64(sizeof(buffer_)) - used_);
            if (got > 0) {
                used_ += int(got);
                arrived = true;
                continue;
            }
        }
        socket_->flush();
        if (closed_) {
            busy_ = false;
            return;
        }
        // The client read its replies meanwhile: go on with its requests.
        if (paused_ && socket_->bytesToWrite() < kSendBacklog)
            continue;
        break;
    }
    busy_ = false;
    if (used_ == 0)
        idle_.stop();
    else if (arrived || !idle_.isActive())
        idle_.start(server->idleLimitMs());
}

} // namespace modbus

ModbusServer::ModbusServer(Source source, Clear clear, const QHostAddress& address, quint16 port,
                           QObject* parent)
    : QObject(parent), socketThreadPool_(new QThreadPool), source_(std::move(source)), clear_(std::move(clear))
{
    socketThreadPool_->setMaxThreadCount(1);
    socketThreadPool_->setExpiryTimeout(-1);
    getData();
    // The copy of the registers follows the GUI thread: before each event it
    // handles and when its loop goes idle.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == thread())
        app->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ModbusServer::getData);
    reAction(address, port);
}

ModbusServer::~ModbusServer()
{
    deinitialize();
}

bool ModbusServer::reAction(const QHostAddress& address, quint16 newPort)
{
    deinitialize();
    hostAddress = address;
    port = newPort;
    return initialize();
}

bool ModbusServer::initialize()
{
    if (running_.load())
        return true;
    stopping_.store(false);
    socketThreadPool_->start([this] { runWorker(); });
    started_.acquire();
    return isRunning();
}

void ModbusServer::deinitialize()
{
    if (running_.load()) {
        stopping_.store(true);
        {
            // Wake a worker that waits for a clear.
            std::lock_guard<std::mutex> lock(pendingMutex_);
            if (pending_) {
                std::lock_guard<std::mutex> ticketLock(pending_->mutex);
                pending_->changed.notify_all();
            }
        }
        emit readyToClose();
    }
    socketThreadPool_->waitForDone();
}

void ModbusServer::runWorker()
{
    modbus::Worker worker(this);
    QString error;
    if (!worker.listen(hostAddress, port, &error)) {
        qWarning().noquote() << QStringLiteral("Modbus server: cannot listen on port %1: %2").arg(port).arg(error);
        boundPort_.store(0);
        started_.release();
        return;
    }
    QEventLoop loop;
    connect(this, &ModbusServer::readyToClose, &loop, [&] {
        worker.closeAll();
        loop.quit();
    }, Qt::QueuedConnection);
    boundPort_.store(worker.port());
    running_.store(true);
    started_.release();
    loop.exec();
    worker.closeAll();
    running_.store(false);
}

bool ModbusServer::requestClear()
{
    auto ticket = std::make_shared<modbus::ClearTicket>();
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (stopping_.load())
            return false;
        pending_ = ticket;
    }
    QMetaObject::invokeMethod(this, [this, ticket] { runClear(ticket); }, Qt::QueuedConnection);
    bool cleared;
    {
        using State = modbus::ClearTicket::State;
        std::unique_lock<std::mutex> lock(ticket->mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clearWaitMs_.load());
        ticket->changed.wait_until(lock, deadline, [&] { return ticket->state != State::Pending || stopping_.load(); });
        if (ticket->state == State::Pending)
            ticket->state = State::Abandoned;
        else // taken: the GUI thread is clearing right now
            ticket->changed.wait(lock, [&] { return ticket->state == State::Done; });
        cleared = ticket->state == State::Done;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.reset();
    return cleared;
}

void ModbusServer::runClear(const std::shared_ptr<modbus::ClearTicket>& ticket)
{
    using State = modbus::ClearTicket::State;
    {
        std::lock_guard<std::mutex> lock(ticket->mutex);
        if (ticket->state != State::Pending)
            return;
        ticket->state = State::Taken;
    }
    if (clear_)
        clear_();
    getData();
    {
        std::lock_guard<std::mutex> lock(ticket->mutex);
        ticket->state = State::Done;
    }
    ticket->changed.notify_all();
}

void ModbusServer::getData()
{
    if (source_)
        snapshot_.store(modbus::pack(source_()));
}

bool ModbusServer::eventFilter(QObject* watched, QEvent* event)
{
    getData();
    return QObject::eventFilter(watched, event);
}
