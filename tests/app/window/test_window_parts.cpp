// The main window's parts that work without the window: config.json, login
// codes, camera layouts and zoom, the IO strip layout and the menu column's
// buttons. The counters in count.ini are in test_window_counters.cpp.

#include "MessageCapture.h"
#include "TempInstall.h"
#include "Wait.h"
#include "WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/AppGlobals.h"
#include "app/window/CameraLayout.h"
#include "app/window/Counters.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/PasswordBox.h"
#include "app/window/StartUp.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "Static/geometry.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ColorButton.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using moldtest::TempInstallTest;

// ---------------- config.json ----------------

class ConfigJsonTest : public TempInstallTest {
protected:
    QJsonObject readJson() { return QJsonDocument::fromJson(readFile("cnt_net/config.json")).object(); }
};

TEST_F(ConfigJsonTest, KeepsOtherKeysAndSetsVersionAndCameraCount)
{
    writeFile("cnt_net/config.json", R"({"devname":"line 3","version":"1.0","camcount":7,"http":{"port":10100}})");
    ASSERT_TRUE(writeVersionToJson("./cnt_net/config.json", 2));
    const QJsonObject o = readJson();
    EXPECT_EQ(o.value("version").toString(), "18.0.1.62");
    EXPECT_TRUE(o.value("camcount").isDouble());
    EXPECT_EQ(o.value("camcount").toInt(), 2);
    EXPECT_EQ(o.value("devname").toString(), "line 3");
    EXPECT_EQ(o.value("http").toObject().value("port").toInt(), 10100);
    // Indented JSON, and no temporary file left behind.
    EXPECT_TRUE(readFile("cnt_net/config.json").contains("\n    \""));
    EXPECT_EQ(QDir(path("cnt_net")).entryList(QDir::Files), QStringList{"config.json"});
}

// A damaged file (kept aside, the keys that still parse kept) is tested in
// tests/storage/test_damaged_files.cpp.
TEST_F(ConfigJsonTest, MissingFileGivesOnlyTheTwoKeys)
{
    QFile::remove(path("cnt_net/config.json"));
    ASSERT_TRUE(writeVersionToJson("./cnt_net/config.json", 1));
    EXPECT_EQ(readJson().keys(), (QStringList{"camcount", "version"}));
}

TEST_F(ConfigJsonTest, UnwritableFolderKeepsTheOldContent)
{
    writeFile("cnt_net/config.json", R"({"devname":"old"})");
    ASSERT_EQ(chmod(path("cnt_net").toLocal8Bit().constData(), 0500), 0);
    if (QFile(path("cnt_net/probe")).open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(writeVersionToJson("./cnt_net/config.json", 2));
    chmod(path("cnt_net").toLocal8Bit().constData(), 0700);
    EXPECT_EQ(readFile("cnt_net/config.json"), QByteArray(R"({"devname":"old"})"));
}

// ---------------- panel font names ----------------

// The screens name the panel's fonts "wqy-microhei" and "wenquanyi"; with the
// WenQuanYi fonts installed they must resolve to them, not to the
// fontconfig fallback.
TEST(FontNames, PanelNamesResolveToTheInstalledWenQuanYiFonts)
{
    startup::registerFontSubstitutions();
    const QStringList installed = QFontDatabase().families();
    const struct {
        const char* panelName;
        const char* family;
    } cases[] = {
        {"wqy-microhei", "WenQuanYi Micro Hei"},
        {"wenquanyi", "WenQuanYi Zen Hei"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        if (!installed.contains(QLatin1String(c.family)))
            continue;
        QFont font(QLatin1String(c.panelName));
        font.setPixelSize(37); // a size no screen uses: not served from the font cache
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.family) << c.panelName;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "the WenQuanYi fonts are not installed";
}

// ---------------- desktop notice ----------------

// The notice at the end of the start runs through the command runner when
// "notify-send" is installed; without it nothing is run and the log names
// the missing program.
TEST_F(TempInstallTest, DesktopNoticeRunsOnlyWhenNotifySendIsInstalled)
{
    const QByteArray savedPath = qgetenv("PATH");
    QDir().mkpath(path("bin-empty"));
    writeFile("bin-with/notify-send", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path("bin-with/notify-send"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    {
        moldtest::MessageCapture capture;
        qputenv("PATH", path("bin-empty").toUtf8());
        EXPECT_FALSE(startup::showDesktopNotice());
        EXPECT_FALSE(startup::showDesktopNotice());
        EXPECT_EQ(capture.count("\"notify-send\" is not installed"), 1);
        EXPECT_TRUE(platform::CommandRunner::loggedCommands().isEmpty());
    }

    qputenv("PATH", path("bin-with").toUtf8() + ":" + savedPath);
    EXPECT_TRUE(startup::showDesktopNotice());
    qputenv("PATH", savedPath);
    const QStringList log = platform::CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(" RUN notify-send \"监视器已开启\" &")) << log[0].toStdString();
}

// ---------------- a parameter-group switch cut short ----------------

// Told at the next start: each outcome by its record, and a restore dropped
// for the old group (the operator restarted for the new one), a switch left
// half done or one this start completed (the start before may have said
// "contact the supplier") by a box on the panel as well.
TEST_F(TempInstallTest, AGroupSwitchCutShortIsToldByItsRecordAndWhereItMattersByABox)
{
    ASSERT_TRUE(FillLanguageTable());
    using Outcome = params::SwitchRecovery::Outcome;
    struct Case {
        const char* name;
        Outcome outcome;
        const char* action;
        QString switchRecord; // the switch's own record: empty for none
        QStringList records;
        QStringList boxes;
    };
    const Case cases[] = {
        {"restore dropped", Outcome::RolledBack, "restore", {}, {LanText(1500).arg("a1")}, {LanText(1505).arg("a1")}},
        {"backup dropped", Outcome::RolledBack, "save", {}, {LanText(1501).arg("a1")}, {}},
        {"neither finished nor undone", Outcome::Failed, "restore", {}, {LanText(1504)}, {LanText(1504)}},
        {"restore finished", Outcome::Finished, "restore", LanText(286).arg("a1"),
         {LanText(1965).arg("a1"), LanText(286).arg("a1")}, {LanText(1965).arg("a1")}},
        {"backup finished", Outcome::Finished, "save", {}, {LanText(1966).arg("a1")}, {LanText(1966).arg("a1")}},
        {"no switch", Outcome::Nothing, "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params::SwitchRecovery recovery;
        recovery.outcome = c.outcome;
        recovery.action = QString::fromLatin1(c.action);
        recovery.group = QStringLiteral("a1");
        if (!c.switchRecord.isEmpty()) {
            recovery.recordText = c.switchRecord;
            recovery.recordType = QStringLiteral("operate");
        }
        QStringList records, boxes;
        startup::finishParameterGroupRecovery(
            recovery, [&](const QString& text, const QString&) { records << text; }, path(""),
            [&](const QString& box) { boxes << box; });
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(boxes, c.boxes);
    }
}

// ---------------- login codes ----------------

TEST(LoginLevels, OperatorCodeAndUserPassword)
{
    const QDateTime at1059(QDate(2026, 3, 7), QTime(10, 59, 30));
    const QDateTime at1100(QDate(2026, 3, 7), QTime(11, 0, 0));
    struct Case {
        const char* text;
        const char* user;
        bool protection;
        QDateTime now;
        int level;
    };
    const Case cases[] = {
        {"4827030710", "1234", true, at1059, 2},  // operator code + MMddhh
        {"4827030710", "1234", true, at1100, 0},  // the hour has changed
        {"4827030711", "1234", true, at1100, 2},
        {"4827", "1234", true, at1059, 0},        // bare code refused with protection
        {"4827", "1234", false, at1059, 2},       // accepted without
        {"1234", "1234", true, at1059, 1},
        {"", "", true, at1059, 1},                // empty user password
        {"12345", "1234", true, at1059, 0},
        {"4827", "4827", true, at1059, 1},        // user password equal to the bare code
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordBox::levelFor(c.text, c.user, c.protection, c.now), c.level)
            << c.text << " protection " << c.protection << " at " << c.now.toString().toStdString();
}

// ---------------- camera layouts ----------------

TEST(CameraLayouts, GridForOneToEightCameras)
{
    const int W = 1920, H = 1080;
    // {left, top, width, height} of each view in the grid of all cameras.
    const QVector<QVector<QRect>> expected = {
        {QRect(0, 0, 1920, 1080)},
        {QRect(0, 0, 960, 1080), QRect(960, 0, 960, 1080)},
        {QRect(0, 0, 960, 540), QRect(960, 0, 960, 540), QRect(0, 540, 960, 540)},
        {QRect(0, 0, 960, 540), QRect(960, 0, 960, 540), QRect(0, 540, 960, 540), QRect(960, 540, 960, 540)},
        {QRect(0, 0, 641, 540), QRect(641, 0, 641, 540), QRect(1282, 0, 641, 540), QRect(0, 540, 641, 540),
         QRect(641, 540, 641, 540)},
        {QRect(0, 0, 641, 540), QRect(641, 0, 641, 540), QRect(1282, 0, 641, 540), QRect(0, 540, 641, 540),
         QRect(641, 540, 641, 540), QRect(1282, 540, 641, 540)},
        {QRect(0, 0, 480, 540), QRect(480, 0, 480, 540), QRect(960, 0, 480, 540), QRect(1440, 0, 480, 540),
         QRect(0, 540, 480, 540), QRect(480, 540, 480, 540), QRect(960, 540, 480, 540)},
        {QRect(0, 0, 480, 540), QRect(480, 0, 480, 540), QRect(960, 0, 480, 540), QRect(1440, 0, 480, 540),
         QRect(0, 540, 480, 540), QRect(480, 540, 480, 540), QRect(960, 540, 480, 540),
         QRect(1440, 540, 480, 540)},
    };
    for (int n = 1; n <= 8; ++n) {
        const layout::CameraLayout lay = layout::cameraLayout(n, n, W, H);
        ASSERT_EQ(lay.views.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(lay.views[i], expected[n - 1][i]) << n << " cameras, view " << i;
    }
}

TEST(CameraLayouts, OneCameraOfSeveralFillsTheScreen)
{
    const layout::CameraLayout lay = layout::cameraLayout(4, 2, 1920, 1080);
    EXPECT_EQ(lay.views[2], QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(lay.views[0].isEmpty());
    EXPECT_TRUE(lay.views[3].isEmpty());
    EXPECT_EQ(lay.cellW, 1920);
}

TEST(CameraLayouts, ZoomKeepsThePointUnderThePointer)
{
    EXPECT_DOUBLE_EQ(layout::zoomPan(100, 0.0, 1.0, 2.0f), -100.0);
    // From 2.0 back to 4.0 around (100, 100) with a pan of -100.
    EXPECT_DOUBLE_EQ(layout::zoomPan(100, -100.0, 2.0, 4.0f), -300.0);
    // The image point under the pointer stays: (p - pan) / zoom is constant.
    const double pan = layout::zoomPan(333, -50.0, 1.5, 3.0f);
    EXPECT_NEAR((333 - pan) / 3.0, (333 + 50.0) / 1.5, 1e-3);
}

// ---------------- IO strip ----------------

class IOStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::fillTextTable();
        para.sysFun = SysFunStandard;
        para.ngThimblePulse = 0;
        para.ioRowCount = 0;
        for (int d = 0; d < 8; ++d)
            para.trigInLine[d] = -1;
        para.rowTrigger[0] = 0;
    }
    static QVector<int> xs(const IOStatusWidget::Layout& lay, bool input)
    {
        QVector<int> out;
        for (const auto& icon : lay.icons)
            if (icon.input == input)
                out << icon.x;
        return out;
    }
    static bool shows(const IOStatusWidget::Layout& lay, bool input, int channel)
    {
        for (const auto& icon : lay.icons)
            if (icon.input == input && icon.channel == channel)
                return true;
        return false;
    }
    WizardPara para;
};

TEST_F(IOStripTest, StandardModeShowsFourInputsAndFourOutputsInOneRow)
{
    const auto lay = IOStatusWidget::layout(para, 1920, 0, false);
    EXPECT_EQ(xs(lay, true), (QVector<int>{7, 82, 157, 232}));
    EXPECT_EQ(xs(lay, false), (QVector<int>{322, 397, 472, 547}));
    for (const auto& icon : lay.icons) {
        EXPECT_EQ(icon.iconY, 180 - 85);
        EXPECT_EQ(icon.nameY, 180 - 23);
    }
    // Group name: 150 px after the last name box, moved on by the login text.
    EXPECT_EQ(lay.groupX, 547 + 150);
    EXPECT_EQ(IOStatusWidget::layout(para, 1920, 1, true).groupX, 547 + 150 + 20 + 150);
}

TEST_F(IOStripTest, PulseOutputsFollowTheLastOutput)
{
    para.ngThimblePulse = 1;
    const auto lay = IOStatusWidget::layout(para, 1920, 0, false);
    EXPECT_EQ(xs(lay, false), (QVector<int>{322, 397, 472, 547, 622, 697, 772, 847}));
    EXPECT_EQ(lay.icons.last().name, " N 4 ");
    EXPECT_EQ(lay.icons.last().channel, 7);
}

TEST_F(IOStripTest, MultiDetectShowsTriggerInputsByRowCount)
{
    para.sysFun = SysFunMultiDetect;
    para.trigInLine[0] = 0;
    para.trigInLine[1] = 6;
    para.ioRowCount = 5;
    auto lay = IOStatusWidget::layout(para, 1920, 0, false);
    EXPECT_TRUE(shows(lay, true, 0));
    EXPECT_TRUE(shows(lay, true, 1)); // the safety door always
    EXPECT_FALSE(shows(lay, true, 6));
    EXPECT_FALSE(shows(lay, true, 2));
    // Outputs on their own row on a wide screen, 0..5 for five rows.
    EXPECT_EQ(xs(lay, false), (QVector<int>{7, 82, 157, 232, 307, 382}));
    EXPECT_EQ(lay.icons.first().iconY, 180 - 170);
    EXPECT_EQ(lay.icons.last().iconY, 180 - 85);

    para.ioRowCount = 6;
    lay = IOStatusWidget::layout(para, 1920, 0, false);
    EXPECT_TRUE(shows(lay, true, 6));
    EXPECT_EQ(xs(lay, true), (QVector<int>{7, 82, 157}));

    // A narrow screen keeps the outputs on the inputs' row.
    lay = IOStatusWidget::layout(para, 1024, 0, false);
    EXPECT_EQ(xs(lay, false).first(), 157 + 90);
    EXPECT_EQ(lay.icons.last().iconY, 180 - 170);
}

// The lamps show what the signals mean, not the contacts' levels: with the
// factory's inverted alarm contact the alarm lamp is dark at idle and lit
// while the alarm is on. An output's lamp shows what the board echoes; it is
// framed while that is unknown, and where the board refuses the word
// published (not where the monitor's own edge cut holds it).
TEST_F(IOStripTest, LampsShowEachSignalOnOrOffWhateverTheContact)
{
    QTemporaryDir nowhere;
    qputenv("MOLD_SERIAL_DEVICE", (nowhere.path() + "/no-such-tty").toLocal8Bit());
    ControlPort::resetSharedState();
    gpWPara = &para;
    EXPECT_FALSE(IOStatusWidget::lampLit(false, OutAlarm)) << "no board object";
    ControlPort port;
    gpControlIO = &port;
    using Frame = IOStatusWidget::Frame;
    EXPECT_EQ(IOStatusWidget::outputFrame(OutClamp), Frame::Unknown) << "the board has shown nothing yet";
    EXPECT_EQ(IOStatusWidget::outputFrame(kIOOutCount), Frame::None);
    struct Case {
        int contact;
        bool on;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}}) {
        for (int& contact : para.outContact)
            contact = 0;
        para.outContact[OutAlarm] = c.contact;
        port.IOResetAllOut();
        port.IOSetOut(OutAlarm, c.on ? 1 : 0);
        port.IOFlashOut();
        port.noteOutputsShown(port.outImage); // the board applied the word
        EXPECT_EQ(IOStatusWidget::lampLit(false, OutAlarm), c.on) << "contact " << c.contact << " on " << c.on;
        EXPECT_FALSE(IOStatusWidget::lampLit(false, OutClamp)) << "contact " << c.contact;
        EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::None);
    }
    // The board keeps the alarm on while the monitor turns it off: the lamp
    // stays lit, framed once the IO thread judged that the board refuses
    // it, and the other outputs are not framed.
    port.IOSetOut(OutAlarm, 0);
    port.IOFlashOut();
    EXPECT_TRUE(IOStatusWidget::lampLit(false, OutAlarm));
    EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::None) << "not judged yet";
    port.noteRefusing(1 << OutAlarm);
    EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::Differs);
    EXPECT_EQ(IOStatusWidget::outputFrame(OutClamp), Frame::None);
    EXPECT_TRUE(IOStatusWidget::lampLit(false, OutAlarm)) << "what the board keeps";
    port.noteRefusing(0);
    // The monitor's own cut held at an input edge: the board shows the clamp
    // cut while the word published frees it. No refusal, no frame.
    port.noteOutputsShown(port.outImage | 1 << OutClamp);
    EXPECT_TRUE(IOStatusWidget::lampLit(false, OutClamp));
    EXPECT_EQ(IOStatusWidget::outputFrame(OutClamp), Frame::None) << "the held cut is framed as a refusal";
    port.noteOutputsShown(port.outImage);
    EXPECT_FALSE(IOStatusWidget::lampLit(false, OutAlarm));
    EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::None);
    port.noteOutputsShown(-1); // a lost board
    EXPECT_FALSE(IOStatusWidget::lampLit(false, OutAlarm));
    EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::Unknown);
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 1 << InSafetyDoor;
    }
    EXPECT_FALSE(IOStatusWidget::lampLit(true, InSafetyDoor)) << "not latched by the poller yet";
    port.IOInTrigger(InSafetyDoor);
    EXPECT_TRUE(IOStatusWidget::lampLit(true, InSafetyDoor));
    EXPECT_FALSE(IOStatusWidget::lampLit(true, InMoldOpen));
    gpControlIO = nullptr;
    gpWPara = nullptr;
    ControlPort::resetSharedState();
    qunsetenv("MOLD_SERIAL_DEVICE");
}

TEST_F(IOStripTest, ClockTextShowsTheCycleTimeWithOneDecimal)
{
    gLan = 1;
    EXPECT_EQ(IOStatusWidget::clockText("2026-01-02 03.04.05", 35), LanText(110, 1).arg("2026-01-02 03.04.05").arg(" 3.5"));
    EXPECT_TRUE(IOStatusWidget::clockText("x", 1234).contains("123.4"));
    EXPECT_TRUE(IOStatusWidget::clockText("x", 35).contains(" 3.5"));
    gLan = 0;
}

// ---------------- menu column ----------------

class MenuColumnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::fillTextTable();
        gShowW = 1920;
        gShowH = 1080;
        saved = gpWPara;
        gpWPara = &para;
        para.isShowSnapshot = 1;
        para.isStatistics = 0;
        para.isProductDetect = 0;
        para.sysFun = SysFunStandard;
        gDNum = 2;
    }
    void TearDown() override { gpWPara = saved; }
    WizardPara para;
    WizardPara* saved = nullptr;
};

TEST_F(MenuColumnTest, SnapshotButtonsFollowModeAndOptions)
{
    IndexButton column(nullptr);
    EXPECT_FALSE(column.isVisible());
    EXPECT_EQ(column.geometry(), QRect(1920 - 240, 0, 240, 1080));

    column.ShowHide(2);
    EXPECT_FALSE(column.productSnapButton->isVisibleTo(&column));
    EXPECT_TRUE(column.moldSnapButton->isVisibleTo(&column));
    EXPECT_FALSE(column.snapButton->isVisibleTo(&column));
    EXPECT_FALSE(column.statisticsButton->isVisibleTo(&column));
    EXPECT_TRUE(column.reTrainButton->isVisibleTo(&column));

    para.isProductDetect = 1;
    column.ShowHide(2);
    EXPECT_TRUE(column.productSnapButton->isVisibleTo(&column));

    para.sysFun = SysFunTwoColor;
    gDNum = 4;
    column.ResetComboChooseManualTrig();
    column.ShowHide(2);
    EXPECT_EQ(column.trigCombo->count(), 4);
    EXPECT_EQ(column.trigCombo->itemText(3), LanText(375));
    EXPECT_TRUE(column.snapButton->isVisibleTo(&column));
    EXPECT_TRUE(column.trigCombo->isVisibleTo(&column));
    EXPECT_FALSE(column.productSnapButton->isVisibleTo(&column));
    EXPECT_FALSE(column.moldSnapButton->isVisibleTo(&column));

    para.isShowSnapshot = 0;
    para.isStatistics = 1;
    column.ShowHide(2);
    EXPECT_FALSE(column.snapButton->isVisibleTo(&column));
    EXPECT_TRUE(column.statisticsButton->isVisibleTo(&column));
}

TEST_F(MenuColumnTest, LogoAndTimeoutCollapseTheColumn)
{
    IndexButton column(nullptr);
    column.show();
    EXPECT_TRUE(column.expanded);
    EXPECT_TRUE(column.isVisible());
    column.logoButton->click();
    EXPECT_FALSE(column.expanded);
    EXPECT_FALSE(column.isVisible());
    column.checkShowHide();
    EXPECT_TRUE(column.isVisible());
    column.hideTimer->start(120000);
    column.SlotShowHideTimeout();
    EXPECT_FALSE(column.isVisible());
    EXPECT_FALSE(column.hideTimer->isActive());
    // Mode 2 leaves the column's own visibility alone.
    column.ShowHide(2);
    EXPECT_FALSE(column.isVisible());
}

TEST_F(MenuColumnTest, MultiDetectComboListsTheDetections)
{
    para.sysFun = SysFunMultiDetect;
    para.detectCount = 6;
    IndexButton column(nullptr);
    EXPECT_EQ(column.trigCombo->count(), 6);
    EXPECT_EQ(column.trigCombo->itemText(0), LanText(477));
    para.sysFun = SysFunStandard;
    column.ResetComboChooseManualTrig();
    EXPECT_EQ(column.trigCombo->count(), 0);
}

} // namespace
