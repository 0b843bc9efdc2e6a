#pragma once
// HTTP/1.1 wire format of the network core, free of sockets and threads: the
// message writer (SCI_ExecObj_Send), the received-message parser and body
// decoders (SCI_ExecObj_Recv) and the framer that cuts a byte stream into
// messages (HttpFramer, a pure function of the bytes fed to it).

#include "NetCore/Core/taskrecord.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class QIODevice;
class QTcpSocket;

// Bounds that a connection enforces on what it receives.
struct HttpLimits {
    int maxHeaderBytes = 64 * 1024;           // larger header block: 431
    qint64 maxBodyBytes = 64LL * 1024 * 1024; // larger body: 413
    int idleTimeoutMs = 60000;                // no traffic that long: closed (0: never)
    int maxPendingRequests = 128;             // replies waiting on one connection: reading pauses
    qint64 maxWriteBacklog = 4LL * 1024 * 1024; // unsent bytes: reading pauses until they leave
    // A header block not complete this long after its first byte: 408 (0: none).
    int headerDeadlineMs = 10000;
    // A body must average this many bytes per second over each window after
    // its header, or it gets 408 (0: no minimum).
    int minBodyBytesPerSec = 1024;
    int bodyRateWindowMs = 10000;
    // Reactor-wide: connections from one peer address (0: no limit), and one
    // budget for all bodies being received at once (0: none; a request whose
    // announced length does not fit what is left gets 503 before its body).
    int maxConnectionsPerPeer = 16;
    qint64 bodyBudgetBytes = 256LL * 1024 * 1024;
    // After a refusal the peer may still be sending (a body over the limit):
    // what it sends is read and dropped, so that it gets to read the refusal,
    // for at most refusalDrainMs, and never longer than refusalQuietMs
    // without a byte; then the connection closes.
    int refusalDrainMs = 10000;
    int refusalQuietMs = 2000;
};

// One message ready for the wire: bytes written in one piece, optionally
// followed by the contents of an opened file (or of a large body held in
// memory) streamed in 64 KiB pieces.
struct HttpWireMessage {
    QByteArray bytes;
    QSharedPointer<QIODevice> file;
    qint64 fileSize = 0;
};

class SCI_ExecObj_Send {
public:
    SCI_ExecObj_Send();
    explicit SCI_ExecObj_Send(const CTask_FormData& task);
    SCI_ExecObj_Send(const SCI_ExecObj_Send& other);
    ~SCI_ExecObj_Send();

    // Builds the message for a connection to the given peer (written into the
    // "HOST" line). Missing or unreadable files turn into the JSON error
    // reply. Header values never carry CR or LF.
    HttpWireMessage serialize(const QString& peerHost, quint16 peerPort);

    // Builds the message and writes what fits in memory on the socket; a file
    // body is read and written whole. Used where no session streams the
    // message (tools, tests); sessions stream files themselves.
    void SerializeWrite(QTcpSocket* socket);

    static QByteArray replyJson(int code, const QString& msg, const QJsonObject& result);
    static QString boundary();
    // Multipart body of the record's fields and images.
    static QList<QByteArray> multipartPieces(const CTask_FormData& task);

    static QAtomicInt _increase_index_task;

    qint64 createTime = 0;
    CTask_FormData formData;
    QTcpSocket* socket = nullptr;

private:
    QByteArray buildHead(qint64 contentLength, const QString& peerHost, quint16 peerPort, bool withType);
};
Q_DECLARE_METATYPE(SCI_ExecObj_Send)

class SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv_Base(int sessionId_) : sessionId(sessionId_) {}
    virtual ~SCI_ExecObj_Recv_Base() = default;
    virtual void addBody(const QByteArray& bytes) { body.append(bytes); }
    virtual QByteArray showBody() const { return body; }
    virtual QString showHead() const { return head; }
    virtual int getNeedLength() const = 0;
    virtual bool analysisIntegrality() = 0;
    virtual CTask_FormData getFormData() const = 0;

    int sessionId;
    QString head;
    QByteArray body;
};

class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base {
public:
    // Parses the header block, which starts with the start line.
    SCI_ExecObj_Recv(const QByteArray& headBlock, int sessionId);

    void setDuplex_Info(const QHostAddress& address, quint16 port);
    int getNeedLength() const override;
    bool analysisIntegrality() override;
    CTask_FormData getFormData() const override;

    // The decoders log nothing: a body they cannot decode is told by whoever
    // drops it, once (why: what was wrong with it).
    static bool analysisIntegrality_json(const QByteArray& body, CTask_FormData& form, QString* why = nullptr);
    static bool analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                              CTask_FormData& form, QString* why = nullptr);
    static bool analysisIntegrality_file(const QByteArray& body, CTask_FormData& form);
    static bool analysisIntegrality_Default(const QByteArray& body, CTask_FormData& form);

    // Result of the header parse: 0 when acceptable, otherwise the status to
    // refuse it with (400 malformed start line or length, or a length beside
    // chunks; 501 a transfer coding other than a response's chunks).
    int parseError() const { return parseError_; }
    QString parseErrorText() const { return parseErrorText_; }
    bool isRequest() const { return !url.isEmpty(); }
    // A response whose body comes in chunks (Transfer-Encoding: chunked):
    // the framer decodes them into body and marks the end with the last one.
    // Its need (getNeedLength) is 1 until then.
    bool isChunked() const { return chunked_; }
    void chunksEnded() { chunksDone_ = true; }
    // What analysisIntegrality() found wrong with a whole body (empty: none).
    QString decodeError() const { return decodeError_; }
    bool expectsContinue() const { return expectContinue_; }
    // HTTP/1.0 or "Connection: close": the connection ends after the reply.
    bool closeAfterReply() const { return closeAfter_; }
    qint64 announcedLength() const { return contentLength64_; }

    QString method;
    QString url;
    QString uuid;
    QString userId;
    QString contentType;
    int contentLength = 0;
    CTask_FormData formData;

private:
    void fail(int status, const QString& text);

    int parseError_ = 0;
    QString parseErrorText_;
    bool expectContinue_ = false;
    bool closeAfter_ = false;
    bool chunked_ = false;
    bool chunksDone_ = false;
    QString decodeError_;
    qint64 contentLength64_ = 0;
};

// Cuts a byte stream into HTTP/1.1 messages. Every complete message in the
// buffer is delivered per feed while the listener accepts more; a bound that
// is broken ends the stream (the listener is told once and everything after
// is ignored). A body is read by its Content-Length, a chunked response's by
// its chunks (decoded; the body bound holds for their sum, the header bound
// for the trailer; a chunk that breaks the format is 400).
class HttpFramer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The header of a message was parsed (the body may still be missing).
        virtual void onHeader(SCI_ExecObj_Recv& msg) = 0;
        // A later arrival added body bytes to the message being collected.
        virtual void onBodyArrival(SCI_ExecObj_Recv& msg) = 0;
        // The message asked for "100 Continue" before sending its body.
        virtual void onContinue(SCI_ExecObj_Recv& msg) = 0;
        // A message is complete (body collected, not yet decoded).
        virtual void onMessage(const QSharedPointer<SCI_ExecObj_Recv>& msg) = 0;
        // The stream broke a bound or a rule; nothing more will be framed.
        virtual void onError(int status, const QString& text, const QString& uuid) = 0;
        // With messages judged alone: one message was dropped (the status it
        // would have been refused with) and framing goes on after it.
        virtual void onSkipped(int status, const QString& text, const QString& uuid)
        {
            Q_UNUSED(status) Q_UNUSED(text) Q_UNUSED(uuid)
        }
        // Asked before each further message is framed; false keeps the rest
        // of the bytes buffered until the next feed (which may be empty).
        virtual bool acceptMore() { return true; }
    };

    HttpFramer(int sessionId, const HttpLimits& limits) : sessionId_(sessionId), limits_(limits) {}

    void feed(const QByteArray& data, Listener& listener);
    // Ends the stream from a listener call: nothing more is framed.
    void stop();
    // Each message is judged alone (datagrams), instead of a bad one ending
    // the stream: a block without a start line, and a message whose header
    // is refused (a malformed field, a transfer coding), are dropped and
    // framing goes on with the next block; so is a message whose body is
    // over the bound when that body is here whole (else its end is unknown
    // and the stream ends as usual). Header blocks over the bound end it.
    void setMessagesJudgedAlone(bool alone) { judgedAlone_ = alone; }
    bool failed() const { return failed_; }
    qint64 buffered() const { return buffer_.size() - pos_; }
    bool collectingBody() const { return !current_.isNull(); }
    // Body bytes and uuid of the message being collected (0 and empty when none).
    qint64 bodyCollected() const { return current_ ? current_->body.size() : 0; }
    QString currentUuid() const { return current_ ? current_->uuid : QString(); }

private:
    void compact();
    // Ends the stream: the listener is told once.
    void failWith(Listener& listener, int status, const QString& text, const QString& uuid);
    // Decodes the chunks of the current (chunked) message that are here:
    // 1 its body is whole, 0 more is needed, -1 the stream failed.
    int takeChunks(Listener& listener);

    int sessionId_;
    HttpLimits limits_;
    QByteArray buffer_;
    int pos_ = 0;      // start of the unframed bytes in buffer_
    int scanFrom_ = 0; // where the search for the header end resumes
    QSharedPointer<SCI_ExecObj_Recv> current_;
    bool failed_ = false;
    bool judgedAlone_ = false;
    // Where the current chunked body stands: a size line, the chunk's bytes
    // (chunkLeft_ of them still to come), the line end after them, or the
    // trailer after the last chunk (trailerBytes_ read of it).
    enum class ChunkStep { Size, Data, DataEnd, Trailer };
    ChunkStep chunkStep_ = ChunkStep::Size;
    qint64 chunkLeft_ = 0;
    int trailerBytes_ = 0;
};

// Peer address text without the IPv4-mapped prefix.
QString netcore_peer_text(const QHostAddress& address);
// Local time as "yyyyMMdd_hhmmss_zzz".
QString netcore_local_stamp();
