// Camera control through the view, checked in the simulated camera's log:
// the settings object, which parameter set the single setters read, their
// call orders, defaults, the trigger mode, and camera loss with reconnection
// and records.
#include "ViewFixture.h"

#include "detect/DetectGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>

using viewtest::ViewFixture;

class CameraControlTest : public ViewFixture {
protected:
    // "<call> <arguments>" lines of one camera from line `from` on.
    QStringList lines(const QString& serial, int from = 0) const
    {
        QStringList out;
        const QStringList all = pluginLog();
        for (int i = from; i < all.size(); ++i)
            if (all[i].section(' ', 0, 0) == serial)
                out.append(all[i].section(' ', 1).trimmed());
        return out;
    }
    int logSize() const { return pluginLog().size(); }

    // Two views: cameras 0 and 1.
    void makeTwo()
    {
        setCameras({plainCamera("SIMCTL-0001", 32, 24), plainCamera("SIMCTL-0002", 32, 24)});
        first = makeView(0);
        second = makeView(1);
        ASSERT_TRUE(first->isOpen);
        ASSERT_TRUE(second->isOpen);
    }

    CammerWidget* first = nullptr;
    CammerWidget* second = nullptr;
};

TEST_F(CameraControlTest, SettingsObjectComesFromTheLiveSet)
{
    live->exposeTime[1] = 21;
    live->adjustPlus[1] = 22;
    live->contrast[1] = 23;
    live->sharp[1] = 24;
    live->gamma[1] = 25;
    live->isWDR = 1;
    live->isVMirror[1] = 1;
    live->isHMirror[1] = 0;
    live->sysUsage = 1;
    live->speed = 7;
    bak->exposeTime[1] = 99;  // the edit copy never reaches the settings object
    host.settings = true;
    makeTwo();

    const QStringList log = lines("SIMCTL-0002");
    const QStringList sent = log.filter(QRegularExpression("^setParams "));
    ASSERT_EQ(sent.size(), 2);  // after opening and after starting
    const QJsonObject expected{{"exposetime", 21}, {"gain", 22}, {"contrast", 23}, {"sharp", 24},
                               {"gammma", 25},     {"WDR", true}, {"VMirror", true}, {"HMirror", false},
                               {"sysUsage", true}, {"speed", 7}};
    for (const QString& line : sent)
        EXPECT_EQ(QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object(), expected);
}

TEST_F(CameraControlTest, SingleSettersReadEditCopyOnlyWhileSettingsShown)
{
    makeTwo();
    live->exposeTime[1] = 10;
    bak->exposeTime[1] = 40;
    live->sharp[1] = 1;
    bak->sharp[1] = 2;
    live->speed = 5;
    bak->speed = 6;
    live->isHMirror[1] = 0;
    bak->isHMirror[1] = 1;

    int from = logSize();
    host.settings = true;
    second->SetExposeTime();
    second->SetSharp();
    second->SetHMirror();
    EXPECT_TRUE(second->SetSpeed());  // always the live speed
    EXPECT_EQ(lines("SIMCTL-0002", from),
              (QStringList{"setExposeTime 40", "setSharp 2", "stop", "setHMirror true", "start", "stop",
                           "setSpeed 5", "start"}));

    from = logSize();
    host.settings = false;
    second->SetExposeTime();
    second->SetSharp();
    second->SetHMirror();
    EXPECT_EQ(lines("SIMCTL-0002", from), (QStringList{"setExposeTime 10", "setSharp 1", "stop", "setHMirror false", "start"}));
    EXPECT_TRUE(lines("SIMCTL-0001", from).isEmpty());
}

TEST_F(CameraControlTest, CallOrdersOfTheSetters)
{
    makeTwo();
    live->adjustPlus[0] = 3;
    live->contrast[0] = 4;
    live->gamma[0] = 5;
    live->isWDR = 1;
    live->isVMirror[0] = 1;

    const int from = logSize();
    first->SetAdjustPlus();
    first->SetContrast();
    first->SetGamma();
    first->SetWDR();
    first->SetVMirror();
    first->SetWB();  // grey cameras: no white balance
    first->CameraChangeTrig(true);
    first->ManualUpdateImage();
    EXPECT_EQ(lines("SIMCTL-0001", from),
              (QStringList{"setAdjustPlus 3", "setContrast 4", "setGamma 5", "stop", "setWDR true", "start", "stop",
                           "setVMirror true", "start", "setTrigger true", "softTrigger"}));
}

TEST_F(CameraControlTest, ColourCamerasBalanceWhiteAfterExposureAndGain)
{
    gisColor = 1;
    setCameras({plainCamera("SIMCTL-0001", 32, 24)});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    live->exposeTime[0] = 8;
    live->adjustPlus[0] = 9;
    const int from = logSize();
    view->SetExposeTime();
    view->SetAdjustPlus();
    view->SetSharp();
    EXPECT_EQ(lines("SIMCTL-0001", from),
              (QStringList{"setExposeTime 8", "setWB", "setAdjustPlus 9", "setWB", "setSharp 0"}));
}

TEST_F(CameraControlTest, ClosedCameraIgnoresGatedCallsButNotTheUngated)
{
    makeTwo();
    first->CameraStop();
    first->CameraClose();
    EXPECT_FALSE(first->isOpen);
    const int from = logSize();
    first->SetExposeTime();
    first->SetWDR();
    first->SetHMirror();
    EXPECT_FALSE(first->SetSpeed());
    EXPECT_FALSE(first->CameraStart());
    first->CameraChangeTrig(false);
    first->ManualUpdateImage();
    first->CameraClose();
    EXPECT_TRUE(lines("SIMCTL-0001", from).isEmpty());
    first->initSetting();
    first->HotCameraUpdateROI();
    EXPECT_EQ(first->HotCameraGetTemperature(1, 2), 0);
    const QStringList after = lines("SIMCTL-0001", from);
    ASSERT_EQ(after.size(), 3);
    EXPECT_TRUE(after[0].startsWith("setParams "));
    EXPECT_EQ(after[1], "updateHotROI CammerSingleton*");
    EXPECT_EQ(after[2], R"(getTemperature {"detect":1,"funcNO":2})");
    EXPECT_EQ(first->CreateCamera(listed[0]), nullptr);
}

TEST_F(CameraControlTest, RestoreDefaultsFillsEditCopyKeepingUnreportedValues)
{
    QJsonObject cam = plainCamera("SIMCTL-0001", 32, 24);
    cam.insert("defaults", QJsonObject{{"exposeTime", 77}, {"gamma", "none"}, {"speed", 9}});
    setCameras({cam});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    bak->gamma[0] = 61;
    bak->sharp[0] = 5;
    live->exposeTime[0] = 1;

    const int from = logSize();
    view->RestoreDefaultSettings();
    EXPECT_EQ(bak->exposeTime[0], 77);
    EXPECT_EQ(bak->gamma[0], 61);   // not a number: the previous value stays
    EXPECT_EQ(bak->speed, 9);
    EXPECT_EQ(bak->sharp[0], 0);    // the camera's built-in default
    EXPECT_EQ(bak->contrast[0], 50);
    EXPECT_EQ(bak->adjustPlus[0], 32);
    EXPECT_EQ(live->exposeTime[0], 1);  // the live set waits for acceptance
    EXPECT_EQ(lines("SIMCTL-0001", from), QStringList{"restoreDefault camera=0"});
}

TEST_F(CameraControlTest, LossIsRecordedOnceAndReconnectSendsSettingsOnce)
{
    makeTwo();
    writeControl(QJsonObject{{"lost", QJsonArray{"SIMCTL-0002"}}});
    // The camera notices the loss when it is grabbed from or polled.
    ASSERT_TRUE(waitFor([&] { second->UpdateImage(); return !second->cameraPresent; }, 3000));
    EXPECT_TRUE(first->cameraPresent);
    EXPECT_EQ(host.lostCalls, 1);
    EXPECT_EQ(second->lossCount, 1);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].first, "Camera 2 lost for the 1 time!");
    EXPECT_EQ(records[0].second, "info");

    // A repeated loss signal while still lost belongs to the same loss.
    emit second->camera->sigCameraLost();
    QCoreApplication::processEvents();
    EXPECT_EQ(second->lossCount, 1);
    EXPECT_EQ(host.lostCalls, 1);
    EXPECT_EQ(records.size(), 1);

    // Retries from a timer, about once a second, while the camera stays away.
    auto tries = [&] { return lines("SIMCTL-0002").filter(QRegularExpression("^reconnect ")); };
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return tries().size() >= 2; }, 6000));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_FALSE(second->cameraPresent);
    EXPECT_TRUE(tries().filter("true").isEmpty());
    EXPECT_EQ(second->lossCount, 1);

    const int from = logSize();
    writeControl(QJsonObject{{"lost", QJsonArray{}}});
    ASSERT_TRUE(waitFor([&] { return second->cameraPresent; }, 3000));
    const QStringList after = lines("SIMCTL-0002", from);
    EXPECT_EQ(after.filter(QRegularExpression("^setParams ")).size(), 1);
    EXPECT_EQ(after.filter("reconnect true").size(), 1);
    EXPECT_EQ(lines("SIMCTL-0002").filter("handleLost").size(), 1);

    // A later loss is a new one.
    writeControl(QJsonObject{{"lost", QJsonArray{"SIMCTL-0002"}}});
    ASSERT_TRUE(waitFor([&] { second->UpdateImage(); return !second->cameraPresent; }, 3000));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].first, "Camera 2 lost for the 2 time!");
    EXPECT_EQ(host.lostCalls, 2);
}
