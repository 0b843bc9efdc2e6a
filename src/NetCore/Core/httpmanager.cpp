#include "NetCore/Core/httpmanager.h"
#include "NetCore/Public/logmanager.h"

#include <QDebug>
#include <QEventLoop>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

HttpManager::HttpManager(KXNT_TYPE type)
    : QObject(nullptr)
    , kxntType(type)
{
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    workerPool = QSharedPointer<QThreadPool>::create();
    workerPool->setMaxThreadCount(2);
}

HttpManager::~HttpManager()
{
    dropReactor();
    Reload_Future_Workfunc(true);
}

void HttpManager::dropReactor()
{
    // Destroyed here, outside the lock, never by a handler's send.
    std::shared_ptr<KXNC::TcpReactor> old;
    {
        QMutexLocker lock(&reactorMutex_);
        old.swap(reactor);
    }
}

bool HttpManager::startReactor(const QHostAddress& address, unsigned short port, int mode)
{
    // The old reactor goes first: it frees the port.
    dropReactor();
    std::shared_ptr<KXNC::TcpReactor> fresh;
    if (kxntType == KXNT_CLIENT) {
        auto client = std::make_shared<KXNC::TcpCliReactor>();
        client->setBackgroundConnect(backgroundConnect_);
        // Connected before the start, so that no outcome is missed.
        const quint64 start = ++reactorStarts_;
        connect(client.get(), &KXNC::TcpCliReactor::sigConnectDone, this,
                [this, start](bool ok) { emit clientConnectDone(ok, start); }, Qt::DirectConnection);
        fresh = client;
    }
    else if (kxntType == KXNT_SERVER)
        fresh = std::make_shared<KXNC::TcpServReactor>();
    if (!fresh)
        return false;
    const QString name = property("name").toString();
    if (!name.isEmpty())
        fresh->setProperty("name", name);
    fresh->setLimits(limits_);
    fresh->setMaxSessions(maxSessions_);
    const QMap<QString, qint64> bodyLimits = routeBodyLimits_;
    fresh->setRouteBodyLimit([bodyLimits](const QString& path) { return bodyLimits.value(path, -1); });

    fresh->blockAllRecvSIG();
    Reload_Future_Workfunc(true);
    KXNC::TcpReactor* r = fresh.get();
    switch (mode) {
    case 1:
        connect(r, &KXNC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(r, &KXNC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::QueuedConnection);
        break;
    case 2:
        connect(r, &KXNC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(r, &KXNC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::DirectConnection);
        break;
    case 3:
        connect(
            r, &KXNC::TcpReactor::sigRequest, this,
            [this](CTask_FormData task) {
                {
                    QMutexLocker lock(&requestMutex);
                    requestQueue.push_back(task);
                }
                emit new_message_arrive();
            },
            Qt::DirectConnection);
        Reload_Future_Workfunc(false);
        break;
    case 4:
        connect(r, &KXNC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::DirectConnection);
        connect(r, &KXNC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest_Pre_ThreadMold2,
                Qt::DirectConnection);
        break;
    default:
        break;
    }
    {
        QMutexLocker lock(&reactorMutex_);
        reactor = fresh;
    }
    return fresh->reAction(address, port);
}

void HttpManager::callback_immediately(const CTask_FormData& request, int status, QString msg)
{
    CTask_FormData reply;
    reply.uuid = request.uuid;
    reply.sessionId = request.sessionId;
    reply.replyTo = request.recvSeq;
    reply.json = QJsonObject();
    reply.status = status;
    // A refusal must not read as success to a client that looks at "code".
    if (status != 200)
        reply.code = -1;
    if (!msg.isEmpty())
        reply.msg = msg;
    clearBusyFor(reply);
    postToReactor(reply);
}

void HttpManager::postToReactor(const CTask_FormData& task)
{
    // post_async only queues the message into the reactor's thread.
    QMutexLocker lock(&reactorMutex_);
    if (reactor)
        reactor->post_async(task);
}

void HttpManager::clearBusyFor(const CTask_FormData& reply)
{
    // The mark goes before the reply leaves: a client that waits for each
    // reply may send its next request the moment this one arrives, and that
    // request must not find the route still busy. The reply may be sent from
    // any thread (a handler that did its work in the GUI thread), so the
    // mark is found by the request the reply answers, not by the thread.
    if (!reply.url.isEmpty())
        return;
    QMutexLocker lock(&requestMutex);
    for (HandlerRun& run : handlerRuns_) {
        if (run.cleared || reply.sessionId != run.sessionId || reply.uuid != run.uuid
            || (reply.replyTo != 0 && reply.replyTo != run.recvSeq))
            continue;
        run.cleared = true;
        busyUrls.removeOne(run.url);
        return;
    }
}

void HttpManager::sendAsync(const CTask_FormData& task)
{
    clearBusyFor(task);
    postToReactor(task);
}

void HttpManager::logReceive(const char* tag, const CTask_FormData& task, bool always)
{
    qint64 used = -1;
    qint64 packs = -1;
    bool have = false;
    {
        QMutexLocker lock(&task.taskInfoMutex);
        if (!task.taskInfos.isEmpty()) {
            const TcpTsk_Info& info = task.taskInfos.first();
            used = info.finishrecv_timing - info.create_timing;
            packs = info.recv_times;
            have = true;
        }
    }
    if (have || always)
        qCInfo(moldVerbose).noquote() << tag << QStringLiteral("\"%1\"").arg(task.url) << "usetime_ms:" << used << "packs:"
                          << packs;
}

void HttpManager::SlotRecvRequest(CTask_FormData task)
{
    logReceive("[Short_RCV][SlotRecvRequest] **********************", task, false);
    auto it = routes.constFind(task.url);
    if (it != routes.constEnd()) {
        KXNC::HandlingScope scope(task);
        it.value()(CTask_FormData(task));
    } else {
        callback_immediately(task, 404, QString());
        qInfo() << "SlotRecvRequest" << "404 Not Found";
    }
}

void HttpManager::SlotRecvRequest_Pre_ThreadMold2(CTask_FormData task)
{
    logReceive("[Short_RCV][SlotRecvRequest] **********************", task, false);
    if (!routes.contains(task.url)) {
        callback_immediately(task, 404, QString());
        qInfo() << "SlotRecvRequest_Pre_ThreadMold2" << "404 Not Found";
        return;
    }
    bool busy;
    {
        QMutexLocker lock(&requestMutex);
        busy = busyUrls.contains(task.url);
    }
    if (busy || queued_.loadAcquire() >= maxQueued_) {
        callback_immediately(task, 503, QString());
        qInfo() << "SlotRecvRequest_Pre_ThreadMold2" << "503  Service Unavailable";
        return;
    }
    queued_.fetchAndAddOrdered(1);
    QMetaObject::invokeMethod(
        handlerContext_, [this, task]() { SlotRecvRequest_ThreadMold2(task); }, Qt::QueuedConnection);
}

void HttpManager::SlotRecvRequest_ThreadMold2(CTask_FormData task)
{
    queued_.fetchAndSubOrdered(1);
    auto it = routes.constFind(task.url);
    if (it == routes.constEnd())
        return;
    const quint64 id = ++handlerRunIds_;
    {
        QMutexLocker lock(&requestMutex);
        busyUrls.append(task.url);
        handlerRuns_.push_back({id, task.url, task.uuid, task.sessionId, task.recvSeq, false});
    }
    {
        KXNC::HandlingScope scope(task);
        it.value()(CTask_FormData(task));
    }
    // A handler that sent no reply (or one for another request) leaves its
    // route busy until here.
    QMutexLocker lock(&requestMutex);
    for (auto run = handlerRuns_.begin(); run != handlerRuns_.end(); ++run) {
        if (run->id != id)
            continue;
        if (!run->cleared)
            busyUrls.removeOne(run->url);
        handlerRuns_.erase(run);
        break;
    }
}

void HttpManager::SlotRecvResponse(CTask_FormData task, bool stashed)
{
    if (!stashed)
        return;
    QString url;
    {
        QMutexLocker lock(&task.taskInfoMutex);
        if (task.taskInfos.isEmpty())
            return;
        url = task.taskInfos.first().url;
    }
    auto it = routes.constFind(url);
    if (it != routes.constEnd())
        it.value()(CTask_FormData(task));
}

void HttpManager::Reload_Future_Workfunc(bool stopOnly)
{
    emit readyToClose();
    for (QFuture<void>& f : workerFutures)
        f.waitForFinished();
    workerFutures.clear();
    if (stopOnly)
        return;
    QSemaphore ready(0);
    const int n = workerPool->maxThreadCount();
    for (int i = 0; i < n; ++i)
        workerFutures << QtConcurrent::run(workerPool.data(), [this, &ready]() {
            QEventLoop loop;
            auto quit = connect(this, &HttpManager::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(this, &HttpManager::new_message_arrive, &loop, [this]() { takeOne(); }, Qt::QueuedConnection);
            ready.release();
            loop.exec();
            disconnect(quit);
        });
    // Every worker listens before this returns, so no readyToClose is missed.
    ready.acquire(n);
}

void HttpManager::takeOne()
{
    CTask_FormData* taken = nullptr;
    {
        QMutexLocker lock(&requestMutex);
        if (requestQueue.empty())
            return;
        taken = new CTask_FormData(std::move(requestQueue.front()));
        requestQueue.pop_front();
    }
    std::unique_ptr<CTask_FormData> task(taken);
    logReceive("[Short_RCV] *********************************", *task, true);
    auto it = routes.constFind(task->url);
    if (it != routes.constEnd()) {
        KXNC::HandlingScope scope(*task);
        it.value()(CTask_FormData(*task));
    } else
        callback_immediately(*task, 404, QString());
}
