#include "NetCore/Core/udpreactor.h"

#include "NetCore/Core/pooled_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace KXNC {

namespace {
QString peerText(const QPair<QString, quint16>& key)
{
    return key.first + QLatin1Char(':') + QString::number(key.second);
}
} // namespace

// Framing state of one sender: its own framer (buffer, message being
// collected, bounds) and the messages that the last datagram completed.
struct UdpReactor::SenderFraming : public HttpFramer::Listener {
    SenderFraming(const QHostAddress& a, quint16 p, const HttpLimits& limits)
        : framer(-1, limits)
        , address(a)
        , port(p)
    {
        // Each message of a datagram is judged alone: garbage or a message
        // with a bad header ahead of a good one costs only itself.
        framer.setMessagesJudgedAlone(true);
    }

    void onHeader(SCI_ExecObj_Recv& msg) override { msg.setDuplex_Info(address, port); }
    void onBodyArrival(SCI_ExecObj_Recv&) override {}
    // A datagram peer gets no interim reply; it sends its body right away.
    void onContinue(SCI_ExecObj_Recv&) override {}
    void onMessage(const QSharedPointer<SCI_ExecObj_Recv>& msg) override { done.append(msg); }
    void onError(int status, const QString& text, const QString&) override
    {
        errorStatus = status;
        errorText = text;
    }
    void onSkipped(int status, const QString& text, const QString&) override
    {
        if (status == 413)
            qInfo().noquote() << "udp message dropped:" << peerText({netcore_peer_text(address), port}) << status
                              << text;
    }

    bool idle() const { return framer.buffered() == 0 && !framer.collectingBody(); }

    HttpFramer framer;
    QHostAddress address;
    quint16 port;
    qint64 lastActivity = 0; // monotonic ms of the last datagram
    quint64 lastArrival = 0; // arrival number of the last datagram
    QList<QSharedPointer<SCI_ExecObj_Recv>> done;
    int errorStatus = 0;
    QString errorText;
};

UdpReactor::UdpReactor(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    socketThreadPool_ = QSharedPointer<QThreadPool>::create();
    socketThreadPool_->setMaxThreadCount(1);
}

UdpReactor::~UdpReactor()
{
    // The pool's destruction would wait for a running worker forever.
    UdpReactor::deinitialize();
}

int UdpReactor::currentTick()
{
    return netcore_tick();
}

void UdpReactor::stampHeartbeat()
{
    heartbeatTick_.storeRelease(currentTick());
    heartbeatStamped_.storeRelease(1);
}

bool UdpReactor::reAction()
{
    deinitialize();
    return initialize();
}

bool UdpReactor::isRunning()
{
    return socketThreadPool_->activeThreadCount() > 0;
}

bool UdpReactor::getTimerAlived() const
{
    if (!heartbeatStamped_.loadAcquire())
        return false;
    return netcore_tick_age(heartbeatTick_.loadAcquire()) <= 199;
}

bool UdpReactor::initialize()
{
    if (loopRunning_.loadAcquire() || QThread::currentThread() == workerThread_.loadAcquire())
        return false;
    const bool ok = netcore_start_worker(
        *socketThreadPool_, [this](QSemaphore* started, bool* startOk) { workerMain(started, startOk); });
    if (!ok)
        socketThreadPool_->waitForDone(-1); // the failed worker is ending: stopped on return
    return ok && isRunning();
}

void UdpReactor::workerMain(QSemaphore* started, bool* startOk)
{
    workerThread_.storeRelease(QThread::currentThread());
    QEventLoop loop;
    auto quitConn = connect(this, &UdpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!onStart()) {
        disconnect(quitConn);
        onFinish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        workerThread_.storeRelease(nullptr);
        *startOk = false;
        started->release();
        return;
    }
    stampHeartbeat();
    QTimer heartbeat;
    heartbeat.setInterval(1000);
    connect(&heartbeat, &QTimer::timeout, &loop, [this]() { stampHeartbeat(); });
    heartbeat.start();
    // Partial messages of senders that went silent are dropped even when no
    // further datagram arrives.
    QTimer staleSweep;
    const int staleMs = limits_.idleTimeoutMs;
    if (staleMs > 0) {
        staleSweep.setInterval(std::max(20, std::min(1000, staleMs / 4)));
        connect(&staleSweep, &QTimer::timeout, &loop, [this]() { dropStaleSenders(netcore_monotonic_ms()); });
        staleSweep.start();
    }
    *startOk = true;
    loopRunning_.storeRelease(1);
    started->release(); // the starter's semaphore and flag are gone after this
    loop.exec();
    disconnect(quitConn);
    heartbeat.stop();
    staleSweep.stop();
    onFinish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workerThread_.storeRelease(nullptr);
    loopRunning_.storeRelease(0);
}

void UdpReactor::deinitialize()
{
    if (socketThreadPool_->activeThreadCount() == 0)
        return;
    emit readyToClose();
    if (QThread::currentThread() == workerThread_.loadAcquire())
        return; // called from a handler in the worker: it ends when the handler returns
    if (!socketThreadPool_->waitForDone(-1))
        qInfo() << "socketThreadPool_->waitForDone error!";
}

bool UdpReactor::onStart()
{
    socket_ = QSharedPointer<QUdpSocket>::create();
    QUdpSocket* s = socket_.data();
    connect(s, &QUdpSocket::readyRead, s, [this]() { receiveStep(); });
    connect(this, &UdpReactor::sigSendMsg, s,
            [this](const QByteArray& content, QString ip, int port) { sendStep(content, ip, port); });
    hasSocket_.storeRelease(1);
    return true;
}

void UdpReactor::onFinish()
{
    hasSocket_.storeRelease(0);
    socket_.reset();
}

bool UdpReactor::sendMsg(const QByteArray& data, QString ip, int port, bool restart)
{
    if (!hasSocket_.loadAcquire() || restart) {
        if (QThread::currentThread() == workerThread_.loadAcquire())
            qInfo() << "udp reactor: restart asked from its own worker, sending on the current socket";
        else
            reAction();
    }
    emit sigSendMsg(data, ip, port);
    return true;
}

void UdpReactor::sendStep(const QByteArray& content, const QString& ip, int port)
{
    if (!socket_)
        return;
    const QHostAddress address(ip);
    qint64 written = -1;
    if (port > 0 && port <= 65535 && !address.isNull())
        written = socket_->writeDatagram(content, address, quint16(port));
    if (written != content.size())
        qInfo() << "udp heartsend error:" << written << content.size() << socket_->localPort();
}

void UdpReactor::receiveStep()
{
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (!datagram.isValid())
            break; // a socket error (e.g. an earlier send was refused)
        analyseBuffer_Setup1(datagram.senderAddress(), quint16(datagram.senderPort()), datagram.data());
    }
}

void UdpReactor::dropStaleSenders(qint64 now)
{
    const int staleMs = limits_.idleTimeoutMs;
    if (staleMs > 0) {
        for (auto it = senders_.begin(); it != senders_.end();) {
            if (now - it.value()->lastActivity > staleMs) {
                qInfo().noquote() << "udp partial message timed out:" << peerText(it.key());
                it = senders_.erase(it);
            } else {
                ++it;
            }
        }
    }
    pendingSenders_.storeRelease(senders_.size());
}

void UdpReactor::analyseBuffer_Setup1(QHostAddress sender, unsigned short port, const QByteArray& datagram)
{
    const qint64 now = netcore_monotonic_ms();
    dropStaleSenders(now);

    const SenderKey key(netcore_peer_text(sender), port);
    QSharedPointer<SenderFraming> state = senders_.value(key);
    if (!state) {
        state = QSharedPointer<SenderFraming>::create(sender, port, limits_);
        senders_.insert(key, state);
    }
    state->lastActivity = now;
    state->lastArrival = ++arrivals_;
    state->framer.feed(datagram, *state);

    const QList<QSharedPointer<SCI_ExecObj_Recv>> done = state->done;
    state->done.clear();
    if (state->errorStatus != 0) {
        // A bound broken or a block without a start line: what this sender
        // had buffered goes; its next datagram starts afresh.
        if (state->errorStatus == 413 || state->errorStatus == 431)
            qInfo().noquote() << "udp message dropped:" << peerText(key) << state->errorStatus
                              << state->errorText;
        senders_.remove(key);
    } else if (state->idle()) {
        senders_.remove(key);
    } else if (maxSenders_ > 0 && senders_.size() > maxSenders_) {
        // Too many partial messages at once: the sender silent for the
        // longest time loses its own.
        auto oldest = senders_.end();
        for (auto it = senders_.begin(); it != senders_.end(); ++it)
            if (it.key() != key && (oldest == senders_.end() || it.value()->lastArrival < oldest.value()->lastArrival))
                oldest = it;
        if (oldest != senders_.end()) {
            qInfo().noquote() << "udp partial message dropped, too many senders:" << peerText(oldest.key());
            senders_.erase(oldest);
        }
    }
    pendingSenders_.storeRelease(senders_.size());

    for (const auto& recv : done)
        analyseBuffer_Setup2_5(recv);
}

void UdpReactor::analyseBuffer_Setup2_5(const QSharedPointer<SCI_ExecObj_Recv>& recv)
{
    if (!recv)
        return;
    if (!recv->analysisIntegrality()) {
        if (!recv->decodeError().isEmpty())
            qWarning().noquote() << "udp message body could not be decoded (" + recv->decodeError() + "); dropped";
        return;
    }
    const CTask_FormData record = recv->getFormData();
    if (record.url.isEmpty())
        emit sigResponse(record);
    else
        emit sigRequest(record);
}

} // namespace KXNC
