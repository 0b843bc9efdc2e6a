// The eight routes on port 10100 as curl sees them: the switch, the state
// and counters, the cycle record, pictures, operation records, counter
// reset, clock setting, unknown paths and the busy rule.

#include "ApiFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "platform/CommandRunner.h"
#include "records/OperationRecords.h"
#include "services/hub/KXN_NETMN.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>

#include <atomic>
#include <memory>
#include <QSettings>

namespace apitest {
namespace {

const QStringList kRoutes{"get_product_infos",   "production_count_bytime", "get_last_detectinfo",
                          "get_detected_picture", "get_records",             "set_clear_curcount",
                          "set_localclock",      "subscriber_baseinfo"};

TEST_F(ApiTest, SwitchedOffEveryRouteIsRefusedOnBothLoopbacks)
{
    startMonitor(false);
    for (const QString host : {"127.0.0.1", "[::1]"}) {
        for (const QString& route : kRoutes) {
            const Reply r = post(route, R"({"datetime":"2024-03-01 08:00:00"})", host);
            EXPECT_EQ(r.startLine, "HTTP/1.1 403 Forbidden") << route.toStdString() << " on " << host.toStdString();
            EXPECT_EQ(r.body, R"({"code":-1,"msg":"未启用API服务","result":{}})") << route.toStdString();
            EXPECT_FALSE(r.headers.contains("content-type"));
            EXPECT_FALSE(r.headers.contains("device-id"));
        }
    }
    // Nothing was changed behind the refusal.
    EXPECT_FALSE(platform::CommandRunner::loggedCommands().join('\n').contains("date -s"));
}

TEST_F(ApiTest, ProductInfosTakeTheLargestOfAllEightCycleCounters)
{
    startMonitor();
    for (int c = 0; c < 8; ++c) {
        gAllCycleNum[c] = 10 + c;
        gAllNum[c] = 100 + c;
        gFailNum[c] = 200 + c;
    }
    gSyncNGCycleNum = 7;
    const Reply r = post("get_product_infos");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":0,"msg":"OK","result":{"camera_count":2,"detect_all":17,"detect_all_detail":[100,101],)"
                      R"("detect_ng":7,"detect_ng_detail":[200,201],"detect_status":0,"device_id":"M1",)"
                      R"("device_sn":"SN-API-1","run_status":1}})");
    EXPECT_EQ(r.headers.value("access-control-allow-origin"), "*");
    EXPECT_EQ(r.headers.value("device-id"), "SN-API-1");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");

    // Stopped, and an alarm of the second detection.
    window()->runState = 3;
    window()->uiState = 2;
    window()->runDetect = 1;
    const QJsonObject result = post("get_product_infos").json().value("result").toObject();
    EXPECT_EQ(result.value("run_status").toInt(), 0);
    EXPECT_EQ(result.value("detect_status").toInt(), 2);
}

TEST_F(ApiTest, LastDetectInfoFollowsTheCycle)
{
    startMonitor();
    Reply r = post("get_last_detectinfo");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, R"({"code":-1,"msg":"获取列表为空，需要先检测后获取信息。","result":{}})");

    services::hooks().startPeriodRecord();
    EXPECT_EQ(post("get_last_detectinfo").json().value("result").toObject(), (QJsonObject{{"pictures", QJsonArray()}}));

    runCycle();
    r = post("get_last_detectinfo");
    EXPECT_EQ(r.status, 200);
    const QJsonObject record = r.json().value("result").toObject();
    EXPECT_TRUE(QRegularExpression("^V18#M1@[0-9a-f]+$").match(record.value("uuid").toString()).hasMatch())
        << r.body.toStdString();
    EXPECT_EQ(record.value("device_id").toString(), "M1");
    EXPECT_EQ(record.value("device_sn").toString(), "SN-API-1");
    EXPECT_TRUE(record.value("detect_result").toBool());
    // Two cameras, product and mold detection, one region each.
    const QJsonArray detail = record.value("detail").toArray();
    ASSERT_EQ(detail.size(), 4) << r.body.toStdString();
    EXPECT_EQ(detail[1].toObject().value("camera_index").toInt(), 0);
    EXPECT_EQ(detail[1].toObject().value("detect_index").toInt(), 1);
    EXPECT_EQ(detail[2].toObject().value("camera_index").toInt(), 1);
    EXPECT_EQ(detail[0].toObject().value("rois").toArray().size(), 1);
    EXPECT_EQ(record.value("pictures").toArray(), QJsonArray());

    // Detection stopped: the record is gone.
    window()->StopDetect();
    EXPECT_EQ(post("get_last_detectinfo").status, 403);
}

TEST_F(ApiTest, DetectedPictureServesOnlyPlainNamesInTheResultFolders)
{
    startMonitor();
    QByteArray jpeg(70000, '\0');
    for (int i = 0; i < jpeg.size(); ++i)
        jpeg[i] = char(i * 7);
    writeFile("alarmimage/camera1/detect2/NG/p.jpg", jpeg);
    writeFile("alarmimage/camera1/detect2/OK/p.jpg", "ok");

    Reply r = post("get_detected_picture",
                   R"({"camera_index":0,"detect_index":1,"detect_result":false,"picture_name":"p.jpg"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), "image/jpeg");
    EXPECT_TRUE(r.body == jpeg) << r.body.size();
    r = post("get_detected_picture", R"({"camera_index":0,"detect_index":1,"detect_result":true,"picture_name":"p.jpg"})");
    EXPECT_EQ(r.body, "ok");

    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"camera_index":2,"detect_index":0,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":-1,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":"0","detect_index":1,"picture_name":"p.jpg"})", "参数错误"},
        // Not whole numbers in range: never read as camera 0.
        {R"({"camera_index":1e12,"detect_index":1,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":4294967296,"detect_index":1,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":0.9,"detect_index":1,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":true,"detect_index":1,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":1.5,"picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":"1","picture_name":"p.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":8,"picture_name":"p.jpg"})", "参数错误"},
        {"", "参数错误"},
        {R"({"camera_index":0,"detect_index":1,"picture_name":"../../PARAM.db"})", "未查询到图片"},
        {R"({"camera_index":0,"detect_index":1,"picture_name":"a/b"})", "未查询到图片"},
        {R"({"camera_index":0,"detect_index":1,"picture_name":".."})", "未查询到图片"},
        {R"({"camera_index":0,"detect_index":1,"picture_name":""})", "未查询到图片"},
        {R"({"camera_index":0,"detect_index":1,"picture_name":"missing.jpg"})", "未查询到图片"},
    };
    for (const auto& c : cases) {
        r = post("get_detected_picture", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(r.json().value("result").toObject(), (QJsonObject{{"errorstring", QString::fromUtf8(c.error)}}))
            << c.body;
    }
}

TEST_F(ApiTest, RecordsAreReadDayByDayFromTheArchiveAndTheLiveDatabase)
{
    startMonitor();
    QDir().mkpath(path("RECORD"));
    const char* rows[] = {"21.59.59", "22.00.00", "23.59.59"};
    for (const QString day : {"2024-03-01", "2024-03-02", "2024-03-03"}) {
        QByteArray sql = "CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);";
        for (const char* t : rows)
            sql += QStringLiteral("INSERT INTO RECORD VALUES('%1','未登录','%2 %1','run');").arg(t, day).toUtf8();
        sql += QStringLiteral("INSERT INTO RECORD VALUES('01.30.00','管理员','%1 late','set');").arg(day).toUtf8();
        runTool("sqlite3", {path("RECORD/" + day + ".db")}, sql);
    }
    auto query = [&](const QString& extra) {
        const Reply r = post("get_records", QStringLiteral(R"({"datetime_start":"2024-03-01 22:00:00",)"
                                                           R"("datetime_end":"2024-03-03 01:30:00"%1})")
                                                .arg(extra)
                                                .toUtf8());
        QStringList out;
        for (const QJsonValue& row : r.json().value("result").toObject().value("record").toArray()) {
            QStringList cells;
            for (const QJsonValue& c : row.toArray())
                cells << c.toString();
            out << cells.join('|');
        }
        return out;
    };
    const QStringList all{
        "2024-03-01 22:00:00|未登录|2024-03-01 22.00.00|run", "2024-03-01 23:59:59|未登录|2024-03-01 23.59.59|run",
        "2024-03-02 21:59:59|未登录|2024-03-02 21.59.59|run", "2024-03-02 22:00:00|未登录|2024-03-02 22.00.00|run",
        "2024-03-02 23:59:59|未登录|2024-03-02 23.59.59|run", "2024-03-02 01:30:00|管理员|2024-03-02 late|set",
        "2024-03-03 01:30:00|管理员|2024-03-03 late|set"};
    EXPECT_EQ(query(""), all);
    EXPECT_EQ(query(R"(,"recordtype":"all","operator":"all")"), all);
    EXPECT_EQ(query(R"(,"recordtype":"set")"),
              (QStringList{"2024-03-02 01:30:00|管理员|2024-03-02 late|set", "2024-03-03 01:30:00|管理员|2024-03-03 late|set"}));
    EXPECT_EQ(query(R"(,"operator":"")").size(), 5);
    EXPECT_EQ(query(R"(,"operator":"x' OR '1'='1")"), QStringList());
    EXPECT_EQ(query(R"(,"recordtype":"x' OR '1'='1")"), QStringList());

    for (const char* bad : {R"({"datetime_start":"2024-03-01","datetime_end":"2024-03-03 01:30:00"})",
                            R"({"datetime_start":"2024-03-01 22:00:00"})", ""}) {
        EXPECT_EQ(post("get_records", bad).json().value("result").toObject(),
                  (QJsonObject{{"errorstring", "错误的时间格式"}}))
            << bad;
    }

    // The live RECORD.db serves its own date; a span of 130 years stays quick.
    window()->InsertRecord("live row", "info");
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QStringList live = [&] {
        QStringList out;
        const Reply r = post("get_records",
                             QStringLiteral(R"({"datetime_start":"%1 00:00:00","datetime_end":"%1 23:59:59","recordtype":"info"})")
                                 .arg(today)
                                 .toUtf8());
        for (const QJsonValue& row : r.json().value("result").toObject().value("record").toArray())
            out << row.toArray().at(2).toString();
        return out;
    }();
    EXPECT_TRUE(live.contains("live row")) << live.join(',').toStdString();

    // RECORD.db is read in pages: every row comes, once, in its order.
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("paged %1").arg(i);
    window()->records()->InsertRecords(many, "paged");
    const Reply paged = post("get_records",
                             QStringLiteral(R"({"datetime_start":"%1 00:00:00","datetime_end":"%1 23:59:59","recordtype":"paged"})")
                                 .arg(today)
                                 .toUtf8());
    QStringList pagedRows;
    for (const QJsonValue& row : paged.json().value("result").toObject().value("record").toArray())
        pagedRows << row.toArray().at(2).toString();
    EXPECT_EQ(pagedRows, many);
    // The same bytes as a reply written whole.
    QJsonArray pagedArray;
    for (const QJsonValue& row : paged.json().value("result").toObject().value("record").toArray())
        pagedArray.append(row);
    EXPECT_EQ(paged.body, compact(QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", QJsonObject{{"record", pagedArray}}}}));
    EXPECT_EQ(paged.headers.value("content-type"), "application/json");
    EXPECT_EQ(paged.headers.value("device-id"), "SN-API-1");
    // Only the days that have a file are opened: nothing is made for the
    // days without one (how quick it is, is a benchmark's matter).
    const auto dayFiles = [&] { return QDir(path("RECORD")).entryList(QDir::Files, QDir::Name); };
    const QStringList filesBefore = dayFiles();
    const Reply wide = post("get_records", R"({"datetime_start":"1970-01-01 00:00:00","datetime_end":"2100-01-01 00:00:00"})");
    EXPECT_EQ(dayFiles(), filesBefore);
    EXPECT_GE(wide.json().value("result").toObject().value("record").toArray().size(), all.size() + 1);
}

TEST_F(ApiTest, ClearingCountersStoresZeroesAndRecordsIt)
{
    startMonitor();
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 5;
    gSyncNGNum = gSyncNGCycleNum = 5;
    window()->CountWrite();

    const Reply r = post("set_clear_curcount");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":0,"msg":"OK","result":{}})");
    EXPECT_FALSE(r.headers.contains("content-type"));
    counters::flush(); // written by a thread of its own
    QSettings count(path("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    for (const char* key : {"list_allnum", "list_failnum", "list_allcyclenum", "list_failcyclenum"})
        for (const QVariant& v : count.value(key).toList())
            EXPECT_EQ(v.toInt(), 0) << key;
    EXPECT_EQ(count.value("gSyncNGNum").toInt(), 0);
    EXPECT_EQ(count.value("gSyncNGcycleNum").toInt(), 0);
    EXPECT_EQ(recordRows("WHERE recordtype = 'API'"), QStringList{"API: 清除计数|API"});
}

// A clear is answered as done only once it is on the disk: one whose
// counters reach no file is answered with an error (code -1), never "OK".
TEST_F(ApiTest, AClearThatCannotBeStoredIsAnsweredAsNotStored)
{
    startMonitor();
    counters::flush();
    // Nothing can replace count.ini: a folder stands in its place.
    QFile::remove(path("cnt_net/workspace/count.ini"));
    ASSERT_TRUE(QDir().mkpath(path("cnt_net/workspace/count.ini/held")));

    const Reply r = post("set_clear_curcount");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json().value("code").toInt(), -1) << r.body.toStdString();
    EXPECT_EQ(r.json().value("msg").toString(), "清除计数未能保存") << r.body.toStdString();
    // Room again: the next clear is stored and answered as done.
    ASSERT_TRUE(QDir(path("cnt_net/workspace/count.ini")).removeRecursively());
    const Reply again = post("set_clear_curcount");
    EXPECT_EQ(again.body, R"({"code":0,"msg":"OK","result":{}})");
    EXPECT_TRUE(readFile("cnt_net/workspace/count.ini").contains("list_allnum=0, 0, 0, 0, 0, 0, 0, 0\n"));
}

TEST_F(ApiTest, LocalClockAcceptsOnlyTheExactFormat)
{
    startMonitor();
    for (const char* bad : {R"({"datetime":"2024-3-1 08:00:00"})", R"({"datetime":"2024-03-01T08:00:00"})",
                            R"({"datetime":"2024-02-30 08:00:00"})", R"({"datetime":20240301})", ""}) {
        const Reply r = post("set_localclock", bad);
        EXPECT_EQ(r.json().value("result").toObject(), (QJsonObject{{"result", "时间格式错误"}})) << bad;
    }
    EXPECT_FALSE(QFile::exists(path("command_runner.log")) && readFile("command_runner.log").contains("date -s"));

    const Reply r = post("set_localclock", R"({"datetime":"2024-03-01 08:00:00"})");
    EXPECT_EQ(r.json().value("result").toObject(), (QJsonObject{{"result", "success"}}));
    const QStringList log = platform::CommandRunner::loggedCommands();
    const int date = log.indexOf(QRegularExpression(".*RECORDED date -s '2024-03-01 08:00:00'$"));
    const int hwclock = log.indexOf(QRegularExpression(".*RECORDED hwclock --systohc$"));
    EXPECT_GE(date, 0) << log.join('\n').toStdString();
    EXPECT_GT(hwclock, date);
    EXPECT_EQ(recordRows("WHERE recordtype = 'API'"), QStringList{"API: 修改系统时间,2024-03-01 08:00:00|API"});
}

TEST_F(ApiTest, UnknownPathsAndABusyRouteAreAnsweredAtOnce)
{
    startMonitor();
    Reply r = post("no_such_route");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"code":-1,"msg":"no found url","result":{}})");
    // No route takes more than a small JSON object.
    writeFile("big.json", "{\"subscriber\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    EXPECT_EQ(post("subscriber_baseinfo", "@" + path("big.json").toUtf8()).status, 413);
    EXPECT_EQ(post("get_product_infos").status, 200);

    // Stand-ins for date (1 s) and hwclock actually run (recording off).
    writeFile("bin/date", "#!/bin/sh\nsleep 1\n");
    writeFile("bin/hwclock", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path("bin/date"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(path("bin/hwclock"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", path("bin").toUtf8() + ":" + oldPath);
    platform::CommandRunner::setRecording(false);

    // The second and third requests come while the first handler runs (its
    // date stand-in sleeps 1 s).
    auto first = postLater("set_localclock", R"({"datetime":"2024-03-01 08:00:00"})");
    auto second = postLater("set_localclock", R"({"datetime":"2024-03-01 08:00:00"})", 0.4);
    auto other = postLater("get_product_infos", QByteArray(), 0.4);
    const Reply one = first->wait();
    const Reply busy = second->wait();
    const Reply queued = other->wait();
    platform::CommandRunner::setRecording(true);
    qputenv("PATH", oldPath);

    EXPECT_GT(one.seconds, 0.9);
    EXPECT_LT(busy.seconds, 0.4) << "the busy route is refused at once";
    EXPECT_GT(queued.seconds, 0.3) << "other routes wait for the handler";
    EXPECT_EQ(one.json().value("result").toObject(), (QJsonObject{{"result", "success"}}));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, R"({"code":-1,"msg":"服务器忙碌中","result":{}})");
    EXPECT_EQ(queued.status, 200);
    EXPECT_EQ(queued.json().value("result").toObject().value("device_id").toString(), "M1");
}

// A handler that takes long holds neither the machine cycle nor the other
// connections: a standard cycle runs to its end meanwhile, a second request
// for the route is refused as busy, and a request for another route waits
// for its turn (one handler at a time).
TEST_F(ApiTest, ASlowHandlerLeavesTheMachineCycleRunning)
{
    startMonitor();
    struct Gate {
        std::atomic<bool> entered{false};
        QSemaphore open;
    };
    const auto gate = std::make_shared<Gate>();
    // However the case ends, the handler is let go and the hook forgotten.
    struct Release {
        std::shared_ptr<Gate> gate;
        ~Release()
        {
            gate->open.release(100);
            services::hooks().loadProductionCount = nullptr;
        }
    } release{gate};
    services::hooks().loadProductionCount = [gate](QString, QString, QJsonObject& result, QString) {
        gate->entered = true;
        gate->open.acquire();
        result.insert("detect_all", QJsonArray{7});
        return true;
    };
    const QByteArray span = R"({"starttime":"2024-03-01 00:00:00","finishtime":"2024-03-02 00:00:00"})";
    auto counting = postLater("production_count_bytime", span);
    ASSERT_TRUE(waitFor([&] { return gate->entered.load(); }, 20000));
    auto infos = postLater("get_product_infos");

    runCycle();
    EXPECT_EQ(gAllCycleNum[0], 1);
    const Reply busy = post("production_count_bytime", span);
    EXPECT_EQ(busy.status, 503);
    EXPECT_FALSE(infos->finished()) << "another route waits for the running handler";

    gate->open.release();
    const Reply counted = counting->wait(20000);
    const Reply state = infos->wait(20000);
    EXPECT_EQ(counted.json().value("result").toObject().value("detect_all").toArray(), QJsonArray{7});
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.json().value("result").toObject().value("detect_all").toInt(), 1);
}

TEST_F(ApiTest, ProductionCountsGoThroughTheStatisticsHook)
{
    startMonitor();
    const QByteArray span = R"({"starttime":"2024-03-01 00:00:00","finishtime":"2024-03-02 00:00:00"})";
    EXPECT_EQ(post("production_count_bytime", span).json().value("result").toObject(),
              (QJsonObject{{"errorstring", "统计不可用"}}));

    QStringList calls;
    services::hooks().loadProductionCount = [&](QString start, QString finish, QJsonObject& result, QString group) {
        calls << start + "|" + finish + "|" + group;
        for (const char* key : {"detect_all", "detect_all_detail", "detect_ng", "detect_ng_detail", "every_detect"})
            result.insert(key, QJsonArray{1, 2});
        return true;
    };
    const Reply r = post("production_count_bytime", span);
    EXPECT_EQ(r.body, R"({"code":0,"msg":"OK","result":{"detect_all":[1,2],"detect_all_detail":[1,2],"detect_ng":[1,2],)"
                      R"("detect_ng_detail":[1,2],"device_id":"M1","device_sn":"SN-API-1","every_detect":[1,2]}})");
    EXPECT_EQ(calls, QStringList{"2024-03-01 00:00:00|2024-03-02 00:00:00|"});

    for (const char* bad : {"", R"({"starttime":"2024-03-01 00:00:00"})",
                            R"({"starttime":1,"finishtime":"2024-03-02 00:00:00"})",
                            R"({"starttime":"2024-03-02 00:00:00","finishtime":"2024-03-01 00:00:00"})",
                            R"({"starttime":"2023-01-01 00:00:00","finishtime":"2024-03-01 00:00:00"})",
                            R"({"starttime":"2024-03-01","finishtime":"2024-03-02 00:00:00"})"}) {
        EXPECT_EQ(post("production_count_bytime", bad).json().value("result").toObject(),
                  (QJsonObject{{"errorstring", "参数错误"}}))
            << bad;
    }
    EXPECT_EQ(calls.size(), 1);
}

} // namespace
} // namespace apitest
