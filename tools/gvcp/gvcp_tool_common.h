#pragma once
// Shared bits of the two GVCP drivers: the network-namespace guard, the log
// lines on standard output and the printing of tables.

#include "NetCore/Core/udp_acam_gvcp.h"
#include "NetCore/Public/publictools.h"

#include <QDir>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace gvcptool {

inline QString netnsOf(const char* path)
{
    char buf[128] = {0};
    const ssize_t n = readlink(path, buf, sizeof(buf) - 1);
    return n > 0 ? QString::fromLatin1(buf, int(n)) : QString();
}

// True when this process runs in a network namespace of its own: one made
// with "ip netns add" (listed under /run/netns), or one that differs from the
// namespace of process 1. When neither can be told, the answer is no.
inline bool inPrivateNetns()
{
    struct stat own;
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    const QDir named(QStringLiteral("/run/netns"));
    for (const QString& entry : named.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        const QByteArray path = named.filePath(entry).toLocal8Bit();
        if (stat(path.constData(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino)
            return true;
    }
    const QString self = netnsOf("/proc/self/ns/net");
    const QString init = netnsOf("/proc/1/ns/net");
    return !self.isEmpty() && !init.isEmpty() && self != init;
}

inline bool guardNetwork(bool hostNetworkAllowed, const char* tool)
{
    if (hostNetworkAllowed || inPrivateNetns())
        return true;
    std::fprintf(stderr,
                 "%s: refusing to broadcast on this machine's own interfaces.\n"
                 "Run it inside a network namespace (ip netns exec <name> %s ...),\n"
                 "or pass --host-network on a network meant for it.\n",
                 tool, tool);
    return false;
}

// Every log line of the transport goes to standard output, prefixed "log: ",
// so that it stays in order with what the driver prints.
inline void logToStdout(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::printf("log: %s\n", msg.toLocal8Bit().constData());
    std::fflush(stdout);
}

inline void printLine(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

inline QString addr(unsigned int networkOrder)
{
    return QString::fromStdString(nint2string(networkOrder));
}

inline void printInterfaces(const QMap<QString, DeviceNetInfo_Detail>& table)
{
    for (const DeviceNetInfo_Detail& r : table)
        printLine(QStringLiteral("interface name=%1 ip=%2 netmask=%3 gateway=%4 mac=%5")
                          .arg(r.name, r.ip, r.netmask, r.gateway, r.mac));
}

inline void printDevice(const char* prefix, const gvcp_discover_ack_payload& p)
{
    printLine(QStringLiteral("%1 tag=%2 ip=%3 netmask=%4 gateway=%5 mac=%6 requester=%7 "
                             "manufacturer=%8 model=%9 version=%10 info=%11")
                      .arg(QString::fromLatin1(prefix), gvcp_field_text(p.device_tag, 32),
                           addr(p.ip), addr(p.netmask), addr(p.gateway),
                           QString::fromStdString(ethaddr2string(const_cast<unsigned char*>(p.mac))),
                           addr(p.requester_ip), gvcp_field_text(p.manufacturer_name, 32),
                           gvcp_field_text(p.model_name, 32))
                      .arg(gvcp_field_text(p.device_version, 32),
                           gvcp_field_text(p.manufacturer_info, 48)));
}

} // namespace gvcptool
