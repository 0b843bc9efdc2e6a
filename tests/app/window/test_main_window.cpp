// The real main window, built offscreen in a temporary installation folder
// (the staged factory files, pictures and simulated camera plug-in) with the
// simulated IO board on a pseudo-terminal.

#include "MainWindowFixture.h"
#include "RecordCapture.h"
#include "TempInstall.h"
#include "WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "records/OperationRecords.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/MApplication.h"
#include "app/window/PasswordBox.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "iosim/SimBoard.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "Static/geometry.h"
#include "toolkit/Edit.h"
#include "toolkit/Notices.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/types.h>
#include "Wait.h"

namespace {

using windowtest::ModalAnswerer;
using windowtest::MainWindowTest;

TEST_F(MainWindowTest, ComesUpWithTheStagedCamerasFoldersRecordsAndCounters)
{
    writeFile("cnt_net/workspace/count.ini", "[General]\nlist_allnum=5, 7\ngSyncNGNum=300000000\n");
    ZaZoDadada* w = make();
    ASSERT_FALSE(w->rebootPending());
    EXPECT_EQ(gpWin, w);

    // Two cameras of the staged plug-in, no gap, all shown.
    EXPECT_EQ(numCamera, 2);
    EXPECT_NE(w->cameraWidgets[0], nullptr);
    EXPECT_NE(w->cameraWidgets[1], nullptr);
    EXPECT_EQ(w->cameraWidgets[2], nullptr);
    EXPECT_EQ(w->showCamera, 2);
    EXPECT_EQ(w->cameraWidgets[0]->geometry(), QRect(0, 0, gShowW / 2, gShowH));
    EXPECT_EQ(w->cameraWidgets[1]->geometry(), QRect(gShowW / 2, 0, gShowW / 2, gShowH));

    // Detection running, poller armed, clamp output as StartDetect left it.
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(w->uiState, 0);
    EXPECT_TRUE(w->runTimer->isActive());
    EXPECT_TRUE(w->fpsTimer->isActive());
    EXPECT_TRUE(w->checkDateTimer->isActive());
    EXPECT_EQ(w->grayTable.size(), 256);
    EXPECT_EQ(w->grayTable[200], qRgba(200, 200, 200, 255));

    // Folders of every camera and all eight detections.
    for (int c = 1; c <= 2; ++c) {
        for (int d = 1; d <= 8; ++d) {
            EXPECT_TRUE(QFileInfo(path(QString("alarmimage/camera%1/detect%2/NG").arg(c).arg(d))).isDir());
            EXPECT_TRUE(QFileInfo(path(QString("alarmimage/camera%1/detect%2/OK").arg(c).arg(d))).isDir());
            EXPECT_TRUE(QFileInfo(path(QString("cammer%1%2").arg(c).arg(d))).isDir());
            EXPECT_TRUE(QFileInfo(path(QString("originalimage/cammer%1%2").arg(c).arg(d))).isDir());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path("alarmimage/camera3")));
    EXPECT_TRUE(QFileInfo(path("RECORD")).isDir());
    EXPECT_EQ(readFile("time.txt"), QDate::currentDate().toString("yyyy-MM-dd").toUtf8());

    // The databases: the two named connections are open.
    EXPECT_TRUE(QSqlDatabase::database("dbIn", false).isOpen());
    EXPECT_TRUE(QSqlDatabase::database("dbRecord", false).isOpen());

    // The first record of the start names the camera count.
    const auto rows = records();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().first, LanText(150).arg(2));
    EXPECT_EQ(rows.first().second, "info");

    // Counters read from count.ini.
    EXPECT_EQ(gAllNum[0], 5);
    EXPECT_EQ(gAllNum[1], 7);
    EXPECT_EQ(gAllNum[2], 0);
    EXPECT_EQ(gSyncNGNum, 300000000);
    gFailNum[1] = 3;
    w->CountWrite();
    counters::flush();
    EXPECT_TRUE(readFile("cnt_net/workspace/count.ini").contains("list_failnum=0, 3, 0, 0, 0, 0, 0, 0"));

    // config.json written after the window: camcount is the cameras in use.
    ASSERT_TRUE(writeVersionToJson());
    const QJsonObject config = QJsonDocument::fromJson(readFile("cnt_net/config.json")).object();
    EXPECT_EQ(config.value("camcount").toInt(), 2);
    EXPECT_EQ(config.value("version").toString(), "18.0.1.62");
}

TEST_F(MainWindowTest, DamagedCounterFileIsKeptAsideWithTheCountsThatStillRead)
{
    struct Case {
        const char* name;
        QByteArray text;
        int keysRead;
        int all0, all1, cycles0, syncNg;
    };
    static const char kGarbled[] = "[General]\nlist_allnum=4, 2\nlist_fail\0\0\x01garbage\ngSyncNGNum=3\n"
                                   "list_allcyclenum=4, 2, 0, 0, 0, 0, 0, 0\nlist_failcyclenum=1, x\x02";
    const Case cases[] = {
        {"garbage", QByteArray("\x7f\x01\xfe garbage \0 no counts", 24), 0, 0, 0, 0, 0},
        {"zeros of a power cut", QByteArray(512, '\0'), 0, 0, 0, 0, 0},
        {"lines garbled and cut", QByteArray(kGarbled, sizeof kGarbled - 1), 3, 4, 2, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        const QDir workspace(path("cnt_net/workspace"));
        for (const QString& n : workspace.entryList({"count.ini.bad-*"}))
            QFile::remove(workspace.filePath(n));
        writeFile("cnt_net/workspace/count.ini", c.text);
        for (int k = 0; k < 8; ++k)
            gAllNum[k] = gAllCycleNum[k] = 99;

        make();
        counters::flush(); // count.ini and its aside copy are written by a thread of their own

        EXPECT_EQ(gAllNum[0], c.all0);
        EXPECT_EQ(gAllNum[1], c.all1);
        EXPECT_EQ(gAllNum[2], 0);
        EXPECT_EQ(gAllCycleNum[0], c.cycles0);
        EXPECT_EQ(gSyncNGNum, c.syncNg);
        // Kept aside as it was, and the counts kept are in a whole file at once.
        const QStringList aside = workspace.entryList({"count.ini.bad-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegExp("count\\.ini\\.bad-\\d{14}").exactMatch(aside.first())) << aside.first().toStdString();
        EXPECT_EQ(readFile("cnt_net/workspace/" + aside.first()), c.text);
        const QByteArray now = readFile("cnt_net/workspace/count.ini");
        EXPECT_TRUE(now.contains(QByteArray("list_allnum=") + QByteArray::number(c.all0) + ", "
                                 + QByteArray::number(c.all1) + ", 0, 0, 0, 0, 0, 0\n"))
            << now.toStdString();
        // Told by an "info" record (the box follows once the window shows).
        const QPair<QString, QString> told{LanText(1721).arg(c.keysRead).arg(LanText(1728).arg(aside.first())),
                                           "info"};
        EXPECT_TRUE(records().contains(told)) << told.first.toStdString();
    }
}

// The record of a damaged count.ini tells how many counts were read in
// plain words: one count in the singular.
TEST_F(MainWindowTest, DamagedCounterFileToldWithTheCountInItsWords)
{
    struct Case {
        QByteArray text;
        int language;
        const char* told; // up to the aside note
    };
    static const char kOneRead[] = "[General]\nlist_allnum=4, 2\nlist_fail\0\0\x01garbage\n";
    static const char kTwoRead[] = "[General]\nlist_allnum=4, 2\ngSyncNGNum=3\nlist_fail\0\0\x01garbage\n";
    const Case cases[] = {
        {QByteArray(kOneRead, sizeof kOneRead - 1), 1,
         "The counter file was damaged; 1 of its 6 counts could be read and is kept, the others start at 0 ("},
        {QByteArray(kTwoRead, sizeof kTwoRead - 1), 1,
         "The counter file was damaged; 2 of its 6 counts could be read and are kept, the others start at 0 ("},
        {QByteArray(kOneRead, sizeof kOneRead - 1), 0, "计数文件已损坏，已恢复6项计数中可读取的1项，其余从0开始（"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        window_.reset();
        const QDir workspace(path("cnt_net/workspace"));
        for (const QString& n : workspace.entryList({"count.ini.bad-*"}))
            QFile::remove(workspace.filePath(n));
        writeFile("cnt_net/workspace/count.ini", c.text);
        storeLanguage(c.language);
        make();
        ASSERT_EQ(gLan, c.language);
        const QString told = QString::fromUtf8(c.told);
        QStringList found;
        for (const auto& r : records())
            if (r.first.startsWith(told))
                found << r.first;
        EXPECT_EQ(found.size(), 1) << told.toStdString();
    }
}

// A damaged count.ini beside the statistics' committed copy: every count is
// taken from the copy, and the start says so (not "the others start at 0").
TEST_F(MainWindowTest, DamagedCounterFileIsTakenFromTheStatisticsCopyAndToldSo)
{
    for (int k = 0; k < 8; ++k)
        gAllNum[k] = gFailNum[k] = gAllCycleNum[k] = gFailCycleNum[k] = 0;
    gSyncNGNum = 0;
    gSyncNGCycleNum = 555;
    gAllNum[0] = gAllNum[1] = 1110;
    gAllCycleNum[0] = gAllCycleNum[1] = 555;
    const QByteArray stored = counters::text();
    // Cut inside its last count.
    writeFile("cnt_net/workspace/count.ini", stored.left(stored.indexOf("gSyncNGcycleNum=555") + 18));
    counters::setCommitted(stored);
    for (int k = 0; k < 8; ++k)
        gAllNum[k] = gAllCycleNum[k] = 99;

    make();
    counters::setCommitted(QByteArray());

    EXPECT_EQ(gAllNum[1], 1110);
    EXPECT_EQ(gAllCycleNum[0], 555);
    EXPECT_EQ(gSyncNGCycleNum, 555);
    counters::flush();
    EXPECT_EQ(readFile("cnt_net/workspace/count.ini"), stored);
    const QStringList aside = QDir(path("cnt_net/workspace")).entryList({"count.ini.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    const QString told = LanText(1781).arg(LanText(1728).arg(aside.first()));
    EXPECT_TRUE(records().contains({told, "info"})) << told.toStdString();
    for (const auto& r : records())
        EXPECT_FALSE(r.first.startsWith(LanText(1721).section("%1", 0, 0))) << r.first.toStdString();
}

TEST_F(MainWindowTest, WithoutRealCamerasThePluginsSimulatedCamerasAreUsed)
{
    writeCameraConfig(R"({"pluginName":"SimCamera","simulated":true,"cameras":[
        {"serial":"SIMTEST0001","fps":0},{"serial":"SIMTEST0002","fps":0},{"serial":"SIMTEST0003","fps":0}]})");
    ZaZoDadada* w = make();
    EXPECT_EQ(numCamera, 3);
    ASSERT_NE(CameraManager::_instance, nullptr);
    EXPECT_TRUE(CameraManager::_instance->isSimulated);
    // Three views in the 2 x 2 grid.
    EXPECT_EQ(w->cameraWidgets[2]->geometry(), QRect(0, gShowH / 2, gShowW / 2, gShowH / 2));
    EXPECT_EQ(records().first().first, LanText(150).arg(3));
}

TEST_F(MainWindowTest, ACameraThatDoesNotOpenLeavesNoGap)
{
    writeCameraConfig(R"({"pluginName":"SimCamera","simulated":false,"cameras":[
        {"serial":"SIMTEST0001","fps":0,"open":false},{"serial":"SIMTEST0002","fps":0}]})");
    ZaZoDadada* w = make();
    ASSERT_EQ(numCamera, 1);
    EXPECT_EQ(QString(w->cameraWidgets[0]->serialNumber), "SIMTEST0002");
    EXPECT_EQ(w->cameraWidgets[1], nullptr);
    // One camera: shown alone over the whole screen.
    EXPECT_EQ(w->showCamera, 0);
    EXPECT_EQ(w->cameraWidgets[0]->geometry(), QRect(0, 0, gShowW, gShowH));
    EXPECT_EQ(CameraManager::_instance->cameras.size(), 1);
}

TEST_F(MainWindowTest, MissingDatabaseIsRestoredRebootIssuedAndConstructionStops)
{
    struct Case {
        const char* file;
        int entry;
        const char* copy;
    };
    const Case cases[] = {
        {"PARAM.db", 160, "cp -f ./paraGroup/default/PARAM.db ./"},
        {"RECORD.db", 135, "cp -f RECORDNULL.db RECORD.db"},
    };
    for (const Case& c : cases) {
        QFile::remove(path("command_runner.log"));
        ASSERT_TRUE(QFile::remove(path(c.file)));
        ZaZoDadada* w = make();
        EXPECT_TRUE(w->rebootPending()) << c.file;
        // The notice in English, then copy, sync and reboot in this order.
        ASSERT_FALSE(modalTexts_.isEmpty());
        EXPECT_EQ(modalTexts_.first(), LanText(c.entry, 1));
        const QStringList cmds = commands();
        const int copyAt = cmds.indexOf(c.copy);
        ASSERT_GE(copyAt, 0) << cmds.join(" | ").toStdString();
        ASSERT_LT(copyAt + 2, cmds.size());
        EXPECT_EQ(cmds.at(copyAt + 1), "sync");
        EXPECT_EQ(cmds.at(copyAt + 2), "reboot");
        EXPECT_TRUE(platform::CommandRunner::loggedCommands().last().contains("RECORDED reboot"));
        // The copy ran; nothing after the reboot: no cameras, no first record.
        EXPECT_TRUE(QFileInfo::exists(path(c.file)));
        EXPECT_EQ(numCamera, 0);
        EXPECT_EQ(w->runTimer, nullptr);
        window_.reset();
        for (const auto& row : records())
            EXPECT_NE(row.first, LanText(150).arg(2));
    }
}

TEST_F(MainWindowTest, LoginLevelsThroughTheLoginBox)
{
    ZaZoDadada* w = make();
    gpWPara->isPswUsed = 1;
    qstrcpy(gpWPara->password, "1234");
    PasswordBox::setClock([] { return QDateTime(QDate(2026, 3, 7), QTime(10, 59, 0)); });

    // Types the text once and confirms; a box still open afterwards (a
    // failed try) is cancelled.
    auto typing = [](const QString& text) {
        auto tries = std::make_shared<int>(0);
        return [text, tries](QDialog* dialog) {
            auto* box = qobject_cast<PasswordBox*>(dialog);
            if (!box || (*tries)++ > 0) {
                if (box) {
                    EXPECT_EQ(box->passwordEdit->placeholderText(), LanText(357));
                }
                dialog->reject();
                return;
            }
            box->passwordEdit->setText(text);
            box->accept();
        };
    };

    {
        ModalAnswerer answerer;
        answerer.answer = typing("1234");
        EXPECT_EQ(w->CheckPassword(), 1);
    }
    EXPECT_EQ(w->loginLevel, 1);
    // Logged in: no box.
    EXPECT_EQ(w->CheckPassword(), 1);

    // A press on the IO strip logs out.
    QTest::mousePress(w->ioStatusWidget, Qt::LeftButton);
    EXPECT_EQ(w->loginLevel, 0);

    {
        ModalAnswerer answerer;
        answerer.answer = typing("4827"); // the bare code with protection on
        EXPECT_FALSE(w->CheckRoot());
        EXPECT_EQ(answerer.texts.size(), 2); // one failed try, then cancelled
    }
    EXPECT_EQ(w->loginLevel, 0);
    {
        ModalAnswerer answerer;
        answerer.answer = typing("4827030710");
        EXPECT_TRUE(w->CheckRoot());
    }
    EXPECT_EQ(w->loginLevel, 2);

    // Records carry the level's text.
    w->InsertRecord("probe", "operate");
    w->setLoginLevel(0);
    gpWPara->isPswUsed = 0;
    EXPECT_EQ(w->CheckPassword(), 1);
    {
        ModalAnswerer answerer;
        answerer.answer = typing("4827");
        EXPECT_TRUE(w->CheckRoot());
    }
    QSqlDatabase db = QSqlDatabase::database("dbRecord");
    QSqlQuery q("select recordpassword from RECORD where remarks = 'probe'", db);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), LanText(154));
}

TEST_F(MainWindowTest, TouchesRestartLogoutAndScreenOffTimersAndWakeTheScreen)
{
    ZaZoDadada* w = make();
    gpWPara->logoutTime = 60;
    gpWPara->screenOffTime = 30;
    CameraManager::_instance->isSimulated = false;
    TouchHandler touch;
    qint64 clock = 1000000;
    touch.setClock([&clock] { return clock; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);

    EXPECT_FALSE(touch.filter(w, &press));
    EXPECT_TRUE(w->logoutTimer->isActive());
    EXPECT_EQ(w->logoutTimer->interval(), 60000);
    EXPECT_EQ(w->lcdTimer->interval(), 30000);

    // A press 5 ms later is not counted.
    w->logoutTimer->stop();
    clock += 5;
    EXPECT_FALSE(touch.filter(w, &press));
    EXPECT_FALSE(w->logoutTimer->isActive());
    clock += 20;
    touch.filter(w, &press);
    EXPECT_TRUE(w->logoutTimer->isActive());

    // The logout timer drops the level.
    w->setLoginLevel(2);
    w->TimerLogout();
    EXPECT_EQ(w->loginLevel, 0);
    EXPECT_FALSE(w->logoutTimer->isActive());

    // Screen off; the next press only wakes it, the one after is delivered.
    w->TimerLCD();
    EXPECT_EQ(w->screenOff, 1);
    EXPECT_FALSE(w->lcdTimer->isActive());
    clock += 100;
    EXPECT_TRUE(touch.filter(w, &press));
    EXPECT_EQ(w->screenOff, 0);
    EXPECT_FALSE(touch.filter(w, &release));
    clock += 100;
    EXPECT_FALSE(touch.filter(w, &press));

    // Without a logout time the press does not start the logout timer.
    gpWPara->logoutTime = 0;
    w->logoutTimer->stop();
    clock += 100;
    touch.filter(w, &press);
    EXPECT_FALSE(w->logoutTimer->isActive());
    EXPECT_FALSE(touch.longPressTimer->isActive()); // real cameras: no long press
}

TEST_F(MainWindowTest, LongPressWithSimulatedCamerasArmsCalibration)
{
    make();
    CameraManager::_instance->isSimulated = true;
    ts_first_enable = false;
    TouchHandler touch;
    qint64 clock = 5000000;
    touch.setClock([&clock] { return clock; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);

    // The first counted press is only stamped.
    touch.filter(nullptr, &press);
    EXPECT_FALSE(touch.longPressTimer->isActive());
    EXPECT_TRUE(ts_first_enable);
    touch.filter(nullptr, &release);

    // A short second press: released before 5 s, nothing happens.
    clock += 1000;
    touch.filter(nullptr, &press);
    EXPECT_TRUE(touch.longPressTimer->isActive());
    touch.filter(nullptr, &release);
    EXPECT_FALSE(touch.longPressTimer->isActive());
    EXPECT_FALSE(touch.calibrateArmed);

    // Held: the timer fires, the notice shows, the release calibrates and reboots.
    clock += 1000;
    touch.filter(nullptr, &press);
    touch.onLongPress();
    EXPECT_TRUE(touch.calibrateArmed);
    ASSERT_NE(touch.calibrateNotice, nullptr);
    EXPECT_EQ(touch.calibrateNotice->text(), LanText(370));
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    touch.filter(nullptr, &release);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(touch.calibrateArmed);
    // The log names the three stamps and the press count, unquoted.
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.first().toStdString(), QString("ts_calibrate: create/press/release,times %1 %2 %3 %4")
                                                .arg(ts_create, ts_firstpress, ts_calibrate)
                                                .arg(ts_calibrate_times)
                                                .toStdString());
    EXPECT_TRUE(logged.contains("isTs Timeout ./tsc running"));
    const QStringList cmds = commands();
    const int tsc = cmds.indexOf("./tsc");
    ASSERT_GE(tsc, 0);
    EXPECT_EQ(cmds.mid(tsc + 1).count("reboot"), 1);
    delete touch.calibrateNotice;
}

TEST_F(MainWindowTest, ResultDisplayMovesToTheNextDetection)
{
    ZaZoDadada* w = make();
    struct Case {
        int sysFun;
        int dnum;
        int productDetect;
        int moldSide;
        QVector<int> enabled;
        int from;
        QVector<int> order;
    };
    const Case cases[] = {
        {SysFunStandard, 2, 0, 0, {1, 1}, 1, {1, 1, 1}},
        {SysFunStandard, 2, 1, 0, {1, 1}, 0, {1, 0, 1}},
        {SysFunTwoColor, 4, 1, 1, {1, 1, 1, 1}, 3, {2, 3, 2}},
        {SysFunMultiDetect, 6, 1, 0, {1, 0, 1, 0, 0, 1}, 0, {2, 5, 0}},
    };
    for (const Case& c : cases) {
        gpWPara->sysFun = c.sysFun;
        gDNum = c.dnum;
        gpWPara->isProductDetect = c.productDetect;
        gpWPara->moldSide = c.moldSide;
        for (int d = 0; d < 8; ++d)
            gpWPara->detectEnable[d] = d < c.enabled.size() ? c.enabled[d] : 0;
        w->runDetect = c.from;
        w->recheckPending = 0;
        for (int expected : c.order) {
            // The verdict starts the display of the detection it evaluated.
            w->uiState = 1;
            w->lastDetect = w->runDetect;
            w->showTimer->start(2000);
            w->TimerShow();
            EXPECT_EQ(w->runDetect, expected) << "mode " << c.sysFun;
            EXPECT_EQ(w->uiState, 0);
            EXPECT_EQ(w->cyclePhase, 3);
            EXPECT_FALSE(w->showTimer->isActive());
        }
    }
    // A detection evaluated after the display started keeps its turn: the
    // display that ends was not its own.
    w->uiState = 1;
    w->lastDetect = 0;
    w->runDetect = 2;
    w->TimerShow();
    EXPECT_EQ(w->runDetect, 2);
    EXPECT_EQ(w->uiState, 0);
    // A pending re-detection keeps the shown detection too.
    w->uiState = 1;
    w->lastDetect = w->runDetect;
    w->recheckPending = 1;
    w->TimerShow();
    EXPECT_EQ(w->runDetect, 2);
    w->recheckPending = 0;

    // During an alarm the shown detection stays.
    w->uiState = 2;
    w->runDetect = 0;
    w->lastDetect = 0;
    w->TimerShow();
    EXPECT_EQ(w->runDetect, 0);
    EXPECT_EQ(w->uiState, 2);
}

TEST_F(MainWindowTest, NoInputTimeoutCutsTheClampOnceAndRecordsIt)
{
    ZaZoDadada* w = make();
    gpControlIO->IOSetOut(OutClamp, 0);
    gpControlIO->IOFlashOut();
    const int before = records().size();
    w->noInputTimer->start(1000);
    w->InCheck();
    EXPECT_FALSE(w->noInputTimer->isActive());
    EXPECT_TRUE(w->noInputWarned);
    EXPECT_EQ(gpControlIO->IOState(1, OutClamp) != 0, gpWPara->outContact[OutClamp] == 0);
    const auto rows = records();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.last().first, LanText(335));
    EXPECT_TRUE(toolkit::Notices::texts().contains(LanText(335)));
}

TEST_F(MainWindowTest, TimerIntervalsFromSecondsAreCapped)
{
    EXPECT_EQ(ZaZoDadada::secondsToTimerMs(60), 60000);
    EXPECT_EQ(ZaZoDadada::secondsToTimerMs(0), 0);
    EXPECT_EQ(ZaZoDadada::secondsToTimerMs(-5), 0);
    EXPECT_EQ(ZaZoDadada::secondsToTimerMs(2147483647), ZaZoDadada::kMaxTimerMs);
    // Cycle stamps are 64-bit tenths of a second since the epoch.
    EXPECT_GT(ZaZoDadada::nowTenths(), qint64(2147483647));
}


} // namespace

namespace {

// Not a check: with MOLD_WINDOW_SHOTS=<folder> the window is rendered with
// its menu column and login box for a look by eye (run on a 1920 x 1080
// display, e.g. Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(MainWindowTest, RenderForALook)
{
    const QString out = qEnvironmentVariable("MOLD_WINDOW_SHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "set MOLD_WINDOW_SHOTS to a folder to render the window";
    LoadPixmaps();
    ZaZoDadada* w = make();
    gpWPara->isPswUsed = 1;
    gpWPara->isShowSnapshot = 1;
    gpWPara->isStatistics = 1;
    w->showFullScreen();
    w->indexButton->show();
    w->indexButton->raise();
    QTest::qWait(1500);
    w->grab().save(out + "/window-menu.png");
    gpPasswordBox->show();
    QTest::qWait(500);
    gpPasswordBox->grab().save(out + "/login-box.png");
    gpWarnBox->setText(LanText(39));
    gpWarnBox->show();
    QTest::qWait(300);
    gpWarnBox->grab().save(out + "/warn-box.png");
    gpWarnBox->hide();
    gpPasswordBox->hide();
}

} // namespace

namespace {

// The program itself: started in a temporary installation folder it comes
// up (config.json, first record, log banner) and stays up until stopped.
TEST_F(MainWindowTest, TheMonitorStartsAndStaysUpUntilStopped)
{
    const QString program = qEnvironmentVariable("MOLD_BUILD_DIR") + "/src/app/window/mold_monitor";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    writeFile("cnt_net/config.json", R"({"devname":"demo"})");
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.setWorkingDirectory(path(""));
    monitor.start(program, QStringList());
    ASSERT_TRUE(monitor.waitForStarted(5000));
    const bool up = moldtest::waitFor(
        [&] { return readFile("cnt_net/config.json").contains("camcount"); });
    ASSERT_TRUE(up) << monitor.readAll().toStdString();
    const QJsonObject config = QJsonDocument::fromJson(readFile("cnt_net/config.json")).object();
    EXPECT_EQ(config.value("camcount").toInt(), 2);
    EXPECT_EQ(config.value("devname").toString(), "demo");

    // Still running a while later.
    EXPECT_FALSE(monitor.waitForFinished(1500));
    EXPECT_EQ(monitor.state(), QProcess::Running);
    ::kill(pid_t(monitor.processId()), SIGINT);
    EXPECT_TRUE(monitor.waitForFinished(10000));

    EXPECT_EQ(records().first().first, LanText(150).arg(2));
    const QStringList logs = QDir(path("cnt_net/workspace/log")).entryList({"LOG_*.log"});
    ASSERT_FALSE(logs.isEmpty());
    const QByteArray log = readFile("cnt_net/workspace/log/" + logs.first());
    EXPECT_TRUE(log.contains("*********************** application 18.0.1.62 ***********************"));
    // Host-changing commands only went to the command log.
    EXPECT_TRUE(readFile("device_requests.log").contains("RECORDED open /dev/led"));
}

} // namespace
