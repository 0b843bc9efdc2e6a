#pragma once
// One TCP connection of a reactor (Session): frames what arrives into
// messages, hands them to the reactor, and writes replies in request order.

#include "NetCore/Core/session_codec.h"

#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <deque>

class QTimer;

namespace KXNC {
class TcpReactor;
}

// One TCP connection of a reactor. Lives in the reactor's worker thread,
// where all its reading, framing and writing runs.
class Session : public QThread, private HttpFramer::Listener {
    Q_OBJECT
public:
    Session(void* reactor, QTcpSocket* socket, int sessionId, const HttpLimits& limits = HttpLimits());
    ~Session() override;

    bool isWorking() const;
    int getSessionId() const { return sessionId; }
    QTcpSocket* getSocket() const { return socket.data(); }
    qint64 lastActivityMs() const { return lastActivity_; }
    // Closes the connection when it has been idle longer than the limit, and
    // answers 408 and closes when a header takes too long to arrive or a body
    // arrives slower than the minimum rate.
    void checkDeadlines(qint64 nowMonotonic);
    // Since when (monotonic ms) the connection has waited on its peer: idle,
    // or a header or body trickling in; -1 while a request of it is being
    // handled or answered. The longest waiting one gives way when all places
    // are taken.
    qint64 waitingOnPeerSince() const;
    // Ends the connection at once (no reply).
    void displace();

    void analyseBuffer_Setup1();
    void analyseBuffer_Setup2();

public slots:
    // Writes the message on this connection; from another thread the call is
    // queued into the session's thread (returns 0 then, 1 when written here).
    int SlotSendAction(SCI_ExecObj_Send writer);

signals:
    void sigResponse(CTask_FormData task);
    void sigRequest(CTask_FormData task);
    // The connection is gone (closed, reset or timed out).
    void sigDisconnected(int sessionId);

protected:
    void run() override;

private:
    struct OutEntry {
        qint64 seq = 0;        // request sequence number (0: not a reply slot)
        QString uuid;          // request uuid for matching replies
        bool filled = false;
        bool closeAfter = false;
        qint64 created = 0;    // monotonic ms when the request came
        HttpWireMessage wire;
    };

    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void enqueueReply(const CTask_FormData& reply, bool closeAfter);
    void place(SCI_ExecObj_Send& writer);
    void pump();
    bool streamNextPiece();
    // The reply that ends the connection has been written: nothing after it
    // goes out, and the connection closes once the system has sent it.
    void closeAfterLastReply();
    // Half-close after a refusal: the sending side is shut, the peer's
    // further bytes are read and dropped; checkDrain ends it in time.
    void shutSendingSide();
    void checkDrain();
    void abortConnection();
    // Answers a refusal with the JSON error form and closes after it; nothing
    // more is read from the connection.
    void refuse(int status, const QString& text, const QString& uuid);
    void releaseBodyRoom();

    // HttpFramer::Listener
    void onHeader(SCI_ExecObj_Recv& msg) override;
    void onBodyArrival(SCI_ExecObj_Recv& msg) override;
    void onContinue(SCI_ExecObj_Recv& msg) override;
    void onMessage(const QSharedPointer<SCI_ExecObj_Recv>& msg) override;
    void onError(int status, const QString& text, const QString& uuid) override;
    bool acceptMore() override;
    // Reading stopped while replies pile up; starts again once they leave.
    void resumeIfPaused();

public:
    int sessionId;
    bool running = false;
    QSharedPointer<QTcpSocket> socket;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    QMutex queueMutex;
    QList<QSharedPointer<SCI_ExecObj_Recv>> recvQueue;
    bool inBody = false;
    void* reactor = nullptr;

private:
    KXNC::TcpReactor* reactor_ = nullptr;
    HttpLimits limits_;
    HttpFramer framer_;
    QString peerText_;
    qint64 lastActivity_ = 0;
    qint64 nextSeq_ = 0;
    int unanswered_ = 0;
    std::deque<OutEntry> out_;
    bool closing_ = false; // a reply that ends the connection was queued
    bool lingerAfterClose_ = false; // the last reply is a refusal: the peer is drained
    bool drainAwaitsWrite_ = false; // the refusal is still being written
    qint64 drainStart_ = 0;         // monotonic ms when draining began (0: not)
    QTimer* drainTimer_ = nullptr;
    std::atomic<bool> gone_{false}; // read by isWorking() from other threads
    bool readPaused_ = false;      // the peer's bytes wait in the system
    // File transfer in progress on this connection.
    QSharedPointer<QIODevice> streamFile_;
    qint64 streamRemaining_ = 0;
    bool streamCloseAfter_ = false;
    QTimer* streamTimer_ = nullptr;
    // Deadlines of what the peer sends (monotonic ms, 0: not running).
    qint64 headerStart_ = 0;     // first byte of a header still incomplete
    qint64 bodyStart_ = 0;       // header of the body being collected
    qint64 rateCheckAt_ = 0;     // start of the current rate window
    qint64 rateCheckBytes_ = 0;  // receivedTotal_ then
    qint64 receivedTotal_ = 0;   // bytes read from the peer
    qint64 bodyRoom_ = 0;        // share of the reactor's body budget held
};
