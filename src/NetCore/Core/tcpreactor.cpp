#include "NetCore/Core/tcpreactor.h"

#include "NetCore/Core/pooled_worker.h"

#include "NetCore/Public/publictools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QSemaphore>

void CQTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new CQTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

namespace KXNC {

namespace {
struct CurrentRequest {
    qint64 seq = 0;
    int session = -2;
    QString uuid;
};
thread_local CurrentRequest tCurrent;
} // namespace

HandlingScope::HandlingScope(const CTask_FormData& request)
    : prevSeq_(tCurrent.seq)
    , prevSession_(tCurrent.session)
    , prevUuid_(tCurrent.uuid)
{
    tCurrent.seq = request.recvSeq;
    tCurrent.session = request.sessionId;
    tCurrent.uuid = request.uuid;
}

HandlingScope::~HandlingScope()
{
    tCurrent.seq = prevSeq_;
    tCurrent.session = prevSession_;
    tCurrent.uuid = prevUuid_;
}

void HandlingScope::fillReplyTo(CTask_FormData& reply)
{
    if (reply.replyTo != 0 || !reply.url.isEmpty() || tCurrent.seq == 0)
        return;
    if (reply.sessionId == tCurrent.session && reply.uuid == tCurrent.uuid)
        reply.replyTo = tCurrent.seq;
}

QAtomicInt TcpReactor::_increase_index_session(0);
QAtomicInt TcpReactor::_increase_index_uuid(0);

int TcpReactor::monotonicTick()
{
    return netcore_tick();
}

TcpReactor::TcpReactor()
    : QObject(nullptr)
{
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
    socketThreadPool_ = QSharedPointer<QThreadPool>::create();
    socketThreadPool_->setMaxThreadCount(1);
    taskSweepTimer_.setInterval(30001);
    sessionSweepTimer_.setInterval(10001);
    connect(&taskSweepTimer_, &QTimer::timeout, this, [this]() { sweepTasks(); }, Qt::QueuedConnection);
    connect(&sessionSweepTimer_, &QTimer::timeout, this, [this]() { remove_ClientSession(-2); },
            Qt::QueuedConnection);
    taskSweepTimer_.start();
    sessionSweepTimer_.start();
}

TcpReactor::~TcpReactor()
{
    taskSweepTimer_.stop();
    sessionSweepTimer_.stop();
}

qint64 TcpReactor::msSinceSoftCnted() const
{
    const qint64 m = softCntedMono_.loadAcquire();
    if (m == 0)
        return std::numeric_limits<qint64>::max();
    return netcore_monotonic_ms() - m;
}

void TcpReactor::updateSoftCnted()
{
    softCntedTime_.storeRelease(gettimeofday_ms());
    softCntedMono_.storeRelease(netcore_monotonic_ms());
}

bool TcpReactor::reAction(const QHostAddress& address, unsigned short port)
{
    deinitialize();
    address_ = address;
    port_ = port;
    return initialize();
}

bool TcpReactor::initialize()
{
    if (isRunning() || workerLoopRunning_.loadAcquire())
        return false;
    if (!netcore_start_worker(*socketThreadPool_,
                              [this](QSemaphore* started, bool* startOk) { workerMain(started, startOk); }))
        return false;
    return isRunning();
}

void TcpReactor::workerMain(QSemaphore* started, bool* startOk)
{
    workerThread_.storeRelease(QThread::currentThread());
    QEventLoop loop;
    auto quitConn = connect(this, &TcpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!onStart()) {
        disconnect(quitConn);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        workerThread_.storeRelease(nullptr);
        *startOk = false;
        started->release();
        return;
    }
    heartbeatTick_.storeRelease(monotonicTick());
    QTimer heartbeat;
    heartbeat.setInterval(1000);
    connect(&heartbeat, &QTimer::timeout, &loop, [this]() { heartbeatTick_.storeRelease(monotonicTick()); });
    heartbeat.start();
    // Idle time, header deadline and body rate are checked at a quarter of
    // the shortest of them (at most once a second).
    QTimer idle;
    int shortest = 0;
    for (int ms : {limits_.idleTimeoutMs, limits_.headerDeadlineMs,
                   limits_.minBodyBytesPerSec > 0 ? limits_.bodyRateWindowMs : 0})
        if (ms > 0 && (shortest == 0 || ms < shortest))
            shortest = ms;
    if (serverSide_ && shortest > 0) {
        idle.setInterval(std::max(20, std::min(1000, shortest / 4)));
        connect(&idle, &QTimer::timeout, &loop, [this]() { checkSessionDeadlines(); });
        idle.start();
    }
    *startOk = true;
    workerLoopRunning_.storeRelease(1);
    started->release(); // the starter's semaphore and flag are gone after this
    loop.exec();
    disconnect(quitConn);
    heartbeat.stop();
    idle.stop();
    onFinish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workerThread_.storeRelease(nullptr);
    workerLoopRunning_.storeRelease(0);
}

void TcpReactor::deinitialize()
{
    // Judged by the pool, not by the heartbeat: a worker held up by a slow
    // handler still has to be stopped before a new one can start.
    if (socketThreadPool_->activeThreadCount() == 0)
        return;
    emit readyToClose();
    if (!socketThreadPool_->waitForDone(-1))
        qInfo() << "socketThreadPool_->waitForDone error!";
}

void TcpReactor::blockAllRecvSIG()
{
    disconnect(this, &TcpReactor::sigResponse, nullptr, nullptr);
    disconnect(this, &TcpReactor::sigRequest, nullptr, nullptr);
}

Session* TcpReactor::makeSession(QTcpSocket* socket)
{
    const int id = _increase_index_session.fetchAndAddOrdered(1) + 1;
    HttpLimits lim = limits_;
    if (!serverSide_) {
        // An outgoing link is kept by its owner, and its peer's replies are
        // not held to a request's deadlines.
        lim.idleTimeoutMs = 0;
        lim.headerDeadlineMs = 0;
        lim.minBodyBytesPerSec = 0;
    }
    auto* session = new Session(this, socket, id, lim);
    InitSession(session);
    append_ClientSession(session);
    return session;
}

void TcpReactor::InitSession(Session* session)
{
    connect(
        session, &Session::sigRequest, this,
        [this](CTask_FormData task) {
            updateSoftCnted();
            emit sigRequest(task);
        },
        Qt::DirectConnection);
    connect(
        session, &Session::sigResponse, this,
        [this](CTask_FormData task) {
            updateSoftCnted();
            if (isAliveTcpTask(task.uuid)) {
                CVariant<TcpTsk_Info> held = remove_TaskFromList(task.uuid);
                {
                    QMutexLocker l1(&task.taskInfoMutex);
                    QMutexLocker l2(&held.mutex);
                    task.taskInfos = held.values;
                }
                emit sigResponse(task, true);
            } else {
                emit sigResponse(task, false);
            }
        },
        Qt::DirectConnection);
    // Any end of the connection (close, reset, time-out) removes the session.
    QPointer<Session> guard(session);
    connect(
        session, &Session::sigDisconnected, this,
        [this, guard](int id) {
            {
                QMutexLocker lock(&sessionMutex_);
                auto it = sessions_.find(id);
                if (it != sessions_.end() && (it.value().isNull() || it.value() == guard))
                    sessions_.erase(it);
            }
            if (guard)
                guard->deleteLater();
        },
        Qt::DirectConnection);
}

void TcpReactor::append_ClientSession(void* s)
{
    auto* session = static_cast<Session*>(s);
    QMutexLocker lock(&sessionMutex_);
    sessions_.insert(session->sessionId, QPointer<Session>(session));
}

void TcpReactor::remove_ClientSession(int session_id)
{
    QList<QPointer<Session>> selected;
    {
        QMutexLocker lock(&sessionMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it.value().isNull()) {
                it = sessions_.erase(it);
            } else if (session_id == -1 || (session_id >= 0 && it.key() == session_id)) {
                selected << it.value();
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QPointer<Session>& s : selected) {
        if (!s)
            continue;
        if (s->thread() == QThread::currentThread()) {
            delete s.data();
            continue;
        }
        // Deleted in its own thread; the wait is bounded so a stopped worker
        // cannot hang the caller.
        QEventLoop loop;
        connect(s.data(), &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        s->deleteLater();
        loop.exec();
    }
}

int TcpReactor::sessionCount()
{
    QMutexLocker lock(&sessionMutex_);
    int n = 0;
    for (const auto& s : sessions_)
        if (s)
            ++n;
    return n;
}

qint64 TcpReactor::routeBodyLimit(const QString& path) const
{
    const qint64 own = routeBodyLimit_ ? routeBodyLimit_(path) : -1;
    return own >= 0 ? std::min(own, limits_.maxBodyBytes) : limits_.maxBodyBytes;
}

bool TcpReactor::reserveBodyRoom(qint64 bytes)
{
    const qint64 budget = limits_.bodyBudgetBytes;
    for (;;) {
        const qint64 used = bodyRoomInUse_.loadAcquire();
        if (budget > 0 && used + bytes > budget)
            return false;
        if (bodyRoomInUse_.testAndSetOrdered(used, used + bytes))
            return true;
    }
}

void TcpReactor::releaseBodyRoom(qint64 bytes)
{
    bodyRoomInUse_.fetchAndSubOrdered(bytes);
}

void TcpReactor::checkSessionDeadlines()
{
    QList<QPointer<Session>> all;
    {
        QMutexLocker lock(&sessionMutex_);
        for (const auto& s : sessions_)
            all << s;
    }
    const qint64 now = netcore_monotonic_ms();
    for (const auto& s : all)
        if (s)
            s->checkDeadlines(now);
}

QList<int> TcpReactor::getAliveSession()
{
    QList<int> ids;
    QMutexLocker lock(&sessionMutex_);
    for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it)
        if (it.value() && it.value()->isWorking())
            ids << it.key();
    return ids;
}

bool TcpReactor::post_async(const CTask_FormData& task)
{
    CTask_FormData copy(task);
    HandlingScope::fillReplyTo(copy);
    if (copy.uuid.isEmpty()) {
        const int n = _increase_index_uuid.fetchAndAddOrdered(1) + 1;
        copy.uuid = QStringLiteral("defalut#") + netcore_local_stamp() + QLatin1Char('#') + QString::number(n);
    }
    // A request is registered before it leaves, so that a fast answer always
    // finds it. A reply awaits no answer and is not registered: under load
    // the table would otherwise hold every reply of the last minute.
    if (!copy.url.isEmpty())
        append_TcpTask(copy);
    addSendQueue(copy);
    return true;
}

void TcpReactor::addSendQueue(const CTask_FormData& task)
{
    SCI_ExecObj_Send writer(task);
    QMutexLocker lock(&sessionMutex_);
    QList<QPointer<Session>> targets;
    if (task.sessionId == -1)
        targets = sessions_.values();
    else if (task.sessionId != -2)
        targets << sessions_.value(task.sessionId);
    // In the worker a write may end a session at once (and with it take the
    // session lock), so the lock is not held while writing. From another
    // thread the session only queues the writer; holding the lock keeps the
    // session from being deleted meanwhile (entries leave the table before
    // their session is deleted).
    if (QThread::currentThread() == workerThread())
        lock.unlock();
    for (const auto& s : targets)
        if (s)
            s->SlotSendAction(writer);
}

bool TcpReactor::post_sync(CTask_FormData& request, CTask_FormData& response, int timeout_ms)
{
    if (getAliveSession().isEmpty())
        return false;
    if (timeout_ms < 1 || timeout_ms > 60000)
        return false;
    struct State {
        bool done = false;
    };
    auto state = QSharedPointer<State>::create();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&loop, state]() {
        if (!state->done) {
            state->done = true;
            loop.exit(0);
        }
    });
    const QString wanted = request.uuid;
    CTask_FormData* out = &response;
    auto conn = connect(
        this, &TcpReactor::sigResponse, &loop,
        [&loop, state, wanted, out](CTask_FormData task, bool) {
            if (state->done || !task.uuid.contains(wanted))
                return;
            state->done = true;
            copyTaskInto(*out, task);
            loop.exit(1);
        },
        Qt::QueuedConnection);
    append_TcpTask(request);
    addSendQueue(request);
    timer.start(timeout_ms);
    const int r = loop.exec();
    state->done = true;
    disconnect(conn);
    return r == 1;
}

// ---------------------------------------------------------------- tasks

bool TcpReactor::isAliveTcpTask(QString uuid)
{
    QMutexLocker lock(&taskMutex_);
    return tasks_.contains(uuid);
}

void TcpReactor::append_TcpTask(const CTask_FormData& task)
{
    if (task.uuid.isEmpty())
        return;
    TcpTsk_Info info(task.uuid);
    info.url = task.url;
    QMutexLocker lock(&taskMutex_);
    tasks_.insert(task.uuid, info);
}

void TcpReactor::append_TcpTask(const QString& uuid)
{
    if (uuid.isEmpty())
        return;
    TcpTsk_Info info(uuid);
    info.url = uuid;
    QMutexLocker lock(&taskMutex_);
    tasks_.insert(uuid, info);
}

void TcpReactor::update_TcpTsk_ByUuid(QString uuid, QString action, QList<QVariant> args)
{
    QMutexLocker lock(&taskMutex_);
    auto it = tasks_.find(uuid);
    if (it == tasks_.end())
        return;
    if (action == QLatin1String("tskup_firstrecv_timing")) {
        it->firstrecv_timing = gettimeofday_ms();
        it->recv_times = 1;
    } else if (action == QLatin1String("tskup_recv_times")) {
        it->recv_times += 1;
    } else if (action == QLatin1String("tskup_finishrecv_timing")) {
        it->finishrecv_timing = gettimeofday_ms();
    } else if (action == QLatin1String("tskup_chg_recvpacklength")) {
        it->tskup_chg_recvpacklength(args);
    } else if (action == QLatin1String("tskup_finishact_timing")) {
        it->finishact_timing = gettimeofday_ms();
    }
}

CVariant<TcpTsk_Info> TcpReactor::getTcpTask(QString uuid)
{
    CVariant<TcpTsk_Info> v;
    QMutexLocker lock(&taskMutex_);
    auto it = tasks_.constFind(uuid);
    if (it != tasks_.constEnd())
        v.values.append(it.value());
    return v;
}

CVariant<TcpTsk_Info> TcpReactor::remove_TaskFromList(QString uuid)
{
    CVariant<TcpTsk_Info> v;
    QMutexLocker lock(&taskMutex_);
    auto it = tasks_.find(uuid);
    if (it != tasks_.end()) {
        TcpTsk_Info info = it.value();
        tasks_.erase(it);
        info.finishact_timing = gettimeofday_ms();
        v.values.append(info);
    }
    return v;
}

int TcpReactor::taskCount()
{
    QMutexLocker lock(&taskMutex_);
    return tasks_.size();
}

void TcpReactor::sweepTasks(qint64 maxAgeMs)
{
    const qint64 now = netcore_monotonic_ms();
    QMutexLocker lock(&taskMutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (now - it->create_monotonic > maxAgeMs)
            it = tasks_.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------- server

TcpServReactor::TcpServReactor()
{
    serverSide_ = true;
}

TcpServReactor::~TcpServReactor()
{
    deinitialize();
    QMutexLocker lock(&sessionMutex_);
    server_.reset();
}

bool TcpServReactor::isRunning() const
{
    if (listenPort_.loadAcquire() == 0)
        return false;
    return netcore_tick_age(heartbeatTick_.loadAcquire()) <= 199;
}

bool TcpServReactor::onStart()
{
    {
        QMutexLocker lock(&sessionMutex_);
        server_ = QSharedPointer<CQTcpServer>(new CQTcpServer(nullptr));
        server_->setMaxPendingConnections(std::max(30, maxSessions_ + 64));
    }
    connect(server_.data(), &QTcpServer::newConnection, server_.data(), [this]() { onNewConnection(); });
    if (!server_->listen(address_, port_)) {
        QMutexLocker lock(&sessionMutex_);
        server_.reset();
        return false;
    }
    listenPort_.storeRelease(server_->serverPort());
    return true;
}

void TcpServReactor::onNewConnection()
{
    updateSoftCnted();
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket)
            break;
        if (!admit(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        makeSession(socket);
    }
}

bool TcpServReactor::admit(const QHostAddress& peer)
{
    const QString peerText = netcore_peer_text(peer);
    QList<QPointer<Session>> all;
    {
        QMutexLocker lock(&sessionMutex_);
        for (const auto& s : sessions_)
            if (s)
                all << s;
    }
    const int perPeer = limits_.maxConnectionsPerPeer;
    if (perPeer > 0) {
        int same = 0;
        for (const auto& s : all)
            if (netcore_peer_text(s->peerAddress) == peerText)
                ++same;
        if (same >= perPeer) {
            qWarning().noquote() << "TcpServReactor: connection from" << peerText << "refused," << same
                                 << "connections of that address open";
            return false;
        }
    }
    if (all.size() < maxSessions_)
        return true;
    // Full house: the connection that has waited on its peer the longest
    // (idle, or a header or body trickling in) makes room, so that slow
    // peers filling every place never lock out one that speaks promptly.
    Session* victim = nullptr;
    qint64 oldest = 0;
    for (const auto& s : all) {
        const qint64 since = s->waitingOnPeerSince();
        if (since >= 0 && (!victim || since < oldest)) {
            victim = s.data();
            oldest = since;
        }
    }
    if (!victim) {
        qWarning().noquote() << "TcpServReactor: connection limit" << maxSessions_ << "reached; refused" << peerText;
        return false;
    }
    victim->displace();
    return true;
}

void TcpServReactor::onFinish()
{
    remove_ClientSession(-1);
    listenPort_.storeRelease(0);
    QSharedPointer<CQTcpServer> old;
    {
        QMutexLocker lock(&sessionMutex_);
        old.swap(server_);
    }
    if (old)
        old->close();
}

} // namespace KXNC
