#pragma once
// The network side of the Modbus server, run in its worker thread: the
// listener and up to 64 connections on one epoll loop with direct reads and
// writes. Frames are cut from each connection's bytes and answered in order;
// a client that does not take its replies is not read until it has (its
// kernel buffers then hold it back).
//
// No client can hold the places for good: one address gets at most 16 of
// them; a connection that brings no whole request within the idle limit of
// its accept, or leaves a request unfinished that long, is closed; and with
// every place taken, new connections wait in the listen queue until a place
// frees, a connection idle longer than the idle limit giving way to them.

#include <QHostAddress>
#include <QString>

#include <memory>
#include <vector>

class ModbusServer;

namespace modbus {

struct Connection;

class Worker {
public:
    // wakeFd: an eventfd the server writes to end run().
    Worker(ModbusServer* server, int wakeFd);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Listens on address:port (the any-address: IPv6 and IPv4 on one socket
    // where the system has IPv6); the reason in `error` on failure.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return port_; }
    // Serves until the wake descriptor is written; closes everything then.
    void run();

private:
    void acceptAll();
    void onReadable(Connection* c);
    void onWritable(Connection* c);
    // Answers the whole frames received, up to a clear (carried out off
    // this thread); false when the connection closed.
    bool answerFrames(Connection* c);
    // Answers the clears that are done and what their connections sent
    // behind them.
    void finishClears();
    // Sends what waits and sets what the loop watches; false when closed.
    bool send(Connection* c);
    void watch(Connection* c);
    void close(Connection* c);
    void closeAll();
    int timeoutMs() const;
    void expireIdle();
    // Sets the deadline after reading or writing; progressed: a request was
    // answered or replies were taken.
    void updateDeadline(Connection* c, bool progressed, qint64 now);
    // With every place taken: the connection idle the longest beyond the
    // idle limit (none: nullptr).
    Connection* idleVictim(qint64 now) const;
    // Watches the listener while a place is free or one can be made.
    void updateListen(qint64 now);
    int connectionsFrom(const QByteArray& address) const;

    ModbusServer* server_;
    int wakeFd_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    quint16 port_ = 0;
    int live_ = 0;
    int waiting_ = 0;  // connections with a deadline (silent since accept, or a partial frame)
    bool listenWatched_ = true;
    qint64 lastRefusalLog_ = 0;
    int refusedSinceLog_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace modbus
