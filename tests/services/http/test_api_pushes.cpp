// Subscriptions and pushes with real peers: the python subscriber tool
// registered through the route, a board-driven cycle and a picture reported
// from a plain thread, an unreachable second subscriber.

#include "ApiFixture.h"

#include "MessageCapture.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QTcpServer>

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
    std::thread writer([] { services::hooks().pictureSaved(0, 1, false, "./alarmimage/camera1/detect2/NG/p.jpg"); });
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

    // A picture while the next cycle's record is open stays on disk only.
    services::hooks().startPeriodRecord();
    std::thread early([] { services::hooks().pictureSaved(0, 0, true, "./alarmimage/camera1/detect2/NG/p.jpg"); });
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

} // namespace
} // namespace apitest
