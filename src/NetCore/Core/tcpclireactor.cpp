// The client reactor: one connection to a peer, made in the reactor's
// worker (in the background when asked), with its send queue.

#include "NetCore/Core/tcpreactor.h"

#include "NetCore/Public/publictools.h"

#include <QDebug>
#include <QTcpSocket>

namespace KXNC {


TcpCliReactor::TcpCliReactor() = default;

TcpCliReactor::~TcpCliReactor()
{
    deinitialize();
    remove_ClientSession(-1);
    qDeleteAll(waitingSends_);
}

bool TcpCliReactor::isRunning() const
{
    // In the background the start reports the worker only; the connection's
    // outcome is connectState() and sigConnectDone.
    return workerLoopRunning_.loadAcquire() != 0;
}

bool TcpCliReactor::onStart()
{
    auto* socket = new CQTcpSocket(nullptr);
    if (backgroundConnect_) {
        connectState_.storeRelease(Connecting);
        connecting_ = socket;
        // Whichever ends the attempt first (connected, error, time-out)
        // decides it; the time-out timer belongs to the socket.
        auto* timer = new QTimer(socket);
        connectTimer_ = timer;
        timer->setSingleShot(true);
        connect(socket, &QAbstractSocket::connected, socket, [this, socket]() { connectDone(socket, true, QString()); });
        connect(socket, &QAbstractSocket::errorOccurred, socket,
                [this, socket]() { connectDone(socket, false, socket->errorString()); });
        connect(timer, &QTimer::timeout, socket, [this, socket]() { connectDone(socket, false, QStringLiteral("time-out")); });
        timer->start(connectTimeoutMs_);
        socket->connectToHost(address_, port_, QIODevice::ReadWrite | QIODevice::Unbuffered);
        return true;
    }
    socket->connectToHost(address_, port_, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!socket->waitForConnected(200)) {
        socket->abort();
        delete socket;
        return false;
    }
    updateSoftCnted();
    makeSession(socket);
    connectState_.storeRelease(Connected);
    return true;
}

void TcpCliReactor::connectDone(QTcpSocket* socket, bool ok, const QString& why)
{
    if (connecting_ != socket)
        return; // already decided
    connecting_ = nullptr;
    if (connectTimer_) {
        connectTimer_->stop(); // it may be the caller, so it goes later
        connectTimer_->deleteLater();
        connectTimer_ = nullptr;
    }
    socket->disconnect(this);
    QObject::disconnect(socket, nullptr, socket, nullptr);
    QList<CTask_FormData*> waiting;
    if (ok) {
        updateSoftCnted();
        makeSession(socket);
    } else {
        qWarning().noquote() << "TcpCliReactor: no connection to" << netcore_peer_text(address_) + QLatin1Char(':')
                                    + QString::number(port_)
                             << why;
        socket->abort();
        socket->deleteLater();
    }
    {
        // A send from another thread decides under this lock between waiting
        // and the session, so none is lost or reordered.
        QMutexLocker lock(&sessionMutex_);
        connectState_.storeRelease(ok ? Connected : ConnectFailed);
        waiting.swap(waitingSends_);
    }
    for (CTask_FormData* task : waiting) {
        if (ok)
            TcpReactor::addSendQueue(*task);
        delete task;
    }
    emit sigConnectDone(ok);
}

void TcpCliReactor::addSendQueue(const CTask_FormData& task)
{
    {
        QMutexLocker lock(&sessionMutex_);
        if (connectState_.loadAcquire() == Connecting) {
            if (waitingSends_.size() < kMaxWaitingSends)
                waitingSends_ << new CTask_FormData(task);
            else
                qWarning() << "TcpCliReactor: still connecting, send dropped" << task.url;
            return;
        }
    }
    TcpReactor::addSendQueue(task);
}

void TcpCliReactor::onFinish()
{
    if (connecting_) {
        QTcpSocket* socket = connecting_;
        connecting_ = nullptr;
        socket->abort();
        delete socket;
        QMutexLocker lock(&sessionMutex_);
        connectState_.storeRelease(ConnectFailed);
        qDeleteAll(waitingSends_);
        waitingSends_.clear();
    }
    remove_ClientSession(-1);
}

bool TcpCliReactor::hasSession()
{
    QMutexLocker lock(&sessionMutex_);
    for (const auto& s : sessions_)
        if (s)
            return true;
    return false;
}

QList<int> TcpCliReactor::getAliveSession()
{
    QList<int> ids;
    bool stale = false;
    {
        QMutexLocker lock(&sessionMutex_);
        for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it) {
            if (!it.value())
                continue;
            if (it.value()->isWorking())
                ids << it.key();
            else
                stale = true;
        }
    }
    // A session whose connection dropped makes the client reconnect; not from
    // inside the worker, which cannot wait for itself.
    if (stale && QThread::currentThread() != workerThread()) {
        if (reAction(address_, port_)) {
            QMutexLocker lock(&sessionMutex_);
            for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it)
                if (it.value() && it.value()->isWorking() && !ids.contains(it.key()))
                    ids << it.key();
        }
    }
    return ids;
}

} // namespace KXNC
