#include "NetCore/Core/udp_acam_gvcp.h"

#include "NetCore/Public/logmanager.h"
#include "NetCore/Public/publictools.h"
#include "platform/CommandRunner.h"

#include <QDateTime>
#include <QEventLoop>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

namespace {

const char* const kBroadcast = "255.255.255.255";
const char* const kManufacturer = "GEV";
const char* const kModel = "KXN-RT517-83KD";
const char* const kVersion = "V2.8.6 180210 143913";
const char* const kInfo = "KXN MONITOR";

constexpr int kDiscoverPayload = 216;
constexpr int kForceIpPayload = 56;
constexpr int kKxnPayload = 16;
// Most devices the client keeps: far more than a network segment holds, and
// a bound for answers with ever new tags.
constexpr int kMaxDevices = 4096;
// Shell commands of the responder may take a while (hwclock), never forever.
constexpr int kCommandTimeoutMs = 30000;

void putBE16(std::string& out, size_t offset, unsigned short v)
{
    out[offset] = static_cast<char>((v >> 8) & 0xff);
    out[offset + 1] = static_cast<char>(v & 0xff);
}

unsigned short getBE16(const QByteArray& d, int offset)
{
    return static_cast<unsigned short>((static_cast<unsigned char>(d[offset]) << 8)
                                       | static_cast<unsigned char>(d[offset + 1]));
}

// A command datagram: key 0x42, flags 0x11, command, length, request id 1,
// followed by a zeroed payload.
std::string commandDatagram(unsigned short command, unsigned short length)
{
    std::string out(8 + length, '\0');
    out[0] = static_cast<char>(0x42);
    out[1] = static_cast<char>(0x11);
    putBE16(out, 2, command);
    putBE16(out, 4, length);
    putBE16(out, 6, 0x0001);
    return out;
}

// An acknowledge datagram: status 0, acknowledge, length, id 1, zeroed payload.
std::string ackDatagram(unsigned short ack, unsigned short length)
{
    std::string out(8 + length, '\0');
    putBE16(out, 2, ack);
    putBE16(out, 4, length);
    putBE16(out, 6, 0x0001);
    return out;
}

void putAddress(std::string& out, size_t offset, const char* dotted)
{
    const in_addr_t a = inet_addr(dotted ? dotted : "");
    std::memcpy(&out[offset], &a, 4);
}

void putText(std::string& out, size_t offset, size_t width, const char* text)
{
    if (!text)
        return;
    const size_t n = std::min(std::strlen(text), width);
    std::memcpy(&out[offset], text, n);
}

void putMac(std::string& out, size_t offset, const char* mac)
{
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
    string2ethaddr(QString::fromLatin1(mac ? mac : ""), bytes);
    std::memcpy(&out[offset], bytes, 6);
}

// The leading fields both acknowledgements share (MAC, requester, address,
// netmask, gateway): the force-IP payload starts with the discovery layout.
static_assert(offsetof(gvcp_forceip_ack_payload, mac) == offsetof(gvcp_discover_ack_payload, mac)
              && offsetof(gvcp_forceip_ack_payload, requester_ip)
                         == offsetof(gvcp_discover_ack_payload, requester_ip)
              && offsetof(gvcp_forceip_ack_payload, ip) == offsetof(gvcp_discover_ack_payload, ip)
              && offsetof(gvcp_forceip_ack_payload, netmask)
                         == offsetof(gvcp_discover_ack_payload, netmask)
              && offsetof(gvcp_forceip_ack_payload, gateway)
                         == offsetof(gvcp_discover_ack_payload, gateway),
              "acknowledgement payloads share their leading fields");

void putAckAddresses(std::string& out, const char* requester_ip, const char* ip,
                     const char* netmask, const char* gateway, const char* mac)
{
    const size_t p = 8;
    putMac(out, p + offsetof(gvcp_discover_ack_payload, mac), mac);
    putAddress(out, p + offsetof(gvcp_discover_ack_payload, requester_ip), requester_ip);
    putAddress(out, p + offsetof(gvcp_discover_ack_payload, ip), ip);
    putAddress(out, p + offsetof(gvcp_discover_ack_payload, netmask), netmask);
    putAddress(out, p + offsetof(gvcp_discover_ack_payload, gateway), gateway);
}

void putLE32(std::string& out, size_t offset, quint32 v)
{
    qToLittleEndian<quint32>(v, &out[offset]);
}

void putLE64(std::string& out, size_t offset, qint64 v)
{
    qToLittleEndian<qint64>(v, &out[offset]);
}

QString addrText(unsigned int networkOrder)
{
    return QString::fromStdString(nint2string(networkOrder));
}

// The payload bytes a header's length word announces, at most width of them,
// copied into a zeroed buffer of that width. False when the length word claims
// more bytes than the datagram holds.
bool copyPayload(const QByteArray& datagram, int width, void* out)
{
    const int length = getBE16(datagram, 4);
    if (8 + length > datagram.size())
        return false;
    std::memset(out, 0, static_cast<size_t>(width));
    std::memcpy(out, datagram.constData() + 8, static_cast<size_t>(std::min(length, width)));
    return true;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Interface names come from the kernel; one with characters a shell would
// read must still reach the command as one word.
QString shellWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.@%+=-]+$"));
    return plain.match(word).hasMatch() ? word : platform::CommandRunner::quote(word);
}

void runCommand(const QString& command)
{
    platform::CommandRunner::run(command, kCommandTimeoutMs);
}

// A 0x0083 acknowledgement: the sub-command answered and the current time.
std::string kxnAck(quint32 subcommand)
{
    std::string out = ackDatagram(GVCP_KXN_ACK, kKxnPayload);
    putLE32(out, 8, subcommand);
    putLE64(out, 16, gettimeofday_ms());
    return out;
}

} // namespace

QString gvcp_field_text(const char* field, int width)
{
    int n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    return QString::fromLatin1(field, n);
}

// ---- UDP_ACam_Client ------------------------------------------------------------

UDP_ACam_Client::UDP_ACam_Client(QObject* parent) : UDP_Core(parent)
{
    addListen(kBroadcast, GVCP_HOST_PORT);
    ActUpdateTime();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    // No datagram may reach this object's analysis while it is taken apart.
    stopListen();
    m_devices.clear();
}

std::string UDP_ACam_Client::gvcp_cmd_discover()
{
    return commandDatagram(GVCP_DISCOVERY_CMD, 0);
}

std::string UDP_ACam_Client::gvcp_cmd_uptime()
{
    return gvcp_cmd_uptime(gettimeofday_ms());
}

std::string UDP_ACam_Client::gvcp_cmd_uptime(qint64 msSinceEpoch)
{
    std::string out = commandDatagram(GVCP_KXN_CMD, kKxnPayload);
    putLE32(out, 8, 1);
    putLE64(out, 16, msSinceEpoch);
    return out;
}

std::string UDP_ACam_Client::gvcp_cmd_rebootdaemon()
{
    std::string out = commandDatagram(GVCP_KXN_CMD, kKxnPayload);
    putLE32(out, 8, 2);
    return out;
}

std::string UDP_ACam_Client::gvcp_cmd_forceip(const char* ip, const char* netmask,
                                              const char* gateway, const char* tag)
{
    std::string out = commandDatagram(GVCP_FORCEIP_CMD, kForceIpPayload);
    putAddress(out, 8 + 12, ip);
    putAddress(out, 8 + 16, netmask);
    putAddress(out, 8 + 20, gateway);
    putText(out, 8 + 24, 32, tag);
    return out;
}

unsigned short UDP_ACam_Client::applyAck(QMap<QString, gvcp_discover_ack_payload>& devices,
                                         const QByteArray& datagram)
{
    if (datagram.size() < 8)
        return 0;
    const unsigned short ack = getBE16(datagram, 2);
    unsigned short used = 0;
    if (ack == GVCP_DISCOVERY_ACK) {
        gvcp_discover_ack_payload p;
        if (copyPayload(datagram, kDiscoverPayload, &p)) {
            const QString tag = gvcp_field_text(p.device_tag, 32);
            if (devices.size() >= kMaxDevices && !devices.contains(tag)) {
                qInfo().noquote() << "AppCli-Recv(GVCP_DISCOVERY_ACK): device table full, ignored:" << tag;
            } else {
                devices.insert(tag, p);
                qInfo().noquote() << "AppCli-Recv(GVCP_DISCOVERY_ACK):"
                                  << gvcp_field_text(p.model_name, 32) << tag << addrText(p.ip)
                                  << addrText(p.netmask) << "->" << addrText(p.requester_ip);
                used = ack;
            }
        }
    } else if (ack == GVCP_FORCEIP_ACK) {
        gvcp_forceip_ack_payload p;
        if (copyPayload(datagram, kForceIpPayload, &p)) {
            const QString tag = gvcp_field_text(p.device_tag, 32);
            auto it = devices.find(tag);
            if (it != devices.end()) {
                it->requester_ip = p.requester_ip;
                it->ip = p.ip;
                it->netmask = p.netmask;
                it->gateway = p.gateway;
                qInfo().noquote() << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << tag
                                  << addrText(p.ip) << addrText(p.netmask) << "->"
                                  << addrText(p.requester_ip);
            }
            used = ack;
        }
    }
    qInfo().noquote() << QString(53, QLatin1Char('-'));
    return used;
}

QString UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf)
{
    Q_UNUSED(saclient);
    applyAck(m_devices, recvbuf);
    return QStringLiteral("success");
}

void UDP_ACam_Client::wait(int ms)
{
    waitMs(ms);
}

QMap<QString, gvcp_discover_ack_payload> UDP_ACam_Client::findCamera()
{
    m_devices.clear();
    const std::string cmd = gvcp_cmd_discover();
    for (const DeviceNetInfo_Detail& rec : qAsConst(m_netInfo))
        sendOnce(rec.ip, kBroadcast, GVCP_DEVICE_PORT, cmd);
    wait(500);
    return m_devices;
}

QList<GvcpForceIpMove> UDP_ACam_Client::planForceIP(
        const QMap<QString, gvcp_discover_ack_payload>& devices,
        const QMap<QString, DeviceNetInfo_Detail>& interfaces)
{
    struct Work {
        QString host;
        QString tag;
        QString start;
        QString mask;
    };
    QList<Work> work;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        const gvcp_discover_ack_payload& p = it.value();
        const QString devIp = addrText(p.ip);
        const QString devMask = addrText(p.netmask);
        const QString hostIp = addrText(p.requester_ip);
        const DeviceNetInfo_Detail hostIf = foundNetBaseByIP(interfaces, hostIp);
        if (hostIf.name.isEmpty())
            continue;
        const QString devNet = getSubNet(devIp, devMask);
        const QString hostNet = getSubNet(hostIp, hostIf.netmask);
        if (devNet.isEmpty() || hostNet.isEmpty())
            continue;
        if (devNet == hostNet)
            work.append({hostIp, it.key(), devIp, devMask});
        else
            work.append({hostIp, it.key(), hostIp, hostIf.netmask});
    }

    QStringList used;
    for (const DeviceNetInfo_Detail& rec : interfaces)
        used << rec.ip;

    QList<GvcpForceIpMove> moves;
    for (const Work& w : work) {
        if (!used.contains(w.start)) {
            used << w.start;
            continue;
        }
        const QStringList pieces = w.start.split('.', Qt::KeepEmptyParts);
        if (pieces.size() != 4)
            continue;
        bool ok = false;
        int last = pieces.at(3).toInt(&ok, 10);
        if (!ok)
            last = 0;
        // Tries 1 to 249 may move the device; a free address found on the
        // 250th try is not used.
        for (int k = 0; k < 250; ++k) {
            QString candidate = w.start;
            setIPLast(candidate, ((last + k) % 253) + 1);
            if (used.contains(candidate))
                continue;
            if (k < 249) {
                moves.append({w.host, w.tag, candidate, w.mask});
                used << candidate;
            }
            break;
        }
    }
    return moves;
}

void UDP_ACam_Client::ActForceIP()
{
    const QList<GvcpForceIpMove> moves = planForceIP(m_devices, m_netInfo);
    if (moves.isEmpty())
        return;
    for (const GvcpForceIpMove& m : moves) {
        const QByteArray ip = m.ip.toLatin1();
        const QByteArray mask = m.netmask.toLatin1();
        const QByteArray tag = m.tag.toLatin1();
        sendOnce(m.host_ip, kBroadcast, GVCP_DEVICE_PORT,
                 gvcp_cmd_forceip(ip.constData(), mask.constData(), ip.constData(),
                                  tag.constData()));
    }
    wait(1000);
}

void UDP_ACam_Client::ActUpdateTime()
{
    for (const DeviceNetInfo_Detail& rec : qAsConst(m_netInfo))
        sendOnce(rec.ip, kBroadcast, GVCP_DEVICE_PORT, gvcp_cmd_uptime());
    wait(200);
}

void UDP_ACam_Client::ActRebootDaemon(QString const& tag)
{
    auto it = m_devices.constFind(tag);
    if (it == m_devices.constEnd()) {
        qInfo().noquote() << "Reboot ZelCamera error!";
        return;
    }
    const QString host = getSameUseNet(addrText(it->ip));
    if (host.isEmpty())
        return;
    sendOnce(host, kBroadcast, GVCP_DEVICE_PORT, gvcp_cmd_rebootdaemon());
    wait(200);
}

// ---- UDP_ACam_Server ------------------------------------------------------------

UDP_ACam_Server::UDP_ACam_Server(QObject* parent) : UDP_Core(parent)
{
    addListen(kBroadcast, GVCP_DEVICE_PORT);
}

UDP_ACam_Server::~UDP_ACam_Server()
{
    stopListen();
}

std::string UDP_ACam_Server::gvcp_ack_discover(const char* tag, const char* requester_ip,
                                               const char* ip, const char* netmask,
                                               const char* gateway, const char* mac)
{
    std::string out = ackDatagram(GVCP_DISCOVERY_ACK, kDiscoverPayload);
    const size_t p = 8;
    putAckAddresses(out, requester_ip, ip, netmask, gateway, mac);
    putText(out, p + offsetof(gvcp_discover_ack_payload, manufacturer_name), 32, kManufacturer);
    putText(out, p + offsetof(gvcp_discover_ack_payload, model_name), 32, kModel);
    putText(out, p + offsetof(gvcp_discover_ack_payload, device_version), 32, kVersion);
    putText(out, p + offsetof(gvcp_discover_ack_payload, manufacturer_info), 48, kInfo);
    putText(out, p + offsetof(gvcp_discover_ack_payload, device_tag), 32, tag);
    return out;
}

std::string UDP_ACam_Server::gvcp_ack_forceip(const char* tag, const char* requester_ip,
                                              const char* ip, const char* netmask,
                                              const char* gateway, const char* mac)
{
    std::string out = ackDatagram(GVCP_FORCEIP_ACK, kForceIpPayload);
    const size_t p = 8;
    putAckAddresses(out, requester_ip, ip, netmask, gateway, mac);
    putText(out, p + offsetof(gvcp_forceip_ack_payload, device_tag), 32, tag);
    return out;
}

std::string UDP_ACam_Server::gvcp_ack_updatetime()
{
    return kxnAck(1);
}

std::string UDP_ACam_Server::gvcp_ack_rebootdaemon()
{
    return kxnAck(2);
}

GvcpDeviceCommand UDP_ACam_Server::decodeCommand(const QByteArray& datagram)
{
    GvcpDeviceCommand c;
    if (datagram.size() < 8 || static_cast<unsigned char>(datagram[0]) != 0x42)
        return c;
    c.command = getBE16(datagram, 2);
    c.length = getBE16(datagram, 4);
    // The length word is checked against the datagram before any field is read.
    if (8 + int(c.length) > datagram.size())
        return c;
    switch (c.command) {
    case GVCP_DISCOVERY_CMD:
        c.kind = GvcpDeviceCommand::Discovery;
        break;
    case GVCP_FORCEIP_CMD: {
        unsigned char p[kForceIpPayload];
        copyPayload(datagram, kForceIpPayload, p);
        unsigned int a;
        std::memcpy(&a, p + 12, 4);
        c.ip = addrText(a);
        std::memcpy(&a, p + 16, 4);
        c.netmask = addrText(a);
        std::memcpy(&a, p + 20, 4);
        c.gateway = addrText(a);
        c.tag = gvcp_field_text(reinterpret_cast<const char*>(p + 24), 32);
        c.kind = GvcpDeviceCommand::ForceIp;
        break;
    }
    case GVCP_KXN_CMD: {
        unsigned char p[kKxnPayload];
        copyPayload(datagram, kKxnPayload, p);
        c.kind = GvcpDeviceCommand::Other;
        if (c.length < 4)  // no sub-command at all
            break;
        c.subcommand = qFromLittleEndian<quint32>(p);
        c.ms = qFromLittleEndian<qint64>(p + 8);
        if (c.subcommand == 1 && c.length >= kKxnPayload)
            c.kind = GvcpDeviceCommand::Clock;
        else if (c.subcommand == 2)
            c.kind = GvcpDeviceCommand::Reboot;
        break;
    }
    default:
        c.kind = GvcpDeviceCommand::Other;
        break;
    }
    return c;
}

QString UDP_ACam_Server::clockCommand(qint64 msSinceEpoch)
{
    if (msSinceEpoch < 0)
        return QString();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    if (!t.isValid() || t.date().year() < 1 || t.date().year() > 9999)
        return QString();
    return QStringLiteral("date -s '%1' && hwclock --systohc")
            .arg(t.toString(QStringLiteral("yyyyMMdd hh:mm:ss")));
}

QString UDP_ACam_Server::AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf)
{
    if (recvbuf.size() < 8)
        return QStringLiteral("no success");
    const GvcpDeviceCommand cmd = decodeCommand(recvbuf);
    const QString sender = addrText(saclient.sin_addr.s_addr);
    switch (cmd.kind) {
    case GvcpDeviceCommand::Discovery:
        answerDiscovery(sender);
        break;
    case GvcpDeviceCommand::ForceIp:
        applyForceIp(cmd, sender);
        break;
    case GvcpDeviceCommand::Clock:
        setClock(cmd.ms);
        break;
    case GvcpDeviceCommand::Reboot:
        emit sig_rebootdaemon();
        break;
    default:
        break;
    }
    return QStringLiteral("success");
}

void UDP_ACam_Server::answerDiscovery(const QString& sender)
{
    const QByteArray tag = m_deviceTag.toLatin1();
    const QByteArray requester = sender.toLatin1();
    const QList<DeviceNetInfo_Detail> records = m_netInfo.values();
    for (const DeviceNetInfo_Detail& rec : records) {
        const QByteArray ip = rec.ip.toLatin1();
        const QByteArray mask = rec.netmask.toLatin1();
        const QByteArray gw = rec.gateway.toLatin1();
        const QByteArray mac = rec.mac.toLatin1();
        sendOnce(rec.ip, kBroadcast, GVCP_HOST_PORT,
                 gvcp_ack_discover(tag.constData(), requester.constData(), ip.constData(),
                                   mask.constData(), gw.constData(), mac.constData()));
        qInfo().noquote() << "ArmServ-Send(gvcp_ack_discover) callback from:" << m_deviceTag
                          << rec.ip << "to" << sender;
    }
}

void UDP_ACam_Server::applyForceIp(const GvcpDeviceCommand& cmd, const QString& sender)
{
    qInfo().noquote() << "ArmServ-Recv(gvcp_forceip_req):" << cmd.tag << cmd.ip << cmd.netmask
                      << cmd.gateway;
    // The command moves the interface it arrived on: the host that sent it
    // sits on that link. Other interfaces and their routes stay as they are.
    QString key;
    for (auto it = m_netInfo.constBegin(); it != m_netInfo.constEnd(); ++it)
        if (!arrivalInterface().isEmpty() && it->name == arrivalInterface())
            key = it.key();
    if (cmd.tag == m_deviceTag && key.isEmpty())
        qInfo().noquote() << "ArmServ-Recv(gvcp_forceip_req): arrival interface" << arrivalInterface()
                          << "not in the interface table; nothing changed";
    if (cmd.tag == m_deviceTag && !key.isEmpty()) {
        const DeviceNetInfo_Detail target = m_netInfo.value(key);
        const QString dev = shellWord(target.name);
        runCommand(QStringLiteral("ip addr flush dev %1").arg(dev));
        runCommand(QStringLiteral("ip route flush dev %1").arg(dev));
        runCommand(QStringLiteral("ifconfig %1 %2 netmask %3").arg(dev, cmd.ip, cmd.netmask));
        runCommand(QStringLiteral("route add default gw %1").arg(cmd.gateway));

        DeviceNetInfo_Detail rec;
        const int rc = readInterface(target.name, rec);
        if (rc == 0) {
            m_netInfo.remove(key);
            m_netInfo.insert(rec.mac, rec);
            key = rec.mac;
        } else {
            m_lastError = QStringLiteral("error CasterManager::GetIfAddr %1").arg(rc);
        }

        const DeviceNetInfo_Detail now = m_netInfo.value(key);
        const QByteArray tag = m_deviceTag.toLatin1();
        const QByteArray requester = sender.toLatin1();
        const QByteArray ip = now.ip.toLatin1();
        const QByteArray nmask = now.netmask.toLatin1();
        const QByteArray gw = now.gateway.toLatin1();
        const QByteArray nmac = now.mac.toLatin1();
        sendOnce(now.ip, kBroadcast, GVCP_HOST_PORT,
                 gvcp_ack_forceip(tag.constData(), requester.constData(), ip.constData(),
                                  nmask.constData(), gw.constData(), nmac.constData()));
        qInfo().noquote() << "ArmServ-Send(gvcp_forceip_req) response new info:" << m_deviceTag
                          << now.ip;
    }
    qInfo().noquote() << QString(33, QLatin1Char('-'));
}

void UDP_ACam_Server::setClock(qint64 ms)
{
    const QString probe = clockCommand(ms);
    if (probe.isEmpty()) {
        qWarning().noquote() << "ArmServ-Recv(gvcp_updatetime): time out of range:" << ms;
        return;
    }
    runCommand(QStringLiteral("cp /usr/share/zoneinfo/Asia/Shanghai /etc/localtime"));
    // The zone file was replaced: local times follow it from now on.
    LogManager::reloadTimeZone();
    // Formatted after the time-zone copy, as local time in the zone now set.
    runCommand(clockCommand(ms));
    emit sig_updatetime();
}
