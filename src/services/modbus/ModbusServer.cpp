#include "services/modbus/ModbusServer.h"

#include "services/modbus/ModbusWorker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtDebug>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace modbus {

// One step of a clear asked of the GUI thread (the clear, its settling).
// The worker gives it up (Abandoned) when the GUI thread has not taken it in
// time; the GUI thread runs it only while it is still Pending.
struct ClearTicket {
    enum State { Pending, Taken, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Pending;
    std::function<void()> fn;
    bool always = false; // run even after the worker gave it up
};

} // namespace modbus

ModbusServer::ModbusServer(Source source, Clear clear, const QHostAddress& address, quint16 port,
                           QObject* parent)
    : QObject(parent), socketThreadPool_(new QThreadPool), clearThreadPool_(new QThreadPool),
      source_(std::move(source)), clear_(std::move(clear))
{
    socketThreadPool_->setMaxThreadCount(1);
    socketThreadPool_->setExpiryTimeout(-1);
    clearThreadPool_->setMaxThreadCount(1);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    clearFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (clearFd_ >= 0)
        ::close(clearFd_);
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
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    socketThreadPool_->waitForDone();
    // A clear under way ends (its GUI-thread steps given up, its wait for
    // the disk bounded) before the server may go.
    clearThreadPool_->waitForDone();
}

void ModbusServer::runWorker()
{
    uint64_t stale;
    while (::read(wakeFd_, &stale, sizeof stale) > 0) {
    }
    modbus::Worker worker(this, wakeFd_);
    QString error;
    if (wakeFd_ < 0 || !worker.listen(hostAddress, port, &error)) {
        qWarning().noquote() << QStringLiteral("Modbus server: cannot listen on port %1: %2").arg(port).arg(error);
        boundPort_.store(0);
        started_.release();
        return;
    }
    boundPort_.store(worker.port());
    running_.store(true);
    started_.release();
    worker.run();
    running_.store(false);
}

bool ModbusServer::requestClear()
{
    if (!runInGui(clear_))
        return false;
    std::function<bool()> stored;
    std::function<void(bool)> settle;
    {
        std::lock_guard<std::mutex> lock(storedMutex_);
        stored = stored_;
        settle = settle_;
    }
    const bool ok = !stored || stored();
    // Settled in the GUI thread before the answer: a clear answered as not
    // stored is undone by then. The settle runs even when the wait for it
    // is given up.
    if (settle)
        runInGui([settle, ok] { settle(ok); }, true);
    return ok;
}

void ModbusServer::startClear(std::shared_ptr<modbus::ClearJob> job)
{
    clearThreadPool_->start([this, job] {
        job->ok = requestClear();
        job->done.store(true, std::memory_order_release);
        const uint64_t one = 1;
        (void)!::write(clearFd_, &one, sizeof one);
    });
}

bool ModbusServer::runInGui(std::function<void()> fn, bool always)
{
    auto ticket = std::make_shared<modbus::ClearTicket>();
    ticket->fn = std::move(fn);
    ticket->always = always;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (stopping_.load() && !always)
            return false;
        pending_ = ticket;
    }
    QMetaObject::invokeMethod(this, [this, ticket] { runClear(ticket); }, Qt::QueuedConnection);
    bool done;
    {
        using State = modbus::ClearTicket::State;
        std::unique_lock<std::mutex> lock(ticket->mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clearWaitMs_.load());
        ticket->changed.wait_until(lock, deadline, [&] { return ticket->state != State::Pending || stopping_.load(); });
        if (ticket->state == State::Pending)
            ticket->state = State::Abandoned;
        else // taken: the GUI thread is running it right now
            ticket->changed.wait(lock, [&] { return ticket->state == State::Done; });
        done = ticket->state == State::Done;
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.reset();
    }
    return done;
}

void ModbusServer::setClearStored(std::function<bool()> stored, std::function<void(bool)> settle)
{
    std::lock_guard<std::mutex> lock(storedMutex_);
    stored_ = std::move(stored);
    settle_ = std::move(settle);
}

void ModbusServer::runClear(const std::shared_ptr<modbus::ClearTicket>& ticket)
{
    using State = modbus::ClearTicket::State;
    {
        std::lock_guard<std::mutex> lock(ticket->mutex);
        if (ticket->state != State::Pending && !(ticket->always && ticket->state == State::Abandoned))
            return;
        ticket->state = State::Taken;
    }
    if (ticket->fn)
        ticket->fn();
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
