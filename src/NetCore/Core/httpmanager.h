#pragma once
// Base of every HTTP service: owns one reactor (server or client kind), a
// route table from URL path to handler, and the dispatch of received
// messages to the handlers in one of four modes.
//
// Which thread runs what:
// - the reactor's worker thread frames the messages and runs whatever is
//   connected directly: in mode 4 the pre-check (404, 503 at once) and the
//   responses, in mode 2 the request handlers, in mode 3 the queueing;
// - the handler context's thread (the service's own unless
//   setHandlerContext names another object) runs the mode-4 request
//   handlers one at a time, and the mode-1 slots;
// - a handler may hand its work on and reply from yet another thread (the
//   HTTP interface replies to registrations from the GUI thread).
// Nothing here depends on the thread a reply is sent from: a mode-4 route's
// busy mark belongs to the request being handled and goes when the reply to
// that request is posted, from whichever thread, or when its handler
// returns. (KXNC::HandlingScope, in the handler's thread only, just fills in
// which request a reply answers when the handler left that out.)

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
#include <vector>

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

    // Mode 4: the route of the request being handled is busy until its reply
    // is posted (from any thread) or its handler returns, whichever comes
    // first. Clears the mark of the handler run the reply answers.
    void clearBusyFor(const CTask_FormData& reply);
    // A mode-4 handler under way and the request it handles; under
    // requestMutex.
    struct HandlerRun {
        quint64 id;
        QString url;
        QString uuid;
        int sessionId;
        qint64 recvSeq;
        bool cleared; // its reply was posted: the route is free again
    };
    std::vector<HandlerRun> handlerRuns_;
    quint64 handlerRunIds_ = 0; // the handler thread only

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
