// The card files, the interface list, the receive rates and the wireless scan.

#include "NetFixture.h"

#include "netns_check.h"
#include "platform/CommandRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <sys/stat.h>

using nettest::NetFixture;

namespace {

const char* const kNoCards = "无法找到网卡信息 请联系开发人员!!";

QByteArray cardsJson(const QString& cards)
{
    return ("{\"netcard_info\": [" + cards + "]}").toUtf8();
}

} // namespace

class NetManagerTest : public NetFixture {};

TEST_F(NetManagerTest, ReadsTheCardsTheKernelLists)
{
    struct Case {
        const char* what;
        const char* wired;  // null: the file is missing
        const char* wifi;
        const char* scriptWrites;  // wired file the set-up script writes
        QStringList kernel;
        bool result;
        QStringList names;
        QString error;
        bool reportDeleted;
    };
    const QString eth0 = R"({"name":"eth0","address":"10.0.0.1"})";
    const Case cases[] = {
        {"wired file missing, the script writes it", nullptr, nullptr,
         R"({"netcard_info":[{"name":"eth0"}]})", {"eth0"}, true, {"eth0"}, "", false},
        {"wired file missing, the script fails", nullptr, nullptr, nullptr, {"eth0"}, false, {},
         QString::fromUtf8(kNoCards), false},
        {"a card in both files: the wired entry",
         R"({"netcard_info":[{"name":"eth0","iswifi":false}]})",
         R"({"netcard_info":[{"name":"eth0","iswifi":true},{"name":"wlan0","iswifi":true}]})",
         nullptr, {"eth0", "wlan0"}, true, {"eth0", "wlan0"}, "", false},
        {"two entries of one name: the second dropped",
         R"({"netcard_info":[{"name":"eth0","address":"1.1.1.1"},{"name":"eth0"},{"name":"eth1"}]})",
         nullptr, nullptr, {"eth0", "eth1"}, true, {"eth0", "eth1"},
         "Warning: Number of nics Changed", false},
        {"no card present", R"({"netcard_info":[{"name":"eth9"}]})", nullptr, nullptr, {"eth0"},
         false, {}, QString::fromUtf8(kNoCards), true},
        {"wired file not JSON", "{netcard", nullptr, nullptr, {"eth0"}, false, {},
         QString::fromUtf8(kNoCards), true},
        {"broken wireless file ignored", R"({"netcard_info":[{"name":"eth0"}]})", "[[", nullptr,
         {"eth0"}, true, {"eth0"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("etc/netplan/netplan_prejson.txt"));
        QFile::remove(path("etc/netplan/wifi_prejson.txt"));
        writeFile("etc/network/pyreport.txt", "report\n");
        if (c.wired)
            writeFile("etc/netplan/netplan_prejson.txt", c.wired);
        if (c.wifi)
            writeFile("etc/netplan/wifi_prejson.txt", c.wifi);
        const QByteArray scriptFile = c.scriptWrites ? QByteArray(c.scriptWrites) : QByteArray();
        onScript = [&] {
            if (!scriptFile.isEmpty())
                writeFile("etc/netplan/netplan_prejson.txt", scriptFile);
        };
        QList<QPair<QString, quint64>> kernel;
        for (const QString& n : c.kernel)
            kernel << qMakePair(n, quint64(0));
        writeProcNetDev(kernel);
        scriptRuns = 0;
        manager->netcardInfo = QJsonArray();

        EXPECT_EQ(manager->initnetcard(false), c.result);
        EXPECT_EQ(manager->readNetInfo().keys(), c.names);
        EXPECT_EQ(manager->errorText, c.error);
        EXPECT_EQ(scriptRuns, c.wired ? 0 : 1);
        EXPECT_EQ(QFile::exists(path("etc/network/pyreport.txt")), !c.reportDeleted);
    }
    // The wired entry of a card listed twice wins, and keeps its own values.
    writeFile("etc/netplan/netplan_prejson.txt", cardsJson(R"({"name":"eth0","address":"1.1.1.1"},{"name":"eth0"})"));
    writeProcNetDev({{"eth0", 0}});
    manager->initnetcard(false);
    EXPECT_EQ(manager->readNetInfo().value("eth0").address, "1.1.1.1");
}

TEST_F(NetManagerTest, CardObjectsKeepDefaultsForMissingOrMistypedKeys)
{
    struct Case {
        const char* json;
        std::function<bool(const stu_netinfo&)> check;
    };
    const Case cases[] = {
        {R"({"name":"w","iswifi":true})", [](const stu_netinfo& i) { return i.use; }},
        {R"({"name":"e","use":false,"hotname":"x"})",
         [](const stu_netinfo& i) { return i.use && i.hotname.isEmpty(); }},
        {R"({"name":"w","iswifi":true,"use":false,"hotname":"net","passwd":"pw"})",
         [](const stu_netinfo& i) { return !i.use && i.hotname == "net" && i.passwd == "pw"; }},
        {R"({"isdhcp":"true","address":7,"name":"e"})",
         [](const stu_netinfo& i) { return !i.isdhcp && i.address.isEmpty() && i.name == "e"; }},
        {R"({"describe":"LAN","describe_netplan":"eth"})",
         [](const stu_netinfo& i) { return i.describe == "LAN(eth)"; }},
        {R"({"describe_netplan":5,"describe":"LAN"})",
         [](const stu_netinfo& i) { return i.describe == "LAN"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const stu_netinfo info =
            NetworkManager::json2stu(QJsonDocument::fromJson(c.json).object());
        EXPECT_TRUE(c.check(info));
    }
    // What was read with a "describe_netplan" is written back as read.
    const stu_netinfo lan = NetworkManager::json2stu(
        QJsonDocument::fromJson(R"({"describe":"LAN","describe_netplan":"eth"})").object());
    EXPECT_EQ(NetworkManager::stu2json(lan).value("describe").toString(), "LAN(eth)");
    EXPECT_FALSE(NetworkManager::stu2json(lan).contains("describe_netplan"));
}

TEST_F(NetManagerTest, SavesBothFilesWholeAndPrivate)
{
    stu_netinfo veth0 = staticCard("veth0");
    veth0.dns = "192.0.2.53";
    veth0.status = "UP";
    veth0.ispriority = true;
    manager->priorityCard = "veth0";
    writeFile("etc/netplan/wifi_prejson.txt", "old content that is much longer than the new one");

    ASSERT_TRUE(manager->writeCardFiles({veth0}));
    EXPECT_EQ(readFile("etc/netplan/netplan_prejson.txt"),
              "{\n"
              "    \"netcard_info\": [\n"
              "        {\n"
              "            \"address\": \"192.0.2.10\",\n"
              "            \"describe\": \"LAN(veth0)\",\n"
              "            \"dns\": \"192.0.2.53\",\n"
              "            \"gateway\": \"192.0.2.1\",\n"
              "            \"isdhcp\": false,\n"
              "            \"ispriority\": true,\n"
              "            \"iswifi\": false,\n"
              "            \"mac\": \"02:00:00:00:00:01\",\n"
              "            \"name\": \"veth0\",\n"
              "            \"netmask\": \"255.255.255.0\",\n"
              "            \"status\": \"UP\"\n"
              "        }\n"
              "    ]\n"
              "}\n");
    EXPECT_EQ(readFile("etc/netplan/wifi_prejson.txt"), "{\n    \"netcard_info\": [\n    ]\n}\n");
    for (const char* f : {"etc/netplan/netplan_prejson.txt", "etc/netplan/wifi_prejson.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(f)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(QDir(path("etc/netplan")).entryList(QDir::Files), (QStringList{"netplan_prejson.txt", "wifi_prejson.txt"}));

    // Wireless cards carry their own three keys and go to the other file.
    stu_netinfo wlan;
    wlan.name = "wlan0";
    wlan.iswifi = true;
    wlan.use = false;
    wlan.hotname = "plant";
    wlan.passwd = "secret";
    ASSERT_TRUE(manager->writeCardFiles({veth0, wlan}));
    const QJsonObject w = QJsonDocument::fromJson(readFile("etc/netplan/wifi_prejson.txt"))
                              .object()["netcard_info"].toArray()[0].toObject();
    EXPECT_EQ(w.keys().size(), 14);
    EXPECT_EQ(w["use"], false);
    EXPECT_EQ(w["hotname"], "plant");
    EXPECT_EQ(w["passwd"], "secret");
}

TEST_F(NetManagerTest, OnlyThePriorityCardIsWrittenWithPriority)
{
    stu_netinfo a, b;
    a.name = "a";
    b.name = "b";
    auto flags = [this](const stu_netinfo& x, const stu_netinfo& y) {
        manager->writeCardFiles({x, y});
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(readFile("etc/netplan/netplan_prejson.txt"))
                                       .object()["netcard_info"].toArray())
            out << (v.toObject()["ispriority"].toBool() ? "true" : "false");
        return out;
    };
    // Priority moved from a to b: a still holds its mark but is written false.
    a.ispriority = b.ispriority = true;
    manager->priorityCard = "b";
    EXPECT_EQ(flags(a, b), QStringList({"false", "true"}));
    // The priority card unchecked: no card carries true.
    b.ispriority = false;
    EXPECT_EQ(flags(a, b), QStringList({"false", "false"}));
    // No priority card at all.
    a.ispriority = b.ispriority = true;
    manager->priorityCard.clear();
    EXPECT_EQ(flags(a, b), QStringList({"false", "false"}));
}

TEST_F(NetManagerTest, RecordingModeNeverWritesTheRealEtc)
{
    manager->setPaths(netscreen::NetPaths::forEtc("/etc"));
    stu_netinfo card;
    card.name = "eth0";
    EXPECT_FALSE(manager->writeCardFiles({card}));
    EXPECT_FALSE(netscreen::writeFileWhole("/etc/netplan/netplan_prejson.txt", "{}", true));
}

TEST_F(NetManagerTest, RateTexts)
{
    const struct {
        float rate;
        const char* text;
    } cases[] = {
        {0, "0.00b/s"},          {1023, "1023.00b/s"},     {1024, "1.00kb/s"},
        {1536, "1.50kb/s"},      {1048575, "1024.00kb/s"}, {1048576, "1.00mb/s"},
        {1572864, "1.50mb/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManager::formatRate(c.rate), c.text) << c.rate;
}

TEST_F(NetManagerTest, SamplingSetsABaselineThenMeasuresEveryFifthTick)
{
    writeFile("fake/ifconfig.txt",
              "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
              "        inet 10.0.0.5  netmask 255.255.255.0\n\n"
              "eth1: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
              "        ether 02:00:00:00:00:02\n\n"
              "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n\n");
    writeProcNetDev({{"eth0", 5000000}, {"eth1", 700}});
    int ticks = 0;
    QObject guard;
    QObject::connect(manager, &NetworkManager::sampled, &guard, [&] { ++ticks; });

    manager->NDSpeed_Touch(true, 10);
    ASSERT_TRUE(waitUntil([&] { return ticks >= 1; }));
    // The first sample after a start is only the baseline: no whole-count rate.
    EXPECT_EQ(manager->speedMap.value("eth0").speedtext, "0 kb/s");
    EXPECT_EQ(manager->speedMap.value("eth0").lastbytes, 5000000u);
    EXPECT_FALSE(manager->speedMap.contains("lo"));
    EXPECT_FALSE(manager->speedMap.value("eth1").isrun);

    // 2560 bytes over the 2.5 s window: 1 kB/s on the next byte sample.
    writeProcNetDev({{"eth0", 5002560}, {"eth1", 9000}});
    ASSERT_TRUE(waitUntil([&] { return ticks >= 6; }));
    EXPECT_EQ(manager->speedMap.value("eth0").speedtext, "1.00kb/s");
    EXPECT_TRUE(manager->speedMap.value("eth0").isrun);

    // A counter lower than before (card reset) only sets a new baseline.
    writeProcNetDev({{"eth0", 100}, {"eth1", 9000}});
    ASSERT_TRUE(waitUntil([&] { return ticks >= 11; }));
    EXPECT_EQ(manager->speedMap.value("eth0").speedtext, "1.00kb/s");
    EXPECT_EQ(manager->speedMap.value("eth0").lastbytes, 100u);
    manager->NDSpeed_Touch(false, 500);
    ASSERT_TRUE(waitUntil([&] { return !manager->queryRunning(); }));

    // The "ifconfig" queries ran (recording on), nothing else was started.
    for (const QString& line : platform::CommandRunner::loggedCommands())
        EXPECT_TRUE(line.endsWith(" RUN ifconfig")) << qPrintable(line);
}

TEST_F(NetManagerTest, ScanResetsTheCardAndListsEachNetworkOnce)
{
    writeFile("fake/iwlist.txt", "          ESSID:\"plant\"\n"
                                 "          ESSID:\"\"\n"
                                 "          ESSID:\"office 2\"\n"
                                 "          ESSID:\"plant\"\n"
                                 "          ESSID:\"Plant\"\n");
    EXPECT_EQ(manager->getHotPoints("wlan0"), QStringList({"plant", "office 2", "Plant"}));
    const QStringList log = platform::CommandRunner::loggedCommands();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.first().endsWith(
        " RECORDED ifconfig wlan0 down \\n iwconfig wlan0 mode managed \\n ifconfig wlan0 up"))
        << qPrintable(log.first());
    // Nothing found, and a name that is no interface name is never scanned.
    writeFile("fake/iwlist.txt", "");
    EXPECT_TRUE(manager->getHotPoints("wlan0").isEmpty());
    EXPECT_TRUE(manager->getHotPoints("wlan0; reboot").isEmpty());
    EXPECT_FALSE(platform::CommandRunner::loggedCommands().join('\n').contains("reboot"));
}

TEST_F(NetManagerTest, WirelessTestAndAddressTest)
{
    writeProcNetDev({{"eth0", 0}, {"wlan0", 0}});
    QDir().mkpath(path("sys_class_net/wlan0/wireless"));
    QDir().mkpath(path("sys_class_net/eth0"));
    QDir().mkpath(path("sys_class_net/wlan9/wireless"));
    EXPECT_TRUE(NetworkManager::isWifi("wlan0"));
    EXPECT_FALSE(NetworkManager::isWifi("eth0"));
    EXPECT_FALSE(NetworkManager::isWifi("wlan9"));  // not listed by the kernel
    EXPECT_FALSE(NetworkManager::isWifi(""));
    for (const char* good : {"192.0.2.1", "::1", "2001:db8::5"})
        EXPECT_TRUE(NetworkManager::chkIPformat(good)) << good;
    for (const char* bad : {"", "host.example", "192.0.2.300", "1.2.3.4; reboot"})
        EXPECT_FALSE(NetworkManager::chkIPformat(bad)) << bad;
}

// The set-up script stand-in on this machine: listing only reads; applying
// refuses outside a namespace of its own and leaves the files as they are.
TEST_F(NetManagerTest, SetupScriptListsHereButAppliesOnlyInItsOwnNamespace)
{
    const QString script = moldtest::sourceDir() + "/tools/netcard-script/zelnet_upnetcard.py";
    auto runScript = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MOLD_NET_ETC", path("etc"));
        p.setProcessEnvironment(env);
        p.start("python3", {script});
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitCode();
    };
    ASSERT_EQ(runScript(), 0);
    const QJsonArray wired = QJsonDocument::fromJson(readFile("etc/netplan/netplan_prejson.txt"))
                                 .object()["netcard_info"].toArray();
    for (const QJsonValue& v : wired) {
        const stu_netinfo card = NetworkManager::json2stu(v.toObject());
        EXPECT_NE(card.name, "lo");
        EXPECT_FALSE(card.iswifi);
        EXPECT_EQ(card.describe, "LAN(" + card.name + ")");
    }
    EXPECT_TRUE(QFile::exists(path("etc/netplan/wifi_prejson.txt")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("etc/netplan/netplan_prejson.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (gvcptool::inPrivateNetns())
        GTEST_SKIP() << "runs in a namespace of its own: the refusal is not reachable here";
    const QByteArray cards = cardsJson(R"({"name":"nosuchcard0","address":"192.0.2.10"})");
    writeFile("etc/netplan/netplan_prejson.txt", cards);
    EXPECT_EQ(runScript(), 3);
    EXPECT_EQ(readFile("etc/netplan/netplan_prejson.txt"), cards);
}
