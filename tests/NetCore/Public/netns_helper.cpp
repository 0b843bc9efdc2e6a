// Runs inside a network namespace that the test made (unshare -rn): builds a
// small interface there and reports what the interface helpers see, one
// "key=value" line each. It refuses to do anything when its network
// namespace is the one of the test that started it.

#include "NetCore/Public/publictools.h"
#include "platform/CommandRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <unistd.h>

using platform::CommandRunner;

namespace {

QString netnsId()
{
    char buf[128] = {0};
    const ssize_t n = readlink("/proc/self/ns/net", buf, sizeof(buf) - 1);
    return n > 0 ? QString::fromLatin1(buf, int(n)) : QString();
}

void report(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, value.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool sh(const QString& command)
{
    return CommandRunner::system(command + " 2>/dev/null") == 0;
}

// Makes an interface without carrier needs; the kinds the kernel offers vary.
QString addLink(const QString& name, const QString& peer)
{
    if (sh(QString("ip link add %1 type dummy").arg(name)))
        return "dummy";
    if (sh(QString("ip link add %1 type bridge").arg(name)))
        return "bridge";
    if (sh(QString("ip link add %1 type veth peer name %2").arg(name, peer))
        && sh(QString("ip link set %1 up").arg(peer)))
        return "veth";
    return QString();
}

void query(const char* prefix, const char* ifname)
{
    char addr[16] = {0}, mask[16] = {0}, gw[16] = {0}, mac[18] = {0};
    char name[32];
    std::snprintf(name, sizeof(name), "%s", ifname);
    const int rc = GetIfAddr(name, addr, mask, gw, mac);
    const QString p = prefix;
    std::printf("%s_rc=%d\n%s_addr=%s\n%s_mask=%s\n%s_gw=%s\n%s_mac=%s\n", prefix, rc, prefix,
                addr, prefix, mask, prefix, gw, prefix, mac);
    std::fflush(stdout);
}

QString defaultRoute()
{
    QFile f("/proc/net/route");
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        if (cols.size() > 2 && cols[1] == "00000000")
            return QString::fromLatin1(cols[0] + " " + cols[2]);
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString own = netnsId();
    if (argc < 2 || own.isEmpty() || own == QString::fromLocal8Bit(argv[1])) {
        report("refused", "not-isolated");
        return 3;
    }
    report("started", own);
    // Only now, inside the private namespace, may commands really change routes.
    CommandRunner::setRecording(false);

    sh("ip link set lo up");
    const QString kind = addLink("mt0", "mt1");
    if (kind.isEmpty()) {
        report("skip", "no dummy, bridge or veth interface can be made here");
        return 77;
    }
    report("kind", kind);
    sh("ip link set mt0 up");

    sh("ip addr add 169.254.10.20/16 dev mt0");
    report("linklocal_found", FirstFoundBaseIP() ? "1" : "0");
    sh("ip addr flush dev mt0");
    sh("ip addr add 10.9.8.7/24 dev mt0");
    report("base_found", FirstFoundBaseIP() ? "1" : "0");

    // The hardware address as ip lists it (sysfs still shows the host's view).
    const QString link = QString::fromLatin1(CommandRunner::run("ip link show mt0", 5000).output);
    const QRegularExpressionMatch ether =
            QRegularExpression("link/ether ([0-9a-f:]{17})").match(link);
    report("ip_mac", ether.hasMatch() ? ether.captured(1) : QString());

    report("route_before", defaultRoute());
    query("first", "mt0");
    report("route_after", defaultRoute());

    sh("ip route replace default via 10.9.8.1 dev mt0");
    query("second", "mt0");

    if (!addLink("mt2", "mt3").isEmpty()) {
        sh("ip link set mt2 up");
        query("noaddr", "mt2");
    }
    return 0;
}
