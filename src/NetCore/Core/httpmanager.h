#pragma once
// Base of every HTTP service: owns one reactor (server or client kind), a
// route table from URL path to handler, and the dispatch of received
// messages to the handlers in one of four modes.

#include "NetCore/Core/tcpreactor.h"

#include <QAtomicInt>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>

enum KXNT_TYPE {
    KXNT_SERVER = 0,
    KXNT_CLIENT = 1,
};

class HttpManager : public QObject {
    Q_OBJECT
public:
    explicit HttpManager(KXNT_TYPE type);
    ~HttpManager() override;

    // Makes a new reactor of the service's kind, connects it by mode
    // (1 queued, 2 requests direct, 3 worker pool, 4 pre-checked and handled
    // one at a time in the service's thread) and starts it.
    virtual bool startReactor(const QHostAddress& address, unsigned short port, int mode);
    // Immediate reply to a request: status, and msg when not empty. A refusal
    // (any status but 200) carries code -1.
    virtual void callback_immediately(const CTask_FormData& request, int status, QString msg);

    void sendAsync(const CTask_FormData& task);
    // Drops the reactor (destroying it when nothing else holds it, which
    // stops its worker); the service's thread.
    void dropReactor();
    void Reload_Future_Workfunc(bool stopOnly);

    // Bound of the requests waiting for the service's thread in mode 4; a
    // request beyond it is answered 503 at once.
    void setMaxQueuedRequests(int n) { maxQueued_ = n; }
    int maxQueuedRequests() const { return maxQueued_; }
    // A client service whose peer may be slow or gone connects in the
    // background (TcpCliReactor::setBackgroundConnect): startReactor then
    // returns at once, true once the reactor's worker runs; the outcome comes
    // with clientConnectDone.
    void setBackgroundConnect(bool on) { backgroundConnect_ = on; }
    // Number of the latest startReactor (counts from 1); clientConnectDone
    // names the start it belongs to.
    quint64 reactorStarts() const { return reactorStarts_; }
    // Bounds handed to the reactor made by the next startReactor.
    void setLimits(const HttpLimits& limits, int maxSessions)
    {
        limits_ = limits;
        maxSessions_ = maxSessions;
    }
    // A smaller body limit for one route (before startReactor); a request
    // announcing more gets 413 before its body is read.
    void setRouteBodyLimit(const QString& path, qint64 maxBytes) { routeBodyLimits_.insert(path, maxBytes); }
    // Mode 4: the object in whose thread the handlers run, one at a time
    // (default: the service itself). Set before the first startReactor.
    void setHandlerContext(QObject* context) { handlerContext_ = context ? context : this; }

    // Replaced only in the service's thread, and then under reactorMutex, so
    // that handlers running in another thread (setHandlerContext) may send.
    std::shared_ptr<KXNC::TcpReactor> reactor;
    KXNT_TYPE kxntType;
    QMap<QString, std::function<void(CTask_FormData)>> routes;
    QMutex requestMutex;
    std::deque<CTask_FormData> requestQueue; // records are not assignable: a deque needs no assignment
    QList<QFuture<void>> workerFutures;
    QSharedPointer<QThreadPool> workerPool;
    QStringList busyUrls;

public slots:
    virtual void SlotRecvResponse(CTask_FormData task, bool stashed);
    virtual void SlotRecvRequest(CTask_FormData task);
    virtual void SlotRecvRequest_Pre_ThreadMold2(CTask_FormData task);
    virtual void SlotRecvRequest_ThreadMold2(CTask_FormData task);

signals:
    void readyToClose();
    // A background connection stood (true) or failed (false); emitted from
    // the reactor's thread, so receivers connect queued.
    void clientConnectDone(bool ok, quint64 start);
    void new_message_arrive();

private:
    void logReceive(const char* tag, const CTask_FormData& task, bool always);
    void takeOne();

    // Mode 4: the route of the request being handled in the service's thread
    // is busy until its reply is posted or the handler returns, whichever
    // comes first.
    void clearBusyFor(const CTask_FormData& reply);

    // Hands the message to the reactor (none: dropped); any thread.
    void postToReactor(const CTask_FormData& task);

    QMap<QString, qint64> routeBodyLimits_;
    QObject* handlerContext_ = this;
    QMutex reactorMutex_;
    QAtomicInt queued_{0};
    int maxQueued_ = 256;
    HttpLimits limits_;
    int maxSessions_ = 256;
    bool backgroundConnect_ = false;
    quint64 reactorStarts_ = 0;
};
