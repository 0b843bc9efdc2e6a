#pragma once
// A raw TCP client for the Modbus server tests (blocking socket with time
// limits), usable from any thread.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace modbustest {

class RawClient {
public:
    // Connects to 127.0.0.1:port, from the loopback address `source` when
    // one is given (127.0.0.x); connected() tells whether it worked.
    explicit RawClient(uint16_t port, const char* source = nullptr);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes);
    // Exactly n bytes, or fewer when the time ran out or the server closed.
    QByteArray receive(int n, int timeoutMs = 3000);
    // Whatever arrives within timeoutMs (nothing expected: empty).
    QByteArray receiveAny(int timeoutMs);
    // True when the server closes the connection within timeoutMs (no byte
    // arrives before the end).
    bool closedByServer(int timeoutMs = 3000);
    // True when the server has closed the connection by now (looks, does
    // not wait; takes no byte).
    bool closedNow();

private:
    int fd_ = -1;
};

// Clients that poll registers 0-3 in threads of their own until the
// server stops answering or the pollers are destroyed.
class Pollers {
public:
    Pollers(uint16_t port, int count);
    ~Pollers();
    int answered() const { return answered_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::vector<std::thread> threads_;
};

// The bytes of a hex text ("00 01 ...").
QByteArray hex(const char* text);

// Read of `quantity` registers from `start` with transaction id `tid`.
QByteArray readRequest(int tid, int start, int quantity);
// Function 16 write of `values` from `start`.
QByteArray writeRequest(int tid, int start, const QList<int>& values);

} // namespace modbustest
