#include "NetCore/Core/webskt_core.h"

#include "NetCore/Core/pooled_worker.h"
#include "NetCore/Core/session_codec.h"
#include "NetCore/Core/taskrecord.h"
#include "NetCore/Public/publictools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QReadLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QWriteLocker>

namespace {
const int kAliveTicks = 200; // 2 s in 10 ms ticks
} // namespace

// ------------------------------------------------------------------ core

WebSkt_Core::WebSkt_Core(QObject* parent)
    : QObject(parent)
    , address_()
    , port_(0)
{
    qRegisterMetaType<CTask_FormData_WebSkt_Json>("CTask_FormData_WebSkt_Json");
    threadPool_ = QSharedPointer<QThreadPool>::create();
    threadPool_->setMaxThreadCount(1);
}

WebSkt_Core::~WebSkt_Core()
{
    // The subclasses stop the worker in their own destructors, while their
    // stop hooks still exist; this only waits for a worker that is ending.
    threadPool_->waitForDone(-1);
}

int WebSkt_Core::currentTick()
{
    // Monotonic: setting the clock does not make a live peer look dead.
    return netcore_tick();
}

int WebSkt_Core::tickAge(int tick)
{
    return netcore_tick_age(tick);
}

bool WebSkt_Core::inWorkerThread() const
{
    return QThread::currentThread() == workerThread_.loadAcquire();
}

bool WebSkt_Core::reAction(const QHostAddress& address, unsigned short port)
{
    deinitialize();
    address_ = address;
    port_ = port;
    return initialize();
}

bool WebSkt_Core::isRunning()
{
    return threadPool_->activeThreadCount() > 0;
}

bool WebSkt_Core::initialize()
{
    if (loopRunning_.loadAcquire() || inWorkerThread())
        return false;
    const bool ok = netcore_start_worker(
        *threadPool_, [this](QSemaphore* started, bool* startOk) { workerMain(started, startOk); });
    if (!ok)
        threadPool_->waitForDone(-1); // the failed worker is ending: stopped on return
    return ok;
}

void WebSkt_Core::workerMain(QSemaphore* started, bool* startOk)
{
    workerThread_.storeRelease(QThread::currentThread());
    if (!onStart()) {
        // Cleaned up before the starter learns of the failure, so that a
        // new start right after it finds everything released.
        onFinish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        workerThread_.storeRelease(nullptr);
        *startOk = false;
        started->release();
        return;
    }
    QEventLoop loop;
    auto quitConn = connect(this, &WebSkt_Core::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    *startOk = true;
    loopRunning_.storeRelease(1);
    started->release(); // the starter's semaphore and flag are gone after this
    loop.exec();
    disconnect(quitConn);
    onFinish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workerThread_.storeRelease(nullptr);
    loopRunning_.storeRelease(0);
}

void WebSkt_Core::deinitialize()
{
    if (!isRunning())
        return;
    emit readyToClose();
    if (inWorkerThread())
        return; // asked from a handler in the worker: it ends when the handler returns
    if (threadPool_->activeThreadCount() > 0)
        threadPool_->waitForDone(-1);
}

void WebSkt_Core::sendTextMessage(CTask_FormData_WebSkt_Json formdata)
{
    if (formdata.user_agent.isEmpty())
        formdata.user_agent = QStringLiteral("sc_webskt#") + netcore_local_stamp();
    emit sig_send_message(formdata);
}

CTask_FormData_WebSkt_Json WebSkt_Core::analyseBuffer_Setup1_Json(const QString& text)
{
    CTask_FormData_WebSkt_Json record;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return record;
    const QJsonObject obj = doc.object();
    if (obj.contains(QLatin1String("url")) && obj.contains(QLatin1String("user_agent"))) {
        record.url = obj.value(QLatin1String("url")).toString();
        record.user_agent = obj.value(QLatin1String("user_agent")).toString();
        const QJsonValue data = obj.value(QLatin1String("data"));
        if (data.isObject()) {
            record.data = data.toObject();
            record.valid = true;
        }
    }
    return record;
}

QString WebSkt_Core::serialize_Setup2_Json(CTask_FormData_WebSkt_Json formdata)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("url"), formdata.url);
    obj.insert(QStringLiteral("user_agent"), formdata.user_agent);
    obj.insert(QStringLiteral("data"), formdata.data);
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// ---------------------------------------------------------------- server

WebSkt_Server::WebSkt_Server(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Server::~WebSkt_Server()
{
    deinitialize();
}

int WebSkt_Server::isCnted()
{
    QReadLocker lock(&clientsLock_);
    return clients_.size();
}

bool WebSkt_Server::onStart()
{
    server_ = QSharedPointer<QWebSocketServer>::create(QStringLiteral("websocket"), QWebSocketServer::NonSecureMode);
    QWebSocketServer* srv = server_.data();
    connect(srv, &QWebSocketServer::newConnection, srv, [this]() { onNewConnection(); });
    connect(this, &WebSkt_Core::sig_send_message, srv,
            [this](CTask_FormData_WebSkt_Json formdata) { onSend(formdata); });
    // The connections are accepted here and handed to the WebSocket server
    // for their handshake, so that what each one has buffered can be seen
    // and held to the budget for unfinished messages.
    listener_ = QSharedPointer<QTcpServer>::create();
    connect(listener_.data(), &QTcpServer::newConnection, listener_.data(), [this]() { onTcpConnection(); });
    if (!listener_->listen(address_, port_)) {
        qInfo() << "websocket listen fail";
        return false;
    }
    listenPort_.storeRelease(listener_->serverPort());
    return true;
}

void WebSkt_Server::onTcpConnection()
{
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* tcp = listener_->nextPendingConnection();
        if (!tcp)
            return;
        // Owned by the WebSocket made from it, or deleted by the WebSocket
        // server when its handshake fails; never by the listener.
        tcp->setParent(nullptr);
        handshaking_.removeAll(QPointer<QTcpSocket>());
        handshaking_.append(tcp);
        server_->handleConnection(tcp);
    }
}

void WebSkt_Server::accountUnfinished(QWebSocket* socket)
{
    auto it = unfinished_.find(socket);
    if (it == unfinished_.end())
        return;
    const qint64 held = (it->tcp ? it->tcp->bytesAvailable() : 0) + it->fragments;
    const qint64 total = unfinishedTotal_.fetchAndAddOrdered(held - it->held) + held - it->held;
    it->held = held;
    if (maxUnfinishedBytes_ <= 0 || total <= maxUnfinishedBytes_)
        return;
    qInfo().noquote() << "WebSkt_Server closed a client beyond the budget for unfinished messages:"
                      << socket->peerAddress().toString() << held << "of" << total << "bytes";
    forgetUnfinished(socket);
    // Nothing more of it is taken; the close frees what its connection holds.
    socket->disconnect(this);
    connect(socket, &QWebSocket::disconnected, this, [this, socket]() { onClientDisconnected(socket); },
            Qt::DirectConnection);
    socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("unfinished messages over the budget"));
}

void WebSkt_Server::forgetUnfinished(QWebSocket* socket)
{
    auto it = unfinished_.find(socket);
    if (it == unfinished_.end())
        return;
    unfinishedTotal_.fetchAndSubOrdered(it->held);
    unfinished_.erase(it);
}

void WebSkt_Server::onFinish()
{
    listenPort_.storeRelease(0);
    if (listener_)
        listener_->close();
    // Connections still in their handshake go with the server.
    for (const QPointer<QTcpSocket>& tcp : qAsConst(handshaking_))
        if (tcp) {
            tcp->abort();
            tcp->deleteLater();
        }
    handshaking_.clear();
    unfinished_.clear();
    unfinishedTotal_.storeRelease(0);
    // The clients end with the server: their entries go first, so that no
    // later send or count sees an ended socket.
    QList<QWebSocket*> ending;
    {
        QWriteLocker lock(&clientsLock_);
        ending = clients_.keys();
        clients_.clear();
    }
    for (QWebSocket* socket : ending) {
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
    server_.reset();
    listener_.reset();
}

void WebSkt_Server::onNewConnection()
{
    while (server_ && server_->hasPendingConnections()) {
        qInfo() << "WebSkt_Server has new client connected!";
        QWebSocket* socket = server_->nextPendingConnection();
        if (!socket)
            return;
        {
            QWriteLocker lock(&clientsLock_);
            if (maxClients_ > 0 && clients_.size() >= maxClients_) {
                lock.unlock();
                qInfo() << "WebSkt_Server refused a client: too many clients";
                connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many clients"));
                continue;
            }
            clients_.insert(socket, gettimeofday_ms());
        }
        socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes_));
        socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes_));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onTextMessage(socket, text); }, Qt::DirectConnection);
        connect(socket, &QWebSocket::disconnected, this, [this, socket]() { onClientDisconnected(socket); },
                Qt::DirectConnection);

        // Its connection, found among those in their handshake by the peer.
        Unfinished u;
        handshaking_.removeAll(QPointer<QTcpSocket>());
        for (int i = 0; i < handshaking_.size(); ++i) {
            QTcpSocket* tcp = handshaking_.at(i);
            if (tcp->peerPort() == socket->peerPort() && tcp->peerAddress() == socket->peerAddress()
                && tcp->localPort() == socket->localPort()) {
                u.tcp = tcp;
                handshaking_.removeAt(i);
                break;
            }
        }
        // A frame still arriving waits in the connection's buffer; the
        // fragments of a message so far are held by the WebSocket (text as
        // UTF-16). Counted after each arrival has been taken apart.
        const auto fragment = [this, socket](qint64 bytes, bool last) {
            auto it = unfinished_.find(socket);
            if (it != unfinished_.end())
                it->fragments = last ? 0 : it->fragments + bytes;
        };
        connect(socket, &QWebSocket::textFrameReceived, this,
                [fragment](const QString& frame, bool last) { fragment(qint64(frame.size()) * 2, last); },
                Qt::DirectConnection);
        connect(socket, &QWebSocket::binaryFrameReceived, this,
                [fragment](const QByteArray& frame, bool last) { fragment(frame.size(), last); },
                Qt::DirectConnection);
        // Queued: runs once the WebSocket has taken the arrival apart, and
        // never after the connection has gone.
        if (u.tcp)
            connect(u.tcp.data(), &QTcpSocket::readyRead, u.tcp.data(),
                    [this, socket]() { accountUnfinished(socket); }, Qt::QueuedConnection);
        unfinished_.insert(socket, u);
        accountUnfinished(socket);
    }
}

void WebSkt_Server::onTextMessage(QWebSocket* socket, const QString& text)
{
    {
        QWriteLocker lock(&clientsLock_);
        auto it = clients_.find(socket);
        if (it != clients_.end())
            it.value() = gettimeofday_ms();
    }
    CTask_FormData_WebSkt_Json record = analyseBuffer_Setup1_Json(text);
    if (!record.valid)
        return;
    record.socket = socket;
    emit sig_recv_message(record);
}

void WebSkt_Server::onClientDisconnected(QWebSocket* socket)
{
    qInfo().noquote() << "WebSkt_Server had one client disconnected:" << socket->peerAddress().toString();
    forgetUnfinished(socket);
    socket->deleteLater();
    QWriteLocker lock(&clientsLock_);
    clients_.remove(socket);
}

void WebSkt_Server::onSend(const CTask_FormData_WebSkt_Json& formdata)
{
    // The targets are chosen under the lock and written to after it: a
    // write may report a broken connection at once, and its handler takes
    // the write lock. Sockets are deleted only from the event loop of this
    // thread, so the pointers stay valid until this returns.
    QList<QWebSocket*> targets;
    {
        QReadLocker lock(&clientsLock_);
        if (formdata.socket && clients_.contains(formdata.socket))
            targets.append(formdata.socket);
        else
            targets = clients_.keys();
    }
    if (targets.isEmpty())
        return;
    const QString text = serialize_Setup2_Json(formdata);
    for (QWebSocket* socket : targets) {
        if (socket->bytesToWrite() > maxSendBacklog_)
            socket->flush(); // hands what the connection takes to the system
        if (socket->bytesToWrite() > maxSendBacklog_) {
            // A client that has stopped reading would make its write buffer
            // grow with every message: it is dropped (its disconnection
            // handler removes it at once).
            qInfo().noquote() << "WebSkt_Server dropped a client that does not read:"
                              << socket->peerAddress().toString() << socket->bytesToWrite();
            socket->abort();
            continue;
        }
        if (socket->sendTextMessage(text) <= 0)
            qWarning() << "QWebSocket send fail!";
    }
}

// ---------------------------------------------------------------- client

WebSkt_Client::WebSkt_Client(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Client::~WebSkt_Client()
{
    deinitialize();
}

int WebSkt_Client::isCnted()
{
    if (!socketExists_.loadAcquire())
        return 0;
    return tickAge(pongTick_.loadAcquire()) < kAliveTicks ? 1 : 0;
}

QString WebSkt_Client::connectUrl(const QHostAddress& address, unsigned short port)
{
    QString host = netcore_peer_text(address);
    // A remaining IPv6 address needs its brackets in a URL.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("ws://%1:%2").arg(host).arg(port);
}

bool WebSkt_Client::onStart()
{
    QEventLoop wait;
    socket_ = QSharedPointer<QWebSocket>::create(QString(), QWebSocketProtocol::Version13);
    timer_ping_ = new QTimer();
    timer_ping_->setInterval(900);
    QWebSocket* s = socket_.data();
    s->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes_));
    s->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes_));

    connect(timer_ping_, &QTimer::timeout, s, [s]() { s->ping(QByteArrayLiteral("WebSkt_Client")); });
    connect(s, &QWebSocket::textMessageReceived, s, [this](const QString& text) { onTextMessage(text); });
    connect(s, &QWebSocket::connected, s, [this]() { onConnected(); });
    connect(this, &WebSkt_Core::sig_send_message, s,
            [this](CTask_FormData_WebSkt_Json formdata) { onSend(formdata); });
    connect(s, &QWebSocket::pong, s, [this](quint64, const QByteArray&) { pongTick_.storeRelease(currentTick()); });
    socketExists_.storeRelease(1);

    const QString url = connectUrl(address_, port_);
    QTimer timer_connect_timeout;
    timer_connect_timeout.setSingleShot(true);
    connect(&timer_connect_timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    timer_connect_timeout.start(200);
    connectWait_ = &wait;
    s->open(QUrl(url));
    // The connection may already have come (or failed) inside open().
    if (timer_connect_timeout.isActive() && s->state() != QAbstractSocket::ConnectedState)
        wait.exec();
    connectWait_ = nullptr;
    const bool connectedInTime = timer_connect_timeout.isActive() && s->state() == QAbstractSocket::ConnectedState;
    qInfo() << "WebSkt_Client timer_connect_timeout.isActive()" << connectedInTime;
    return connectedInTime;
}

void WebSkt_Client::onConnected()
{
    qInfo().noquote() << "WebSkt_Client connected:" << (socket_ ? socket_->peerAddress().toString() : QString());
    pongTick_.storeRelease(currentTick());
    if (timer_ping_)
        timer_ping_->start(900);
    if (connectWait_)
        connectWait_->quit();
}

void WebSkt_Client::onTextMessage(const QString& text)
{
    CTask_FormData_WebSkt_Json record = analyseBuffer_Setup1_Json(text);
    if (!record.valid)
        return;
    record.socket = socket_.data();
    emit sig_recv_message(record);
}

void WebSkt_Client::onSend(const CTask_FormData_WebSkt_Json& formdata)
{
    if (!socket_)
        return;
    // A server that has stopped reading: the message is not queued behind
    // what it has not taken yet.
    if (socket_->bytesToWrite() > maxSendBacklog_)
        socket_->flush();
    if (socket_->bytesToWrite() > maxSendBacklog_
        || socket_->sendTextMessage(serialize_Setup2_Json(formdata)) <= 0)
        qWarning() << "WebSkt_Client send fail!";
}

void WebSkt_Client::onFinish()
{
    socketExists_.storeRelease(0);
    if (timer_ping_) {
        timer_ping_->stop();
        timer_ping_->deleteLater();
        timer_ping_ = nullptr;
    }
    if (socket_) {
        if (socket_->state() == QAbstractSocket::ConnectedState)
            socket_->close();
        socket_.reset();
    }
}
