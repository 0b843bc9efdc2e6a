// The "set" record of a confirmed change, in the operator's language, and
// the refusal of a set without any detection algorithm.

#include "SettingsFixture.h"

#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "settings/window/ChangeLog.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <cstring>
#include <functional>

namespace {

using settingstest::SettingsTest;

// The factory values the texts below start from.
WizardPara factorySet()
{
    WizardPara p;
    for (int i = 0; i < 8; ++i) {
        p.trigInDelay[i] = 5;
        p.exposeTime[i] = 30;
    }
    p.motionCorrect = 0;
    p.isStopNoClamp = 0;
    p.moldSide = 0;
    std::strcpy(p.password, "123456");
    return p;
}

TEST(ChangeRecord, NamesEveryChangeInTheOperatorsLanguage)
{
    static bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    struct Case {
        const char* what;
        std::function<void(WizardPara&)> change;
        int language;
        QString expected;
    };
    const Case cases[] = {
        {"delay, motion correction and camera 2 exposure",
         [](WizardPara& p) {
             p.trigInDelay[0] = 15;
             p.motionCorrect = -1;
             p.exposeTime[1] = 45;
         },
         0, QString::fromUtf8("修改了系统参数，成品延时从0.5秒改为1.5秒，运动矫正 改为不用，2号相机曝光时间从30毫秒改为45毫秒")},
        // Words apart, the delays in seconds as their boxes show them and
        // the exposure times in milliseconds.
        {"the same in English",
         [](WizardPara& p) {
             p.trigInDelay[0] = 15;
             p.motionCorrect = -1;
             p.exposeTime[1] = 45;
         },
         1,
         QStringLiteral("Modify the system parameters, The time delay for detection Prod is changed from 0.5 S to 1.5 S")
             + LanText(240, 1).arg(LanText(176, 1)) + LanText(251, 1)
             + QStringLiteral(", The exposure time of camera 2 is changed from 30 ms to 45 ms")},
        {"traditional Chinese, mold delay to whole seconds",
         [](WizardPara& p) { p.trigInDelay[1] = 20; }, 2,
         QString::fromUtf8("修改了系統參數，模腔延時從0.5秒改為2秒")},
        {"Japanese, product delay to zero",
         [](WizardPara& p) { p.trigInDelay[0] = 0; }, 3,
         QString::fromUtf8("システムパラメータを変更、製品遅延を0.5秒から0秒に変更")},
        {"password", [](WizardPara& p) { std::strcpy(p.password, "654321"); }, 0,
         QString::fromUtf8("修改了系统参数，密码已被修改")},
        {"clamp forbidden when stopped", [](WizardPara& p) { p.isStopNoClamp = 1; }, 0,
         QString::fromUtf8("修改了系统参数，停止检测时禁止合模 改为禁止合模")},
        {"clamp allowed again", [](WizardPara& p) { p.isStopNoClamp = 0; }, 0, QString::fromUtf8("修改了系统参数")},
        {"mode only", [](WizardPara& p) { p.sysFunCfg = 3; }, 0, QString::fromUtf8("修改了系统参数")},
        {"mold side, camera 8 gamma, speed before the port", [](WizardPara& p) {
             p.moldSide = 2;
             p.gamma[7] = 90;
             p.comPort = 1;
             p.speed = 20;
         }, 0,
         QString::fromUtf8("修改了系统参数") + LanText(365, 0).arg(8).arg(0).arg(90)
             + LanText(245, 0).arg(LanText(244, 0)).arg(0).arg(20) + LanText(245, 0).arg(LanText(269, 0)).arg(0).arg(1)
             + QString::fromUtf8("，左右模选择从0改为2")},
        {"motion correction back on", [](WizardPara& p) { p.motionCorrect = 0; }, 0,
         QString::fromUtf8("修改了系统参数")},
    };
    const int saved = gLan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLan = c.language;
        const WizardPara before = factorySet();
        WizardPara after = before;
        c.change(after);
        EXPECT_EQ(settings::changeRecord(before, after), c.expected);
    }
    // Switching motion correction on from off.
    gLan = 0;
    WizardPara off = factorySet();
    off.motionCorrect = -1;
    EXPECT_EQ(settings::changeRecord(off, factorySet()), QString::fromUtf8("修改了系统参数，运动矫正 改为启用"));
    gLan = saved;
}

TEST_F(SettingsTest, ConfirmWritesTheSetRecordOfItsChanges)
{
    make();
    const int recordsBefore = records().size();
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(15);
    s->motionCheck->click();
    s->SlotToCamera();
    s->SlotChangeCamera();
    s->exposeBox->setValue(45);
    answering(QDialog::Accepted, [s] { s->accept(); });
    const auto rows = records();
    ASSERT_EQ(rows.size(), recordsBefore + 1);
    EXPECT_EQ(rows.last().first,
              QString::fromUtf8("修改了系统参数，成品延时从0.5秒改为1.5秒，运动矫正 改为不用，2号相机曝光时间从30毫秒改为45毫秒"));
    EXPECT_EQ(rows.last().second, "set");
    EXPECT_EQ(gpWPara->trigInDelay[0], 15);
    EXPECT_EQ(*gpWParaBak, *gpWPara);
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(window_->detectArmed[d], 0);
}

TEST_F(SettingsTest, ASetWithoutAnyAlgorithmIsRefusedAndKeptOpen)
{
    make();
    const settingstest::Dump before = dump();
    const int recordsBefore = records().size();
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(15);
    for (QWidget* w : s->cameraFactory)
        if (auto* box = qobject_cast<CheckBox*>(w))
            box->setValue(0);
    s->colorSpotCheck->setValue(0);
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_EQ(texts, QStringList{LanText(232)});
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(gpWParaBak->trigInDelay[0], 15);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(records().size(), recordsBefore);
}

TEST_F(SettingsTest, ANewPasswordIsRecordedWhenConfirmed)
{
    make();
    WizardParaWidget* s = open();
    window_->setLoginLevel(2);
    s->SlotToAdvance();
    struct Try {
        const char* first;
        const char* second;
        int notice;
    };
    const Try tries[] = {{"", "1234", 278}, {"1234", "4321", 280}, {"1234567890123456789012345678901234567890",
                                                                    "1234567890123456789012345678901234567890", 279}};
    for (const Try& t : tries) {
        s->passwordEdit->setText(t.first);
        s->passwordConfirmEdit->setText(t.second);
        EXPECT_EQ(answering(QDialog::Accepted, [s] { s->ChangePwd(); }), QStringList{LanText(t.notice)});
    }
    EXPECT_EQ(QString::fromLatin1(gpWParaBak->password), "12345678901234567890123456789012");
    EXPECT_TRUE(s->passwordEdit->text().isEmpty());
    answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_EQ(records().last().first, QString::fromUtf8("修改了系统参数，密码已被修改"));
    EXPECT_EQ(dump().value("password").join(' '), "12345678901234567890123456789012");
}

} // namespace
