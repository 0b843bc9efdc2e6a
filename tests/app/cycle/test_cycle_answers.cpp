// Answering an alarm when the program has no region editor (the door
// re-detects, a tap offers to skip this mold), the alarm record's text in
// every language, and long countdowns.

#include "CycleFixture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "../window/WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>

namespace cycletest {
namespace {

class Answers : public CycleTest {
protected:
    // A window without the region editor, the door closed, the mold check
    // failing on the part left in the mold: one cycle, up to its alarm.
    ZaZoDadada* moldAlarmWithoutPanel(const std::function<void(WizardPara&)>& edit)
    {
        configure(edit);
        withoutAlarmPanel();
        ZaZoDadada* w = start();
        EXPECT_TRUE(raiseMoldAlarm());
        return w;
    }
};

constexpr int kFactoryIdle = 0x0F4; // alarm and outputs 4..7 inverted
constexpr int kClamp = 1 << OutClamp;
constexpr int kAlarm = 1 << OutAlarm;

// A mold NG alarm on the factory contacts with no region editor; the door
// opened turns the alarm off, closing it checks the mold again: still NG
// raises the alarm again, OK releases the clamp and ends the alarm.
TEST_F(Answers, DoorReDetectsWithoutTheRegionEditor)
{
    factoryContacts_ = true;
    ZaZoDadada* w = moldAlarmWithoutPanel([](WizardPara&) {});
    ASSERT_EQ(w->uiState, 2);
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ (kClamp | kAlarm)); }));
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({1, 2})});

    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "part taken away" : "part still there");
        const int64_t open = setInput(InSafetyDoor, false);
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ kClamp); }));
        EXPECT_LT(ms(open, board_.outputWords().back().ns), 150.0);
        placeRegion(-1, 1, !fixed);
        settle(100);
        setInput(InSafetyDoor, true);
        if (!fixed) {
            ASSERT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ (kClamp | kAlarm)); }));
            EXPECT_EQ(w->uiState, 2);
        } else {
            ASSERT_TRUE(waitFor([&] { return board_.outputs() == kFactoryIdle; }));
            EXPECT_NE(w->uiState, 2);
            EXPECT_EQ(w->runState, 1);
        }
    }
    EXPECT_EQ(events.reDetect, 0) << "the window answered by itself";
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({1, 2})}) << "the re-raised alarm is no new one";
}

// A slow card: the NG alarm's record waits for its sync in the records'
// writer; the door opened meanwhile turns the alarm off at once, and this
// thread (the cycle's) makes no sync. The record is stored once the disk
// goes on.
TEST_F(Answers, TheDoorAfterAnAlarmDoesNotWaitForTheAlarmsRecord)
{
    factoryContacts_ = true;
    configure([](WizardPara&) {});
    withoutAlarmPanel();
    ZaZoDadada* w = start();
    {
        moldtest::SyncHold hold;
        ASSERT_TRUE(raiseMoldAlarm());
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ (kClamp | kAlarm)); }));
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the alarm's record never reached the disk";
        setInput(InSafetyDoor, false);
        EXPECT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ kClamp); }))
            << "the door did not turn the alarm off";
        EXPECT_GT(moldtest::SyncHold::blocked(), 0) << "the door waited for the disk";
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the cycle's thread waited for the disk";
        EXPECT_EQ(w->uiState, 2);
    }
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({1, 2})});
}

// The door answers an NG while a box about something else waits for the
// operator (the login box of the settings, a question, a disk box): the
// door's opening ends the alarm, its closing checks the mold again and, the
// part taken away, frees the clamp at once; the box stays open for its own
// answer.
TEST_F(Answers, TheDoorAnswersAnNgWhileAnUnrelatedBoxIsOpen)
{
    enum class Box { Login, Question, Disk };
    struct Case {
        const char* name;
        Box box;
    };
    const Case cases[] = {
        {"login box", Box::Login},
        {"question", Box::Question},
        {"disk box", Box::Disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        toolkit::Notices::withdrawAll();
        factoryContacts_ = true;
        ZaZoDadada* w = moldAlarmWithoutPanel([](WizardPara& p) { p.isPswUsed = 1; });
        ASSERT_EQ(w->uiState, 2);
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == (kFactoryIdle ^ (kClamp | kAlarm)); }));

        // The operator takes the part away behind the door; the machine
        // closes it. True when the clamp was freed while the box stood.
        auto answerByTheDoor = [&] {
            setInput(InSafetyDoor, false);
            if (!waitFor([&] { return board_.outputs() == (kFactoryIdle ^ kClamp); }))
                return false;
            placeRegion(-1, 1, false);
            setInput(InSafetyDoor, true);
            return waitFor([&] { return board_.outputs() == kFactoryIdle; });
        };
        bool freed = false;
        if (c.box == Box::Disk) {
            toolkit::Notices::show(LanText(1672));
            freed = answerByTheDoor();
            EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1672)}) << "the disk box stays";
        } else {
            windowtest::ModalAnswerer answerer;
            bool asked = false;
            answerer.answer = [&](QDialog* box) {
                if (!asked) {
                    asked = true;
                    freed = answerByTheDoor();
                    EXPECT_TRUE(box->isVisible()) << "the box went before its answer";
                }
                box->done(QDialog::Rejected);
            };
            QTimer::singleShot(0, w, [&] {
                if (c.box == Box::Login) {
                    w->CheckPassword();
                } else {
                    gpChooseBox->setText(LanText(72));
                    gpChooseBox->exec();
                }
            });
            ASSERT_TRUE(waitFor([&] { return asked && !QApplication::activeModalWidget(); }));
        }
        EXPECT_TRUE(freed) << "the clamp stayed cut while the box waited";
        EXPECT_NE(w->uiState, 2);
        toolkit::Notices::withdrawAll();
    }
}

// Without the region editor a tap on a camera view during an alarm asks
// whether to skip this mold; Yes releases the machine and records it. With
// "door clears alarm" the door has to be opened first.
TEST_F(Answers, TapOffersToSkipThisMoldWithoutTheRegionEditor)
{
    struct Case {
        const char* name;
        bool doorRule;
        bool openDoor;
        int answer;
        bool released;
    };
    const Case cases[] = {
        {"yes", false, false, QDialog::Accepted, true},
        {"no", false, false, QDialog::Rejected, false},
        {"door rule, door still closed", true, false, QDialog::Accepted, false},
        {"door rule, door opened", true, true, QDialog::Accepted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        events = Events();
        ZaZoDadada* w = moldAlarmWithoutPanel([&](WizardPara& p) { p.isDoorClearsAlarm = c.doorRule ? 1 : 0; });
        ASSERT_EQ(w->uiState, 2);
        if (c.openDoor) {
            setInput(InSafetyDoor, false);
            settle(150);
        }
        const int skips = recordsOfType("operate").count(LanText(103));

        windowtest::ModalAnswerer answerer(c.answer);
        QTest::mouseClick(w->cameraWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        settle(300);
        if (c.doorRule && !c.openDoor) {
            EXPECT_TRUE(answerer.texts.isEmpty()) << "nothing is asked";
            EXPECT_TRUE(toolkit::Notices::texts().contains(LanText(195)));
        } else {
            EXPECT_EQ(answerer.texts, QStringList{LanText(102)});
        }
        if (c.released) {
            ASSERT_TRUE(waitOut(OutClamp, false));
            EXPECT_FALSE(out(OutAlarm));
            EXPECT_NE(w->uiState, 2);
            EXPECT_EQ(recordsOfType("operate").count(LanText(103)), skips + 1);
        } else {
            EXPECT_EQ(w->uiState, 2);
            EXPECT_TRUE(out(OutClamp));
            EXPECT_EQ(recordsOfType("operate").count(LanText(103)), skips);
        }
        setInput(InSafetyDoor, false);
        settle(50);
    }
}

// The "run" record of an alarm lists the NG cameras, each apart from the
// next, and ends in the alarm word after a blank, in every language.
TEST_F(Answers, AlarmRecordTextInEveryLanguage)
{
    ZaZoDadada* w = start(3);
    struct Case {
        int lan;
        QList<int> ng; // 0-based
        QString text;
    };
    const Case cases[] = {
        {0, {0}, QStringLiteral("1号相机 报警")},
        {0, {0, 2}, QStringLiteral("1号相机、3号相机 报警")},
        {1, {1}, QStringLiteral("Camera 2 Alarm")},
        {1, {0, 2}, QStringLiteral("Camera 1, Camera 3 Alarm")},
        {1, {0, 1, 2}, QStringLiteral("Camera 1, Camera 2, Camera 3 Alarm")},
        {2, {0, 2}, QStringLiteral("1號相機、3號相機 報警")},
        {3, {1, 2}, QStringLiteral("2号カメラ、3号カメラ アラーム")},
    };
    const int saved = gLan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        gLan = c.lan;
        for (int cam = 0; cam < 3; ++cam)
            w->cameraWidgets[cam]->cameraOk = !c.ng.contains(cam);
        EXPECT_EQ(w->alarmRecordText(), c.text);
    }
    gLan = saved;
}

// A countdown of N tenths of a second runs the detection on its N-th tick,
// also for long delays where subtracting 0.1 s from a float drifted.
TEST_F(Answers, CountdownRunsOnTheTickItIsDue)
{
    ZaZoDadada* w = start(1);
    for (int tenths : {1, 7, 1000, 10000}) {
        SCOPED_TRACE(tenths);
        w->detectCountdown[0] = float(tenths) / 10.0f;
        w->runDetect = 5;
        for (int tick = 1; tick < tenths; ++tick) {
            w->TimerUp(0);
            if (w->runDetect != 5) {
                ADD_FAILURE() << "ran on tick " << tick;
                break;
            }
        }
        w->TimerUp(0);
        EXPECT_EQ(w->runDetect, 0) << "not run on its tick";
    }
}

} // namespace
} // namespace cycletest
