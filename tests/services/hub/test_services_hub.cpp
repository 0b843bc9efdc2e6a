// The hub's cycle record and the subscriber registrations, without a window
// or a network peer: record ids on an injected clock, the record JSON, the
// record's life through open, close and pictures, the writer thread racing
// the cycle, and the registration map with its expiry.

#include "BlackHolePort.h"
#include "MessageCapture.h"
#include "TempInstall.h"

#include "NetCore/Core/session_codec.h"
#include "app/window/AppGlobals.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class HubTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        DetectedRoiCache::instance().clear();
        HttpApiServer::listenPort = 0;
        hub_ = std::make_unique<KXN_NETMN>();
        hub_->devicename = QStringLiteral("M1");
    }
    void TearDown() override
    {
        hub_.reset();
        KXN_NETMN::setClock({});
        DetectedRoiCache::instance().clear();
        TempInstallTest::TearDown();
    }

    static param_roi roi(int camera, int detect, int index, int ok, int a = 0, int b = 0, int c = 0, int value = 0)
    {
        param_roi r;
        r.camera = camera;
        r.detect = detect;
        r.roi = index;
        r.func = 5;
        r.value = value;
        r.slotA = a;
        r.slotB = b;
        r.slotC = c;
        r.ok = ok;
        return r;
    }

    std::unique_ptr<KXN_NETMN> hub_;
};

TEST_F(HubTest, RecordIdIsDeviceNameAndHexMillisecondsAtOpening)
{
    KXN_NETMN::setClock([] { return qint64(1700000000000); });
    hub_->setWorkTask(false, false, true);
    hub_->start_PeriodRecord();
    EXPECT_EQ(hub_->lastDetectInfo.getValue().uuid, "V18#M1@18bcfe56800");
    hub_->devicename.clear();
    hub_->start_PeriodRecord();
    EXPECT_EQ(hub_->lastDetectInfo.getValue().uuid, "V18#@18bcfe56800");
}

TEST_F(HubTest, DetailGroupsByCameraAndDetectionWithRegionsInNumericOrder)
{
    QMap<QString, param_roi> cache;
    auto put = [&](const param_roi& r) { cache.insert(DetectedRoiCache::key(r.camera, r.detect, r.roi), r); };
    put(roi(0, 0, 10, 1, 300, -1, 0, 77));
    put(roi(0, 0, 2, 1, 1, 2, 3, 5));
    put(roi(1, 0, 0, 0));
    put(roi(0, 1, 4, 1));
    const QJsonArray detail = KXN_NETMN::Parse_CacheDetectedRoiInfos_2_QJsonArray(cache);
    const QByteArray expected =
        R"([{"camera_index":0,"detect_index":0,"detect_result":true,"rois":[)"
        R"({"roi_algorithm":[5,1,2,3,0,0,0],"roi_func":5,"roi_index":2,"roi_result":true},)"
        R"({"roi_algorithm":[77,44,255,0,1,255,0],"roi_func":5,"roi_index":10,"roi_result":true}]},)"
        R"({"camera_index":0,"detect_index":1,"detect_result":true,"rois":[)"
        R"({"roi_algorithm":[0,0,0,0,0,0,0],"roi_func":5,"roi_index":4,"roi_result":true}]},)"
        R"({"camera_index":1,"detect_index":0,"detect_result":false,"rois":[)"
        R"({"roi_algorithm":[0,0,0,0,0,0,0],"roi_func":5,"roi_index":0,"roi_result":false}]}])";
    EXPECT_EQ(QJsonDocument(detail).toJson(QJsonDocument::Compact), expected);
}

TEST_F(HubTest, RecordLivesFromOpeningThroughClosingToItsPictures)
{
    gDeviceID = QStringLiteral("SN-1");
    hub_->setWorkTask(false, false, true);
    hub_->start_PeriodRecord();
    const QString id = hub_->currentRecordId();
    EXPECT_EQ(id, hub_->lastDetectInfo.getValue().uuid);
    // Still open: the picture waits for the close.
    hub_->add_PeriodRecord_Picture(0, 0, false, "/x/early.jpg", id);
    EXPECT_TRUE(hub_->lastDetectInfo.getValue().pictures.isEmpty());

    // An empty cache closes as an empty detail that passed.
    hub_->finish_PeriodRecord();
    KXN_NETMN::sAPI_LastDetect_Info info = hub_->lastDetectInfo.getValue();
    EXPECT_EQ(info.record.value("detail").toArray(), QJsonArray());
    EXPECT_TRUE(info.record.value("detect_result").toBool());
    EXPECT_EQ(info.record.value("device_id").toString(), "M1");
    EXPECT_EQ(info.record.value("device_sn").toString(), "SN-1");
    EXPECT_EQ(info.record.value("uuid").toString(), info.uuid);
    EXPECT_EQ(info.record.value("starttime").toString(), info.starttime);
    EXPECT_EQ(info.record.keys(), (QStringList{"curProjectName", "detail", "detect_result", "device_id", "device_sn",
                                               "finishtime", "starttime", "uuid"}));
    EXPECT_TRUE(hub_->firstDetectResult.getValue());
    EXPECT_EQ(hub_->alarmDuration.getValue(), 0);

    // Closed: pictures are kept, a second one of the same kind replaces the first.
    hub_->add_PeriodRecord_Picture(0, 1, true, "/x/a.jpg", id);
    hub_->add_PeriodRecord_Picture(0, 1, true, "/x/b.jpg", id);
    hub_->add_PeriodRecord_Picture(1, 0, false, "/x/c.jpg", id);
    info = hub_->lastDetectInfo.getValue();
    EXPECT_EQ(info.pictures,
              (QMap<QString, QString>{{"0;0;0", "/x/early.jpg"}, {"0;1;1", "/x/b.jpg"}, {"1;0;0", "/x/c.jpg"}}));

    // A later NG cycle keeps the first verdict for the run; the alarm
    // duration restarts at every close.
    hub_->alarmDuration.setValue(5000);
    hub_->start_PeriodRecord();
    DetectedRoiCache::instance().insert(roi(0, 0, 0, 0));
    hub_->finish_PeriodRecord();
    EXPECT_FALSE(hub_->lastDetectInfo.getValue().record.value("detect_result").toBool());
    EXPECT_TRUE(hub_->firstDetectResult.getValue());
    EXPECT_EQ(hub_->alarmDuration.getValue(), 0);

    // Detection stopped: record and cache go together.
    hub_->clearLastDetectInfo();
    EXPECT_FALSE(hub_->lastDetectInfo.hasValue());
    EXPECT_EQ(DetectedRoiCache::instance().size(), 0);
}

// The writer saves a cycle's pictures when it gets to them: each joins the
// record it names, held or kept, as long as the hub keeps that record.
TEST_F(HubTest, LatePicturesJoinTheRecordOfTheirOwnCycle)
{
    qint64 tick = 1700000000000;
    KXN_NETMN::setClock([&tick] { return tick++; });
    hub_->setWorkTask(true, false, false);
    auto cycle = [&] {
        hub_->start_PeriodRecord();
        const QString id = hub_->currentRecordId();
        hub_->finish_PeriodRecord();
        return id;
    };
    auto pictures = [&](const QString& id) {
        KXN_NETMN::sAPI_LastDetect_Info record;
        return hub_->findRecord(id, &record) ? record.pictures : QMap<QString, QString>{{"gone", ""}};
    };

    const QString first = cycle();
    hub_->start_PeriodRecord();
    const QString second = hub_->currentRecordId();
    hub_->add_PeriodRecord_Picture(0, 0, true, "/x/late.jpg", first);
    hub_->add_PeriodRecord_Picture(1, 0, false, "/x/early.jpg", second);
    EXPECT_EQ(pictures(first), (QMap<QString, QString>{{"0;0;1", "/x/late.jpg"}}));
    EXPECT_TRUE(hub_->lastDetectInfo.getValue().pictures.isEmpty()) << "an open record lists no picture";
    hub_->finish_PeriodRecord();
    EXPECT_EQ(pictures(second), (QMap<QString, QString>{{"1;0;0", "/x/early.jpg"}}));

    // Detection stopped: no record is held, the closed one still takes its
    // pictures; a record that never closed takes none.
    hub_->clearLastDetectInfo();
    EXPECT_FALSE(hub_->lastDetectInfo.hasValue());
    hub_->add_PeriodRecord_Picture(1, 0, true, "/x/after-stop.jpg", second);
    EXPECT_EQ(pictures(second).value("1;0;1"), "/x/after-stop.jpg");
    hub_->start_PeriodRecord();
    const QString unclosed = hub_->currentRecordId();
    hub_->clearLastDetectInfo();
    hub_->add_PeriodRecord_Picture(0, 0, false, "/x/never.jpg", unclosed);
    EXPECT_EQ(pictures(unclosed), (QMap<QString, QString>{{"gone", ""}}));

    // Kept for kKeptRecords closed cycles, then let go.
    for (int i = 0; i < KXN_NETMN::kKeptRecords - 1; ++i)
        cycle();
    EXPECT_EQ(pictures(first).size(), 1);
    const QString last = cycle();
    EXPECT_EQ(pictures(first), (QMap<QString, QString>{{"gone", ""}}));
    moldtest::MessageCapture log;
    hub_->add_PeriodRecord_Picture(0, 1, true, "/x/too-late.jpg", first);
    EXPECT_TRUE(pictures(last).isEmpty());
    // A saved picture that goes out nowhere is told.
    EXPECT_EQ(log.count(QStringLiteral("result picture not pushed: the record \"%1\" of its cycle is no longer kept "
                                       "(/x/too-late.jpg)")
                            .arg(first)),
              1)
        << log.lines().join("\n").toStdString();
}

TEST_F(HubTest, WithBothSwitchesOffNoRecordIsKept)
{
    hub_->setWorkTask(false, true, false);
    hub_->start_PeriodRecord();
    EXPECT_FALSE(hub_->lastDetectInfo.hasValue());
    // A record left from before the switches went off is emptied by a close
    // or a picture, with the cache.
    hub_->lastDetectInfo.setValue(KXN_NETMN::sAPI_LastDetect_Info());
    DetectedRoiCache::instance().insert(roi(0, 0, 0, 1));
    hub_->add_PeriodRecord_Picture(0, 0, true, "/x/a.jpg", "V18#M1@1");
    EXPECT_FALSE(hub_->lastDetectInfo.hasValue());
    EXPECT_EQ(DetectedRoiCache::instance().size(), 0);
    hub_->finish_PeriodRecord();
    EXPECT_FALSE(hub_->lastDetectInfo.hasValue());
}

// The writer thread reports pictures while the GUI thread opens and closes
// records as fast as it can. A picture is filed only into the record it
// names: a record the GUI thread replaced is never brought back by an older
// copy, and no record holds another record's picture.
TEST_F(HubTest, WriterThreadNeverFilesAPictureUnderAnotherRecord)
{
    std::atomic<qint64> tick{1};
    KXN_NETMN::setClock([&tick] { return tick.fetch_add(1); });
    hub_->setWorkTask(true, false, false); // link switched on: no pushes queued
    std::atomic<bool> stop{false};
    std::atomic<int> reported{0};
    std::thread writer([&] {
        int n = 0;
        while (!stop.load()) {
            // Named after the newest record seen before the report.
            const QString uuid = hub_->lastDetectInfo.getValue().uuid;
            hub_->add_PeriodRecord_Picture(n % 2, 0, n % 3 == 0, QStringLiteral("/img/%1/p%2.jpg").arg(uuid).arg(n),
                                           uuid);
            reported.store(++n);
        }
    });
    int filed = 0;
    for (int i = 0; i < 10000; ++i) {
        hub_->start_PeriodRecord();
        const QString opened = hub_->lastDetectInfo.getValue().uuid;
        hub_->finish_PeriodRecord();
        if (i % 64 == 0)
            std::this_thread::yield();
        const KXN_NETMN::sAPI_LastDetect_Info held = hub_->lastDetectInfo.getValue();
        ASSERT_EQ(held.uuid, opened);
        ASSERT_EQ(held.record.value("uuid").toString(), opened);
        for (const QString& path : held.pictures) {
            const QString named = path.section('/', 2, 2);
            ASSERT_EQ(named, opened) << path.toStdString() << " filed under " << opened.toStdString();
            ++filed;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(reported.load(), 0);
    // The race was real: pictures reached closed records.
    EXPECT_GT(filed, 0);
}

class SubscriberTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        writeFile("cnt_net/config.json", R"({"devicename":"M1","device_workapifunc":true})");
        hub_->initStart();
        KXN_NETMN::setClock([this] { return now_; });
    }
    QStringList registerList(const QJsonArray& list)
    {
        CTask_FormData request;
        request.json = QJsonObject{{"subscriber", list}};
        hub_->httpApiServer->httpapi__subscriber_baseinfo(request);
        return hub_->httpApiServer->subscriberGroups.keys();
    }
    static QJsonObject sub(const QJsonValue& ip, const QJsonValue& port, const QJsonValue& topic)
    {
        return QJsonObject{{"subscriber_ip", ip}, {"subscriber_port", port}, {"subscriber_topic", topic}};
    }
    QStringList live(const QString& topic)
    {
        QStringList out;
        for (const Skt_Session& s : hub_->httpApiServer->getSubscriber_FromTopic(topic))
            out << s.ip + ":" + QString::number(s.port);
        return out;
    }
    qint64 now_ = 1700000000000;
};

TEST_F(SubscriberTest, RegistrationsAreKeyedRenewedAndLookedUpByExactTopic)
{
    const QStringList keys = registerList({
        sub("10.0.0.2", 9000, "detected_info"),
        sub("10.0.0.1", 9001, "detected_picture"),
        sub("10.0.0.1", 9001, "detected_info_v2"),
        sub("10.0.0.3", 9002, "a;detected_info"),
        sub("10.0.0.4", 70000, "detected_info"),
        sub("10.0.0.5", "9003", "detected_info"),
        sub("10.0.0.6", 9004, "other"),
        QJsonObject{{"subscriber_ip", "10.0.0.7"}, {"subscriber_topic", "detected_info"}},
        QJsonValue("not an object"),
    });
    EXPECT_EQ(keys, (QStringList{"10.0.0.1;9001;detected_info_v2", "10.0.0.1;9001;detected_picture",
                                 "10.0.0.2;9000;detected_info", "10.0.0.3;9002;a;detected_info",
                                 "10.0.0.4;70000;detected_info", "10.0.0.5;0;detected_info"}));
    // Exact topics only; "a;detected_info" does not split in three; a port
    // out of range is never pushed to.
    EXPECT_EQ(live("detected_info"), (QStringList{"10.0.0.2:9000", "10.0.0.5:0"}));
    EXPECT_EQ(live("detected_picture"), (QStringList{"10.0.0.1:9001"}));

    // Renewal: same key, newer time; the file holds the map.
    now_ += 1000;
    EXPECT_EQ(registerList({sub("10.0.0.2", 9000, "detected_info")}).size(), 6);
    // Written by a thread of its own.
    hub_->httpApiServer->subscriberWriter->waitWritten();
    QSettings file(path("cnt_net/workspace/subscriber.ini"), QSettings::IniFormat);
    const QVariantMap stored = file.value("subscriber_groups").toMap();
    EXPECT_EQ(stored.keys(), keys);
    EXPECT_EQ(stored.value("10.0.0.2;9000;detected_info").toLongLong(), now_);

    // Exactly one hour old is live, a millisecond more is pruned.
    now_ += 3600000 - 1000;
    EXPECT_EQ(live("detected_info"), (QStringList{"10.0.0.2:9000", "10.0.0.5:0"}));
    EXPECT_EQ(hub_->httpApiServer->subscriberGroups.size(), 6);
    now_ += 1;
    EXPECT_EQ(live("detected_info"), (QStringList{"10.0.0.2:9000"}));
    EXPECT_EQ(hub_->httpApiServer->subscriberGroups.keys(), QStringList{"10.0.0.2;9000;detected_info"});
    now_ += 999;
    EXPECT_EQ(live("detected_info"), (QStringList{"10.0.0.2:9000"}));
    now_ += 1;
    EXPECT_TRUE(live("detected_info").isEmpty());
    EXPECT_TRUE(hub_->httpApiServer->subscriberGroups.isEmpty());
    hub_->httpApiServer->subscriberWriter->waitWritten();
    EXPECT_TRUE(QSettings(path("cnt_net/workspace/subscriber.ini"), QSettings::IniFormat)
                    .value("subscriber_groups").toMap().isEmpty());
}

TEST_F(SubscriberTest, RegistrationsAreBoundedButRenewalsAlwaysTaken)
{
    QJsonArray many;
    for (int i = 0; i < 100; ++i)
        many.append(sub("10.0.1.1", 1000 + i, "detected_info"));
    EXPECT_EQ(registerList(many).size(), 64);
    now_ += 10;
    EXPECT_EQ(registerList({sub("10.0.1.1", 1000, "detected_info"), sub("10.0.1.2", 1, "detected_info")}).size(), 64);
    EXPECT_EQ(hub_->httpApiServer->subscriberGroups.value("10.0.1.1;1000;detected_info").toLongLong(), now_);
    // Expired ones make room for new ones.
    now_ += 3600000;
    EXPECT_EQ(registerList({sub("10.0.1.2", 1, "detected_info")}),
              (QStringList{"10.0.1.1;1000;detected_info", "10.0.1.2;1;detected_info"}));
}

TEST_F(SubscriberTest, SwitchedOffLookupsFindNothingAndPruneNothing)
{
    registerList({sub("10.0.0.2", 9000, "detected_info")});
    hub_->device_workapifunc = false;
    now_ += 7200000;
    EXPECT_TRUE(live("detected_info").isEmpty());
    EXPECT_EQ(hub_->httpApiServer->subscriberGroups.size(), 1);
    // The file survives a restart of the server.
    hub_->device_workapifunc = true;
    hub_->httpApiServer->init();
    EXPECT_EQ(hub_->httpApiServer->subscriberGroups.keys(), QStringList{"10.0.0.2;9000;detected_info"});
}

TEST_F(HubTest, RecordQueriesSplitIntoDays)
{
    auto t = [](const char* s) { return QDateTime::fromString(s, "yyyy-MM-dd hh:mm:ss"); };
    auto text = [](const QList<RecordDaySpan>& days) {
        QStringList out;
        for (const RecordDaySpan& d : days)
            out << d.date.toString("MM-dd ") + d.from.toString("hh.mm.ss") + "-" + d.to.toString("hh.mm.ss");
        return out;
    };
    // Every day of the span has records, and some days around it.
    QList<QDate> present;
    for (QDate d(2024, 2, 27); d <= QDate(2024, 3, 5); d = d.addDays(1))
        present << d;
    EXPECT_EQ(text(HttpApiServer::splitDays(t("2024-03-01 22:00:00"), t("2024-03-03 01:30:00"), present)),
              (QStringList{"03-01 22.00.00-23.59.59", "03-02 00.00.00-23.59.59", "03-03 00.00.00-01.30.00"}));
    EXPECT_EQ(text(HttpApiServer::splitDays(t("2024-03-01 08:00:00"), t("2024-03-01 09:00:00"), present)),
              (QStringList{"03-01 08.00.00-09.00.00"}));
    // An end before the start: one day that selects nothing.
    EXPECT_EQ(text(HttpApiServer::splitDays(t("2024-03-02 08:00:00"), t("2024-03-01 09:00:00"), present)),
              (QStringList{"03-02 08.00.00-09.00.00"}));
}

// Only the days that have records are walked, each with the span it would
// have in a walk of every calendar day; whatever the span, the walk is as
// long as the list of days present.
TEST_F(HubTest, RecordQueriesWalkOnlyTheDaysThatHaveRecords)
{
    auto t = [](const char* s) { return QDateTime::fromString(s, "yyyy-MM-dd hh:mm:ss"); };
    auto text = [](const QList<RecordDaySpan>& days) {
        QStringList out;
        for (const RecordDaySpan& d : days)
            out << d.date.toString("yyyy-MM-dd ") + d.from.toString("hh.mm.ss") + "-" + d.to.toString("hh.mm.ss");
        return out.join(',');
    };
    // Unsorted, repeated, and one invalid date, as a folder listing and the
    // live date may give them.
    const QList<QDate> present{QDate(2024, 3, 3), QDate(2023, 12, 31), QDate(2024, 3, 1), QDate(2024, 3, 3), QDate(),
                               QDate(2025, 1, 1)};
    const struct {
        const char* start;
        const char* end;
        const char* days;
    } cases[] = {
        {"0001-01-01 00:00:00", "9999-12-31 23:59:59",
         "2023-12-31 00.00.00-23.59.59,2024-03-01 00.00.00-23.59.59,2024-03-03 00.00.00-23.59.59,"
         "2025-01-01 00.00.00-23.59.59"},
        {"2024-03-01 22:00:00", "2024-03-03 01:30:00", "2024-03-01 22.00.00-23.59.59,2024-03-03 00.00.00-01.30.00"},
        {"2024-03-02 00:00:00", "2024-03-02 23:59:59", ""},
        {"2024-03-03 08:00:00", "2024-03-01 09:00:00", "2024-03-03 08.00.00-09.00.00"},
        {"2024-03-02 08:00:00", "2024-03-01 09:00:00", ""},
        {"2023-12-31 12:00:00", "2023-12-31 11:00:00", "2023-12-31 12.00.00-11.00.00"},
        {"2025-01-01 00:00:00", "9999-12-31 23:59:59", "2025-01-01 00.00.00-23.59.59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(HttpApiServer::splitDays(t(c.start), t(c.end), present)), c.days) << c.start << " " << c.end;
    EXPECT_TRUE(HttpApiServer::splitDays(t("0001-01-01 00:00:00"), t("9999-12-31 23:59:59"), {}).isEmpty());

    // Archive names: only "yyyy-MM-dd.db" counts.
    EXPECT_EQ(apirecords::datesOfDayFiles({"2024-03-01.db", "2024-3-2.db", "2024-02-30.db", "x.db", "2024-03-04.db-journal",
                                           "2024-03-05.DB", "2024-03-06.db"}),
              (QList<QDate>{QDate(2024, 3, 1), QDate(2024, 3, 6)}));
}

// The record reply is written row by row; its bytes are those of the reply
// envelope written whole, whatever the texts hold.
TEST_F(HubTest, RecordReplyBodyIsTheEnvelopeWrittenRowByRow)
{
    const QStringList cells{"",
                            "plain",
                            QString::fromUtf8("未登录 API: 清除计数"),
                            "quote \" back \\ slash /",
                            "tab\tnl\ncr\r bs\b ff\f",
                            QString(QChar(1)) + QChar(0x1f) + QChar(0x7f) + QChar(0xa0),
                            QString::fromUtf8("emoji \xF0\x9F\x98\x80"),
                            QString(QChar(0xd800)) + "lone" + QChar(0xdc00),
                            QString(QChar(0))};
    apirecords::RecordReplyBody body;
    QJsonArray rows;
    for (int i = 0; i < cells.size(); ++i) {
        const QString a = cells[i], b = cells[(i + 1) % cells.size()], c = cells[(i + 2) % cells.size()],
                      d = cells[(i + 3) % cells.size()];
        body.addRow(a, b, c, d);
        rows.append(QJsonArray{a, b, c, d});
    }
    EXPECT_EQ(body.rows(), cells.size());
    EXPECT_EQ(body.finish(), SCI_ExecObj_Send::replyJson(0, "OK", QJsonObject{{"record", rows}}));
    apirecords::RecordReplyBody none;
    EXPECT_EQ(none.finish(), SCI_ExecObj_Send::replyJson(0, "OK", QJsonObject{{"record", QJsonArray()}}));
}

// Integer parameters are whole JSON numbers in the range of int; anything
// else is the value for "missing".
TEST_F(HubTest, IntegerParametersMustBeWholeNumbersInRange)
{
    const struct {
        const char* json;
        int value;
    } cases[] = {
        {"0", 0},        {"1", 1},          {"1.0", 1},         {"-0.0", 0},        {"-1", -1},
        {"2147483647", 2147483647},         {"-2147483648", -2147483647 - 1},       {"2147483648", -7},
        {"1e12", -7},    {"-1e12", -7},     {"0.9", -7},        {"1.5", -7},        {"-0.5", -7},
        {"\"1\"", -7}, {"true", -7},      {"null", -7},       {"[1]", -7},        {"{}", -7},
    };
    for (const auto& c : cases) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + c.json + "]");
        ASSERT_TRUE(doc.isArray()) << c.json;
        EXPECT_EQ(HttpApiServer::wholeNumber(doc.array().at(0), -7), c.value) << c.json;
    }
    EXPECT_EQ(HttpApiServer::wholeNumber(QJsonValue(QJsonValue::Undefined), -7), -7);
}

TEST_F(HubTest, PictureNamesMustBePlain)
{
    for (const char* bad : {"", ".", "..", "../../PARAM.db", "a/b", "a\\b", "/etc/passwd"})
        EXPECT_FALSE(HttpApiServer::isPlainFileName(bad)) << bad;
    for (const char* good : {"p.jpg", "..p.jpg", "20240301_080000.jpg"})
        EXPECT_TRUE(HttpApiServer::isPlainFileName(good)) << good;
}

// 64 subscribers that take no connection at all: publishing a record
// returns before any of the pushes' connections is decided (the machine
// cycle goes on), and each push object goes once its attempt has failed.
TEST_F(HubTest, DeadSubscribersNeverHoldUpThePublisher)
{
    hub_->setWorkTask(false, false, true);
    std::vector<std::unique_ptr<moldtest::BlackHolePort>> holes;
    for (int i = 0; i < 64; ++i) {
        holes.push_back(std::make_unique<moldtest::BlackHolePort>());
        hub_->httpApiServer->subscriberGroups.insert(
            QStringLiteral("127.0.0.1;%1;detected_info").arg(holes.back()->port()), KXN_NETMN::nowMs());
    }
    moldtest::MessageCapture log;
    CTask_FormData push;
    push.url = QStringLiteral("/v18/http/post_detected_info");
    push.uuid = QStringLiteral("V18#M1@1");
    hub_->httpApiServer->publish_message(QStringLiteral("detected_info"), push);
    EXPECT_EQ(Tcp_Push2APP::liveCount(), 64);
    EXPECT_EQ(log.count(QStringLiteral("ERROR NO CONNECTED")), 0);

    QElapsedTimer t;
    t.start();
    while (Tcp_Push2APP::liveCount() > 0 && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_EQ(Tcp_Push2APP::liveCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("ERROR NO CONNECTED")), 64);
}

} // namespace
