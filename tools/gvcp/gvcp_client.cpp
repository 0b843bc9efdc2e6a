// mold_gvcp_client: the host side of the GVCP transport from the command line.
//
//   mold_gvcp_client [--host-network] discover
//   mold_gvcp_client [--host-network] forceip
//   mold_gvcp_client [--host-network] reboot <tag>
//
// Every run first sends the clock command on every interface (the client does
// so when it is made), then discovers the devices and prints them. "forceip"
// then prints the plan and moves the devices into their host interface's
// subnet; "reboot" sends the reboot command towards the device with the tag.

#include "gvcp_tool_common.h"

#include <QCoreApplication>
#include <QStringList>

using namespace gvcptool;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mold_gvcp_client [--host-network] discover | forceip | reboot <tag>\n");
    return 2;
}

void printDevices(const char* prefix, const QMap<QString, gvcp_discover_ack_payload>& devices)
{
    for (const gvcp_discover_ack_payload& p : devices)
        printDevice(prefix, p);
    printLine(QStringLiteral("%1s=%2").arg(QString::fromLatin1(prefix)).arg(devices.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool hostNetwork = args.removeAll(QStringLiteral("--host-network")) > 0;
    if (args.isEmpty())
        return usage();
    const QString action = args.takeFirst();
    if (!(action == "discover" || action == "forceip" || (action == "reboot" && args.size() == 1)))
        return usage();
    if (!guardNetwork(hostNetwork, "mold_gvcp_client"))
        return 3;

    qInstallMessageHandler(logToStdout);
    UDP_ACam_Client client;
    printInterfaces(client.interfaces());

    const QMap<QString, gvcp_discover_ack_payload> found = client.findCamera();
    printDevices("device", found);

    if (action == "forceip") {
        for (const GvcpForceIpMove& m : UDP_ACam_Client::planForceIP(found, client.interfaces()))
            printLine(QStringLiteral("move tag=%1 from=%2 ip=%3 netmask=%4")
                              .arg(m.tag, m.host_ip, m.ip, m.netmask));
        client.ActForceIP();
        printDevices("after", client.devices());
    } else if (action == "reboot") {
        const QString tag = args.first();
        const bool known = client.devices().contains(tag);
        const QString host =
                known ? client.getSameUseNet(addr(client.devices().value(tag).ip)) : QString();
        client.ActRebootDaemon(tag);
        printLine(QStringLiteral("reboot tag=%1 known=%2 from=%3").arg(tag).arg(known ? 1 : 0).arg(host));
    }
    return 0;
}
