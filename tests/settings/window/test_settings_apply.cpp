// What Confirm applies at once: trigger mode and speed on every camera, the
// statistics timer, the USB copier, a new number of detections; and the
// exposure read-back of the camera page.

#include "SettingsFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ColorButton.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <functional>

namespace {

using settingstest::SettingsTest;

// Calls of the storage and statistics hooks, as text.
QStringList hookCalls;

void recordHooks()
{
    services::Hooks& h = services::hooks();
    h.statisticsSetTimer = [](bool on) { hookCalls << QStringLiteral("timer %1").arg(on); };
    h.statisticsCheckDetectCount = [](int n) { hookCalls << QStringLiteral("statistics %1").arg(n); };
    h.regionEditorChangeDetectNum = [](int n) { hookCalls << QStringLiteral("editor %1").arg(n); };
    h.imageCopierSetDays = [](int days) { hookCalls << QStringLiteral("days %1").arg(days); };
    h.startImageCopier = [](int days, bool start) { hookCalls << QStringLiteral("start %1 %2").arg(days).arg(start); };
    h.imageCopierStop = [] { hookCalls << QStringLiteral("stop"); };
}

// The check box with a text among a page's controls.
CheckBox* checkNamed(const QVector<QWidget*>& controls, const QString& text)
{
    for (QWidget* w : controls)
        if (auto* box = qobject_cast<CheckBox*>(w); box && box->text().remove('\n') == text)
            return box;
    return nullptr;
}

TEST_F(SettingsTest, ConfirmAppliesWhatNeedsNoRestart)
{
    struct Case {
        const char* what;
        std::function<void(WizardParaWidget*)> change;
        QStringList hooks;        // after the question, the timer last
        QStringList cameraCalls;  // on both cameras
    };
    const Case cases[] = {
        {"external trigger", [](WizardParaWidget* s) { checkNamed(s->cameraFactory, LanText(519))->click(); },
         {"timer 1"}, {"setTrigger true"}},
        {"speed", [](WizardParaWidget* s) { s->speedBox->setValue(20); }, {"timer 1"}, {"setSpeed 20"}},
        // Days and disk storage as the image-storage dialog leaves them.
        {"disk storage on", [](WizardParaWidget*) { gpWParaBak->useDiskSaveImage = 1; }, {"start 31 1", "timer 1"},
         {}},
        {"days kept on the disk", [](WizardParaWidget*) { gpWParaBak->days = 9; }, {"days 9", "timer 1"}, {}},
        {"disk storage off", [](WizardParaWidget*) { gpWParaBak->useDiskSaveImage = 0; }, {"stop", "timer 1"}, {}},
        {"statistics off", [](WizardParaWidget* s) { checkNamed(s->advanced, LanText(554))->click(); }, {"timer 0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        recordHooks();
        hookCalls.clear();
        WizardParaWidget* s = open();
        c.change(s);
        const int from = cameraLogLines();
        answering(QDialog::Accepted, [s] { s->accept(); });
        EXPECT_EQ(hookCalls, c.hooks);
        for (const QString& call : c.cameraCalls) {
            EXPECT_TRUE(cameraCalls("SIMCAM0001", from).contains(call)) << call.toStdString();
            EXPECT_TRUE(cameraCalls("SIMCAM0002", from).contains(call)) << call.toStdString();
        }
        shutDown();
    }
}

TEST_F(SettingsTest, WdrSwitchedOffSendsTheSpeedAgainEvenWithoutChange)
{
    make();
    WizardParaWidget* s = open();
    s->SlotToCamera();
    const bool on = gpWParaBak->isWDR != 0;
    s->wdrCheck->click();
    s->wdrCheck->click();
    ASSERT_EQ(gpWParaBak->isWDR != 0, on);
    ASSERT_TRUE(s->wdrOffPending);
    const int from = cameraLogLines();
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_TRUE(texts.isEmpty());
    const QString speed = QStringLiteral("setSpeed %1").arg(gpWPara->speed);
    EXPECT_TRUE(cameraCalls("SIMCAM0001", from).contains(speed));
    EXPECT_TRUE(cameraCalls("SIMCAM0002", from).contains(speed));
    EXPECT_FALSE(s->wdrOffPending);
}

TEST_F(SettingsTest, ANewNumberOfDetectionsResetsTheCycleBeforeTheCommit)
{
    store("numFailDetect", 1, 3);
    store("system8", 1, 2);
    // Detections 1..4 on IO rows 0..3.
    for (int d = 0; d < 4; ++d)
        store("system9", d + 1, d);
    ZaZoDadada* w = make();
    ASSERT_EQ(gDNum, 2);
    recordHooks();
    hookCalls.clear();
    WizardParaWidget* s = open();
    w->detectArmed[1] = 1;
    w->camDetState[0][1] = 3;
    w->cameraWidgets[1]->detectDone[1] = true;
    // The IO assignment screen's Confirm leaves four detections.
    gpWParaBak->detectCount = 4;
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_EQ(texts, QStringList{LanText(234)});
    EXPECT_EQ(hookCalls, (QStringList{"statistics 4", "editor 4", "timer 1"}));
    EXPECT_EQ(gDNum, 4);
    EXPECT_EQ(w->runDetect, 3);
    EXPECT_EQ(w->detectArmed[1], 0);
    EXPECT_EQ(w->camDetState[0][1], 0);
    EXPECT_FALSE(w->cameraWidgets[1]->detectDone[1]);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(gpWPara->detectEnable[d], 1) << d;
    EXPECT_EQ(gpWPara->detectEnable[4], 0);
    EXPECT_EQ(dump().value("system8").value(0), "4");
}

TEST_F(SettingsTest, ExposureReadBackFillsTheEditorsWithoutSendingBack)
{
    ZaZoDadada* w = make();
    WizardParaWidget* s = open();
    s->SlotToCamera();
    // The camera found other values by itself.
    w->cameraWidgets[0]->camera->setExposeTime(57);
    w->cameraWidgets[0]->camera->setAdjustPlus(9);
    const int from = cameraLogLines();
    s->autoExposeTimer->start(1000);
    s->SlotAutoExposeTimeTimeout();
    EXPECT_FALSE(s->autoExposeTimer->isActive());
    EXPECT_EQ(s->exposeBox->value(), 57);
    EXPECT_EQ(s->adjustBox->value(), 9);
    EXPECT_EQ(gpWParaBak->exposeTime[0], 57);
    EXPECT_EQ(gpWParaBak->adjustPlus[0], 9);
    EXPECT_EQ(cameraCalls("SIMCAM0001", from), QStringList{"getAutoExpose"});
    // The one-press button itself does nothing.
    s->autoExposeButton->click();
    EXPECT_FALSE(s->autoExposeTimer->isActive());
}

} // namespace
