#pragma once
// The network side of the Modbus server, run in its worker thread: the
// listener and up to 64 connections on one epoll loop with direct reads and
// writes. Frames are cut from each connection's bytes and answered in order;
// a client that does not take its replies is not read until it has (its
// kernel buffers then hold it back), and a partial frame left idle too long
// closes its connection.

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
    // Answers the whole frames received; false when the connection closed.
    bool answerFrames(Connection* c);
    // Sends what waits and sets what the loop watches; false when closed.
    bool send(Connection* c);
    void watch(Connection* c);
    void close(Connection* c);
    void closeAll();
    int timeoutMs() const;
    void expireIdle();

    ModbusServer* server_;
    int wakeFd_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    quint16 port_ = 0;
    int live_ = 0;
    int waiting_ = 0;  // connections holding a partial frame
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace modbus
