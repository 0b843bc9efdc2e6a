// Answers to an NG alarm through the region editor's panel, end to end: the
// real main window with the panel, simulated cameras serving a picture whose
// white square lies under a region (NG) or not (OK), the simulated IO board.

#include "CycleFixture.h"

#include "Wait.h"
#include "WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "settings/regioneditor/DrawROIWidget.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using cycletest::CycleTest;

class PanelAnswers : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        registerRegionEditor();
        DrawROIWidget::resetNotes();
    }
    void TearDown() override
    {
        gSource = -1;
        CycleTest::TearDown();
    }

    // The mold check fails on every camera: the alarm with the panel open.
    ZaZoDadada* moldAlarm(int cameras, const std::function<void(WizardPara&)>& edit = [](WizardPara&) {})
    {
        configure(edit);
        ZaZoDadada* w = start(cameras);
        EXPECT_TRUE(raiseMoldAlarm());
        return w;
    }
    DrawROIWidget* panel() const { return dynamic_cast<DrawROIWidget*>(window()->drawRoiWidget); }
    // Presses a panel button answering every box `answer`; the box texts.
    QStringList press(QPushButton* button, int answer = QDialog::Accepted)
    {
        windowtest::ModalAnswerer answerer(answer);
        button->click();
        // An answer acts once the panel's stores of region edits are told
        // back (through this thread's events).
        EXPECT_TRUE(moldtest::waitFor([this] { return !panel() || !panel()->storing(); }));
        settle(100);
        return answerer.texts;
    }
    int clearMethods(int method) const
    {
        int n = 0;
        for (const auto& m : events.clearMethods)
            n += m.second == method;
        return n;
    }
};

TEST_F(PanelAnswers, AnAlarmOpensTheLivePageAndSkippingAllEndsIt)
{
    ZaZoDadada* w = moldAlarm(2);
    ASSERT_EQ(w->uiState, 2);
    DrawROIWidget* p = panel();
    ASSERT_TRUE(p && !p->isHidden());
    EXPECT_EQ(gSource, 1);
    for (QWidget* b : {static_cast<QWidget*>(p->reDetectButton), static_cast<QWidget*>(p->skipMoldButton),
                       static_cast<QWidget*>(p->addTempButton), static_cast<QWidget*>(p->liveTempButton)})
        EXPECT_TRUE(b->isVisibleTo(p));
    // The window leaves the answer to the panel: a tap on a view asks nothing
    // (it shows that camera alone).
    {
        windowtest::ModalAnswerer answerer(QDialog::Accepted);
        QTest::mouseClick(w->cameraWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        settle(200);
        EXPECT_TRUE(answerer.texts.isEmpty());
        EXPECT_EQ(w->uiState, 2);
    }
    w->showCamera = numCamera;
    w->ChangeCammer();
    // No refused: the alarm stands; Yes: released, one "operate" record.
    EXPECT_EQ(press(p->skipMoldButton, QDialog::Rejected), QStringList{LanText(102)});
    EXPECT_EQ(w->uiState, 2);
    // A camera whose state is not 3 keeps it (6: switched to the mold check).
    w->camDetState[1][w->runDetect] = 6;
    EXPECT_EQ(press(p->skipMoldButton), QStringList{LanText(102)});
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_NE(w->uiState, 2);
    EXPECT_TRUE(p->isHidden());
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(recordsOfType("operate").count(LanText(103)), 1);
    EXPECT_EQ(clearMethods(4), 1);
    EXPECT_EQ(clearMethods(6), 1);
    EXPECT_TRUE(w->lastCheckManual);
    EXPECT_FALSE(w->skipTempAlarmOnce);
}

TEST_F(PanelAnswers, TheSpareInputSkipsWithARunRecord)
{
    ZaZoDadada* w = moldAlarm(2, [](WizardPara& p) { p.isNoDetectSignalRelease = 1; });
    ASSERT_EQ(w->uiState, 2);
    pulse(InSpare, 60);
    ASSERT_TRUE(waitFor([&] { return w->uiState != 2; }));
    EXPECT_EQ(recordsOfType("run").count(LanText(103)), 1);
    EXPECT_EQ(recordsOfType("operate").count(LanText(103)), 0);
    EXPECT_TRUE(panel()->isHidden());
}

// Skipping the shown camera re-runs the others; the camera still NG is shown
// next; the skipped one, now OK, cannot be skipped again.
TEST_F(PanelAnswers, SkippingTheShownCameraReRunsTheOthers)
{
    ZaZoDadada* w = moldAlarm(2);
    ASSERT_EQ(w->uiState, 2);
    DrawROIWidget* p = panel();
    w->showCamera = 0;
    w->ChangeCammer();
    EXPECT_EQ(press(p->skipMoldButton), QStringList{LanText(105).arg(1)});
    EXPECT_EQ(w->uiState, 2) << "camera 2 is NG again";
    EXPECT_TRUE(w->cameraWidgets[0]->cameraOk);
    EXPECT_FALSE(w->cameraWidgets[1]->cameraOk);
    EXPECT_EQ(w->showCamera, 1);
    EXPECT_EQ(recordsOfType("operate"), QStringList{LanText(106).arg(1)});

    w->showCamera = 0;
    w->ChangeCammer();
    EXPECT_EQ(press(p->skipMoldButton), QStringList{LanText(107)});
    EXPECT_EQ(w->uiState, 2);

    // The part is taken away: the re-detect ends the alarm.
    placeRegion(-1, 1, false);
    press(p->reDetectButton);
    EXPECT_NE(w->uiState, 2);
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(clearMethods(4), 1) << "camera 1 skipped, camera 2 re-detected";
}

// The re-detect cuts the machine signal again for the re-run: which output,
// by the detection and the options (set once the alarm stands). Two-color
// detection 3 counts as the mold detection (index 3 & 1).
TEST_F(PanelAnswers, ReDetectCutsTheSignalOfTheDetection)
{
    struct Case {
        const char* name;
        int sysFun;
        int detect;
        std::function<void(WizardPara&)> edit;
        bool clamp;
        bool ejector;
    };
    const auto none = [](WizardPara&) {};
    const Case cases[] = {
        {"mold", SysFunStandard, 1, none, true, false},
        {"mold, clamp cut on alarm", SysFunStandard, 1, [](WizardPara& p) { p.isCutClampOnAlarm = 1; }, false, false},
        {"mold, NG clamp pulse", SysFunStandard, 1, [](WizardPara& p) { p.ngClampPulse = 1; }, false, false},
        {"product", SysFunStandard, 0, none, false, true},
        {"product, no ejector", SysFunStandard, 0, [](WizardPara& p) { p.isProductNoThimble = 1; }, false, false},
        {"product, NG ejector pulse", SysFunStandard, 0, [](WizardPara& p) { p.ngThimblePulse = 1; }, false, false},
        {"product, ejector cut on alarm", SysFunStandard, 0, [](WizardPara& p) { p.isCutThimbleOnAlarm = 1; },
         false, false},
        {"two-color, detection 3", SysFunStandard, 3, [](WizardPara& p) { p.sysFun = SysFunTwoColor; }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        ZaZoDadada* w = moldAlarm(1, [&](WizardPara& p) { p.sysFunCfg = c.sysFun; });
        ASSERT_EQ(w->uiState, 2);
        c.edit(*gpWPara);
        placeRegion(-1, c.detect, true);
        w->runDetect = c.detect;
        for (int ch : {OutClamp, OutThimble})
            gpControlIO->IOSetOut(ch, 0);
        gpControlIO->IOFlashOut();
        // The first published word before the camera ran again.
        CammerWidget* view = w->cameraWidgets[0];
        bool seen = false, clamp = false, ejector = false;
        QMetaObject::Connection watch
            = QObject::connect(gpControlIO, &ControlPort::sigIOChange, [&] {
                  if (seen || view->ngArea[c.detect][0] != 0)
                      return;
                  seen = true;
                  clamp = gpControlIO->requestedOn(OutClamp);
                  ejector = gpControlIO->requestedOn(OutThimble);
              });
        press(panel()->reDetectButton);
        QObject::disconnect(watch);
        EXPECT_EQ(clamp, c.clamp);
        EXPECT_EQ(ejector, c.ejector);
    }
}

// Adding the alarm picture as a template: a file of the frame's size and
// depth, the state 3 -> 5, a record, and the alarm ends. With "the door
// clears the alarm" the door has to open first, for the skip as well.
TEST_F(PanelAnswers, AddingTheAlarmPictureAsATemplateEndsTheAlarm)
{
    ZaZoDadada* w = moldAlarm(1, [](WizardPara& p) {
        p.isDoorClearsAlarm = 1;
        p.tempNum = 5;
    });
    ASSERT_EQ(w->uiState, 2);
    DrawROIWidget* p = panel();
    CammerWidget* view = w->cameraWidgets[0];
    const int before = view->templateCount[1];
    EXPECT_EQ(press(p->addTempButton), QStringList{LanText(195)});
    EXPECT_EQ(press(p->skipMoldButton), QStringList{LanText(195)});
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(view->templateCount[1], before);

    setInput(InSafetyDoor, false);
    settle(200);
    ASSERT_EQ(w->uiState, 2);
    EXPECT_EQ(press(p->addTempButton), QStringList{LanText(108)});
    EXPECT_EQ(view->templateCount[1], before + 1);
    const QImage file(path(QStringLiteral("cammer12/template%1.bmp").arg(before)));
    EXPECT_EQ(file.size(), QSize(view->imageWidth, view->imageHeight));
    EXPECT_EQ(file.depth(), 8);
    EXPECT_EQ(recordsOfType("operate"), QStringList{LanText(109).arg(1)});
    EXPECT_NE(w->uiState, 2);
    EXPECT_EQ(clearMethods(5), 1);
}

// A machine event while End Set's question whether to save waits for the
// operator (the alarm panel, the NG region deleted in the edit copy). The
// door closing re-detects this NG on its regions, so its re-detect waits for
// the answer, which does what it says. Yes: the deletion is stored with its
// record, then the re-detect runs on it and the alarm ends. No: nothing
// stored or recorded, the edits dropped, and the re-detect finds the alarm
// again. The alarm's timed release uses no region: it comes on time, while
// the question waits, and the answer still stores the edits. One question
// every time.
TEST_F(PanelAnswers, AMachineEventWhileEndSetAsksWaitsForTheAnswer)
{
    struct Case {
        const char* name;
        bool door; // else the timed release
        int answer;
    };
    const Case cases[] = {
        {"door, yes", true, QDialog::Accepted},
        {"door, no", true, QDialog::Rejected},
        {"timed release, yes", false, QDialog::Accepted},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        window_.reset();
        ZaZoDadada* w = moldAlarm(1, [](WizardPara& p) {
            p.isMoldNgTimedOutput = 1;
            p.out4Pulse = 600; // started again below, while the question waits
        });
        ASSERT_EQ(w->uiState, 2);
        w->clearNGAlarmTimer->stop();
        const int d = w->runDetect;
        CammerWidget* view = w->cameraWidgets[0];
        ASSERT_EQ(view->liveModel->roiCount[d], 1);
        // The door opened for the operator; the NG region deleted.
        setInput(InSafetyDoor, false);
        ASSERT_TRUE(moldtest::waitFor([] { return !gpControlIO->prevLevel[InSafetyDoor]; }));
        view->editModel->roiCount[d] = 0;
        view->ngArea[d][0] = 0; // the camera's run again sets it
        const int setBefore = recordsOfType(QStringLiteral("set")).size();
        const int runBefore = recordsOfType(QStringLiteral("run")).count(LanText(103));

        windowtest::ModalAnswerer answerer;
        bool happened = false;
        answerer.answer = [&](QDialog* box) {
            if (!happened) {
                happened = true;
                if (k.door) {
                    // The machine closes the door; the poller takes the edge.
                    setInput(InSafetyDoor, true);
                    EXPECT_TRUE(moldtest::waitFor([] { return gpControlIO->prevLevel[InSafetyDoor]; }));
                } else {
                    QTimer* release = w->clearNGAlarmTimer;
                    release->start(0);
                    EXPECT_TRUE(moldtest::waitFor([&] { return w->uiState != 2; }))
                            << "the timed release waited for the question";
                }
            }
            box->done(k.answer);
        };
        panel()->endSetButton->click();
        ASSERT_TRUE(moldtest::waitFor([&] { return happened && !QApplication::activeModalWidget(); }));
        const bool yes = k.answer == QDialog::Accepted;
        EXPECT_TRUE(moldtest::waitFor(
            [&] { return !panel()->storing() && (yes ? w->uiState != 2 : view->ngArea[d][0] != 0); }))
            << "the event did not run on the answer";
        EXPECT_EQ(answerer.texts, QStringList{LanText(72)}) << "asked once";
        const QStringList set = recordsOfType(QStringLiteral("set")).mid(setBefore);
        if (yes) {
            EXPECT_EQ(set.size(), 1) << set.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(view->liveModel->roiCount[d], 0) << "the deletion was not made live";
            EXPECT_NE(w->uiState, 2) << "the event did not run after the stored edits";
        } else {
            EXPECT_TRUE(set.isEmpty());
            EXPECT_EQ(view->liveModel->roiCount[d], 1);
            EXPECT_EQ(view->editModel->roiCount[d], 1) << "the declined edits were kept";
            EXPECT_EQ(w->uiState, 2);
        }
        EXPECT_EQ(recordsOfType(QStringLiteral("run")).count(LanText(103)) - runBefore, k.door ? 0 : 1)
            << "the timed release's record";
    }
}

// An NG alarm comes while End Set's question waits (the editor opened from
// the menu, a region added): the alarm opens the panel on the live page, and
// the edits stay for the answer. Yes stores them with their record.
TEST_F(PanelAnswers, AnAlarmWhileEndSetAsksLeavesTheEditsToTheAnswer)
{
    ZaZoDadada* w = start(1);
    placeRegion(-1, 1, true);
    w->SlotAdjustArea(); // the menu's region editor
    ASSERT_EQ(w->uiState, 3);
    CammerWidget* view = w->cameraWidgets[0];
    const int g = w->editDetect;
    const int before = view->editModel->roiCount[g];
    view->editModel->setDefaultRoi(g, before);
    view->editModel->roiCount[g] = before + 1;
    const int setBefore = recordsOfType(QStringLiteral("set")).size();

    windowtest::ModalAnswerer answerer;
    bool alarmed = false;
    answerer.answer = [&](QDialog* box) {
        if (!alarmed) {
            alarmed = true;
            setInput(InSafetyDoor, true);
            pulse(InMoldOpen, 60);
            EXPECT_TRUE(moldtest::waitFor([&] { return w->uiState == 2; })) << "no alarm came";
        }
        box->done(QDialog::Accepted);
    };
    panel()->endSetButton->click();
    ASSERT_TRUE(moldtest::waitFor([&] { return alarmed && !QApplication::activeModalWidget() && !panel()->storing(); }));
    EXPECT_EQ(answerer.texts, QStringList{LanText(72)});
    EXPECT_EQ(view->liveModel->roiCount[g], before + 1) << "the edits were dropped by the alarm";
    EXPECT_EQ(recordsOfType(QStringLiteral("set")).size(), setBefore + 1);
    EXPECT_EQ(w->uiState, 2);
    EXPECT_FALSE(panel()->isHidden());
}

} // namespace
