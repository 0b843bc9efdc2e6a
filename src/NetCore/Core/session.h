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
    // Closes the connection when it has been idle longer than the limit.
    void checkIdle(qint64 nowMonotonic);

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
    void abortConnection();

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
    std::atomic<bool> gone_{false}; // read by isWorking() from other threads
    bool readPaused_ = false;      // the peer's bytes wait in the system
    // File transfer in progress on this connection.
    QSharedPointer<QFile> streamFile_;
    qint64 streamRemaining_ = 0;
    bool streamCloseAfter_ = false;
    QTimer* streamTimer_ = nullptr;
};
