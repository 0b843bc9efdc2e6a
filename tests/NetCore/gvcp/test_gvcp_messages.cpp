// GVCP messages byte for byte, the analysis of acknowledgements and commands,
// and the force-IP allocation. Nothing here opens a socket or constructs a
// UDP_Core: only the static builders, decoders and planners are used.

#include "NetCore/Core/udp_acam_gvcp.h"
#include "NetCore/Public/publictools.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QStringList>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <arpa/inet.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

QString hex(const std::string& s)
{
    return QString::fromLatin1(bytes(s).toHex());
}

unsigned int nip(const char* dotted)
{
    return inet_addr(dotted);
}

QString tag32(char c)
{
    return QStringLiteral("SC_#%1_#20260101_000000000").arg(QString(8, QLatin1Char(c)));
}

// Collects the log lines of one test.
QStringList* gLog = nullptr;
void collect(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (gLog)
        gLog->append(msg);
}

struct LogCapture {
    QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        gLog = &lines;
        previous = qInstallMessageHandler(collect);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        gLog = nullptr;
    }
};

gvcp_discover_ack_payload device(const QString& tag, const char* ip, const char* mask,
                                 const char* requester)
{
    gvcp_discover_ack_payload p;
    std::memset(&p, 0, sizeof(p));
    p.ip = nip(ip);
    p.netmask = nip(mask);
    p.requester_ip = nip(requester);
    const QByteArray t = tag.toLatin1();
    std::memcpy(p.device_tag, t.constData(), size_t(qMin(32, t.size())));
    return p;
}

QMap<QString, DeviceNetInfo_Detail> table(const QList<QStringList>& rows)
{
    // rows: name, ip, netmask, mac
    QMap<QString, DeviceNetInfo_Detail> t;
    for (const QStringList& r : rows) {
        DeviceNetInfo_Detail d;
        d.name = r[0];
        d.ip = r[1];
        d.netmask = r[2];
        d.mac = r[3];
        t.insert(d.mac, d);
    }
    return t;
}

QStringList movesText(const QList<GvcpForceIpMove>& moves)
{
    QStringList out;
    for (const GvcpForceIpMove& m : moves)
        out << QStringLiteral("%1 %2 %3 %4").arg(m.tag, m.host_ip, m.ip, m.netmask);
    return out;
}

} // namespace

TEST(GvcpCommands, LayoutsByteForByte)
{
    EXPECT_EQ(hex(UDP_ACam_Client::gvcp_cmd_discover()), "4211000200000001");

    const std::string force = UDP_ACam_Client::gvcp_cmd_forceip(
            "192.168.1.11", "255.255.255.0", "192.168.1.1", "SC_#0123abcd_#20260102_030405678");
    ASSERT_EQ(force.size(), 64u);
    EXPECT_EQ(hex(force.substr(0, 8)), "4211000400380001");
    EXPECT_EQ(hex(force.substr(8, 12)), "000000000000000000000000");
    EXPECT_EQ(hex(force.substr(20, 12)), "c0a8010bffffff00c0a80101");
    EXPECT_EQ(force.substr(32, 32), "SC_#0123abcd_#20260102_030405678");  // fills the field

    const std::string shortTag = UDP_ACam_Client::gvcp_cmd_forceip("1.2.3.4", "255.0.0.0", "1.2.3.4", "T1");
    EXPECT_EQ(hex(shortTag.substr(32, 32)), "5431" + QString(60, '0'));

    const std::string clock = UDP_ACam_Client::gvcp_cmd_uptime(Q_INT64_C(0x0102030405060708));
    EXPECT_EQ(hex(clock), "4211008200100001" "01000000" "00000000" "0807060504030201");
    EXPECT_EQ(hex(UDP_ACam_Client::gvcp_cmd_rebootdaemon()),
              "4211008200100001" "02000000" "00000000" "0000000000000000");

    // The clock command made now carries the current time.
    const qint64 before = gettimeofday_ms();
    const QByteArray now = bytes(UDP_ACam_Client::gvcp_cmd_uptime());
    const qint64 ms = qFromLittleEndian<qint64>(now.constData() + 16);
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, gettimeofday_ms());
}

TEST(GvcpAcks, DiscoveryAndForceIpLayouts)
{
    const char* tag = "SC_#0123abcd_#20260102_030405678";
    const std::string ack = UDP_ACam_Server::gvcp_ack_discover(
            tag, "172.20.0.1", "192.168.7.20", "255.255.255.0", "192.168.7.1", "00:0B:00:00:00:01");
    ASSERT_EQ(ack.size(), 224u);
    EXPECT_EQ(hex(ack.substr(0, 8)), "0000000300d80001");
    EXPECT_EQ(hex(ack.substr(8, 8)), "000b000000010000");
    EXPECT_EQ(hex(ack.substr(16, 16)), "ac140001" "c0a80714" "ffffff00" "c0a80701");
    auto text = [&](size_t off, size_t width) {
        const std::string f = ack.substr(8 + off, width);
        return f.substr(0, f.find('\0'));
    };
    EXPECT_EQ(text(24, 32), "GEV");
    EXPECT_EQ(text(56, 32), "KXN-RT517-83KD");
    EXPECT_EQ(text(88, 32), "V2.8.6 180210 143913");
    EXPECT_EQ(text(120, 48), "KXN MONITOR");
    EXPECT_EQ(ack.substr(8 + 168, 32), tag);
    EXPECT_EQ(hex(ack.substr(8 + 200, 16)), QString(32, '0'));
    // Zero padding behind every text.
    EXPECT_EQ(ack.substr(8 + 24 + 3, 29), std::string(29, '\0'));

    // A MAC text that is not six pieces leaves the six bytes zero.
    const std::string noMac = UDP_ACam_Server::gvcp_ack_discover(tag, "1.1.1.1", "2.2.2.2",
                                                                 "255.0.0.0", "2.0.0.1", "00:1a:2b:3c:4d");
    EXPECT_EQ(hex(noMac.substr(8, 6)), "000000000000");

    const std::string f = UDP_ACam_Server::gvcp_ack_forceip(tag, "172.20.0.1", "192.168.7.77",
                                                            "255.255.255.0", "192.168.7.1",
                                                            "00:0b:00:00:00:01");
    ASSERT_EQ(f.size(), 64u);
    EXPECT_EQ(hex(f.substr(0, 8)), "0000000500380001");
    EXPECT_EQ(hex(f.substr(8, 24)), "000b00000001" "0000" "ac140001" "c0a8074d" "ffffff00" "c0a80701");
    EXPECT_EQ(f.substr(32, 32), tag);

    for (int sub : {1, 2}) {
        const QByteArray a = bytes(sub == 1 ? UDP_ACam_Server::gvcp_ack_updatetime()
                                            : UDP_ACam_Server::gvcp_ack_rebootdaemon());
        ASSERT_EQ(a.size(), 24);
        EXPECT_EQ(a.left(8).toHex(), "0000008300100001");
        EXPECT_EQ(qFromLittleEndian<quint32>(a.constData() + 8), quint32(sub));
        EXPECT_EQ(qFromLittleEndian<quint32>(a.constData() + 12), 0u);
        EXPECT_NEAR(double(qFromLittleEndian<qint64>(a.constData() + 16)),
                    double(gettimeofday_ms()), 5000.0);
    }
}

TEST(GvcpClientAnalysis, DiscoveryAcknowledgementsByTag)
{
    LogCapture log;
    QMap<QString, gvcp_discover_ack_payload> devices;
    const QString tagA = tag32('a');
    const QByteArray a = bytes(UDP_ACam_Server::gvcp_ack_discover(
            tagA.toLatin1().constData(), "192.168.1.10", "10.0.0.5", "255.0.0.0", "10.0.0.1",
            "00:1a:2b:3c:4d:5e"));
    EXPECT_EQ(UDP_ACam_Client::applyAck(devices, a), 3);
    ASSERT_TRUE(devices.contains(tagA));
    const gvcp_discover_ack_payload& p = devices[tagA];
    EXPECT_EQ(p.ip, nip("10.0.0.5"));
    EXPECT_EQ(p.netmask, nip("255.0.0.0"));
    EXPECT_EQ(p.gateway, nip("10.0.0.1"));
    EXPECT_EQ(p.requester_ip, nip("192.168.1.10"));
    EXPECT_EQ(ethaddr2string(const_cast<unsigned char*>(p.mac)), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(gvcp_field_text(p.model_name, 32), "KXN-RT517-83KD");
    EXPECT_EQ(gvcp_field_text(p.manufacturer_info, 48), "KXN MONITOR");
    EXPECT_EQ(log.lines.value(0), "AppCli-Recv(GVCP_DISCOVERY_ACK): KXN-RT517-83KD " + tagA
                                          + " 10.0.0.5 255.0.0.0 -> 192.168.1.10");
    EXPECT_EQ(log.lines.value(1), QString(53, '-'));

    // A second answer for the same tag replaces the first.
    const QByteArray again = bytes(UDP_ACam_Server::gvcp_ack_discover(
            tagA.toLatin1().constData(), "192.168.1.10", "10.0.0.6", "255.0.0.0", "10.0.0.1",
            "00:1a:2b:3c:4d:5e"));
    UDP_ACam_Client::applyAck(devices, again);
    EXPECT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[tagA].ip, nip("10.0.0.6"));

    // A longer payload than the layout: its first 216 bytes count.
    const QString tagB = tag32('b');
    QByteArray longer = bytes(UDP_ACam_Server::gvcp_ack_discover(
            tagB.toLatin1().constData(), "192.168.1.10", "192.168.1.70", "255.255.255.0",
            "192.168.1.1", "02:00:00:00:00:70"));
    longer[4] = 0x01;
    longer[5] = 0x2c;  // 300
    longer.append(QByteArray(84, '\xee'));
    EXPECT_EQ(UDP_ACam_Client::applyAck(devices, longer), 3);
    ASSERT_TRUE(devices.contains(tagB));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(devices[tagB].reserved), 16),
              QByteArray(16, '\0'));
}

TEST(GvcpClientAnalysis, DeviceTableIsBounded)
{
    QMap<QString, gvcp_discover_ack_payload> devices;
    for (int i = 0; i < 4096; ++i) {
        const QString tag = QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0'));
        devices.insert(tag, device(tag, "10.0.0.5", "255.0.0.0", "192.168.1.10"));
    }
    auto answer = [](const char* tag, const char* ip) {
        return bytes(UDP_ACam_Server::gvcp_ack_discover(tag, "192.168.1.10", ip, "255.0.0.0",
                                                        "10.0.0.1", "00:1a:2b:3c:4d:5e"));
    };
    LogCapture log;
    // A new tag no longer fits; a known one is still replaced.
    EXPECT_EQ(UDP_ACam_Client::applyAck(devices, answer("T-new", "10.0.0.9")), 0);
    EXPECT_FALSE(devices.contains("T-new"));
    EXPECT_EQ(UDP_ACam_Client::applyAck(devices, answer("T00007", "10.0.0.9")), 3);
    EXPECT_EQ(devices.value("T00007").ip, nip("10.0.0.9"));
    EXPECT_EQ(devices.size(), 4096);
    EXPECT_EQ(log.lines.value(0), "AppCli-Recv(GVCP_DISCOVERY_ACK): device table full, ignored: T-new");
    EXPECT_EQ(log.lines.count(QString(53, '-')), 2);
}

TEST(GvcpClientAnalysis, ShortAndMalformedDatagramsChangeNothing)
{
    const QString tagC = tag32('c');
    const QByteArray full = bytes(UDP_ACam_Server::gvcp_ack_discover(
            tagC.toLatin1().constData(), "192.168.1.10", "192.168.1.99", "255.255.255.0",
            "192.168.1.1", "02:00:00:00:00:99"));
    const QByteArray clockAck = bytes(UDP_ACam_Server::gvcp_ack_updatetime());

    struct Case {
        const char* what;
        QByteArray datagram;
        int dashLines;
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"seven bytes", full.left(7), 0},
        // The length word claims 216 bytes; the datagram holds 190 of them,
        // 22 characters of the tag included.
        {"truncated discovery answer", full.left(198), 1},
        {"header only", full.left(8), 1},
        {"clock acknowledgement", clockAck, 1},
        {"force-IP answer cut short", bytes(UDP_ACam_Server::gvcp_ack_forceip(
                tagC.toLatin1().constData(), "1.1.1.1", "2.2.2.2", "255.0.0.0", "2.0.0.1",
                "00:00:00:00:00:01")).left(40), 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        QMap<QString, gvcp_discover_ack_payload> devices;
        EXPECT_EQ(UDP_ACam_Client::applyAck(devices, c.datagram), 0) << c.what;
        EXPECT_TRUE(devices.isEmpty()) << c.what;
        EXPECT_EQ(log.lines.count(QString(53, '-')), c.dashLines) << c.what;
    }
}

TEST(GvcpClientAnalysis, ForceIpAcknowledgementUpdatesKnownDevice)
{
    QMap<QString, gvcp_discover_ack_payload> devices;
    const QString tagA = tag32('a');
    UDP_ACam_Client::applyAck(devices, bytes(UDP_ACam_Server::gvcp_ack_discover(
            tagA.toLatin1().constData(), "192.168.1.10", "10.0.0.5", "255.0.0.0", "10.0.0.1",
            "00:1a:2b:3c:4d:5e")));

    LogCapture log;
    // Unknown tag: nothing changes, the dash line still ends the analysis.
    const QString unknown = tag32('z');
    EXPECT_EQ(UDP_ACam_Client::applyAck(devices, bytes(UDP_ACam_Server::gvcp_ack_forceip(
            unknown.toLatin1().constData(), "192.168.1.10", "192.168.1.11", "255.255.255.0",
            "192.168.1.11", "00:00:00:00:00:09"))), 5);
    EXPECT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[tagA].ip, nip("10.0.0.5"));
    EXPECT_EQ(log.lines, QStringList{QString(53, '-')});

    UDP_ACam_Client::applyAck(devices, bytes(UDP_ACam_Server::gvcp_ack_forceip(
            tagA.toLatin1().constData(), "192.168.1.10", "192.168.1.11", "255.255.255.0",
            "192.168.1.11", "00:00:00:00:00:09")));
    const gvcp_discover_ack_payload& p = devices[tagA];
    EXPECT_EQ(p.ip, nip("192.168.1.11"));
    EXPECT_EQ(p.netmask, nip("255.255.255.0"));
    EXPECT_EQ(p.gateway, nip("192.168.1.11"));
    EXPECT_EQ(p.requester_ip, nip("192.168.1.10"));
    // MAC and texts stay those of the discovery answer.
    EXPECT_EQ(ethaddr2string(const_cast<unsigned char*>(p.mac)), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(gvcp_field_text(p.model_name, 32), "KXN-RT517-83KD");
    EXPECT_EQ(log.lines.value(1), "AppCli-Recv(GVCP_FORCEIP_ACK) found: " + tagA
                                          + " 192.168.1.11 255.255.255.0 -> 192.168.1.10");
}

TEST(GvcpServerDecode, CommandsAndMalformedDatagrams)
{
    const QString tag = tag32('d');
    const QByteArray force = bytes(UDP_ACam_Client::gvcp_cmd_forceip(
            "192.168.7.77", "255.255.255.0", "192.168.7.1", tag.toLatin1().constData()));
    const QByteArray clock = bytes(UDP_ACam_Client::gvcp_cmd_uptime(1234567));
    QByteArray sub3 = bytes(UDP_ACam_Client::gvcp_cmd_rebootdaemon());
    sub3[8] = 3;
    QByteArray notKey = bytes(UDP_ACam_Client::gvcp_cmd_discover());
    notKey[0] = 0x43;
    QByteArray clockLen8 = clock.left(16);
    clockLen8[5] = 8;  // a clock command without its time
    QByteArray rebootLen4 = bytes(UDP_ACam_Client::gvcp_cmd_rebootdaemon()).left(12);
    rebootLen4[5] = 4;
    QByteArray unknownCmd = bytes(UDP_ACam_Client::gvcp_cmd_discover());
    unknownCmd[3] = 0x40;

    using K = GvcpDeviceCommand;
    struct Case {
        const char* what;
        QByteArray datagram;
        K::Kind kind;
    } cases[] = {
        {"discovery", bytes(UDP_ACam_Client::gvcp_cmd_discover()), K::Discovery},
        {"force-IP", force, K::ForceIp},
        {"clock", clock, K::Clock},
        {"reboot", bytes(UDP_ACam_Client::gvcp_cmd_rebootdaemon()), K::Reboot},
        {"reboot with a 4-byte payload", rebootLen4, K::Reboot},
        {"sub-command 3", sub3, K::Other},
        {"unknown command", unknownCmd, K::Other},
        {"first byte not 0x42", notKey, K::Ignored},
        {"five bytes", force.left(5), K::Ignored},
        {"length word beyond the datagram (force-IP)", force.left(50), K::Ignored},
        {"length word beyond the datagram (clock)", clock.left(20), K::Ignored},
        {"clock without its time", clockLen8, K::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UDP_ACam_Server::decodeCommand(c.datagram).kind, c.kind) << c.what;

    const GvcpDeviceCommand f = UDP_ACam_Server::decodeCommand(force);
    EXPECT_EQ(f.ip, "192.168.7.77");
    EXPECT_EQ(f.netmask, "255.255.255.0");
    EXPECT_EQ(f.gateway, "192.168.7.1");
    EXPECT_EQ(f.tag, tag);
    EXPECT_EQ(UDP_ACam_Server::decodeCommand(clock).ms, 1234567);

    // A longer force-IP payload than the layout: its first 56 bytes count.
    QByteArray longer = force + QByteArray(20, 'x');
    longer[5] = 56 + 20;
    EXPECT_EQ(UDP_ACam_Server::decodeCommand(longer).tag, tag);
}

TEST(GvcpServerClock, CommandTextInLocalTime)
{
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "CST-8");
    tzset();
    EXPECT_EQ(UDP_ACam_Server::clockCommand(0), "date -s '19700101 08:00:00' && hwclock --systohc");
    EXPECT_EQ(UDP_ACam_Server::clockCommand(Q_INT64_C(1767225600000) + 3723004),  // 2026-01-01 01:02:03 UTC
              "date -s '20260101 09:02:03' && hwclock --systohc");
    // Times that are no date the clock can take give no command at all.
    EXPECT_EQ(UDP_ACam_Server::clockCommand(-1), "");
    EXPECT_EQ(UDP_ACam_Server::clockCommand(std::numeric_limits<qint64>::max()), "");
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(GvcpForceIpPlan, MovesDevicesIntoTheHostSubnet)
{
    const auto ifs = table({{"h0", "192.168.1.10", "255.255.255.0", "02:00:00:00:00:a0"},
                            {"h1", "172.16.5.10", "255.255.255.0", "02:00:00:00:00:b0"}});
    struct Dev {
        const char* tag;
        const char* ip;
        const char* mask;
        const char* requester;
    };
    struct Case {
        const char* what;
        QList<Dev> devices;
        QStringList moves;  // "tag host ip mask"
    } cases[] = {
        {"device in another subnet moves next to its host interface",
         {{"A", "10.0.0.5", "255.0.0.0", "192.168.1.10"}},
         {"A 192.168.1.10 192.168.1.11 255.255.255.0"}},
        {"device in the host subnet on a free address keeps it",
         {{"A", "192.168.1.60", "255.255.255.0", "192.168.1.10"}},
         {}},
        {"two devices on one address: the smaller tag keeps it",
         {{"B", "192.168.1.50", "255.255.255.0", "192.168.1.10"},
          {"C", "192.168.1.50", "255.255.255.0", "192.168.1.10"}},
         {"C 192.168.1.10 192.168.1.51 255.255.255.0"}},
        {"a device on a host interface's address moves",
         {{"E", "172.16.5.10", "255.255.255.0", "172.16.5.10"}},
         {"E 172.16.5.10 172.16.5.11 255.255.255.0"}},
        {"after .253 comes .1",
         {{"A", "192.168.1.253", "255.255.255.0", "192.168.1.10"},
          {"B", "192.168.1.253", "255.255.255.0", "192.168.1.10"}},
         {"B 192.168.1.10 192.168.1.1 255.255.255.0"}},
        {"after .252 comes .253",
         {{"A", "192.168.1.252", "255.255.255.0", "192.168.1.10"},
          {"B", "192.168.1.252", "255.255.255.0", "192.168.1.10"}},
         {"B 192.168.1.10 192.168.1.253 255.255.255.0"}},
        {"moved devices take addresses in tag order",
         {{"A", "10.0.0.5", "255.0.0.0", "192.168.1.10"},
          {"B", "10.0.0.6", "255.0.0.0", "192.168.1.10"},
          {"C", "192.168.1.12", "255.255.255.0", "192.168.1.10"}},
         {"A 192.168.1.10 192.168.1.11 255.255.255.0", "B 192.168.1.10 192.168.1.12 255.255.255.0",
          "C 192.168.1.10 192.168.1.13 255.255.255.0"}},
        {"a requester that is no interface of this host leaves the device out",
         {{"A", "10.0.0.5", "255.0.0.0", "192.168.1.99"}},
         {}},
        {"subnets compare under each side's own mask",  // 192.168.0.0 vs 192.168.1.0
         {{"A", "192.168.1.10", "255.255.0.0", "192.168.1.10"}},
         {"A 192.168.1.10 192.168.1.11 255.255.255.0"}},
    };
    for (const Case& c : cases) {
        QMap<QString, gvcp_discover_ack_payload> devices;
        for (const Dev& d : c.devices)
            devices.insert(d.tag, device(d.tag, d.ip, d.mask, d.requester));
        EXPECT_EQ(movesText(UDP_ACam_Client::planForceIP(devices, ifs)), c.moves) << c.what;
    }
}

TEST(GvcpForceIpPlan, GivesUpAfterTwoHundredFiftyTries)
{
    const auto ifs = table({{"h0", "10.0.0.1", "255.255.255.0", "02:00:00:00:00:a0"}});
    // Devices holding .2 up to .2+n-1 in tag order, then "Z" on the
    // interface's own address .1, which has to move.
    auto plan = [&](int holders) {
        QMap<QString, gvcp_discover_ack_payload> devices;
        for (int i = 0; i < holders; ++i) {
            const QString tag = QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
            const QByteArray ip = QStringLiteral("10.0.0.%1").arg(2 + i).toLatin1();
            devices.insert(tag, device(tag, ip.constData(), "255.255.255.0", "10.0.0.1"));
        }
        devices.insert("Z", device("Z", "10.0.0.1", "255.255.255.0", "10.0.0.1"));
        return movesText(UDP_ACam_Client::planForceIP(devices, ifs));
    };
    // .2 to .249 taken: the 249th try finds .250.
    EXPECT_EQ(plan(248), QStringList{"Z 10.0.0.1 10.0.0.250 255.255.255.0"});
    // .2 to .250 taken: .251 would be the 250th try, which is not used.
    EXPECT_EQ(plan(249), QStringList{});
}

TEST(GvcpInterfaceLookups, ByAddressAndBySubnet)
{
    const auto ifs = table({{"u1", "192.168.1.10", "255.255.255.0", "00:1a:00:00:00:01"},
                            {"u2", "192.168.1.20", "255.255.0.0", "00:0b:00:00:00:02"},
                            {"u3", "10.9.0.1", "255.255.255.0", "00:2c:00:00:00:03"},
                            {"u4", "10.9.0.1", "255.255.255.0", "00:05:00:00:00:04"}});
    EXPECT_EQ(UDP_Core::foundNetBaseByIP(ifs, "10.9.0.1").name, "u4");  // smaller MAC text
    const DeviceNetInfo_Detail none = UDP_Core::foundNetBaseByIP(ifs, "1.2.3.4");
    EXPECT_TRUE(none.name.isEmpty() && none.ip.isEmpty() && none.netmask.isEmpty()
                && none.extra.isEmpty() && none.mac.isEmpty() && none.gateway.isEmpty());
    // Both u1 and u2 hold 192.168.1.77: the larger MAC text (u1) wins.
    EXPECT_EQ(UDP_Core::getSameUseNet(ifs, "192.168.1.77"), "192.168.1.10");
    EXPECT_EQ(UDP_Core::getSameUseNet(ifs, "192.168.5.5"), "192.168.1.20");
    EXPECT_EQ(UDP_Core::getSameUseNet(ifs, "172.16.0.1"), "");
}
