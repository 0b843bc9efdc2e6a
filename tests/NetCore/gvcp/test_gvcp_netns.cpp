// The GVCP transport on real sockets, inside network namespaces made for each
// test: the UDP core's white-box checks, the discovery client against python
// fake devices, and the device-side responder against a python fake host,
// with tcpdump captures of what crossed each interface. Nothing runs in this
// machine's own network namespace except the set-up commands.

#include "NetCore/Core/udp_acam_gvcp.h"
#include "TempInstall.h"
#include "netns_lab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <memory>
#include <utility>

using gvcptest::Capture;
using gvcptest::CapturedDatagram;
using gvcptest::LineReader;
using gvcptest::NetnsLab;

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Datagram {
    QString src;
    int sport = 0;
    QByteArray data;
};

QList<Datagram> parseFakeOutput(const QByteArray& out)
{
    QList<Datagram> list;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() != "recv")
            continue;
        list.append({o.value("src").toString(), o.value("sport").toInt(),
                     QByteArray::fromHex(o.value("hex").toString().toLatin1())});
    }
    return list;
}

QString pythonPath()
{
    if (QFile::exists("/usr/bin/python3"))
        return "/usr/bin/python3";
    return QStandardPaths::findExecutable("python3");
}

bool goodSourcePort(int port)
{
    return port > 10000 && port <= 65535 && !(port >= 10410 && port <= 10419);
}

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// The kind of a command datagram as a fake device sees it.
QString commandKind(const QByteArray& d)
{
    if (d.size() == 8 && d.toHex() == "4211000200000001")
        return "discovery";
    if (d.size() == 64 && d.left(8).toHex() == "4211000400380001")
        return "forceip";
    if (d.size() == 24 && d.left(8).toHex() == "4211008200100001") {
        const quint32 sub = qFromLittleEndian<quint32>(d.constData() + 8);
        return sub == 1 ? "clock" : sub == 2 ? "reboot" : "kxn?";
    }
    return "other:" + QString::fromLatin1(d.toHex());
}

// The host commands the responder recorded, without their time stamps.
QStringList recordedCommands(const QString& dir)
{
    QFile f(dir + "/command_runner.log");
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QRegularExpression re("^\\S+ \\S+ (RECORDED|RUN) (.*)$");
    for (const QByteArray& l : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(l));
        if (m.hasMatch())
            out << m.captured(2);
    }
    return out;
}

} // namespace

class GvcpNetnsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        lab_ = std::make_unique<NetnsLab>();
        QString why;
        if (!lab_->available(&why))
            GTEST_SKIP() << "GVCP namespace tests skipped: " << why.toStdString();
    }
    void TearDown() override
    {
        lab_.reset();  // stops every process and deletes the namespaces
        TempInstallTest::TearDown();
    }

    QString mustAdd(const QString& name)
    {
        const QString ns = lab_->add(name);
        EXPECT_FALSE(ns.isEmpty()) << lab_->lastError().toStdString();
        return ns;
    }

    // Runs a program in a namespace to its end; its standard output.
    QByteArray runTo(const QString& ns, const QString& program, const QStringList& args,
                     const QString& dir, int timeoutMs, int* exitCode = nullptr,
                     const QStringList& env = {})
    {
        QProcess* p = lab_->start(ns, program, args, dir, env);
        const bool finished = p->waitForFinished(timeoutMs);
        EXPECT_TRUE(finished) << program.toStdString() << " did not finish";
        if (!finished)
            NetnsLab::stop(p);
        if (exitCode)
            *exitCode = p->exitCode();
        const QByteArray err = p->readAllStandardError();
        if (!err.isEmpty())
            std::fprintf(stderr, "%s", err.constData());
        return p->readAllStandardOutput();
    }

    // A fake host in ns: sends the datagrams from bindIp to port 3956 and
    // collects the answers on port 10400.
    QList<Datagram> fakeHost(const QString& ns, const QString& bindIp, int listenMs, int expect,
                             const QList<QByteArray>& datagrams)
    {
        QStringList args{GVCP_FAKE_PY, "host", bindIp, QString::number(listenMs),
                         QString::number(expect)};
        for (const QByteArray& d : datagrams)
            args << QString::fromLatin1(d.toHex());
        return parseFakeOutput(runTo(ns, pythonPath(), args, path("."), listenMs + 10000));
    }

    std::unique_ptr<NetnsLab> lab_;
};

// ---- UDP core -----------------------------------------------------------------------

TEST_F(GvcpNetnsTest, UdpCoreInsidePrivateNamespace)
{
    const QString ns = mustAdd("core");
    ASSERT_FALSE(ns.isEmpty());
    const struct {
        const char* name;
        const char* mac;
        const char* cidr;
    } ifs[] = {{"u1", "00:1a:00:00:00:01", "192.168.1.10/24"},
               {"u2", "00:0b:00:00:00:02", "192.168.1.20/16"},
               {"u3", "00:2c:00:00:00:03", "10.9.0.1/24"},
               {"u4", "00:05:00:00:00:04", "10.9.0.1/24"}};
    for (const auto& i : ifs)
        ASSERT_TRUE(lab_->link(ns, i.name, i.cidr, i.mac, ns, QString(i.name) + "p", "", ""))
                << lab_->lastError().toStdString();
    ASSERT_TRUE(lab_->ip(ns, "route add default via 192.168.1.1 dev u1"))
            << lab_->lastError().toStdString();

    int code = -1;
    const QByteArray out = runTo(ns, GVCP_CORE_INNER, {}, path("."), 60000, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ]") && !out.contains("[  SKIPPED ]")
                && !out.contains("[  FAILED  ]"))
            << out.toStdString();
}

// ---- Discovery client ------------------------------------------------------------------

TEST_F(GvcpNetnsTest, ClientDiscoversMovesAndRebootsFakeDevices)
{
    const QString host = mustAdd("h");
    const QString dev1 = mustAdd("d1");
    const QString dev2 = mustAdd("d2");
    ASSERT_FALSE(host.isEmpty() || dev1.isEmpty() || dev2.isEmpty());
    ASSERT_TRUE(lab_->link(host, "h0", "192.168.1.10/24", "02:00:00:00:00:a0", dev1, "e0",
                           "192.168.1.2/24", ""))
            << lab_->lastError().toStdString();
    ASSERT_TRUE(lab_->link(host, "h1", "172.16.5.10/24", "02:00:00:00:00:b0", dev2, "e0",
                           "172.16.5.2/24", ""))
            << lab_->lastError().toStdString();
    ASSERT_TRUE(lab_->ip(host, "route add default via 192.168.1.1 dev h0"));

    auto tag = [](char c, int n) {
        return QStringLiteral("SC_#%1_#20260101_00000000%2").arg(QString(8, QLatin1Char(c))).arg(n);
    };
    const QString A = tag('a', 1), B = tag('b', 2), C = tag('c', 3), D = tag('d', 4), E = tag('e', 5);
    const QString oversized = "SC_#oversized_20260101_000000000";
    auto devJson = [](const QString& t, const char* ip, const char* mask, const char* gw,
                      const char* mac) {
        return QStringLiteral("{\"tag\":\"%1\",\"ip\":\"%2\",\"netmask\":\"%3\",\"gateway\":\"%4\","
                              "\"mac\":\"%5\"}")
                .arg(t, ip, mask, gw, mac);
    };
    writeFile("d1.json", QStringLiteral("{\"bind\":\"192.168.1.2\",\"extras\":true,\"devices\":[%1]}")
                                 .arg(QStringList{devJson(A, "10.0.0.5", "255.0.0.0", "10.0.0.1", "00:1a:2b:3c:4d:01"),
                                                  devJson(B, "192.168.1.50", "255.255.255.0", "192.168.1.1", "00:1a:2b:3c:4d:02"),
                                                  devJson(C, "192.168.1.50", "255.255.255.0", "192.168.1.1", "00:1a:2b:3c:4d:03"),
                                                  devJson(D, "192.168.1.60", "255.255.255.0", "192.168.1.1", "00:1a:2b:3c:4d:04")}
                                              .join(','))
                                 .toUtf8());
    writeFile("d2.json", QStringLiteral("{\"bind\":\"172.16.5.2\",\"devices\":[%1]}")
                                 .arg(devJson(E, "172.16.5.10", "255.255.255.0", "172.16.5.1", "00:1a:2b:3c:4d:05"))
                                 .toUtf8());

    Capture cap0, cap1;
    const bool captured = cap0.start(*lab_, host, "h0") && cap1.start(*lab_, host, "h1");

    QProcess* fake1 = lab_->start(dev1, pythonPath(), {GVCP_FAKE_PY, "device", path("d1.json")}, path("."));
    QProcess* fake2 = lab_->start(dev2, pythonPath(), {GVCP_FAKE_PY, "device", path("d2.json")}, path("."));
    LineReader r1(fake1), r2(fake2);
    ASSERT_TRUE(r1.waitForText("\"ready\"", 10000));
    ASSERT_TRUE(r2.waitForText("\"ready\"", 10000));

    auto client = [&](const QStringList& args) {
        int code = -1;
        const QString out = QString::fromLocal8Bit(
                runTo(host, GVCP_CLIENT_TOOL, args, path("."), 20000, &code));
        EXPECT_EQ(code, 0) << out.toStdString();
        return out.split('\n', Qt::SkipEmptyParts);
    };
    auto field = [](const QString& line, const QString& key) {
        const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\b%1=(\\S*)").arg(key)).match(line);
        return m.captured(1);
    };
    auto byTag = [&](const QStringList& lines, const QString& prefix) {
        QMap<QString, QString> m;
        for (const QString& l : lines)
            if (l.startsWith(prefix + " "))
                m.insert(field(l, "tag"), l);
        return m;
    };

    // 1. Discovery: every device answers through the interface it sits behind.
    const QStringList disc = client({"discover"});
    const QMap<QString, QString> found = byTag(disc, "device");
    EXPECT_EQ(found.keys(), (QStringList{A, B, C, D, E, oversized})) << disc.join('\n').toStdString();
    EXPECT_EQ(found.value(A),
              "device tag=" + A + " ip=10.0.0.5 netmask=255.0.0.0 gateway=10.0.0.1 "
              "mac=00:1a:2b:3c:4d:01 requester=192.168.1.10 manufacturer=GEV model=KXN-RT517-83KD "
              "version=V2.8.6 180210 143913 info=KXN MONITOR");
    EXPECT_EQ(field(found.value(E), "requester"), "172.16.5.10");
    EXPECT_EQ(field(found.value(oversized), "ip"), "192.168.1.70");
    EXPECT_TRUE(disc.filter("malformed").isEmpty()) << "a cut answer is no device";

    // 2. Force-IP: the device from another subnet moves next to its host
    // interface, the second of two on one address moves up, the one on the
    // host interface's own address moves.
    const QStringList force = client({"forceip"});
    EXPECT_EQ(force.filter(QRegularExpression("^move ")),
              (QStringList{"move tag=" + A + " from=192.168.1.10 ip=192.168.1.11 netmask=255.255.255.0",
                           "move tag=" + C + " from=192.168.1.10 ip=192.168.1.51 netmask=255.255.255.0",
                           "move tag=" + E + " from=172.16.5.10 ip=172.16.5.11 netmask=255.255.255.0"}));
    const QMap<QString, QString> after = byTag(force, "after");
    EXPECT_EQ(field(after.value(A), "ip"), "192.168.1.11");
    EXPECT_EQ(field(after.value(A), "gateway"), "192.168.1.11");
    EXPECT_EQ(field(after.value(A), "mac"), "00:1a:2b:3c:4d:01");
    EXPECT_EQ(field(after.value(C), "ip"), "192.168.1.51");
    EXPECT_EQ(field(after.value(E), "ip"), "172.16.5.11");
    EXPECT_EQ(field(after.value(B), "ip"), "192.168.1.50");

    // 3. Reboot by tag goes out of the interface on the device's new subnet;
    // an unknown tag sends nothing.
    const QStringList reboot = client({"reboot", A});
    EXPECT_TRUE(reboot.contains("reboot tag=" + A + " known=1 from=192.168.1.10")) << reboot.join('\n').toStdString();
    const QStringList unknown = client({"reboot", "SC_#nosuchdev_#20260101_000000000"});
    EXPECT_TRUE(unknown.contains("log: Reboot ZelCamera error!"));

    NetnsLab::stop(fake1);
    NetnsLab::stop(fake2);
    const QList<Datagram> got1 = parseFakeOutput(fake1->readAllStandardOutput());
    const QList<Datagram> got2 = parseFakeOutput(fake2->readAllStandardOutput());

    auto kinds = [](const QList<Datagram>& got, const QString& kind) {
        QList<Datagram> out;
        for (const Datagram& d : got)
            if (commandKind(d.data) == kind)
                out << d;
        return out;
    };
    for (const auto& [got, from] : {std::make_pair(got1, QString("192.168.1.10")),
                                    std::make_pair(got2, QString("172.16.5.10"))}) {
        for (const Datagram& d : got) {
            EXPECT_EQ(d.src, from) << "each interface sends from its own address";
            EXPECT_TRUE(goodSourcePort(d.sport)) << d.sport;
            EXPECT_FALSE(commandKind(d.data).startsWith("other")) << commandKind(d.data).toStdString();
        }
        // Four client runs: a clock command from the constructor and a
        // discovery each.
        EXPECT_EQ(kinds(got, "clock").size(), 4);
        EXPECT_EQ(kinds(got, "discovery").size(), 4);
    }
    for (const Datagram& d : kinds(got1, "clock")) {
        const qint64 ms = qFromLittleEndian<qint64>(d.data.constData() + 16);
        EXPECT_NEAR(double(ms), double(QDateTime::currentMSecsSinceEpoch()), 120000.0);
    }
    const QList<Datagram> f1 = kinds(got1, "forceip");
    ASSERT_EQ(f1.size(), 2);
    EXPECT_EQ(f1[0].data, bytes(UDP_ACam_Client::gvcp_cmd_forceip("192.168.1.11", "255.255.255.0",
                                                                  "192.168.1.11", A.toLatin1().constData())));
    EXPECT_EQ(f1[1].data, bytes(UDP_ACam_Client::gvcp_cmd_forceip("192.168.1.51", "255.255.255.0",
                                                                  "192.168.1.51", C.toLatin1().constData())));
    const QList<Datagram> f2 = kinds(got2, "forceip");
    ASSERT_EQ(f2.size(), 1);
    EXPECT_EQ(f2[0].data, bytes(UDP_ACam_Client::gvcp_cmd_forceip("172.16.5.11", "255.255.255.0",
                                                                  "172.16.5.11", E.toLatin1().constData())));
    EXPECT_EQ(kinds(got1, "reboot").size(), 1);
    EXPECT_EQ(kinds(got2, "reboot").size(), 0);

    if (!captured)
        GTEST_SKIP() << "tcpdump is not available: capture checks skipped";
    // Everything counted below is in: four discoveries and the answers.
    auto seen = [](int acks) {
        return [acks](const QList<CapturedDatagram>& cap) {
            int discoveries = 0, answers = 0;
            for (const CapturedDatagram& c : cap) {
                discoveries += c.dport == GVCP_DEVICE_PORT && c.payload.toHex() == "4211000200000001";
                answers += c.dport == GVCP_HOST_PORT && c.payload.size() == 224;
            }
            return discoveries >= 4 && answers >= acks;
        };
    };
    const QList<CapturedDatagram> c0 = cap0.finish(seen(4 * 4));
    const QList<CapturedDatagram> c1 = cap1.finish(seen(4 * 1));
    auto check = [](const QList<CapturedDatagram>& cap, const QString& own, const QString& peer,
                    int acks) {
        int discoveries = 0, answers = 0;
        for (const CapturedDatagram& c : cap) {
            if (c.dport == GVCP_DEVICE_PORT) {
                EXPECT_EQ(c.src, own);
                EXPECT_EQ(c.dst, "255.255.255.255");
                discoveries += c.payload.toHex() == "4211000200000001";
            } else if (c.dport == GVCP_HOST_PORT) {
                EXPECT_EQ(c.src, peer);
                answers += c.payload.size() == 224;
            }
        }
        EXPECT_EQ(discoveries, 4) << own.toStdString();
        EXPECT_EQ(answers, acks) << own.toStdString();
    };
    check(c0, "192.168.1.10", "192.168.1.2", 4 * 4);
    check(c1, "172.16.5.10", "172.16.5.2", 4 * 1);
}

// ---- Device-side responder -------------------------------------------------------------

TEST_F(GvcpNetnsTest, ResponderAnswersAndActsOnCommands)
{
    const QString host = mustAdd("h");
    const QString dev = mustAdd("d");
    ASSERT_FALSE(host.isEmpty() || dev.isEmpty());
    ASSERT_TRUE(lab_->link(host, "h0", "192.168.7.1/24", "", dev, "d0", "192.168.7.20/24",
                           "00:0b:00:00:00:01"))
            << lab_->lastError().toStdString();
    ASSERT_TRUE(lab_->link(host, "h1", "172.20.0.1/16", "", dev, "d1", "172.20.0.20/16",
                           "00:1a:00:00:00:02"))
            << lab_->lastError().toStdString();
    ASSERT_TRUE(lab_->ip(dev, "route add default via 192.168.7.1"));

    Capture cap0, cap1;
    const bool captured = cap0.start(*lab_, dev, "d0") && cap1.start(*lab_, dev, "d1");

    const QString serverDir = path("server");
    QDir().mkpath(serverDir);
    QProcess* server = lab_->start(dev, GVCP_SERVER_TOOL, {}, serverDir, {"TZ=CST-8"});
    LineReader out(server);
    ASSERT_TRUE(out.waitForText("ready", 10000)) << out.allLines().join('\n').toStdString();
    const QStringList tags = out.linesWith("tag=");
    ASSERT_EQ(tags.size(), 1);
    const QString tag = tags.first();
    const QByteArray tagL = tag.toLatin1();
    ASSERT_EQ(tag.size(), 32);
    const QString wrongTag = tag.left(31) + (tag.endsWith('0') ? "1" : "0");

    // 1. Discovery, sent towards d1: one answer per interface, in MAC order,
    // each from its own interface and describing it.
    const QList<Datagram> disc = fakeHost(host, "172.20.0.1", 3000, 2,
                                          {bytes(UDP_ACam_Client::gvcp_cmd_discover())});
    ASSERT_EQ(disc.size(), 2);
    QMap<QString, Datagram> bySrc;
    for (const Datagram& d : disc) {
        bySrc.insert(d.src, d);
        EXPECT_TRUE(goodSourcePort(d.sport)) << d.sport;
    }
    EXPECT_EQ(bySrc.value("192.168.7.20").data,
              bytes(UDP_ACam_Server::gvcp_ack_discover(tagL.constData(), "172.20.0.1", "192.168.7.20",
                                                       "255.255.255.0", "192.168.7.1",
                                                       "00:0b:00:00:00:01")));
    EXPECT_EQ(bySrc.value("172.20.0.20").data,
              bytes(UDP_ACam_Server::gvcp_ack_discover(tagL.constData(), "172.20.0.1", "172.20.0.20",
                                                       "255.255.0.0", "192.168.7.1",
                                                       "00:1a:00:00:00:02")));
    ASSERT_TRUE(out.waitForText("ArmServ-Send(gvcp_ack_discover)", 3000));
    ASSERT_TRUE(out.waitForText("ArmServ-Send(gvcp_ack_discover)", 3000));
    EXPECT_EQ(out.linesWith("log: ArmServ-Send(gvcp_ack_discover) callback from: "),
              (QStringList{tag + " 192.168.7.20 to 172.20.0.1", tag + " 172.20.0.20 to 172.20.0.1"}));

    // 2. Force-IP for another tag: logged, nothing else.
    const QByteArray wrong = bytes(UDP_ACam_Client::gvcp_cmd_forceip(
            "192.168.7.77", "255.255.255.0", "192.168.7.1", wrongTag.toLatin1().constData()));
    EXPECT_TRUE(fakeHost(host, "172.20.0.1", 500, 0, {wrong}).isEmpty());
    ASSERT_TRUE(out.waitForText("ArmServ-Recv(gvcp_forceip_req): " + wrongTag
                                        + " 192.168.7.77 255.255.255.0 192.168.7.1", 3000));
    EXPECT_TRUE(out.waitFor([](const QString& l) { return l == "log: " + QString(33, '-'); }, 3000));
    EXPECT_TRUE(recordedCommands(serverDir).isEmpty());

    // 3. Force-IP for this device's tag, arriving on d1 (the second link in
    // MAC order): only d1 is reconfigured and only d1's routes are flushed.
    // The commands are only recorded, so the test moves the address itself;
    // the responder re-reads d1 and answers from there.
    ASSERT_TRUE(lab_->ip(dev, "addr flush dev d1"));
    ASSERT_TRUE(lab_->ip(dev, "addr add 172.20.0.77/16 dev d1"));
    const QByteArray right = bytes(UDP_ACam_Client::gvcp_cmd_forceip(
            "172.20.0.77", "255.255.0.0", "172.20.0.1", tagL.constData()));
    const QList<Datagram> ack = fakeHost(host, "172.20.0.1", 3000, 1, {right});
    ASSERT_EQ(ack.size(), 1);
    EXPECT_EQ(ack[0].src, "172.20.0.77");
    // The gateway field is the machine's default route, which stays on d0.
    EXPECT_EQ(ack[0].data, bytes(UDP_ACam_Server::gvcp_ack_forceip(
                                   tagL.constData(), "172.20.0.1", "172.20.0.77", "255.255.0.0",
                                   "192.168.7.1", "00:1a:00:00:00:02")));
    const QStringList forceCommands{"ip addr flush dev d1", "ip route flush dev d1",
                                    "ifconfig d1 172.20.0.77 netmask 255.255.0.0",
                                    "route add default gw 172.20.0.1"};
    EXPECT_EQ(recordedCommands(serverDir), forceCommands);

    // 4. Clock at 0 ms: time zone, then the epoch in local time (UTC+8 here).
    fakeHost(host, "172.20.0.1", 100, 0, {bytes(UDP_ACam_Client::gvcp_cmd_uptime(0))});
    ASSERT_TRUE(out.waitForText("signal sig_updatetime", 5000));
    EXPECT_EQ(recordedCommands(serverDir).mid(4),
              (QStringList{"cp /usr/share/zoneinfo/Asia/Shanghai /etc/localtime",
                           "date -s '19700101 08:00:00' && hwclock --systohc"}));

    // 5. Reboot: only the signal.
    fakeHost(host, "172.20.0.1", 100, 0, {bytes(UDP_ACam_Client::gvcp_cmd_rebootdaemon())});
    ASSERT_TRUE(out.waitForText("signal sig_rebootdaemon", 5000));
    EXPECT_EQ(recordedCommands(serverDir).size(), 6);

    // 6. Short and malformed datagrams change nothing; the discovery after
    // them is answered as before.
    QByteArray notKey = bytes(UDP_ACam_Client::gvcp_cmd_discover());
    notKey[0] = 0x43;
    QByteArray sub3 = bytes(UDP_ACam_Client::gvcp_cmd_rebootdaemon());
    sub3[8] = 3;
    QByteArray clockNoTime = bytes(UDP_ACam_Client::gvcp_cmd_uptime(0)).left(16);
    clockNoTime[5] = 8;
    const QByteArray clockCut = bytes(UDP_ACam_Client::gvcp_cmd_uptime(Q_INT64_C(0x0102030405060708))).left(20);
    const QList<Datagram> after = fakeHost(
            host, "172.20.0.1", 3000, 2,
            {QByteArray::fromHex("4211000200"),
             notKey, sub3, clockNoTime, clockCut, right.left(50),
             bytes(UDP_ACam_Client::gvcp_cmd_discover())});
    ASSERT_EQ(after.size(), 2);
    for (const Datagram& d : after)
        EXPECT_EQ(d.data.size(), 224);
    EXPECT_EQ(recordedCommands(serverDir).size(), 6);

    // 7. Force-IP whose re-read fails (d1 has lost its address): the error is
    // kept and the answer would come from the old address, which is gone.
    ASSERT_TRUE(lab_->ip(dev, "addr flush dev d1"));
    const QByteArray moveAgain = bytes(UDP_ACam_Client::gvcp_cmd_forceip(
            "172.20.0.88", "255.255.0.0", "172.20.0.1", tagL.constData()));
    EXPECT_TRUE(fakeHost(host, "172.20.0.1", 600, 0, {moveAgain}).isEmpty());
    ASSERT_TRUE(out.waitForText("ArmServ-Send(gvcp_forceip_req) response new info: " + tag
                                        + " 172.20.0.77", 3000));
    EXPECT_EQ(recordedCommands(serverDir).mid(6),
              (QStringList{"ip addr flush dev d1", "ip route flush dev d1",
                           "ifconfig d1 172.20.0.88 netmask 255.255.0.0",
                           "route add default gw 172.20.0.1"}));

    NetnsLab::stop(server);
    ASSERT_TRUE(out.waitForText("end", 3000));
    EXPECT_TRUE(out.allLines().contains("last_error=error CasterManager::GetIfAddr -4"));
    EXPECT_EQ(out.linesWith("interface name=d0 ").last(),
              "ip=192.168.7.20 netmask=255.255.255.0 gateway=192.168.7.1 mac=00:0b:00:00:00:01");
    EXPECT_EQ(out.linesWith("interface name=d1 ").last(),
              "ip=172.20.0.77 netmask=255.255.0.0 gateway=192.168.7.1 mac=00:1a:00:00:00:02");
    EXPECT_EQ(out.allLines().filter(QRegularExpression("^signal ")).size(), 2);

    if (!captured)
        GTEST_SKIP() << "tcpdump is not available: capture checks skipped";
    // The answers counted below are in: two on d0, three on d1.
    auto answers = [](int n) {
        return [n](const QList<CapturedDatagram>& cap) {
            return std::count_if(cap.begin(), cap.end(),
                                 [](const CapturedDatagram& c) { return c.dport == GVCP_HOST_PORT; }) >= n;
        };
    };
    const QList<CapturedDatagram> c0 = cap0.finish(answers(2));
    const QList<CapturedDatagram> c1 = cap1.finish(answers(3));
    QStringList answers0, answers1;
    int commandsOnD0 = 0;
    for (const CapturedDatagram& c : c0) {
        if (c.dport == GVCP_HOST_PORT)
            answers0 << QStringLiteral("%1 %2").arg(c.src).arg(c.payload.size());
        commandsOnD0 += c.dport == GVCP_DEVICE_PORT;
    }
    for (const CapturedDatagram& c : c1)
        if (c.dport == GVCP_HOST_PORT)
            answers1 << QStringLiteral("%1 %2").arg(c.src).arg(c.payload.size());
    EXPECT_EQ(answers0, (QStringList{"192.168.7.20 224", "192.168.7.20 224"}));
    EXPECT_EQ(answers1, (QStringList{"172.20.0.20 224", "172.20.0.77 64", "172.20.0.77 224"}));
    EXPECT_EQ(commandsOnD0, 0) << "the fake host sent every command towards d1";
}

TEST_F(GvcpNetnsTest, NoRouteIsAddedWhereThereIsNone)
{
    // A namespace with one link and no default route: the responder reads
    // its interfaces without adding a route through its own address.
    const QString host = mustAdd("nh");
    const QString dev = mustAdd("nd");
    ASSERT_FALSE(host.isEmpty() || dev.isEmpty());
    ASSERT_TRUE(lab_->link(host, "n0", "10.77.0.1/24", "", dev, "e0", "10.77.0.20/24", "00:0c:00:00:00:01"))
            << lab_->lastError().toStdString();
    const QString serverDir = path("noroute");
    QDir().mkpath(serverDir);
    QProcess* server = lab_->start(dev, GVCP_SERVER_TOOL, {}, serverDir);
    LineReader out(server);
    ASSERT_TRUE(out.waitForText("ready", 10000)) << out.allLines().join('\n').toStdString();
    EXPECT_EQ(out.linesWith("interface name=e0 "),
              QStringList{"ip=10.77.0.20 netmask=255.255.255.0 gateway=0.0.0.0 mac=00:0c:00:00:00:01"});
    NetnsLab::stop(server);
    ASSERT_TRUE(out.waitForText("end", 3000));
    EXPECT_TRUE(recordedCommands(serverDir).isEmpty()) << recordedCommands(serverDir).join('\n').toStdString();
    QByteArray routes;
    ASSERT_TRUE(lab_->exec(dev, {"ip", "route", "show", "default"}, &routes));
    EXPECT_TRUE(routes.trimmed().isEmpty()) << routes.toStdString();
}
