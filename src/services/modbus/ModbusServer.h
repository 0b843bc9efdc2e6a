#pragma once
// Modbus TCP server for plant controllers: the run state and the counters as
// holding registers (see ModbusFrame.h for the map), and a clear command.
//
// The network side runs in a worker thread of its own (a pool of one
// thread). The worker never waits on the GUI thread without a limit:
// - reads are answered from one shared copy of the four registers, which the
//   GUI thread refreshes before every event it handles and whenever its
//   event loop goes idle, so a value is never older than the GUI thread's
//   last finished event;
// - a clear runs in the GUI thread through a queued call, asked from the
//   server's clear thread, which waits for it at most clearWaitMs (1 s)
//   (given up at once when the server stops: the clear then answers
//   exception 4 and never runs) and then for the cleared counters to be
//   stored; the worker goes on answering the other connections meanwhile,
//   and the clearing connection's next requests once the clear is answered.
// Destroying the server (GUI thread) wakes the worker, which closes the
// listener and every connection and ends; the wait for it is never longer
// than one request.

#include "services/modbus/ModbusFrame.h"

#include <QHostAddress>
#include <QObject>
#include <QSemaphore>
#include <QSharedPointer>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace modbus {
struct ClearTicket;

// A clear asked by one connection, run off the worker thread: the worker
// answers the other connections meanwhile and that connection's next
// requests once `done` is set (it is woken through the server's clear
// descriptor).
struct ClearJob {
    std::atomic<bool> done{false};
    bool ok = false; // read once done
};
} // namespace modbus

class ModbusServer : public QObject {
    Q_OBJECT
public:
    // Both run in the thread that made the server (the GUI thread): `source`
    // gives the registers; `clear` clears the per-camera counters and stores
    // them.
    using Source = std::function<modbus::Registers()>;
    using Clear = std::function<void()>;

    static constexpr quint16 kPort = 502;
    static constexpr int kMaxConnections = 64;
    // Places one client address may hold at once: one address cannot take
    // every place from the others.
    static constexpr int kMaxPerAddress = 16;

    // Listens on address:port at once (any address, IPv4 and IPv6, port 502
    // in the program); a failure is logged and the server stays stopped.
    ModbusServer(Source source, Clear clear, const QHostAddress& address = QHostAddress::Any,
                 quint16 port = kPort, QObject* parent = nullptr);
    ~ModbusServer() override;

    // Stops, stores address and port, starts; true when listening.
    bool reAction(const QHostAddress& address, quint16 port);
    // Starts the worker and waits until it has tried to listen.
    bool initialize();
    // Emits readyToClose, wakes the worker (which closes the listener and
    // every connection) and waits for it.
    void deinitialize();
    bool isRunning() const { return running_.load(); }
    // The port listened on (the one the system chose for port 0).
    quint16 listeningPort() const { return boundPort_.load(); }

    // Refreshes the shared copy of the registers (GUI thread).
    void getData();
    modbus::Registers registers() const { return modbus::unpack(snapshot_.load()); }

    // The idle limit: a connection must bring its first whole request within
    // it from its accept, and a request begun must be whole within it; with
    // every place taken, a connection idle that long gives way to a new one.
    // Set for tests, as is how long a write waits for the clear in the GUI
    // thread.
    void setIdleLimitMs(int ms) { idleLimitMs_.store(ms); }
    void setClearWaitMs(int ms) { clearWaitMs_.store(ms); }

    // Worker side (called by the worker thread, requestClear by the clear
    // thread).
    int idleLimitMs() const { return idleLimitMs_.load(); }
    // Runs the clear in the GUI thread and waits for it (bounded), then for
    // `stored` when one is set, then runs `settle` with its outcome in the
    // GUI thread (bounded); true when the counters were cleared (and
    // stored).
    bool requestClear();
    // Worker side: runs requestClear() for the job in the server's clear
    // thread, sets the job's outcome and wakes the worker through
    // clearWakeFd(). Clears run one at a time.
    void startClear(std::shared_ptr<modbus::ClearJob> job);
    int clearWakeFd() const { return clearFd_; }
    // stored: called in the clear thread after a clear ran, waits (bounded)
    // until the cleared counters are stored; true when they are. settle:
    // told the outcome in the GUI thread before the answer (a clear not
    // stored is undone there).
    void setClearStored(std::function<bool()> stored, std::function<void(bool)> settle = {});

signals:
    void readyToClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runWorker();
    void runClear(const std::shared_ptr<modbus::ClearTicket>& ticket);
    // Runs fn in the GUI thread and waits for it, at most clearWaitMs for
    // the GUI thread to take it; false when given up (fn then never runs,
    // unless `always`: then it runs whenever the GUI thread gets to it).
    bool runInGui(std::function<void()> fn, bool always = false);

    QHostAddress hostAddress;
    quint16 port = kPort;
    QSharedPointer<QThreadPool> socketThreadPool_;
    // The clears, one at a time, off the worker thread.
    QSharedPointer<QThreadPool> clearThreadPool_;
    int clearFd_ = -1; // written when a clear job is done
    Source source_;
    Clear clear_;
    QSemaphore started_;
    int wakeFd_ = -1;  // written to end the worker's loop
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<quint16> boundPort_{0};
    std::atomic<quint64> snapshot_{0};
    std::atomic<int> idleLimitMs_{60000};
    std::atomic<int> clearWaitMs_{1000};
    // The clear the worker is waiting for (woken when the server stops).
    std::mutex pendingMutex_;
    std::shared_ptr<modbus::ClearTicket> pending_;
    std::mutex storedMutex_;
    std::function<bool()> stored_;
    std::function<void(bool)> settle_;
};
