#include "NetCore/Core/session.h"

#include "NetCore/Core/tcpreactor.h"

#include <QDebug>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

namespace {
const int kPiece = 65536;
const int kFileTransferLimitMs = 30000;
const int kUnansweredLimitMs = 30000;
} // namespace

// ---------------------------------------------------------------- session

Session::Session(void* reactor_ptr, QTcpSocket* sock, int id, const HttpLimits& limits)
    : QThread(nullptr)
    , sessionId(id)
    , reactor(reactor_ptr)
    , reactor_(static_cast<KXNC::TcpReactor*>(reactor_ptr))
    , limits_(limits)
    , framer_(id, limits)
{
    qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    lastActivity_ = netcore_monotonic_ms();
    if (!sock)
        return;
    sock->setParent(nullptr);
    socket = QSharedPointer<QTcpSocket>(sock);
    peerAddress = sock->peerAddress();
    peerPort = sock->peerPort();
    peerText_ = netcore_peer_text(peerAddress);
    sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(sock, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    connect(sock, &QTcpSocket::bytesWritten, this, &Session::onBytesWritten);
    connect(sock, &QTcpSocket::disconnected, this, &Session::onDisconnected);
    connect(sock, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket && socket->state() != QAbstractSocket::ConnectedState)
            onDisconnected();
    });
    drainTimer_ = new QTimer(this);
    drainTimer_->setSingleShot(true);
    connect(drainTimer_, &QTimer::timeout, this, [this]() { checkDrain(); });
    streamTimer_ = new QTimer(this);
    streamTimer_->setSingleShot(true);
    connect(streamTimer_, &QTimer::timeout, this, [this]() {
        qWarning() << "Session" << sessionId << "file transfer not done in time; connection closed";
        abortConnection();
    });
    if (sock->state() != QAbstractSocket::ConnectedState) {
        QMetaObject::invokeMethod(this, [this]() { onDisconnected(); }, Qt::QueuedConnection);
    } else if (sock->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, [this]() { onReadyRead(); }, Qt::QueuedConnection);
    }
}

Session::~Session()
{
    releaseBodyRoom();
    if (socket) {
        socket->disconnect(this);
        socket.clear();
    }
    streamFile_.reset();
    {
        QMutexLocker lock(&queueMutex);
        recvQueue.clear();
    }
    while (isRunning()) {
        running = false;
        wait(100);
    }
}

bool Session::isWorking() const
{
    return socket && !gone_ && socket->state() == QAbstractSocket::ConnectedState;
}

void Session::checkDeadlines(qint64 now)
{
    if (gone_ || streamFile_)
        return;
    if (limits_.idleTimeoutMs > 0 && now - lastActivity_ > limits_.idleTimeoutMs) {
        qInfo() << "Session" << sessionId << "idle for" << (now - lastActivity_) << "ms; connection closed";
        abortConnection();
        return;
    }
    if (closing_ || framer_.failed())
        return;
    if (readPaused_) {
        // Nothing is read while replies pile up: the peer's bytes wait in the
        // system through no fault of its own, so its clocks start again.
        if (headerStart_ > 0)
            headerStart_ = now;
        if (rateCheckAt_ > 0) {
            rateCheckAt_ = now;
            rateCheckBytes_ = framer_.bodyCollected();
        }
        return;
    }
    if (headerStart_ > 0 && limits_.headerDeadlineMs > 0 && now - headerStart_ > limits_.headerDeadlineMs) {
        refuse(408, QStringLiteral("request header not complete in time"), QString());
        return;
    }
    const qint64 window = limits_.bodyRateWindowMs;
    if (rateCheckAt_ > 0 && limits_.minBodyBytesPerSec > 0 && window > 0 && now - rateCheckAt_ >= window) {
        const qint64 got = framer_.bodyCollected() - rateCheckBytes_;
        if (got * 1000 < qint64(limits_.minBodyBytesPerSec) * (now - rateCheckAt_)) {
            refuse(408, QStringLiteral("request body arrives too slowly"), framer_.currentUuid());
            return;
        }
        rateCheckAt_ = now;
        rateCheckBytes_ = framer_.bodyCollected();
    }
}

qint64 Session::waitingOnPeerSince() const
{
    if (gone_)
        return -1;
    // A refused peer being drained holds nothing the server still owes it.
    if (drainStart_ > 0)
        return drainStart_;
    if (closing_ || unanswered_ > 0 || !out_.empty() || streamFile_)
        return -1;
    if (headerStart_ > 0)
        return headerStart_;
    if (bodyStart_ > 0)
        return bodyStart_;
    return lastActivity_;
}

void Session::displace()
{
    qInfo().noquote() << "Session" << sessionId << "of" << peerText_
                      << "closed to make room for a new connection";
    abortConnection();
}

void Session::releaseBodyRoom()
{
    if (bodyRoom_ > 0 && reactor_)
        reactor_->releaseBodyRoom(bodyRoom_);
    bodyRoom_ = 0;
}

void Session::onReadyRead()
{
    if (!socket || gone_)
        return;
    readPaused_ = false;
    const bool discard = closing_ || framer_.failed(); // a reply that ends the connection is on its way
    if (!discard) {
        // Messages left buffered by an earlier pause are framed first; while
        // replies still pile up nothing more is read, so the peer's further
        // bytes wait in the system (the unbuffered socket reads only on
        // demand) and memory stays bounded whatever the peer sends.
        if (framer_.buffered() > 0 && acceptMore())
            framer_.feed(QByteArray(), *this);
        if (gone_)
            return;
        if (!acceptMore()) {
            readPaused_ = true;
            return;
        }
    }
    const qint64 now = netcore_monotonic_ms();
    lastActivity_ = now;
    const QByteArray data = socket->readAll();
    // An unbuffered socket learns of the peer's close only when it reads, and
    // then leaves the connected state without a signal.
    const bool ended = socket->state() != QAbstractSocket::ConnectedState;
    if (!discard && !closing_ && !framer_.failed()) {
        framer_.feed(data, *this);
        inBody = framer_.collectingBody();
        if (!gone_ && !acceptMore())
            readPaused_ = true;
    }
    if (ended) {
        onDisconnected();
        return;
    }
    // A header whose first bytes are here starts its deadline.
    if (closing_ || gone_ || framer_.failed() || framer_.collectingBody() || framer_.buffered() == 0)
        headerStart_ = 0;
    else if (headerStart_ == 0)
        headerStart_ = now;
}

bool Session::acceptMore()
{
    if (gone_ || closing_ || !socket)
        return true; // nothing more is framed anyway
    return int(out_.size()) < limits_.maxPendingRequests && socket->bytesToWrite() <= limits_.maxWriteBacklog;
}

void Session::resumeIfPaused()
{
    if (!readPaused_ || gone_ || !acceptMore())
        return;
    readPaused_ = false;
    // Not from inside the write path, which may run within a framing step.
    QMetaObject::invokeMethod(this, [this]() { onReadyRead(); }, Qt::QueuedConnection);
}

void Session::analyseBuffer_Setup1()
{
    onReadyRead();
}

void Session::analyseBuffer_Setup2()
{
    if (!QThread::isRunning()) {
        running = true;
        start(QThread::InheritPriority);
    }
}

void Session::run()
{
    while (running) {
        msleep(1);
        QSharedPointer<SCI_ExecObj_Recv> m;
        {
            QMutexLocker lock(&queueMutex);
            if (recvQueue.isEmpty())
                break;
            m = recvQueue.takeFirst();
        }
        if (m->analysisIntegrality()) {
            if (m->isRequest())
                emit sigRequest(m->getFormData());
            else
                emit sigResponse(m->getFormData());
        }
    }
    running = false;
}

void Session::onHeader(SCI_ExecObj_Recv& msg)
{
    if (closing_ || gone_)
        return;
    headerStart_ = 0;
    if (msg.isRequest() && msg.announcedLength() > 0) {
        // The body's room is settled before any of it is read: past the
        // route's own limit 413, beyond what the reactor's budget has left
        // 503; either way the connection closes unread.
        if (msg.announcedLength() > reactor_->routeBodyLimit(msg.url.section(QLatin1Char('?'), 0, 0))) {
            refuse(413, QStringLiteral("body too large"), msg.uuid);
            return;
        }
        if (!reactor_->reserveBodyRoom(msg.announcedLength())) {
            refuse(503, QString(), msg.uuid);
            return;
        }
        bodyRoom_ = msg.announcedLength();
        // Within the budget the body gets its room at once instead of
        // growing by copies (which would hold up to twice its size).
        msg.body.reserve(int(bodyRoom_));
        bodyStart_ = rateCheckAt_ = netcore_monotonic_ms();
        rateCheckBytes_ = 0;
    }
    msg.setDuplex_Info(peerAddress, peerPort);
    if (msg.isRequest())
        reactor_->append_TcpTask(msg.uuid);
    reactor_->update_TcpTsk_ByUuid(msg.uuid, QStringLiteral("tskup_firstrecv_timing"), {});
    reactor_->update_TcpTsk_ByUuid(msg.uuid, QStringLiteral("tskup_chg_recvpacklength"),
                                   {QVariant(int(msg.contentLength))});
}

void Session::onBodyArrival(SCI_ExecObj_Recv& msg)
{
    if (closing_ || gone_)
        return;
    reactor_->update_TcpTsk_ByUuid(msg.uuid, QStringLiteral("tskup_recv_times"), {});
}

void Session::onContinue(SCI_ExecObj_Recv&)
{
    if (closing_ || gone_)
        return;
    OutEntry e;
    e.filled = true;
    e.wire.bytes = QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");
    out_.push_back(std::move(e));
    pump();
}

void Session::onMessage(const QSharedPointer<SCI_ExecObj_Recv>& msg)
{
    releaseBodyRoom();
    bodyStart_ = rateCheckAt_ = 0;
    if (closing_ || gone_)
        return;
    reactor_->update_TcpTsk_ByUuid(msg->uuid, QStringLiteral("tskup_finishrecv_timing"), {});
    const bool request = msg->isRequest();
    if (request && unanswered_ >= limits_.maxPendingRequests) {
        qWarning() << "Session" << sessionId << "too many unanswered requests; connection closed";
        reactor_->remove_TaskFromList(msg->uuid);
        abortConnection();
        return;
    }
    if (!msg->analysisIntegrality()) {
        // One line for the message dropped, with what was wrong with it.
        const QString why = msg->decodeError().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(msg->decodeError());
        if (!request) {
            qWarning().noquote() << "Session" << sessionId << "of" << peerText_
                                 << "response body could not be decoded" + why + "; dropped";
            return;
        }
        qWarning().noquote() << "Session" << sessionId << "of" << peerText_
                             << "request body could not be decoded" + why + "; answered 400";
        reactor_->remove_TaskFromList(msg->uuid);
        CTask_FormData reply;
        reply.uuid = msg->uuid;
        reply.sessionId = sessionId;
        reply.status = 400;
        reply.code = -1;
        reply.msg = QStringLiteral("bad request body");
        const bool closeAfter = msg->closeAfterReply();
        if (closeAfter)
            closing_ = true; // nothing after this request is read
        enqueueReply(reply, closeAfter);
        return;
    }
    CTask_FormData form = msg->getFormData();
    {
        CVariant<TcpTsk_Info> held = reactor_->getTcpTask(msg->uuid);
        QMutexLocker l1(&form.taskInfoMutex);
        QMutexLocker l2(&held.mutex);
        form.taskInfos = held.values;
    }
    if (request) {
        OutEntry e;
        e.seq = ++nextSeq_;
        e.created = netcore_monotonic_ms();
        e.uuid = form.uuid;
        e.closeAfter = msg->closeAfterReply();
        form.recvSeq = e.seq;
        out_.push_back(std::move(e));
        ++unanswered_;
        if (msg->closeAfterReply())
            closing_ = true; // nothing after this request is read
        reactor_->remove_TaskFromList(form.uuid);
        emit sigRequest(form);
    } else {
        emit sigResponse(form);
    }
}

void Session::onError(int status, const QString& text, const QString& uuid)
{
    refuse(status, text, uuid);
}

void Session::refuse(int status, const QString& text, const QString& uuid)
{
    if (closing_ || gone_)
        return;
    qInfo().noquote() << "Session" << sessionId << "of" << peerText_ << "refused:" << status << text;
    framer_.stop();
    releaseBodyRoom();
    headerStart_ = bodyStart_ = rateCheckAt_ = 0;
    closing_ = true; // nothing after the refused message is read
    CTask_FormData reply;
    reply.uuid = uuid.isEmpty() ? QStringLiteral("defalut#") + netcore_local_stamp() + QLatin1Char('#')
            + QString::number(sessionId)
                                : uuid;
    reply.sessionId = sessionId;
    reply.status = status;
    reply.code = -1;
    if (!text.isEmpty())
        reply.msg = text;
    lingerAfterClose_ = true;
    enqueueReply(reply, true);
}

void Session::enqueueReply(const CTask_FormData& reply, bool closeAfter)
{
    SCI_ExecObj_Send w(reply);
    OutEntry e;
    e.filled = true;
    e.closeAfter = closeAfter;
    e.wire = w.serialize(peerText_, peerPort);
    out_.push_back(std::move(e));
    pump();
}

int Session::SlotSendAction(SCI_ExecObj_Send writer)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, writer]() mutable { SlotSendAction(writer); }, Qt::QueuedConnection);
        return 0;
    }
    place(writer);
    return 1;
}

void Session::place(SCI_ExecObj_Send& writer)
{
    if (gone_ || !socket)
        return;
    const CTask_FormData& f = writer.formData;
    if (f.url.isEmpty()) {
        // A reply takes the place of its request, so that replies leave in
        // the order the requests came.
        OutEntry* slot = nullptr;
        for (OutEntry& e : out_) {
            if (e.seq == 0 || e.filled)
                continue;
            if (f.replyTo != 0 ? e.seq == f.replyTo : e.uuid == f.uuid) {
                slot = &e;
                break;
            }
        }
        if (slot) {
            slot->wire = writer.serialize(peerText_, peerPort);
            slot->filled = true;
            --unanswered_;
            pump();
            return;
        }
    }
    if (closing_)
        return;
    // A request of our own (or a reply that matches no request) waits for no
    // reply slot: it goes out before the first unanswered request's place,
    // so a request that is never answered cannot hold up the connection.
    OutEntry e;
    e.filled = true;
    e.wire = writer.serialize(peerText_, peerPort);
    auto pos = out_.begin();
    while (pos != out_.end() && pos->filled)
        ++pos;
    out_.insert(pos, std::move(e));
    pump();
}

void Session::pump()
{
    // A request left unanswered for long gives up its place, so that the
    // replies behind it still go out.
    const qint64 now = netcore_monotonic_ms();
    while (!out_.empty() && !out_.front().filled && now - out_.front().created > kUnansweredLimitMs) {
        bool later = false;
        for (const OutEntry& e : out_)
            later = later || e.filled;
        if (!later)
            break;
        qWarning() << "Session" << sessionId << "request" << out_.front().uuid << "left unanswered; skipped";
        out_.pop_front();
        --unanswered_;
    }
    while (!gone_ && !streamFile_ && !out_.empty() && out_.front().filled) {
        OutEntry e = std::move(out_.front());
        out_.pop_front();
        socket->write(e.wire.bytes);
        lastActivity_ = netcore_monotonic_ms();
        if (e.wire.file) {
            streamFile_ = e.wire.file;
            streamRemaining_ = e.wire.fileSize;
            streamCloseAfter_ = e.closeAfter;
            streamTimer_->start(kFileTransferLimitMs);
            if (!streamNextPiece())
                return;
            continue;
        }
        if (e.closeAfter) {
            closeAfterLastReply();
            return;
        }
    }
    // Hand what is buffered to the system now instead of on the next turn of
    // the event loop: one write per reply, no write-notifier round trip. Not
    // during a file transfer, which is paced by the socket's bytesWritten
    // (a flush from inside that signal would not raise it again).
    if (!gone_ && socket && !streamFile_ && socket->bytesToWrite() > 0)
        socket->flush();
    resumeIfPaused();
}

bool Session::streamNextPiece()
{
    // Keeps at most two pieces in the socket's buffer; the next is read only
    // when earlier ones have left, so a file is never loaded whole.
    while (streamFile_ && streamRemaining_ > 0 && socket->bytesToWrite() < 2 * kPiece) {
        const qint64 n = std::min<qint64>(kPiece, streamRemaining_);
        const QByteArray piece = streamFile_->read(n);
        if (piece.size() != n) {
            qWarning() << "Session" << sessionId << "file read failed during transfer; connection closed";
            abortConnection();
            return false;
        }
        if (socket->write(piece) != n) {
            abortConnection();
            return false;
        }
        streamRemaining_ -= n;
        // A body held in memory is limited by its progress, not as a whole:
        // a large reply to a slow peer is not cut while it still moves.
        if (!qobject_cast<QFile*>(streamFile_.data()))
            streamTimer_->start(kFileTransferLimitMs);
    }
    if (streamFile_ && streamRemaining_ <= 0) {
        streamFile_.reset();
        streamTimer_->stop();
        if (streamCloseAfter_) {
            closeAfterLastReply();
            return false;
        }
    }
    return true;
}

void Session::closeAfterLastReply()
{
    out_.clear();
    closing_ = true;
    if (!lingerAfterClose_) {
        socket->disconnectFromHost();
        return;
    }
    if (gone_ || drainStart_ > 0)
        return;
    // The peer may still be sending what came with the refused request (a
    // body over the limit, say): the refusal is written, the sending side is
    // shut, and what the peer goes on sending is read and dropped until it
    // closes, so that it reads the refusal instead of meeting a reset.
    drainStart_ = netcore_monotonic_ms();
    drainTimer_->start(std::max(1, std::min(limits_.refusalQuietMs, limits_.refusalDrainMs)));
    if (socket->bytesToWrite() > 0)
        drainAwaitsWrite_ = true; // shut once the refusal has left (onBytesWritten)
    else
        shutSendingSide();
}

void Session::shutSendingSide()
{
    drainAwaitsWrite_ = false;
    if (gone_ || !socket)
        return;
    // The peer reads the refusal and then the end of the stream; what it
    // still sends is read and dropped (onReadyRead) until it closes.
    if (::shutdown(int(socket->socketDescriptor()), SHUT_WR) != 0) {
        abortConnection();
        return;
    }
    QMetaObject::invokeMethod(this, [this]() { onReadyRead(); }, Qt::QueuedConnection);
}

void Session::checkDrain()
{
    if (gone_ || drainStart_ == 0)
        return;
    const qint64 now = netcore_monotonic_ms();
    const qint64 total = limits_.refusalDrainMs - (now - drainStart_);
    const qint64 quiet = limits_.refusalQuietMs - (now - lastActivity_);
    if (total <= 0 || quiet <= 0) {
        abortConnection();
        return;
    }
    drainTimer_->start(int(std::min(total, quiet)));
}

void Session::onBytesWritten()
{
    lastActivity_ = netcore_monotonic_ms();
    if (drainAwaitsWrite_) {
        if (socket && socket->bytesToWrite() == 0)
            shutSendingSide();
        return;
    }
    if (streamFile_) {
        if (streamNextPiece())
            pump();
        return;
    }
    resumeIfPaused();
}

void Session::abortConnection()
{
    if (gone_)
        return;
    if (socket)
        socket->abort();
    onDisconnected();
}

void Session::onDisconnected()
{
    if (gone_)
        return;
    gone_ = true;
    releaseBodyRoom();
    if (drainTimer_)
        drainTimer_->stop();
    streamFile_.reset();
    if (streamTimer_)
        streamTimer_->stop();
    out_.clear();
    emit sigDisconnected(sessionId);
}
