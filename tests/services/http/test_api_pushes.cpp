// Subscriptions and pushes with real peers: the python subscriber tool
// registered through the route, a board-driven cycle and a picture reported
// from a plain thread, an unreachable second subscriber, the program's
// result-image writer held back past the next cycle's start, and
// registrations sent back to back.

#include "ApiFixture.h"

#include "MessageCapture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"

#include "cameraview/ResultSlots.h"
#include "storage/images/SaveFialImageThread.h"

#include <QLoggingCategory>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <thread>

namespace apitest {
namespace {

QJsonObject sub(int port, const QString& topic)
{
    return QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", port}, {"subscriber_topic", topic}};
}

// Turns the lines of every push and request on or off for a while.
struct VerboseLines {
    explicit VerboseLines(bool on)
    {
        QLoggingCategory::setFilterRules(on ? QStringLiteral("mold.verbose.info=true") : QString());
    }
    ~VerboseLines() { QLoggingCategory::setFilterRules(QString()); }
};

int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

TEST_F(ApiTest, ClosedRecordsAndLaterPicturesArePushedToEverySubscriber)
{
    startMonitor();
    const int port = startSubscriber("pushes");
    const int dead = closedPort();
    // The timing line of each push is verbose (see the test below).
    VerboseLines verbose(true);
    moldtest::MessageCapture log;

    const QJsonArray list{sub(dead, "detected_info"), sub(port, "detected_info"), sub(port, "detected_picture"),
                          sub(dead, "detected_picture"), sub(port, "detected_info_v2"), sub(port, "a;b detected_info")};
    Reply r = post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", list}}));
    const QString a = QStringLiteral("127.0.0.1;%1;").arg(port);
    const QString b = QStringLiteral("127.0.0.1;%1;").arg(dead);
    QStringList expected{a + "a;b detected_info", a + "detected_info", a + "detected_info_v2", a + "detected_picture",
                         b + "detected_info", b + "detected_picture"};
    expected.sort();
    QJsonArray keys;
    for (const QString& k : expected)
        keys.append(k);
    EXPECT_EQ(r.json().value("result").toObject(), (QJsonObject{{"subscribe_result", keys}}));
    // A renewal adds no key.
    r = post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{sub(port, "detected_info")}}}));
    EXPECT_EQ(r.json().value("result").toObject().value("subscribe_result").toArray().size(), 6);
    EXPECT_EQ(post("subscriber_baseinfo", R"({"subscribers":[]})").json().value("result").toObject(),
              (QJsonObject{{"errorstring", "参数错误"}}));

    runCycle();
    ASSERT_TRUE(waitFor([&] { return pushes("pushes").size() >= 1; }, 5000));
    const QJsonObject info = pushes("pushes").first();
    const QJsonObject headers = info.value("headers").toObject();
    QJsonObject last = post("get_last_detectinfo").json().value("result").toObject();
    last.remove("pictures");
    EXPECT_EQ(info.value("target").toString(), "/v18/http/post_detected_info");
    EXPECT_EQ(info.value("body").toObject(), last);
    EXPECT_EQ(headers.value("User-Agent").toString(), last.value("uuid").toString());
    EXPECT_EQ(headers.value("Content-Type").toString(), "application/json");
    EXPECT_EQ(headers.value("Device-ID").toString(), "SN-API-1");
    EXPECT_EQ(headers.value("HOST").toString(), QStringLiteral("127.0.0.1:%1").arg(port));

    // A picture saved after the close, reported from the writer's thread.
    QByteArray jpeg(50000, 'j');
    jpeg[0] = char(0xff);
    writeFile("alarmimage/camera1/detect2/NG/p.jpg", jpeg);
    const QString recordId = last.value("uuid").toString();
    std::thread writer(
        [recordId] { services::hooks().pictureSaved(0, 1, false, "./alarmimage/camera1/detect2/NG/p.jpg", recordId); });
    writer.join();
    ASSERT_TRUE(waitFor([&] { return pushes("pushes").size() >= 2; }, 5000));
    const QJsonObject picture = pushes("pushes").at(1);
    EXPECT_EQ(picture.value("target").toString(),
              "/v18/http/post_detected_picture?camera_index=0&camera_result=false&detect_index=1&picture_name=p.jpg");
    EXPECT_EQ(picture.value("headers").toObject().value("Content-Type").toString(), "image/jpeg");
    EXPECT_EQ(picture.value("headers").toObject().value("User-Agent").toString(), last.value("uuid").toString());
    EXPECT_TRUE(pushedPicture("pushes", 2) == jpeg);
    EXPECT_EQ(post("get_last_detectinfo").json().value("result").toObject().value("pictures").toArray(),
              (QJsonArray{QJsonObject{{"camera_index", 0}, {"detect_index", 1}, {"detect_result", false},
                                      {"picture_name", "p.jpg"}}}));

    // A picture of the next cycle while its record is open waits for the
    // close (none comes here).
    services::hooks().startPeriodRecord();
    const QString openId = hub()->currentRecordId();
    std::thread early(
        [openId] { services::hooks().pictureSaved(0, 0, true, "./alarmimage/camera1/detect2/NG/p.jpg", openId); });
    early.join();

    // Every push object is gone within its 3 s; only the two pushes arrived
    // (the "_v2" and ";" registrations are never pushed to).
    settle(4000);
    EXPECT_EQ(Tcp_Push2APP::liveCount(), 0);
    EXPECT_EQ(pushes("pushes").size(), 2);
    EXPECT_EQ(post("get_last_detectinfo").json().value("result").toObject(), (QJsonObject{{"pictures", QJsonArray()}}));
    EXPECT_EQ(log.count("ERROR NO CONNECTED"), 2);
    EXPECT_EQ(log.count("app-recv(ms): 1 app-parse(ms): 2"), 2) << log.lines().join('\n').toStdString();
}

// subscriber.ini is written off the GUI thread: a registration (handled in
// the GUI thread, beside the machine cycle) makes no sync there, also while
// the disk takes none; the file holds it once the disk goes on.
TEST_F(ApiTest, ARegistrationMakesNoSyncInTheGuiThread)
{
    startMonitor();
    const auto stored = [this] {
        return QSettings(path("cnt_net/workspace/subscriber.ini"), QSettings::IniFormat)
            .value("subscriber_groups")
            .toMap()
            .keys();
    };
    Reply r;
    {
        moldtest::SyncHold hold;
        r = post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{sub(9000, "detected_info")}}}));
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the GUI thread waited for the disk";
        EXPECT_TRUE(waitFor([] { return moldtest::SyncHold::blocked() > 0; })) << "subscriber.ini never written";
        EXPECT_TRUE(stored().isEmpty());
    }
    EXPECT_EQ(r.json().value("result").toObject().value("subscribe_result").toArray(),
              QJsonArray{"127.0.0.1;9000;detected_info"});
    EXPECT_TRUE(waitFor([&] { return stored() == QStringList{"127.0.0.1;9000;detected_info"}; }))
        << stored().join(',').toStdString();

    // The services' stop (the program's orderly end) joins the writer's thread.
    const auto writerThreads = [] {
        int n = 0;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "subscriptions")
                ++n;
        }
        return n;
    };
    EXPECT_EQ(writerThreads(), 1);
    hub()->stopServices();
    EXPECT_EQ(writerThreads(), 0) << "subscriber.ini's writer outlived the services' stop";
}

// A line for every push and every request would make the log grow with the
// traffic: they are written only at the verbose level, which a running panel
// leaves off unless asked (GLOG_v=1 or the Qt rule).
TEST_F(ApiTest, PushAndRequestLinesOnlyAtTheVerboseLevel)
{
    startMonitor();
    const int port = startSubscriber("quiet");
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "verbose" : "default");
        VerboseLines verbose(on);
        moldtest::MessageCapture log;
        ASSERT_EQ(post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{sub(port, "detected_info")}}}))
                          .json().value("result").toObject().value("subscribe_result").toArray().size(), 1);
        const int before = pushes("quiet").size();
        runCycle();
        ASSERT_TRUE(waitFor([&] { return pushes("quiet").size() > before; }, 5000));
        // The push is over once its object is gone (its reply line comes first).
        ASSERT_TRUE(waitFor([&] { return Tcp_Push2APP::liveCount() == 0; }, 5000));
        const int pushLines = log.count("[POST_2_APP] -") + log.count("send success!");
        const int requestLines = log.count("usetime_ms:");
        if (on) {
            EXPECT_EQ(pushLines, 2) << log.lines().join('\n').toStdString();
            EXPECT_GE(requestLines, 1) << log.lines().join('\n').toStdString();
        } else {
            EXPECT_EQ(pushLines + requestLines, 0) << log.lines().join('\n').toStdString();
        }
    }
}

// A push is answered by the subscriber's first response on its connection,
// also one whose body comes in chunks; an answer whose JSON body cannot be
// decoded is dropped with one warning, and its push gives up after its 3 s.
TEST_F(ApiTest, ChunkedAnswersCountAndAnUndecodableOneIsToldOnce)
{
    startMonitor();
    VerboseLines verbose(true);
    struct Case {
        const char* folder;
        QStringList options;
        QString answered; // the push's answer line (empty: none)
    };
    const Case cases[] = {
        {"chunked", {"--chunked", "--answer", R"({"code":0,"msg":"OK","result":{"recv_time":5,"analysis_time":7}})"},
         "app-recv(ms): 5 app-parse(ms): 7"},
        {"notjson", {"--answer", "not json"}, QString()},
        {"notjson-chunked", {"--chunked", "--answer", "not json"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const int port = startSubscriber(c.folder, c.options);
        ASSERT_TRUE(post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{sub(port, "detected_info")}}}))
                        .json().value("result").toObject().value("subscribe_result").toArray()
                        .contains(QStringLiteral("127.0.0.1;%1;detected_info").arg(port)));
        moldtest::MessageCapture log;
        runCycle();
        ASSERT_TRUE(waitFor([&] { return pushes(c.folder).size() == 1; }, 5000));
        // The push is over once its object is gone: at its answer, or after
        // its 3 s.
        ASSERT_TRUE(waitFor([&] { return Tcp_Push2APP::liveCount() == 0; }, 8000));
        const QString all = log.lines().join('\n');
        EXPECT_EQ(log.count("[POST_2_APP] -"), c.answered.isEmpty() ? 0 : 1) << all.toStdString();
        if (!c.answered.isEmpty()) {
            EXPECT_EQ(log.count(c.answered), 1) << all.toStdString();
        }
        int told = 0;
        for (const QString& line : log.lines())
            told += line.contains("could not be decoded") || line.contains("json error") ? 1 : 0;
        EXPECT_EQ(told, c.answered.isEmpty() ? 1 : 0) << all.toStdString();
        // Registrations stay: this subscriber ends, so that the next case's
        // cycle meets a closed port here (no answer, no line counted above).
        children_.last()->kill();
        children_.last()->waitForFinished(5000);
    }
}

// The picture pushes in arrival order.
QList<QJsonObject> picturePushes(const QList<QJsonObject>& all)
{
    QList<QJsonObject> list;
    for (const QJsonObject& p : all)
        if (p.value("path").toString() == "/v18/http/post_detected_picture")
            list << p;
    return list;
}

// The writer gets to a cycle's pictures when it can, here only once the next
// cycle's record is open: each picture is still pushed once, with its own
// cycle's record id, and listed in that record. A picture saved while its
// cycle runs is listed and pushed when the cycle closes.
TEST_F(ApiTest, PicturesSavedAfterTheNextCycleStartedGoOutUnderTheirOwnCycle)
{
    startMonitor();
    const int port = startSubscriber("late");
    ASSERT_EQ(post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{sub(port, "detected_info"),
                                                                                   sub(port, "detected_picture")}}}))
                  .status,
              200);

    // The program's writer, held back until let go.
    std::atomic<bool> holding{true};
    std::atomic<int> saved{0};
    WriterSettings settings = WriterSettings::forMainWindow();
    settings.pollMs = 10;
    settings.pauseMs = 0;
    settings.pairPauseMs = 0;
    const auto cameras = settings.cameras;
    settings.cameras = [cameras, &holding] { return holding.load() ? 0 : cameras(); };
    const auto report = settings.report;
    settings.report = [report, &saved](int c, int d, bool ok, const QString& path, const QString& cycle) {
        report(c, d, ok, path, cycle);
        ++saved;
    };
    SaveFialImageThread writer(settings);
    writer.start();

    runCycle();
    const QString first = hub()->currentRecordId();
    ASSERT_TRUE(saveRequestsPending());
    ASSERT_TRUE(waitFor([&] { return pushes("late").size() == 1; }));
    // The next cycle starts; then the writer gets to the first one's pictures.
    services::hooks().startPeriodRecord();
    const QString second = hub()->currentRecordId();
    ASSERT_NE(second, first);
    holding = false;
    ASSERT_TRUE(waitFor([&] {
        return !saveRequestsPending() && saved.load() > 0 && picturePushes(pushes("late")).size() >= saved.load();
    }));
    writer.stopAndWait();
    ASSERT_TRUE(waitFor([] { return Tcp_Push2APP::liveCount() == 0; }));

    const QList<QJsonObject> pictures = picturePushes(pushes("late"));
    ASSERT_EQ(pictures.size(), saved.load()) << "each picture pushed once";
    KXN_NETMN::sAPI_LastDetect_Info record;
    ASSERT_TRUE(hub()->findRecord(first, &record));
    QStringList listed;
    for (auto it = record.pictures.constBegin(); it != record.pictures.constEnd(); ++it)
        listed << it.key() + "|" + QFileInfo(it.value()).fileName();
    QStringList pushed;
    for (const QJsonObject& p : pictures) {
        EXPECT_EQ(p.value("headers").toObject().value("User-Agent").toString(), first);
        const QJsonObject q = p.value("query").toObject();
        pushed << QStringLiteral("%1;%2;%3|%4")
                      .arg(q.value("camera_index").toString(), q.value("detect_index").toString(),
                           q.value("camera_result").toString() == "true" ? "1" : "0",
                           q.value("picture_name").toString());
    }
    listed.sort();
    pushed.sort();
    EXPECT_EQ(pushed, listed);
    EXPECT_EQ(post("get_last_detectinfo").json().value("result").toObject(), (QJsonObject{{"pictures", QJsonArray()}}))
        << "the open record lists none";

    // A picture of the open cycle: pushed after its record, at the close.
    writeFile("alarmimage/camera2/detect1/OK/open.jpg", QByteArray(1000, 'o'));
    std::thread early(
        [second] { services::hooks().pictureSaved(1, 0, true, "./alarmimage/camera2/detect1/OK/open.jpg", second); });
    early.join();
    const int before = pushes("late").size();
    services::hooks().finishPeriodRecord();
    ASSERT_TRUE(waitFor([&] { return pushes("late").size() == before + 2; }));
    const QList<QJsonObject> all = pushes("late");
    EXPECT_EQ(all[before].value("path").toString(), "/v18/http/post_detected_info");
    EXPECT_EQ(all[before + 1].value("query").toObject().value("picture_name").toString(), "open.jpg");
    for (int i = before; i < before + 2; ++i)
        EXPECT_EQ(all[i].value("headers").toObject().value("User-Agent").toString(), second);
    EXPECT_EQ(post("get_last_detectinfo").json().value("result").toObject().value("pictures").toArray(),
              (QJsonArray{QJsonObject{{"camera_index", 1}, {"detect_index", 0}, {"detect_result", true},
                                      {"picture_name", "open.jpg"}}}));
}

// A registration is answered from the GUI thread; its route is free again as
// the reply goes. 200 sent back to back on one connection are all taken,
// and a second registration while one is really under way is still refused.
TEST_F(ApiTest, BackToBackRegistrationsAreNeverRefusedAsBusy)
{
    startMonitor();
    const QByteArray body = compact(QJsonObject{{"subscriber", QJsonArray{sub(9000, "detected_info")}}});
    const QString client = QStringLiteral(R"(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", 10100, timeout=20)
codes, ports = [], set()
for i in range(200):
    c.request("POST", "/v18/http/subscriber_baseinfo", sys.argv[1].encode(), {"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    codes.append(str(r.status))
    ports.add(c.sock.getsockname()[1])
print(len(ports), " ".join(codes))
)");
    QProcess run;
    run.start("python3", {"-c", client, QString::fromUtf8(body)});
    ASSERT_TRUE(waitFor([&] { return run.state() == QProcess::NotRunning; }));
    const QStringList out = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 201) << run.readAllStandardError().toStdString();
    EXPECT_EQ(out.first(), "1") << "one connection";
    const QStringList codes = out.mid(1);
    EXPECT_EQ(codes.count("200"), 200) << "refused: " << codes.count("503");

    // The GUI thread is held (no events) until the handler of a first
    // registration waits for it; a second one meanwhile gets 503 at once.
    HttpApiServer* server = hub()->httpApiServer;
    auto first = postLater("subscriber_baseinfo", body);
    auto underWay = [server] {
        QMutexLocker lock(&server->requestMutex);
        return server->busyUrls.contains("/v18/http/subscriber_baseinfo");
    };
    QDeadlineTimer deadline(moldtest::kWaitMs);
    while (!underWay() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(underWay());
    QProcess second;
    second.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "15", "-X", "POST", "-H",
                          "Content-Type: application/json", "--data-binary", QString::fromUtf8(body),
                          "http://127.0.0.1:10100/v18/http/subscriber_baseinfo"});
    // Waited for without the event loop, which would let the first go.
    ASSERT_TRUE(second.waitForFinished(moldtest::kWaitMs));
    EXPECT_EQ(second.readAllStandardOutput(), "503");
    EXPECT_EQ(first->wait().status, 200);
    EXPECT_TRUE(waitFor([&] { return !underWay(); }));
}

} // namespace
} // namespace apitest
