#pragma once
// A loopback port that takes no connection at all: it listens, but its
// accept queue is full, so further connection attempts get no answer (the
// SYN is dropped), like a peer that went dark. Nothing leaves the machine.

#include <QList>
#include <QtGlobal>

namespace moldtest {

class BlackHolePort {
public:
    BlackHolePort();
    ~BlackHolePort();
    BlackHolePort(const BlackHolePort&) = delete;
    BlackHolePort& operator=(const BlackHolePort&) = delete;

    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    QList<int> fillers_;
    quint16 port_ = 0;
};

} // namespace moldtest
