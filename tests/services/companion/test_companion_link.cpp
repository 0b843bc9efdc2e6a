// The companion link against a fake companion on a port of its own: start
// commands, heartbeats and readiness, reconnects, the event messages with
// their exact bodies, working time on an injected clock, requests from the
// companion, and a companion that never answers the connection.

#include "LinkFixture.h"

#include "BlackHolePort.h"
#include "MessageCapture.h"
#include "app/window/AppGlobals.h"
#include "detect/DetectedRoiCache.h"
#include "platform/CommandRunner.h"

#include <QDir>

#include <thread>


using namespace linktest;

namespace {

const QString kHeartbeat = "/inline/bymain/heartbeat";

param_roi roi(int camera, int detect, int index, int ok, int value = 0)
{
    param_roi r;
    r.camera = camera;
    r.detect = detect;
    r.roi = index;
    r.func = 3;
    r.value = value;
    r.slotA = 40;
    r.slotB = 100;
    r.slotC = 77;
    r.ok = ok;
    return r;
}

} // namespace

TEST_F(LinkTest, StartKillsStartsAndHeartbeatsEveryThirdTick)
{
    numCamera = 2;
    hub->setWorkTask(true, false, false);
    start();
    const QStringList log = platform::CommandRunner::loggedCommands();
    const QString command = QStringLiteral("./cnt_net/vorlink/vorlink '%1/cnt_net/config.json' > /dev/null 2>&1 &")
                                .arg(QDir::currentPath());
    int kill1 = -1, kill2 = -1, run = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].endsWith("RECORDED killall -9 vorlink") && kill1 < 0)
            kill1 = i;
        if (log[i].endsWith("RECORDED killall -9 strevid") && kill2 < 0)
            kill2 = i;
        if (log[i].endsWith("RUN " + command))
            run = i;
    }
    EXPECT_TRUE(kill1 >= 0 && kill1 < kill2 && kill2 < run) << log.join('\n').toStdString();

    // Connected at init: the heartbeat comes on every third tick.
    ASSERT_TRUE(link->getSoftCnted());
    tick(2);
    EXPECT_EQ(fake->count(kHeartbeat), 0);
    tick();
    ASSERT_TRUE(spinUntil([&] { return fake->count(kHeartbeat) == 1; }));
    EXPECT_EQ(fake->bodies(kHeartbeat).first(),
              R"({"cameracount":2,"deviceBaseinfo":"cpu：10%，memory：10%，disk：10%","deviceState":"运行中","isPutVideo":false})");
    tick(6);
    EXPECT_TRUE(spinUntil([&] { return fake->count(kHeartbeat) == 3; }));
    spinFor(50);
    EXPECT_EQ(fake->count(kHeartbeat), 3);
    EXPECT_EQ(fake->count("/inline/bymain/offervideomem"), 0); // video off, no reconnect

    struct State {
        int ui, run;
        const char* text;
    };
    const State states[] = {{2, 1, "检测完毕NG"}, {3, 3, "设置区域中"}, {1, 1, "检测完毕OK"},
                            {0, 1, "运行中"},     {0, 3, "停止检测"},   {5, 3, "停止检测"}};
    for (const State& s : states)
        EXPECT_EQ(ViewWatch2KSQ::deviceStateText(s.ui, s.run), QString::fromUtf8(s.text)) << s.ui << s.run;

    // Switched off: both programs killed again, timers stop, code -1.
    hub->setWorkTask(false, false, false);
    link->init();
    EXPECT_FALSE(link->timerHB.isActive());
    EXPECT_EQ(link->isAllowSnd_2_VW(), -1);
}

TEST_F(LinkTest, HeartbeatReplyDecidesReadiness)
{
    struct Case {
        const char* reply;
        int code;
    };
    const Case cases[] = {
        {R"({"code":0,"msg":"OK","result":{"cntserver":true,"register":true,"needokimg":false}})", 1},
        {R"({"code":0,"msg":"OK","result":{"cntserver":false,"register":true}})", -3},
        {R"({"code":0,"msg":"OK","result":{"cntserver":true,"register":"yes"}})", -4},
        {R"({"code":0,"msg":"OK","result":{"cntserver":true}})", -4},
        {R"({"code":0,"msg":"OK"})", -3},
        {R"({"code":0,"msg":"OK","result":"cntserver"})", -3},
        {R"({"code":0,"msg":"OK","result":{"cntserver":1,"register":1}})", -3},
    };
    hub->setWorkTask(true, false, false);
    start();
    for (const Case& c : cases) {
        fake->heartbeatReply = c.reply;
        const int before = fake->count(kHeartbeat);
        link->sndHeartBeat();
        tick(); // connects on the first pass
        ASSERT_TRUE(spinUntil([&] { return fake->count(kHeartbeat) > before; })) << c.reply;
        EXPECT_TRUE(spinUntil([&] { return link->isAllowSnd_2_VW() == c.code; }, 1000))
            << c.reply << " gives " << link->isAllowSnd_2_VW();
    }
}

TEST_F(LinkTest, SilenceMakesTheLinkDeadAndTheNextTickReconnects)
{
    bringUp();
    ViewWatch2KSQ::liveWindowMs = 400;
    fake->heartbeatReply.clear(); // open connection, no answers from now
    spinFor(500);
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    EXPECT_TRUE(static_cast<KXNC::TcpCliReactor*>(link->reactor.get())->hasSession()); // still open
    const quint64 starts = link->reactorStarts();
    const int hb = fake->count(kHeartbeat);
    tick(); // reconnects: a new connection, and at once heartbeat and share
    EXPECT_EQ(link->reactorStarts(), starts + 1);

    EXPECT_TRUE(spinUntil([&] { return fake->count(kHeartbeat) == hb + 1; }));
    EXPECT_TRUE(spinUntil([&] { return fake->count("/inline/bymain/offervideomem") == 1; }));
    EXPECT_TRUE(spinUntil([&] { return fake->sockets.size() == 2; }));
}

TEST_F(LinkTest, CompanionGoneIsStartedAgainAndAnnouncedOnceItListens)
{
    bringUp();
    const quint16 port = fake->port();
    fake.reset(); // the companion dies
    spinFor(100);
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    const int runs = platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size();
    tick(); // attempt refused
    auto* client = static_cast<KXNC::TcpCliReactor*>(link->reactor.get());
    ASSERT_TRUE(spinUntil([&] { return client->connectState() == KXNC::TcpCliReactor::ConnectFailed; }));
    tick(); // so the companion is started again
    EXPECT_EQ(platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size(), runs + 1);

    // Once it listens again the link is back within a few ticks.
    fake = std::make_unique<FakeCompanion>();
    fake->server.close();
    ASSERT_TRUE(fake->server.listen(QHostAddress::LocalHost, port));
    for (int i = 0; i < 4 && fake->count(kHeartbeat) == 0; ++i) {
        tick();
        spinFor(200);
    }
    EXPECT_EQ(fake->count(kHeartbeat), 1);
    EXPECT_EQ(fake->count("/inline/bymain/offervideomem"), 1);
}

TEST_F(LinkTest, MessagesWhileReadyHaveTheirExactBodies)
{
    bringUp();
    link->sndRecordOperate(QJsonObject{{"recordtime", "12.30.05"},
                                       {"recordpassword", "未登录"},
                                       {"remarks", "API: 清除计数"},
                                       {"recordtype", "API"}});
    link->syncTempList(QJsonObject{{"camera", 0}, {"detect", 1}});
    link->syncTempList(QJsonObject{{"camera", QJsonArray{0, 1}}, {"detect", QJsonArray{2, 0}}});
    link->syncTempList(QJsonObject{{"camera", 1}});

    clock = 1700000000000;
    link->sndAlarmStartTiming(1);
    ASSERT_EQ(link->alarmState, 1);
    link->addClearMethod(0, 7);
    link->addClearMethod(1, 9);
    link->sndAlarmFinishTiming(); // alarm still running (state 1): nothing
    link->alarmState = 2;
    hub->alarmDuration.setValue(0);
    clock += 65432;
    link->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmState, 0);
    EXPECT_EQ(hub->alarmDuration.getValue(), 65432);

    ASSERT_TRUE(spinUntil([&] { return fake->count("/inline/bymain/alarm_finishtiming") == 1; }));
    EXPECT_EQ(fake->bodies("/inline/bymain/recordoperate"),
              QList<QByteArray>{R"({"recordpassword":"未登录","recordtime":"12.30.05","recordtype":"API","remarks":"API: 清除计数"})"});
    EXPECT_EQ(fake->bodies("/inline/bymain/synctemplist"),
              (QList<QByteArray>{R"({"cameraId":0,"detectId":1,"pagenum":1,"pagesize":10})",
                                 R"({"cameraId":[0,1],"detectId":[2,0],"pagenum":1,"pagesize":10})",
                                 R"({"cameraId":1,"detectId":null,"pagenum":1,"pagesize":10})"}));
    const QJsonObject start = QJsonDocument::fromJson(fake->bodies("/inline/bymain/alarm_starttiming").value(0)).object();
    const QString uuid = start.value("uuid").toString();
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(start.value("alarm_detect").toInt(), 1);
    EXPECT_EQ(fake->bodies("/inline/bymain/alarm_finishtiming").value(0),
              QStringLiteral(R"({"clear_method":" 相机1:进行重检检测 相机2:unknow","uuid":"%1"})").arg(uuid).toUtf8());

    const char* const texts[] = {"不检测此模解除", "添加为模板解除", "重新检测切换到模腔检测", "进行重检检测", "重检检测OK"};
    for (int type = 4; type <= 8; ++type)
        EXPECT_EQ(ViewWatch2KSQ::clearText(type), QString::fromUtf8(texts[type - 4]));
}

TEST_F(LinkTest, NothingGoesOutWhileNotRegistered)
{
    bringUpUnregistered(false);
    link->clearMethod = "old";
    link->sndRecordOperate(QJsonObject{{"remarks", "x"}});
    link->syncTempList(QJsonObject{{"camera", 0}, {"detect", 0}});
    link->sndAlarmStartTiming(0);
    link->addClearMethod(0, 4);
    link->alarmState = 2;
    link->sndAlarmFinishTiming();
    link->sndDetectOnceInfo();
    link->sndAlarmPicture(0, 0, false, "/x.jpg", "V18#M1@1");
    spinFor(200);
    EXPECT_EQ(link->clearMethod, QString());
    EXPECT_EQ(link->alarmState, 2);
    QStringList urls;
    for (const Message& m : fake->received)
        urls << m.url;
    EXPECT_EQ(urls, QStringList{kHeartbeat});
}

TEST_F(LinkTest, CycleSummaryAndPicturesCarryTheRecordId)
{
    bringUp();
    hub->setWorkTask(true, false, false);
    hub->start_PeriodRecord();
    const QString recordId = hub->lastDetectInfo.getValue().uuid;
    DetectedRoiCache& cache = DetectedRoiCache::instance();
    cache.insert(roi(0, 0, 2, 1, 11));
    cache.insert(roi(0, 0, 10, 0, 12));
    cache.insert(roi(1, 0, 1, 1, 13));
    facts.cycleTime = 700;
    hub->alarmDuration.setValue(65432);
    link->sndDetectOnceInfo();
    cache.clear();
    hub->alarmDuration.clear();
    facts.cycleTime = 123;
    link->sndDetectOnceInfo();

    ASSERT_TRUE(spinUntil([&] { return fake->count("/inline/bymain/detectonceinfo") == 2; }));
    const QList<QByteArray> sums = fake->bodies("/inline/bymain/detectonceinfo");
    EXPECT_EQ(sums[0],
              R"({"detect_detail":[{"camera":0,"detect":0,"roi_detail":[)"
              R"({"algorithm_areaMin":100,"algorithm_result":12,"algorithm_sensitivity":40,"algorithm_type":3,"is_alarm":0,"roi_id":10},)"
              R"({"algorithm_areaMin":100,"algorithm_result":11,"algorithm_sensitivity":40,"algorithm_type":3,"is_alarm":1,"roi_id":2}]},)"
              R"({"camera":1,"detect":0,"roi_detail":[)"
              R"({"algorithm_areaMin":100,"algorithm_result":13,"algorithm_sensitivity":40,"algorithm_type":3,"is_alarm":1,"roi_id":1}]}],)"
              R"("dtime":4.6,"result":false})");
    EXPECT_EQ(sums[1], R"({"detect_detail":[],"dtime":12.3,"result":true})");
    for (const Message& m : fake->received)
        if (m.url == "/inline/bymain/detectonceinfo") {
            EXPECT_EQ(m.agent, recordId);
        }

    // Pictures: NG always; OK only when the companion asks for them. From
    // the writer's thread, like the image writer.
    struct Case {
        bool needOk;
        bool ok;
        bool sent;
    };
    const Case cases[] = {{false, false, true}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        link->isNeedOkImg.store(c.needOk);
        const int before = fake->count("/inline/bymain/alarmpicture");
        std::thread writer([&] { link->sndAlarmPicture(1, 0, c.ok, "./alarmimage/p.jpg", recordId); });
        writer.join();
        spinFor(150);
        EXPECT_EQ(fake->count("/inline/bymain/alarmpicture"), before + (c.sent ? 1 : 0)) << c.needOk << c.ok;
    }
    const Message* pic = nullptr;
    for (const Message& m : fake->received)
        if (m.url == "/inline/bymain/alarmpicture")
            pic = &m;
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->agent, recordId);
    EXPECT_EQ(pic->body, QStringLiteral(R"({"alarmpic_path":"./alarmimage/p.jpg","camera":1,"detect":0,"result":1,"uuid":"%1"})")
                             .arg(link->alarmUuid)
                             .toUtf8());
}

TEST_F(LinkTest, WorkingTimeIsSentOnTheFirstMinuteThenEveryTwelfthOrNewHour)
{
    bringUp();
    const QString url = "/inline/bymain/working_time_record";
    clock = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 30)).toMSecsSinceEpoch();
    link->lastCycleStamp.store(clock);
    link->update_running_time();
    for (int i = 0; i < 11; ++i) {
        clock += 60000;
        link->lastCycleStamp.store(clock - 1000); // the machine keeps cycling
        link->update_running_time();
    }
    spinFor(100);
    EXPECT_EQ(fake->count(url), 1);
    clock += 60000;
    link->lastCycleStamp.store(clock - 1000);
    link->update_running_time();
    // Stopped (run state 3) and idle for more than 3 minutes count as stop
    // time; a new hour sends at once.
    facts.runState = 3;
    clock = QDateTime(QDate(2024, 3, 5), QTime(10, 59, 0)).toMSecsSinceEpoch();
    link->update_running_time();
    facts.runState = 1;
    clock = QDateTime(QDate(2024, 3, 5), QTime(11, 0, 0)).toMSecsSinceEpoch();
    link->lastCycleStamp.store(clock - 180001);
    link->update_running_time();

    ASSERT_TRUE(spinUntil([&] { return fake->count(url) == 3; }));
    const QList<QByteArray> b = fake->bodies(url);
    EXPECT_EQ(b[0], R"({"record_timepart":"2024-03-05 10:00:30","stop_time":0,"working_time":1})");
    EXPECT_EQ(b[1], R"({"record_timepart":"2024-03-05 10:12:30","stop_time":0,"working_time":12})");
    EXPECT_EQ(b[2], R"({"record_timepart":"2024-03-05 11:00:00","stop_time":2,"working_time":0})");
}

TEST_F(LinkTest, TwelveHundredthTickRestartsAndCompanionRequestsAreRouted)
{
    bringUp();
    moldtest::MessageCapture log;
    const int runs = platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size();
    ViewWatch2KSQ::times_hb = 1199;
    link->SlotTimerHB();
    EXPECT_EQ(log.count("restart time up by 15min"), 1);
    EXPECT_EQ(platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size(), runs + 1);
    EXPECT_EQ(ViewWatch2KSQ::times_hb, 1200u); // the count goes on
    ASSERT_TRUE(spinUntil([&] { return link->getSoftCnted(); }));
    spinFor(100);

    // Requests of the companion on the link: a heartbeat is taken as a reply
    // and not answered; anything else gets 404.
    link->isRegister.store(false);
    const QByteArray hb = R"({"code":0,"msg":"OK","result":{"cntserver":true,"register":true}})";
    fake->sendToLink("POST /x HTTP/1.1\r\nUser-Agent: c-2\r\nContent-Length: 2\r\n\r\n{}");
    fake->sendToLink("POST /inline/bymain/heartbeat HTTP/1.1\r\nUser-Agent: c-1\r\nContent-Type: application/json\r\n"
                     "Content-Length: " + QByteArray::number(hb.size()) + "\r\n\r\n" + hb);
    ASSERT_TRUE(spinUntil([&] { return !fake->replies.isEmpty(); }));
    spinFor(200);
    ASSERT_EQ(fake->replies.size(), 1);
    EXPECT_TRUE(fake->replies[0].status.startsWith("HTTP/1.1 404")) << fake->replies[0].status.toStdString();
    EXPECT_EQ(fake->replies[0].agent, "c-2");
    EXPECT_TRUE(link->isRegister.load());
}

// A companion port that takes no connection at all (its accept queue is
// full): no tick waits for it, and the link restarts the companion.
TEST_F(LinkTest, BlackHoledCompanionNeverHoldsUpATick)
{
    moldtest::BlackHolePort hole;
    ViewWatch2KSQ::companionPort = hole.port();
    const int runs = platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size();
    hub->setWorkTask(true, true, false);
    link->init();
    link->timerHB.stop();
    for (int i = 0; i < 3; ++i) {
        link->SlotTimerHB();
        // The tick returned before the connection was decided.
        auto* client = static_cast<KXNC::TcpCliReactor*>(link->reactor.get());
        EXPECT_EQ(client->connectState(), KXNC::TcpCliReactor::Connecting) << i;
        EXPECT_TRUE(spinUntil([&] { return client->connectState() == KXNC::TcpCliReactor::ConnectFailed; })) << i;
    }
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    // Started at init and again after the tick's own attempt failed.
    EXPECT_EQ(platform::CommandRunner::loggedCommands().filter("vorlink/vorlink").size(), runs + 2);
}
