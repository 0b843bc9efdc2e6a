// Pages of the settings window by machine mode, the restricted pages, the
// Japanese layout, the camera switch and the live camera setters.

#include "SettingsFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "settings/window/WizardParaWidget.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

namespace {

using settingstest::SettingsTest;

bool shown(QWidget* w)
{
    return w && w->isVisible();
}

TEST_F(SettingsTest, PagesFollowTheMachineModeAndTheFactorySwitch)
{
    struct Mode {
        const char* what;
        int mode;
        int detectCount;
        bool factory;
        QStringList delays;        // titles of the shown delay editors
        QString reDetect;          // title of the re-detection editor
        int contacts;              // output-contact combos shown on page 3
        bool customIO;             // "自定义IO" shown
    };
    const Mode modes[] = {
        {"standard", 0, 2, true, {LanText(161), LanText(162)}, LanText(167), 4, false},
        {"standard without factory values", 0, 2, false, {LanText(161), LanText(162)}, LanText(167), 0, false},
        {"two-colour", 1, 2, true, {LanText(161), LanText(162)}, LanText(167), 4, false},
        {"multi-detection, 2", 3, 2, true, {LanText(508), LanText(509)}, LanText(511).arg(LanText(478)), 4, true},
        {"multi-detection, 5", 3, 5, true,
         {LanText(508), LanText(509), LanText(485), LanText(486), LanText(487)}, LanText(511).arg(LanText(481)), 6,
         true},
        {"multi-detection, 8", 3, 8, true,
         {LanText(508), LanText(509), LanText(485), LanText(486), LanText(487), LanText(488), LanText(489),
          LanText(490)},
         LanText(511).arg(LanText(484)), 9, true},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        store("numFailDetect", 1, m.mode);
        store("system8", 1, m.detectCount);
        store("system7", 10, m.factory ? 1 : 0);
        ZaZoDadada* w = make();
        WizardParaWidget* s = open();
        // Opening the window ends an advanced login; log in again.
        w->setLoginLevel(2);

        QStringList delays;
        for (EditBox* box : s->delayBox)
            if (shown(box))
                delays << box->titleLabel()->text().replace('\n', ' ');
        EXPECT_EQ(delays, m.delays);
        EXPECT_EQ(s->reDetectBox->titleLabel()->text().replace('\n', ' '), m.reDetect);
        // The re-detection row sits below the last delay.
        EXPECT_GT(s->reDetectBox->y(), s->delayBox[m.delays.size() - 1]->y());
        // Rows 53 px apart in multi-detection (35 on screens up to 1024 wide).
        const int pitch = gShowW <= 1024 ? 35 : m.mode == 3 ? 53 : 60;
        EXPECT_EQ(s->delayBox[1]->y() - s->delayBox[0]->y(), pitch);

        s->SlotToIO();
        ASSERT_EQ(s->currentPage, 3);
        int contacts = 0;
        for (ComboBox* c : s->contactCombo)
            contacts += shown(c) ? 1 : 0;
        EXPECT_EQ(contacts, m.contacts);
        // Outputs beyond the standard four exist only in multi-detection.
        EXPECT_EQ(s->contactCombo[4] != nullptr, m.mode == 3);
        EXPECT_EQ(shown(s->customIOButton), m.customIO);
        EXPECT_EQ(shown(s->ioNameButton), m.customIO);
        EXPECT_EQ(shown(s->moldSideCombo), m.mode == 1 || m.mode == 2);
        EXPECT_EQ(shown(s->portCombo), m.factory);

        s->SlotToCamera();
        EXPECT_EQ(shown(s->sharpBox), m.factory);
        EXPECT_TRUE(shown(s->exposeBox));
        EXPECT_FALSE(shown(s->colorSpotCheck));
        answering(QDialog::Rejected, [s] { s->hide(); });
        shutDown();
    }
}

TEST_F(SettingsTest, RestrictedPagesNeedTheAdvancedLogin)
{
    make();
    WizardParaWidget* s = open();
    s->SlotToCamera();
    // The login box is refused: the camera page stays.
    const QStringList texts = answering(QDialog::Rejected, [s] {
        s->SlotToIO();
        s->SlotToAdvance();
    });
    EXPECT_EQ(texts.size(), 2);
    EXPECT_EQ(s->currentPage, 1);
    EXPECT_TRUE(shown(s->exposeBox));

    window_->setLoginLevel(2);
    s->SlotToAdvance();
    EXPECT_EQ(s->currentPage, 4);
    EXPECT_TRUE(shown(s->groupCombo));
    EXPECT_FALSE(shown(s->exposeBox));
    // The exit and image-storage buttons can both be pressed.
    EXPECT_FALSE(s->exitButton->geometry().intersects(s->saveImageButton->geometry()));
    // A hide returns to page 0.
    s->hide();
    EXPECT_EQ(s->currentPage, 0);
}

TEST_F(SettingsTest, JapanesePasswordFieldsAreNarrower)
{
    struct Layout {
        int language;
        QRect first;
        QRect second;
    };
    const Layout layouts[] = {
        {0, QRect(1020, 115, 250, 50), QRect(1370, 115, 250, 50)},
        {3, QRect(1130, 115, 195, 50), QRect(1425, 115, 195, 50)},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.language);
        store("system2", 13, l.language);
        make();
        WizardParaWidget* s = settings();
        EXPECT_EQ(s->passwordEdit->geometry(), l.first);
        EXPECT_EQ(s->passwordConfirmEdit->geometry(), l.second);
        EXPECT_EQ(s->passwordEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(s->passwordEdit->flags, Edit::kNumeric | Edit::kPadInParent);
        EXPECT_EQ(s->groupNameEdit->flags, Edit::kLetterPad | Edit::kPadInParent);
        shutDown();
    }
}

TEST_F(SettingsTest, CameraSwitchWalksTheCamerasAndTheMainWindowFollows)
{
    writeFile("Plugins/Cameras/simcamera.json", R"({"pluginName":"SimCamera","simulated":false,"cameras":[
        {"serial":"SIMTEST0001","fps":0},{"serial":"SIMTEST0002","fps":0},{"serial":"SIMTEST0003","fps":0}]})");
    store("exposeTime", 3, 70);
    ZaZoDadada* w = make();
    ASSERT_EQ(numCamera, 3);
    EXPECT_EQ(w->showCamera, 3); // all shown
    WizardParaWidget* s = open();
    // Opening shows camera 1 full screen.
    EXPECT_EQ(w->showCamera, 0);
    EXPECT_EQ(s->editCamera, 0);
    const int order[] = {1, 2, 0};
    for (int next : order) {
        s->SlotChangeCamera();
        EXPECT_EQ(s->editCamera, next);
        EXPECT_EQ(w->showCamera, next);
        EXPECT_EQ(s->exposeBox->value(), gpWParaBak->exposeTime[next]);
    }
    EXPECT_EQ(gpWParaBak->exposeTime[2], 70);
}

TEST_F(SettingsTest, LiveSettersReachTheCameraAtOnce)
{
    make();
    WizardParaWidget* s = open();
    s->SlotToCamera();
    s->SlotChangeCamera(); // camera 2
    const int from = cameraLogLines();
    s->exposeBox->setValue(41);
    s->adjustBox->setValue(12);
    s->sharpBox->setValue(7);
    s->contrastBox->setValue(77);
    s->gammaBox->setValue(88);
    s->vMirrorCheck->click();
    const QStringList second = cameraCalls("SIMCAM0002", from);
    for (const char* call : {"setExposeTime 41", "setAdjustPlus 12", "setSharp 7", "setContrast 77",
                             "setGamma 88", "setVMirror true"})
        EXPECT_TRUE(second.contains(call)) << call;
    EXPECT_FALSE(cameraCalls("SIMCAM0001", from).contains("setExposeTime 41"));
    EXPECT_EQ(gpWParaBak->exposeTime[1], 41);
    EXPECT_EQ(gpWPara->exposeTime[1], 30);

    // WDR goes to every camera.
    const int wdrFrom = cameraLogLines();
    const bool on = gpWParaBak->isWDR != 0;
    s->wdrCheck->click();
    const QString expected = on ? "setWDR false" : "setWDR true";
    EXPECT_TRUE(cameraCalls("SIMCAM0001", wdrFrom).contains(expected));
    EXPECT_TRUE(cameraCalls("SIMCAM0002", wdrFrom).contains(expected));
}

TEST_F(SettingsTest, SimpleDisplayHidesThePageButtonsAndFactoryGroup)
{
    store("system7", 10, 1);
    make();
    WizardParaWidget* s = open();
    s->SlotToCamera();
    ASSERT_TRUE(shown(s->sharpBox));
    s->SlotChangeShowMode();
    EXPECT_EQ(s->showModeButton->text(), LanText(299));
    EXPECT_FALSE(shown(s->confirmButton));
    EXPECT_FALSE(shown(s->pageButton[0]));
    EXPECT_FALSE(shown(s->sharpBox));
    EXPECT_FALSE(shown(s->tuneCameraButton));
    EXPECT_TRUE(shown(s->exposeBox));
    s->SlotChangeShowMode();
    EXPECT_EQ(s->showModeButton->text(), LanText(300));
    EXPECT_TRUE(shown(s->confirmButton));
    EXPECT_TRUE(shown(s->sharpBox));
    // Each opening starts in the full display.
    s->SlotChangeShowMode();
    s->hide();
    window_->SlotSystemPara();
    EXPECT_EQ(s->showMode, 0);
}

// The main window's help button and mode label lie across the settings
// window's left and bottom edges: they step aside while it is open, on every
// page, and come back when it closes.
TEST_F(SettingsTest, HelpButtonAndModeLabelStepAsideWhileTheSettingsAreOpen)
{
    make();
    ASSERT_TRUE(shown(window_->helpButton));
    ASSERT_TRUE(shown(window_->modeLabel));
    WizardParaWidget* s = open();
    ASSERT_TRUE(shown(s));
    EXPECT_FALSE(shown(window_->helpButton));
    EXPECT_FALSE(shown(window_->modeLabel));
    s->SlotToRecord();
    EXPECT_FALSE(shown(window_->helpButton));
    EXPECT_FALSE(shown(window_->modeLabel));
    s->hide();
    EXPECT_TRUE(shown(window_->helpButton));
    EXPECT_TRUE(shown(window_->modeLabel));
    EXPECT_TRUE(shown(window_->versionLabel));
}

} // namespace
