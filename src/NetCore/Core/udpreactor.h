#pragma once
// UDP endpoint of the network core: carries HTTP/1.1 messages in datagrams.
// One socket lives in the one thread of a private pool; what its user hands
// to sendMsg goes out as one datagram, and the datagrams that arrive are
// framed into messages per sender with the HTTP framer of the TCP sessions
// (same header and body bounds) and emitted as requests or responses.

#include "NetCore/Core/session_codec.h"
#include "NetCore/Core/taskrecord.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>
#include <QUdpSocket>

class QSemaphore;

namespace KXNC {

class UdpReactor : public QObject {
    Q_OBJECT
public:
    explicit UdpReactor(QObject* parent = nullptr);
    ~UdpReactor() override;

    // Stops and starts the worker; the result of the new start.
    virtual bool reAction();
    // Sends data as one datagram to ip (IPv4 or IPv6 text) and port from the
    // worker thread. Starts the reactor first when it has no socket or when
    // restart is set. Always true: a failed write is only logged.
    virtual bool sendMsg(const QByteArray& data, QString ip, int port, bool restart);
    // The worker stamped its heartbeat less than 2 s ago.
    virtual bool getTimerAlived() const;
    // The pool's thread is active.
    virtual bool isRunning();
    // Runs in the worker thread: makes the socket.
    virtual bool onStart();
    // Runs in the worker thread: drops the socket.
    virtual void onFinish();
    // Starts the worker unless it runs; waits for onStart and returns
    // whether the worker runs.
    virtual bool initialize();
    // Stops the worker and waits for it; nothing when it is not running.
    virtual void deinitialize();

    // Bounds of the framing: header and body size as on a TCP connection;
    // idleTimeoutMs is the age after which a sender's partial message is
    // dropped (0: kept until completed). Set before start.
    void setLimits(const HttpLimits& limits) { limits_ = limits; }
    HttpLimits limits() const { return limits_; }
    // Most senders with a partial message at once; beyond it the one silent
    // for the longest time loses its partial message.
    void setMaxSenders(int n) { maxSenders_ = n; }
    int maxSenders() const { return maxSenders_; }
    // Senders whose partial message is being kept (worker thread view; for
    // tests and diagnostics).
    int pendingSenders() const { return pendingSenders_.loadAcquire(); }

signals:
    void sigResponse(CTask_FormData task);
    void sigRequest(CTask_FormData task);
    // Hand-over of a datagram from the calling thread to the worker thread.
    void sigSendMsg(const QByteArray& content, QString ip, int port);
    void readyToClose();

protected:
    // Framing step for one datagram of one sender, in the worker thread.
    void analyseBuffer_Setup1(QHostAddress sender, unsigned short port, const QByteArray& datagram);
    // Completion of one framed message: decodes the body and emits it.
    void analyseBuffer_Setup2_5(const QSharedPointer<SCI_ExecObj_Recv>& recv);

private:
    // Per-sender framing state: bytes of one sender never complete another
    // sender's message.
    struct SenderFraming;
    using SenderKey = QPair<QString, quint16>;

    void workerMain(QSemaphore* started, bool* startOk);
    void sendStep(const QByteArray& content, const QString& ip, int port);
    void receiveStep();
    void dropStaleSenders(qint64 now);
    void stampHeartbeat();
    static int currentTick();

    QSharedPointer<QThreadPool> socketThreadPool_;
    QSharedPointer<QUdpSocket> socket_;
    QHash<SenderKey, QSharedPointer<SenderFraming>> senders_;
    HttpLimits limits_;
    int maxSenders_ = 256;
    quint64 arrivals_ = 0; // datagrams framed so far (worker thread)
    QAtomicInt heartbeatTick_{0};
    QAtomicInt heartbeatStamped_{0};
    QAtomicInt hasSocket_{0};
    QAtomicInt loopRunning_{0};
    QAtomicInt pendingSenders_{0};
    QAtomicPointer<QThread> workerThread_{nullptr};
};

} // namespace KXNC
