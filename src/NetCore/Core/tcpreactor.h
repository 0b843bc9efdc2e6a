#pragma once
// TCP endpoints of the network core: the reactor base with its session and
// task tables, the listening server and the connecting client. Each reactor
// runs all of its sockets in the one thread of a private pool.

#include "NetCore/Core/session.h"
#include "NetCore/Core/taskrecord.h"

#include <QAtomicInteger>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <functional>

class CQTcpSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit CQTcpSocket(QObject* parent = nullptr) : QTcpSocket(parent) {}
};

class CQTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit CQTcpServer(QObject* parent = nullptr) : QTcpServer(parent) {}
signals:
    void sigNewDescriptor(qintptr socketDescriptor);

protected:
    // Accepted sockets write straight to the system (unbuffered): a reply
    // leaves in one write without a round trip through the event loop.
    void incomingConnection(qintptr socketDescriptor) override;
};

class QSemaphore;

namespace KXNC {

// Marks the request a handler is working on in this thread. A reply posted
// meanwhile for that request (same connection and id) takes the request's
// place in the connection's reply order even when several requests on the
// connection carry the same id.
//
// The mark is a thread-local: only a reply posted from the handler's own
// thread finds it. A reply made in another thread (work handed to the GUI
// thread) must name its request itself, replyTo = request.recvSeq, as the
// services' reply builders do.
class HandlingScope {
public:
    explicit HandlingScope(const CTask_FormData& request);
    ~HandlingScope();
    HandlingScope(const HandlingScope&) = delete;
    HandlingScope& operator=(const HandlingScope&) = delete;
    // Sets reply.replyTo when the reply answers the request being handled.
    static void fillReplyTo(CTask_FormData& reply);

private:
    qint64 prevSeq_;
    int prevSession_;
    QString prevUuid_;
};

class TcpReactor : public QObject {
    Q_OBJECT
public:
    TcpReactor();
    ~TcpReactor() override;

    virtual bool isRunning() const = 0;
    virtual bool reAction(const QHostAddress& address, unsigned short port);
    virtual void blockAllRecvSIG();
    virtual bool post_sync(CTask_FormData& request, CTask_FormData& response, int timeout_ms);
    virtual bool post_async(const CTask_FormData& task);
    virtual QList<int> getAliveSession();

    // Bounds for the connections made from now on (header, body, idle time,
    // unanswered requests) and the cap on simultaneous connections.
    void setLimits(const HttpLimits& limits) { limits_ = limits; }
    HttpLimits limits() const { return limits_; }
    void setMaxSessions(int n) { maxSessions_ = n; }
    int maxSessions() const { return maxSessions_; }
    // Largest body a request for a URL path may announce (set before the
    // reactor starts; without it the bound of the limits applies).
    void setRouteBodyLimit(std::function<qint64(const QString& path)> limitFor)
    {
        routeBodyLimit_ = std::move(limitFor);
    }
    qint64 routeBodyLimit(const QString& path) const;

    // The body budget shared by every connection of the reactor: a body
    // being received holds room for its announced length until it is done.
    bool reserveBodyRoom(qint64 bytes);
    void releaseBodyRoom(qint64 bytes);
    qint64 bodyRoomInUse() const { return bodyRoomInUse_.loadAcquire(); }

    // Task table.
    bool isAliveTcpTask(QString uuid);
    void append_TcpTask(const CTask_FormData& task);
    void append_TcpTask(const QString& uuid);
    void update_TcpTsk_ByUuid(QString uuid, QString action, QList<QVariant> args);
    CVariant<TcpTsk_Info> getTcpTask(QString uuid);
    CVariant<TcpTsk_Info> remove_TaskFromList(QString uuid);
    int taskCount();

    // Session table.
    void append_ClientSession(void* session);
    void remove_ClientSession(int session_id);
    int sessionCount();

    // Last sign of life of a peer: wall-clock milliseconds (for reports) and
    // its age measured on the monotonic clock (for liveness decisions).
    qint64 softCntedTime() const { return softCntedTime_.loadAcquire(); }
    qint64 msSinceSoftCnted() const;
    int heartbeatTick() const { return heartbeatTick_.loadAcquire(); }

    // Runs the task sweep now (normally every 30001 ms); records older than
    // maxAgeMs on the monotonic clock go.
    void sweepTasks(qint64 maxAgeMs = 60000);

    static QAtomicInt _increase_index_session;
    static QAtomicInt _increase_index_uuid;

    // The reactor's monotonic 10 ms tick (wraps like the wall-clock tick).
    static int monotonicTick();

signals:
    void sigRequest(CTask_FormData task);
    void sigResponse(CTask_FormData task, bool stashed);
    void readyToClose();

protected:
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();
    virtual void InitSession(Session* session);
    virtual void addSendQueue(const CTask_FormData& task);
    virtual void updateSoftCnted();

    // Worker body, in the pool thread.
    void workerMain(QSemaphore* started, bool* startOk);
    QThread* workerThread() const { return workerThread_.loadAcquire(); }
    Session* makeSession(QTcpSocket* socket);
    void checkSessionDeadlines();

    QSharedPointer<QThreadPool> socketThreadPool_;
    QMutex sessionMutex_;
    QMap<int, QPointer<Session>> sessions_;
    QMutex taskMutex_;
    QMap<QString, TcpTsk_Info> tasks_;
    QTimer taskSweepTimer_;
    QTimer sessionSweepTimer_;
    QHostAddress address_;
    quint16 port_ = 0;
    QAtomicInteger<qint64> softCntedTime_{0};
    QAtomicInteger<qint64> softCntedMono_{0};
    QAtomicInt heartbeatTick_{0};
    HttpLimits limits_;
    int maxSessions_ = 256;
    std::function<qint64(const QString&)> routeBodyLimit_;
    QAtomicInteger<qint64> bodyRoomInUse_{0};
    QAtomicPointer<QThread> workerThread_{nullptr};
    QAtomicInt workerLoopRunning_{0}; // the worker's loop runs (start succeeded)
    bool serverSide_ = false;
};

class TcpServReactor : public TcpReactor {
    Q_OBJECT
public:
    TcpServReactor();
    ~TcpServReactor() override;

    bool isRunning() const override;
    // The port actually listened on (useful with port 0).
    quint16 serverPort() const { return listenPort_.loadAcquire(); }

protected:
    bool onStart() override;
    void onFinish() override;

private:
    void onNewConnection();
    // Whether a new connection from this peer may be taken: at most the
    // per-peer number, and when every place is taken the connection waiting
    // on its peer the longest gives way (false when none can).
    bool admit(const QHostAddress& peer);

    QSharedPointer<CQTcpServer> server_;
    QAtomicInteger<quint16> listenPort_{0};
};

class TcpCliReactor : public TcpReactor {
    Q_OBJECT
public:
    enum ConnectState { NotStarted = 0, Connecting = 1, Connected = 2, ConnectFailed = 3 };

    TcpCliReactor();
    ~TcpCliReactor() override;

    bool isRunning() const override;
    QList<int> getAliveSession() override;
    bool hasSession();

    // Connecting in the background: the start returns as soon as the worker
    // runs, the connection is made (or given up after timeoutMs) in the
    // worker, and messages posted meanwhile wait for it (at most
    // kMaxWaitingSends; they are dropped when the connection fails). Without
    // it the start waits up to 200 ms for the connection. Set before the
    // start.
    void setBackgroundConnect(bool on, int timeoutMs = 200)
    {
        backgroundConnect_ = on;
        connectTimeoutMs_ = timeoutMs;
    }
    ConnectState connectState() const { return ConnectState(connectState_.loadAcquire()); }
    static const int kMaxWaitingSends = 256;

signals:
    // From the worker, once the background connection stands (true) or has
    // failed (false).
    void sigConnectDone(bool ok);

protected:
    bool onStart() override;
    void onFinish() override;
    void addSendQueue(const CTask_FormData& task) override;

private:
    void connectDone(QTcpSocket* socket, bool ok, const QString& why);

    bool backgroundConnect_ = false;
    int connectTimeoutMs_ = 200;
    QAtomicInt connectState_{NotStarted};
    QList<CTask_FormData*> waitingSends_; // under sessionMutex_
    QPointer<QTcpSocket> connecting_;      // worker thread only
    QPointer<QTimer> connectTimer_;        // worker thread only
};

} // namespace KXNC
