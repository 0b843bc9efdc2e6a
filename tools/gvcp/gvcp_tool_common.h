#pragma once
// Shared bits of the two GVCP drivers: the network-namespace guard, the log
// lines on standard output and the printing of tables.

#include "NetCore/Core/udp_acam_gvcp.h"
#include "NetCore/Public/publictools.h"
#include "netns_check.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace gvcptool {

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
