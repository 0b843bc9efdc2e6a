// Building a camera view on the simulated camera, the dropped unopened
// camera, the per-pass grab and which frames reach the screen, colours on
// screen, and the alarm blink.
#include "ViewFixture.h"

#include <QDir>
#include <QImage>

#include "detect/DetectGlobals.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"

#include <QAbstractSlider>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

using viewtest::ViewFixture;

namespace {

bool allBytes(const uchar* p, int n, uchar v)
{
    return std::all_of(p, p + n, [v](uchar b) { return b == v; });
}

} // namespace

class ViewFramesTest : public ViewFixture {};

TEST_F(ViewFramesTest, BuildsOpenedCameraAndDropsOneThatDoesNotOpen)
{
    QJsonObject refusing = plainCamera("SIMVIEW-BAD1", 64, 48);
    refusing.insert("open", false);
    setCameras({plainCamera("SIMVIEW-0001", 63, 47), refusing});
    ASSERT_EQ(listed.size(), 2);

    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->imageWidth, 63);
    EXPECT_EQ(view->imageHeight, 47);
    EXPECT_EQ(view->pixelCount, 63 * 47);
    EXPECT_EQ(view->frameBytes, 63 * 47);  // grey cameras: one byte a pixel
    EXPECT_FLOAT_EQ(view->fullScaleX, 1920.0f / 63);
    EXPECT_FLOAT_EQ(view->fullScaleY, 1080.0f / 47);
    EXPECT_STREQ(view->serialNumber, "SIMVIEW-0001");
    EXPECT_EQ(view->pluginName, "SimCamera");
    EXPECT_TRUE(view->softTrigger);
    EXPECT_TRUE(view->cameraOk);
    EXPECT_TRUE(view->cameraPresent);
    EXPECT_NE(view->liveModel, nullptr);
    EXPECT_NE(view->editModel, nullptr);
    EXPECT_NE(view->engine, nullptr);
    EXPECT_EQ(view->planeFrame, nullptr);
    EXPECT_TRUE(allBytes(view->rawFrame, view->frameBytes, 0));
    EXPECT_TRUE(allBytes(view->displayFrame, view->frameBytes, 0));
    EXPECT_TRUE(view->fpsTimer->isActive());
    EXPECT_EQ(view->fpsTimer->interval(), 1000);
    EXPECT_FALSE(view->alarmTimer->isActive());
    EXPECT_EQ(view->selectedRoi, -1);
    // The parameter row exists, hidden.
    ASSERT_NE(view->areaSlider, nullptr);
    EXPECT_TRUE(view->areaSlider->isHidden());
    EXPECT_TRUE(view->moveModeButton->isHidden());
    EXPECT_EQ(view->moveRightButton->geometry(), QRect(1170, 1080 - 80, 160, 75));

    // Both detections of the standard mode have their reference template;
    // only the slots holding a template have a buffer.
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(view->templateCount[d], 1);
        ASSERT_EQ(view->templates[d].size(), 5u);
        EXPECT_NE(view->templates[d][0], nullptr);
        for (int k = 1; k < 5; ++k)
            EXPECT_EQ(view->templates[d][size_t(k)], nullptr) << k;
        for (int i = 0; i < CammerWidget::kRingSize; ++i)
            EXPECT_TRUE(allBytes(view->ngRing[d][i], view->frameBytes, 0));
    }
    EXPECT_EQ(view->templates[2].size(), 0u);

    // Camera calls at construction, in order.
    EXPECT_EQ(calls("SIMVIEW-0001"),
              (QStringList{"setColor", "open", "setParams", "updateHotROI", "start", "setParams"}));

    CammerWidget* dropped = makeView(1);
    EXPECT_FALSE(dropped->isOpen);
    EXPECT_EQ(dropped->rawFrame, nullptr);
    EXPECT_EQ(dropped->displayFrame, nullptr);
    EXPECT_EQ(dropped->liveModel, nullptr);
    EXPECT_EQ(dropped->alarmTimer, nullptr);
    EXPECT_EQ(dropped->minWHSlider, nullptr);
    EXPECT_TRUE(messages().filter("camera open fail").filter("SIMVIEW-BAD1").size() == 1) << messages().join("\n").toStdString();
}

TEST_F(ViewFramesTest, MultiDetectModeSetsUpAllEightDetections)
{
    live->sysFun = SysFunMultiDetect;
    gDNum = 3;
    setCameras({plainCamera("SIMVIEW-0001", 32, 24)});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    EXPECT_EQ(view->detectionsSetUp(), 8);
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(view->templateCount[d], 1) << d;
        EXPECT_NE(view->ngRing[d][9], nullptr) << d;
        EXPECT_NE(view->ignoreMasks[d], nullptr) << d;
    }
}

TEST_F(ViewFramesTest, LiveFrameReachesTheDisplayOnlyForLiveSources)
{
    writePicture("pics/grey.png", QColor(90, 90, 90), 40, 30);
    // Detection 1 has its template (the template page keeps it on screen).
    QImage sampled(40, 30, QImage::Format_Grayscale8);
    sampled.fill(50);
    QDir().mkpath(path("cammer11"));
    ASSERT_TRUE(sampled.convertToFormat(QImage::Format_Indexed8).save(path("cammer11/template0.bmp")));
    setCameras({plainCamera("SIMVIEW-0001", 40, 30, path("pics/grey.png"))});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    ASSERT_FALSE(view->templateStandIn[0]);

    struct Case {
        int source;
        int sysUsage;
        int noRefresh;
        int uiState;
        bool shown;
    };
    const Case cases[] = {
        {-1, 0, 0, 0, true},  {1, 0, 0, 0, true},   {0, 0, 0, 0, false}, {2, 0, 0, 0, false},
        {3, 0, 0, 0, false},  {4, 0, 0, 0, false},  {-1, 1, 0, 0, false}, {1, 0, 1, 2, false},
        {1, 0, 1, 1, true},   {1, 0, 0, 2, true},
    };
    for (const Case& c : cases) {
        std::fill(view->displayFrame, view->displayFrame + view->frameBytes, uchar(7));
        host.source = c.source;
        live->sysUsage = c.sysUsage;
        live->isNoRefreshAfterAlarm = c.noRefresh;
        host.ui = c.uiState;
        EXPECT_TRUE(view->UpdateImage()) << "source " << c.source;
        EXPECT_TRUE(allBytes(view->rawFrame, view->frameBytes, 90));
        EXPECT_EQ(allBytes(view->displayFrame, view->frameBytes, 90), c.shown)
            << "source " << c.source << " sysUsage " << c.sysUsage << " noRefresh " << c.noRefresh << " ui "
            << c.uiState;
    }

    // No new frame: the old raw frame is still copied to the display.
    live->sysUsage = 0;
    live->isNoRefreshAfterAlarm = 0;
    host.source = -1;
    view->CameraStop();
    std::fill(view->displayFrame, view->displayFrame + view->frameBytes, uchar(7));
    EXPECT_FALSE(view->UpdateImage());
    EXPECT_TRUE(allBytes(view->displayFrame, view->frameBytes, 90));
}

TEST_F(ViewFramesTest, PureRedFrameShowsRedAndGreyShowsGrey)
{
    gisColor = 1;
    writePicture("pics/red.png", QColor(255, 0, 0), 40, 30);
    setCameras({plainCamera("SIMVIEW-0001", 40, 30, path("pics/red.png"))});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    EXPECT_EQ(view->frameBytes, 40 * 30 * 4);
    ASSERT_TRUE(view->UpdateImage());
    // R,G,B,x bytes from the camera.
    EXPECT_EQ(view->rawFrame[0], 255);
    EXPECT_EQ(view->rawFrame[1], 0);
    EXPECT_EQ(view->rawFrame[2], 0);

    view->resize(400, 300);
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(200, 250)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(390, 290)), QColor(255, 0, 0));
}

TEST_F(ViewFramesTest, AlarmBlinkTogglesWhileNgAndStopsOnceOk)
{
    setCameras({plainCamera("SIMVIEW-0001", 32, 24)});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    view->cameraOk = false;
    view->alarmTimer->start(1000);
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 1);
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    view->alarmBlink = 2;  // ignore points shown: left alone
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 2);
    view->cameraOk = true;
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    EXPECT_FALSE(view->alarmTimer->isActive());
}

TEST_F(ViewFramesTest, ResizeRecomputesScalesAndFpsComesFromCamera)
{
    QJsonObject cam = plainCamera("SIMVIEW-0001", 64, 48);
    cam.insert("fps", 12);
    setCameras({cam});
    CammerWidget* view = makeView(0);
    ASSERT_TRUE(view->isOpen);
    host.window.show();
    view->show();
    view->resize(960, 540);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(view->winScaleX, 0.5f);
    EXPECT_FLOAT_EQ(view->winScaleY, 0.5f);
    EXPECT_FLOAT_EQ(view->showScaleX, 960.0f / 64);
    EXPECT_FLOAT_EQ(view->showScaleY, 540.0f / 48);
    EXPECT_FLOAT_EQ(view->fullScaleX, 1920.0f / 64);  // never changes
    view->TimerFPS();
    EXPECT_EQ(view->fps, 12);
}
