#pragma once
// Network namespaces for the GVCP tests. Every namespace, interface and
// address the tests use lives in namespaces made here ("ip netns add"), so
// nothing ever reaches this machine's own interfaces. The lab deletes its
// namespaces and stops the processes it started when it goes away, and
// removes namespaces left behind by earlier test processes that died.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace gvcptest {

class NetnsLab {
public:
    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // Whether namespaces can be made here; why not, when they cannot.
    bool available(QString* why);

    // Makes a namespace with its loopback up; the full name, or "" on failure.
    QString add(const QString& shortName);
    // Runs "ip -n <ns> <args>"; false (and the error in lastError) on failure.
    bool ip(const QString& ns, const QString& args);
    // Runs a program inside a namespace and waits for it.
    bool exec(const QString& ns, const QStringList& command, QByteArray* output = nullptr);
    // A veth pair: a in namespace nsA, b in nsB (made inside nsA, never in the
    // machine's own namespace), both up; addresses in CIDR form, optional MACs.
    bool link(const QString& nsA, const QString& a, const QString& cidrA, const QString& macA,
              const QString& nsB, const QString& b, const QString& cidrB, const QString& macB);

    // Starts a program in a namespace, in the given working folder, with extra
    // environment entries ("NAME=value"). The lab stops it at the end.
    QProcess* start(const QString& ns, const QString& program, const QStringList& args,
                    const QString& workDir, const QStringList& env = {});
    // Stops a started process (SIGTERM, then SIGKILL) and waits for it.
    static void stop(QProcess* p);

    QString lastError() const { return lastError_; }

private:
    bool run(const QString& program, const QStringList& args, QByteArray* output = nullptr);
    static void removeStale();

    QString prefix_;
    QStringList namespaces_;
    QList<QProcess*> processes_;
    QString lastError_;
};

// Reads a started process's standard output line by line. waitFor scans the
// lines after the last match, so that a second wait for the same text needs a
// second such line.
class LineReader {
public:
    explicit LineReader(QProcess* p = nullptr) : p_(p) {}
    bool waitFor(const std::function<bool(const QString&)>& pred, int timeoutMs);
    bool waitForText(const QString& text, int timeoutMs);  // a line containing text
    // Everything read so far (after reading what is pending), as lines.
    QStringList allLines();
    // Lines read so far that start with prefix, with the prefix removed.
    QStringList linesWith(const QString& prefix);

private:
    void readPending();
    QProcess* p_;
    QByteArray buf_;
    int pos_ = 0;  // scan start for waitFor
};

// One UDP datagram of a capture (tcpdump -w): addresses, ports, payload.
struct CapturedDatagram {
    QString src, dst;
    int sport = 0, dport = 0;
    QByteArray payload;
};
// The IPv4 UDP datagrams of a pcap stream (Ethernet link type).
QList<CapturedDatagram> parsePcap(const QByteArray& pcap);

// A capture with tcpdump on one interface of a namespace.
class Capture {
public:
    // Starts tcpdump and waits until it listens; false when it cannot.
    bool start(NetnsLab& lab, const QString& ns, const QString& iface);
    // Waits until complete() holds for the UDP datagrams captured so far,
    // then ends the capture and returns them all.
    QList<CapturedDatagram> finish(const std::function<bool(const QList<CapturedDatagram>&)>& complete);

private:
    QProcess* proc_ = nullptr;
};

// Whether this process runs in a network namespace made for a test (listed
// under /run/netns) or otherwise not the one of process 1.
bool inPrivateNetns();

} // namespace gvcptest
