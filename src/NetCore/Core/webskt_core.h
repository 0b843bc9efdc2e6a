#pragma once
// WebSocket transport: a server and a client that exchange text messages,
// each holding one compact JSON object {"data":{...},"url":"...",
// "user_agent":"..."}. Each object runs its sockets in the one thread of a
// private pool; received messages leave by sig_recv_message (emitted in that
// thread), and sendTextMessage may be called from any thread.

#include <QAtomicInteger>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>

class QEventLoop;
class QSemaphore;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// One message of the transport, copied by value.
class CTask_FormData_WebSkt_Json {
public:
    bool valid = false;           // the text was a complete message
    QWebSocket* socket = nullptr; // received on / to be sent to (server side); not owned
    QString url;                  // carried as it is
    QString user_agent;           // sender's tag; filled in on sending when empty
    QJsonObject data;             // payload
};
Q_DECLARE_METATYPE(CTask_FormData_WebSkt_Json)

class WebSkt_Core : public QObject {
    Q_OBJECT
public:
    explicit WebSkt_Core(QObject* parent = nullptr);
    ~WebSkt_Core() override;

    // Server: connected clients. Client: 1 while connected and the last
    // connection or pong is less than 2 s old, else 0.
    virtual int isCnted() = 0;
    // Stops, takes the address and port, starts; the result of the start.
    virtual bool reAction(const QHostAddress& address, unsigned short port);
    // Fills an empty user_agent and hands the record to the worker; nothing
    // is sent while the worker is not running. Any thread.
    virtual void sendTextMessage(CTask_FormData_WebSkt_Json formdata);
    // The pool's thread is active.
    virtual bool isRunning();
    // Worker-thread hooks of the start and the stop.
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    // Starts the worker and returns the result of onStart; false at once
    // when the worker runs.
    virtual bool initialize();
    // Stops the worker and waits for it; nothing when it is not running.
    virtual void deinitialize();

    // Parses one received text; a record that is not valid when the text is
    // not a complete message.
    CTask_FormData_WebSkt_Json analyseBuffer_Setup1_Json(const QString& text);
    // The wire text of a record: compact JSON, members sorted by name.
    QString serialize_Setup2_Json(CTask_FormData_WebSkt_Json formdata);

    QHostAddress address() const { return address_; }
    unsigned short port() const { return port_; }

    // Largest message accepted from a peer; a larger one closes that
    // connection (close code 1009). Applies to connections made after it.
    void setMaxMessageBytes(qint64 bytes) { maxMessageBytes_ = bytes; }
    qint64 maxMessageBytes() const { return maxMessageBytes_; }
    // Most bytes waiting to be written to a peer that does not read: beyond
    // it the server drops that client and the client fails its sends, so a
    // stalled peer cannot make the buffers grow without end. Set before start.
    void setMaxSendBacklog(qint64 bytes) { maxSendBacklog_ = bytes; }
    qint64 maxSendBacklog() const { return maxSendBacklog_; }

signals:
    void readyToClose();
    void sig_send_message(CTask_FormData_WebSkt_Json formdata);
    void sig_recv_message(CTask_FormData_WebSkt_Json formdata);

protected:
    // The monotonic 10 ms tick (wraps at 1,000,000,000).
    static int currentTick();
    static int tickAge(int tick);
    bool inWorkerThread() const;

    QHostAddress address_;
    unsigned short port_ = 0;
    QSharedPointer<QThreadPool> threadPool_;
    qint64 maxMessageBytes_ = 64LL * 1024 * 1024; // as an HTTP body
    qint64 maxSendBacklog_ = 64LL * 1024 * 1024;

private:
    void workerMain(QSemaphore* started, bool* startOk);

    QAtomicInt loopRunning_{0};
    QAtomicPointer<QThread> workerThread_{nullptr};
};

class WebSkt_Server : public WebSkt_Core {
    Q_OBJECT
public:
    explicit WebSkt_Server(QObject* parent = nullptr);
    ~WebSkt_Server() override;

    int isCnted() override;
    bool onStart() override;
    void onFinish() override;

    // The port listened on while running (the chosen one when started with
    // port 0), else 0.
    unsigned short serverPort() const { return listenPort_.loadAcquire(); }
    // Most clients at once; a further one is closed at once (close code
    // 1008). Set before start.
    void setMaxClients(int n) { maxClients_ = n; }
    int maxClients() const { return maxClients_; }
    // One budget across all clients for the bytes of messages not yet
    // whole: a frame still arriving and the fragments of a message so far.
    // A client whose bytes would take the total beyond it is closed (close
    // code 1009); the per-message bound applies besides. Set before start.
    void setMaxUnfinishedBytes(qint64 bytes) { maxUnfinishedBytes_ = bytes; }
    qint64 maxUnfinishedBytes() const { return maxUnfinishedBytes_; }
    // Bytes of unfinished messages held now (any thread).
    qint64 unfinishedBytes() const { return unfinishedTotal_.loadAcquire(); }

private:
    // What one client holds of unfinished messages.
    struct Unfinished {
        QPointer<QTcpSocket> tcp; // its connection (owned by the QWebSocket)
        qint64 fragments = 0;     // fragments of a message so far
        qint64 held = 0;          // counted in unfinishedTotal_
    };

    void onTcpConnection();
    void onNewConnection();
    // Counts what the client holds now; beyond the budget it is closed.
    void accountUnfinished(QWebSocket* socket);
    void forgetUnfinished(QWebSocket* socket);
    void onTextMessage(QWebSocket* socket, const QString& text);
    void onClientDisconnected(QWebSocket* socket);
    void onSend(const CTask_FormData_WebSkt_Json& formdata);

    QSharedPointer<QTcpServer> listener_;
    QSharedPointer<QWebSocketServer> server_;
    QReadWriteLock clientsLock_;
    QMap<QWebSocket*, qint64> clients_;
    QAtomicInteger<unsigned short> listenPort_{0};
    int maxClients_ = 256;
    // Worker thread only: connections still in their handshake, and what
    // each client holds of unfinished messages.
    QList<QPointer<QTcpSocket>> handshaking_;
    QHash<QWebSocket*, Unfinished> unfinished_;
    qint64 maxUnfinishedBytes_ = 128LL * 1024 * 1024; // two messages of the largest size
    QAtomicInteger<qint64> unfinishedTotal_{0};
};

class WebSkt_Client : public WebSkt_Core {
    Q_OBJECT
public:
    explicit WebSkt_Client(QObject* parent = nullptr);
    ~WebSkt_Client() override;

    int isCnted() override;
    bool onStart() override;
    void onFinish() override;

    // The address the client opens for a given address and port.
    static QString connectUrl(const QHostAddress& address, unsigned short port);

private:
    void onConnected();
    void onTextMessage(const QString& text);
    void onSend(const CTask_FormData_WebSkt_Json& formdata);

    QSharedPointer<QWebSocket> socket_;
    QTimer* timer_ping_ = nullptr;
    QAtomicInt pongTick_{0};
    QAtomicInt socketExists_{0};
    QEventLoop* connectWait_ = nullptr;
};
