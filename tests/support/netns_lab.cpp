#include "netns_lab.h"

#include "netns_check.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace gvcptest {

namespace {

const char* kPrefix = "gvcpt";

} // namespace

bool inPrivateNetns()
{
    return gvcptool::inPrivateNetns();
}

// ---- NetnsLab ---------------------------------------------------------------------

NetnsLab::NetnsLab() : prefix_(QStringLiteral("%1%2_").arg(kPrefix).arg(getpid()))
{
    removeStale();
}

NetnsLab::~NetnsLab()
{
    for (QProcess* p : processes_) {
        stop(p);
        delete p;
    }
    processes_.clear();
    for (const QString& ns : namespaces_)
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
}

void NetnsLab::removeStale()
{
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    if (!p.waitForFinished(5000))
        return;
    const QRegularExpression re(QStringLiteral("^(%1(\\d+)_\\S+)").arg(kPrefix));
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = re.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(m.captured(2))))
            continue;  // its test process still runs
        QProcess del;
        del.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m.captured(1)});
        del.waitForFinished(5000);
    }
}

bool NetnsLab::run(const QString& program, const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        lastError_ = program + ": does not start";
        return false;
    }
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        lastError_ = program + " " + args.join(' ') + ": timed out";
        return false;
    }
    const QByteArray out = p.readAll();
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        lastError_ = program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(out).trimmed();
        return false;
    }
    return true;
}

bool NetnsLab::available(QString* why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        *why = QStringLiteral("the ip command (iproute2) is not installed");
        return false;
    }
    const QString probe = prefix_ + "probe";
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), probe})) {
        *why = QStringLiteral("network namespaces cannot be made here (needs root): ") + lastError_;
        return false;
    }
    // Entering a namespace needs more than making one (in a chroot, for one,
    // "ip -n" cannot remount the root): try both before any test relies on it.
    const bool usable = ip(probe, QStringLiteral("link set lo up"));
    const QString enterError = lastError_;
    run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), probe});
    if (!usable) {
        *why = QStringLiteral("network namespaces cannot be entered here: ") + enterError;
        return false;
    }
    return true;
}

QString NetnsLab::add(const QString& shortName)
{
    const QString name = prefix_ + shortName;
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name}))
        return QString();
    namespaces_ << name;
    if (!ip(name, QStringLiteral("link set lo up")))
        return QString();
    // Broadcasts from other subnets must not be dropped by source checks.
    exec(name, {QStringLiteral("sysctl"), QStringLiteral("-q"),
                QStringLiteral("-w"), QStringLiteral("net.ipv4.conf.all.rp_filter=0")});
    exec(name, {QStringLiteral("sysctl"), QStringLiteral("-q"),
                QStringLiteral("-w"), QStringLiteral("net.ipv4.conf.default.rp_filter=0")});
    return name;
}

bool NetnsLab::ip(const QString& ns, const QString& args)
{
    QStringList a{QStringLiteral("-n"), ns};
    a << args.split(' ', Qt::SkipEmptyParts);
    return run(QStringLiteral("ip"), a);
}

bool NetnsLab::exec(const QString& ns, const QStringList& command, QByteArray* output)
{
    QStringList a{QStringLiteral("netns"), QStringLiteral("exec"), ns};
    a << command;
    return run(QStringLiteral("ip"), a, output);
}

bool NetnsLab::link(const QString& nsA, const QString& a, const QString& cidrA, const QString& macA,
                    const QString& nsB, const QString& b, const QString& cidrB, const QString& macB)
{
    if (!ip(nsA, QStringLiteral("link add %1 type veth peer name %2 netns %3").arg(a, b, nsB)))
        return false;
    if (!macA.isEmpty() && !ip(nsA, QStringLiteral("link set %1 address %2").arg(a, macA)))
        return false;
    if (!macB.isEmpty() && !ip(nsB, QStringLiteral("link set %1 address %2").arg(b, macB)))
        return false;
    if (!cidrA.isEmpty() && !ip(nsA, QStringLiteral("addr add %1 dev %2").arg(cidrA, a)))
        return false;
    if (!cidrB.isEmpty() && !ip(nsB, QStringLiteral("addr add %1 dev %2").arg(cidrB, b)))
        return false;
    return ip(nsA, QStringLiteral("link set %1 up").arg(a))
            && ip(nsB, QStringLiteral("link set %1 up").arg(b));
}

QProcess* NetnsLab::start(const QString& ns, const QString& program, const QStringList& args,
                          const QString& workDir, const QStringList& env)
{
    auto* p = new QProcess;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) {
        const int eq = kv.indexOf('=');
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(workDir);
    QStringList a{QStringLiteral("netns"), QStringLiteral("exec"), ns, program};
    a << args;
    p->start(QStringLiteral("ip"), a);
    processes_ << p;
    if (!p->waitForStarted(5000))
        lastError_ = program + ": does not start";
    return p;
}

void NetnsLab::stop(QProcess* p)
{
    if (!p || p->state() == QProcess::NotRunning)
        return;
    p->terminate();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
}

// ---- LineReader -------------------------------------------------------------------

void LineReader::readPending()
{
    if (p_)
        buf_ += p_->readAllStandardOutput();
}

bool LineReader::waitFor(const std::function<bool(const QString&)>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        readPending();
        int start = pos_;
        for (;;) {
            const int nl = buf_.indexOf('\n', start);
            if (nl < 0)
                break;
            const QString line = QString::fromLocal8Bit(buf_.mid(start, nl - start));
            start = nl + 1;
            if (pred(line)) {
                pos_ = start;
                return true;
            }
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || !p_)
            return false;
        if (p_->state() == QProcess::NotRunning) {
            readPending();
            if (buf_.indexOf('\n', start) < 0)
                return false;
            continue;
        }
        p_->waitForReadyRead(int(qMin<qint64>(left, 100)));
    }
}

bool LineReader::waitForText(const QString& text, int timeoutMs)
{
    return waitFor([&text](const QString& l) { return l.contains(text); }, timeoutMs);
}

QStringList LineReader::allLines()
{
    readPending();
    return QString::fromLocal8Bit(buf_).split('\n', Qt::SkipEmptyParts);
}

QStringList LineReader::linesWith(const QString& prefix)
{
    QStringList out;
    for (const QString& l : allLines())
        if (l.startsWith(prefix))
            out << l.mid(prefix.size());
    return out;
}

// ---- Capture ----------------------------------------------------------------------

QList<CapturedDatagram> parsePcap(const QByteArray& pcap)
{
    QList<CapturedDatagram> out;
    if (pcap.size() < 24)
        return out;
    const auto* d = reinterpret_cast<const unsigned char*>(pcap.constData());
    quint32 magic;
    std::memcpy(&magic, d, 4);
    const bool swapped = magic == 0xd4c3b2a1u || magic == 0x4d3cb2a1u;
    auto u32 = [&](int off) {
        quint32 v;
        std::memcpy(&v, d + off, 4);
        return swapped ? __builtin_bswap32(v) : v;
    };
    auto be16 = [&](int off) { return int(d[off] << 8 | d[off + 1]); };
    auto ipText = [&](int off) {
        return QStringLiteral("%1.%2.%3.%4").arg(d[off]).arg(d[off + 1]).arg(d[off + 2]).arg(d[off + 3]);
    };
    if (u32(20) != 1)  // Ethernet only
        return out;
    int pos = 24;
    while (pos + 16 <= pcap.size()) {
        const int caplen = int(u32(pos + 8));
        const int frame = pos + 16;
        pos = frame + caplen;
        if (pos > pcap.size() || caplen < 14 + 20 + 8)
            break;
        if (be16(frame + 12) != 0x0800)
            continue;
        const int iph = frame + 14;
        const int ihl = (d[iph] & 0x0f) * 4;
        if (d[iph + 9] != 17 || caplen < 14 + ihl + 8)
            continue;
        const int udp = iph + ihl;
        CapturedDatagram c;
        c.src = ipText(iph + 12);
        c.dst = ipText(iph + 16);
        c.sport = be16(udp);
        c.dport = be16(udp + 2);
        const int len = be16(udp + 4) - 8;
        c.payload = pcap.mid(udp + 8, qMin(len, frame + caplen - (udp + 8)));
        out << c;
    }
    return out;
}

bool Capture::start(NetnsLab& lab, const QString& ns, const QString& iface)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tcpdump")).isEmpty())
        return false;
    proc_ = lab.start(ns, QStringLiteral("tcpdump"),
                      {QStringLiteral("-i"), iface, QStringLiteral("-n"), QStringLiteral("-U"),
                       QStringLiteral("--immediate-mode"), QStringLiteral("-w"),
                       QStringLiteral("-"), QStringLiteral("udp")},
                      QDir::tempPath());
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && proc_->state() == QProcess::Running) {
        proc_->waitForReadyRead(50);
        err += proc_->readAllStandardError();
        if (err.contains("listening on"))
            return true;
    }
    return false;
}

QList<CapturedDatagram> Capture::finish(const std::function<bool(const QList<CapturedDatagram>&)>& complete)
{
    if (!proc_)
        return {};
    // tcpdump writes each packet as it comes (-U): read until what the
    // caller looks for is in. The deadline only ends a capture that would
    // otherwise never be complete (the caller's checks then say what is
    // missing).
    QByteArray data;
    QElapsedTimer t;
    t.start();
    for (;;) {
        data += proc_->readAllStandardOutput();
        if (complete(parsePcap(data)) || t.elapsed() > 30000 || proc_->state() != QProcess::Running)
            break;
        proc_->waitForReadyRead(100);
    }
    NetnsLab::stop(proc_);
    data += proc_->readAllStandardOutput();
    return parsePcap(data);
}

} // namespace gvcptest
