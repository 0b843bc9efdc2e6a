// Damaged small files found at start: config.json and subscriber.ini are
// kept aside as <name>.bad-<stamp>, what still parses is kept, and the
// operator is told (a box and a record through the window's teller).

#include "TempInstall.h"

#include "app/window/StartUp.h"
#include "lang/LanguageTable.h"
#include "platform/DamagedFiles.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <memory>

namespace {

class DamagedFilesTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QDir().mkpath(path("cnt_net/workspace"));
        damaged::setTeller([this](const QString& box, const QString& record) { told_ << box << record; });
    }
    void TearDown() override
    {
        damaged::setTeller({});
        TempInstallTest::TearDown();
    }
    // The aside copies of a file: name.bad-<14 digits>.
    QStringList asides(const QString& folder, const QString& name) const
    {
        QStringList out = QDir(path(folder)).entryList({name + ".bad-*"}, QDir::Files);
        for (const QString& n : out)
            EXPECT_TRUE(QRegExp(QRegExp::escape(name) + "\\.bad-\\d{14}").exactMatch(n)) << n.toStdString();
        return out;
    }

    QStringList told_;
};

TEST_F(DamagedFilesTest, ConfigJsonKeepsTheKeysThatStillParse)
{
    static const char kGarbled[] = "{\n    \"devicename\": \"line 3\",\n    \"device_workapifunc\": true,\n"
                                   "    \"serveraddr\": \"19\0\0\0\x13garbage\n    \"serverport\": 8080,\n"
                                   "    \"http\": {\n        \"port\": 10100\n    },\n    \"workspace\": \"/root/x/\"";
    struct Case {
        const char* name;
        QByteArray text; // null: no file
        QStringList kept; // besides "version" and "camcount"
    };
    const Case cases[] = {
        {"missing", QByteArray(), {}},
        {"whole", R"({"devicename":"M1","device_workapifunc":true,"http":{"port":10100}})",
         {"devicename", "device_workapifunc", "http"}},
        {"empty", "", {}},
        {"not an object", "[1,2]", {}},
        {"cut at the start", "{broken", {}},
        // As written (indented), one line garbled and the end cut off.
        {"garbled and cut", QByteArray(kGarbled, sizeof kGarbled - 1),
         {"devicename", "device_workapifunc", "serverport", "http", "workspace"}},
        {"one line, a value garbled", R"({"devicename":"M1","device_workapifunc":tru#,"serverport":80})",
         {"devicename", "serverport"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("cnt_net")).removeRecursively();
        QDir().mkpath(path("cnt_net"));
        told_.clear();
        if (!c.text.isNull())
            writeFile("cnt_net/config.json", c.text);
        const bool damaged = !c.text.isNull() && !QJsonDocument::fromJson(c.text).isObject();

        ASSERT_TRUE(writeVersionToJson("./cnt_net/config.json", 2));

        const QJsonObject o = QJsonDocument::fromJson(readFile("cnt_net/config.json")).object();
        QStringList want = c.kept + QStringList{"camcount", "version"};
        want.sort();
        EXPECT_EQ(o.keys(), want);
        EXPECT_EQ(o.value("camcount").toInt(), 2);
        if (c.kept.contains("devicename")) {
            EXPECT_EQ(o.value("devicename").toString(), QString(c.name).startsWith("garbled") ? "line 3" : "M1");
        }
        if (c.kept.contains("http")) {
            EXPECT_EQ(o.value("http").toObject().value("port").toInt(), 10100);
        }

        const QStringList aside = asides("cnt_net", "config.json");
        if (!damaged) {
            EXPECT_EQ(aside, QStringList());
            EXPECT_EQ(told_, QStringList());
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile("cnt_net/" + aside.first()), c.text) << "the damaged file is kept as it was";
        ASSERT_EQ(told_.size(), 2);
        EXPECT_EQ(told_[0], LanText(1722));
        EXPECT_EQ(told_[1], LanText(1723).arg(c.kept.size()).arg(LanText(1728).arg(aside.first())));
    }
}

// The operator reads how many settings were kept in plain words: one
// setting in the singular.
TEST_F(DamagedFilesTest, ConfigJsonToldWithTheCountInItsWords)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    struct Case {
        QByteArray text;
        int language;
        const char* told; // up to the aside note
    };
    const Case cases[] = {
        {R"({"devicename":"M1","x":tru#})", 1,
         "The network configuration file was damaged; 1 setting that could be read is kept ("},
        {R"({"devicename":"M1","serverport":80,"x":tru#})", 1,
         "The network configuration file was damaged; 2 settings that could be read are kept ("},
        {R"({"devicename":"M1","x":tru#})", 0, "网络配置文件已损坏，已保留1项可读取的设置（"},
    };
    const int saved = gLan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        gLan = c.language;
        QDir(path("cnt_net")).removeRecursively();
        QDir().mkpath(path("cnt_net"));
        told_.clear();
        writeFile("cnt_net/config.json", c.text);
        ASSERT_TRUE(writeVersionToJson("./cnt_net/config.json", 2));
        ASSERT_EQ(told_.size(), 2);
        const QString told = QString::fromUtf8(c.told);
        EXPECT_EQ(told_[1].left(told.size()), told);
    }
    gLan = saved;
}

TEST_F(DamagedFilesTest, SubscriberFileKeepsTheRegistrationsThatStillRead)
{
    writeFile("cnt_net/config.json", R"({"devicename":"M1","device_workapifunc":true})");
    HttpApiServer::listenPort = 0;
    const qint64 now = 1700000000000;
    KXN_NETMN::setClock([now] { return now; });
    const QString file = path("cnt_net/workspace/subscriber.ini");
    QByteArray whole;
    {
        auto hub = std::make_unique<KXN_NETMN>();
        hub->initStart();
        CTask_FormData request;
        QJsonArray list;
        for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
            list.append(QJsonObject{{"subscriber_ip", ip}, {"subscriber_port", 9000},
                                    {"subscriber_topic", "detected_info"}});
        request.json = QJsonObject{{"subscriber", list}};
        hub->httpApiServer->httpapi__subscriber_baseinfo(request);
        hub->httpApiServer->subscriberWriter->waitWritten(); // written by a thread of its own
        whole = readFile("cnt_net/workspace/subscriber.ini");
    }
    ASSERT_TRUE(whole.contains("@Variant(")) << whole.toStdString();

    struct Case {
        const char* name;
        QByteArray text;
        int kept;
        bool damaged;
    };
    const Case cases[] = {
        {"whole", whole, 3, false},
        // Cut in the last registration: the first two still read.
        {"cut", whole.left(whole.size() - 12), 2, true},
        {"garbage", QByteArray("\x7f\x01garbage\0\0\0", 12), 0, true},
        {"empty", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& n : asides("cnt_net/workspace", "subscriber.ini"))
            QFile::remove(path("cnt_net/workspace/" + n));
        told_.clear();
        writeFile("cnt_net/workspace/subscriber.ini", c.text);

        auto hub = std::make_unique<KXN_NETMN>();
        hub->initStart();
        EXPECT_EQ(hub->httpApiServer->subscriberGroups.size(), c.kept);
        // The file holds what is kept (not rewritten empty), once written by
        // the thread that writes it.
        if (hub->httpApiServer->subscriberWriter)
            hub->httpApiServer->subscriberWriter->waitWritten();
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("subscriber_groups").toMap(),
                  hub->httpApiServer->subscriberGroups);
        const QStringList aside = asides("cnt_net/workspace", "subscriber.ini");
        if (!c.damaged) {
            EXPECT_EQ(aside, QStringList());
            EXPECT_EQ(told_, QStringList());
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile("cnt_net/workspace/" + aside.first()), c.text);
        ASSERT_EQ(told_.size(), 2);
        EXPECT_EQ(told_[0], LanText(1724));
        EXPECT_EQ(told_[1], LanText(1725).arg(c.kept).arg(LanText(1728).arg(aside.first())));
    }
    KXN_NETMN::setClock({});
}

// The record of a damaged subscriber.ini tells how many registrations were
// kept in plain words: one in the singular.
TEST_F(DamagedFilesTest, SubscriberFileToldWithTheCountInItsWords)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    writeFile("cnt_net/config.json", R"({"devicename":"M1","device_workapifunc":true})");
    HttpApiServer::listenPort = 0;
    KXN_NETMN::setClock([] { return qint64(1700000000000); });
    // Registrations of n subscribers as written, each cut in its last one.
    auto cutFile = [this](int n) {
        QFile::remove(path("cnt_net/workspace/subscriber.ini"));
        auto hub = std::make_unique<KXN_NETMN>();
        hub->initStart();
        CTask_FormData request;
        QJsonArray list;
        for (int i = 1; i <= n; ++i)
            list.append(QJsonObject{{"subscriber_ip", QStringLiteral("10.0.0.%1").arg(i)}, {"subscriber_port", 9000},
                                    {"subscriber_topic", "detected_info"}});
        request.json = QJsonObject{{"subscriber", list}};
        hub->httpApiServer->httpapi__subscriber_baseinfo(request);
        hub->httpApiServer->subscriberWriter->waitWritten();
        const QByteArray whole = readFile("cnt_net/workspace/subscriber.ini");
        return whole.left(whole.size() - 12);
    };
    struct Case {
        int subscribers; // one fewer is kept
        int language;
        const char* told; // up to the aside note
    };
    const Case cases[] = {
        {2, 1, "The subscriber file was damaged; 1 subscription that could be read is kept ("},
        {3, 1, "The subscriber file was damaged; 2 subscriptions that could be read are kept ("},
        {2, 0, "订阅文件已损坏，已保留1个可读取的订阅（"},
    };
    const int saved = gLan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        const QByteArray text = cutFile(c.subscribers);
        for (const QString& n : asides("cnt_net/workspace", "subscriber.ini"))
            QFile::remove(path("cnt_net/workspace/" + n));
        gLan = c.language;
        told_.clear();
        writeFile("cnt_net/workspace/subscriber.ini", text);
        auto hub = std::make_unique<KXN_NETMN>();
        hub->initStart();
        if (hub->httpApiServer->subscriberWriter)
            hub->httpApiServer->subscriberWriter->waitWritten();
        ASSERT_EQ(told_.size(), 2);
        const QString told = QString::fromUtf8(c.told);
        EXPECT_EQ(told_[1].left(told.size()).toStdString(), told.toStdString());
    }
    gLan = saved;
    KXN_NETMN::setClock({});
}

} // namespace
