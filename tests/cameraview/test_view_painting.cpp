// Painting of the camera view: the NG overlay by alarm blink and result
// display, the ignore overlay on the template page, which states draw the
// regions and in which colour, and views beyond the camera count.
#include "ViewFixture.h"

#include "regions/CammerSingleton.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using viewtest::ViewFixture;

namespace {

constexpr uint kRed = 0xffff0000u;
constexpr uint kCyan = 0xff00ffffu;
constexpr uint kFrame = 0xff646464u;  // grey 100

} // namespace

class ViewPaintingTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        writePicture("pics/grey.png", QColor(100, 100, 100), 64, 48);
        setCameras({plainCamera("SIMPNT-0001", 64, 48, path("pics/grey.png"))});
        view = makeView(0);
        ASSERT_TRUE(view->isOpen);
        ASSERT_TRUE(view->UpdateImage());
        host.window.show();
        view->show();
        view->setGeometry(0, 0, 1920, 1080);
        QCoreApplication::processEvents();

        // One rectangle: image box (10, 10)-(30, 30), screen (300, 225)-(900, 675).
        CammerSingleton& m = *view->liveModel;
        m.roiCount[0] = 1;
        m.roiShape[0][0] = ShapeRect;
        m.roiFunc[0][0] = FuncDefect;
        m.rects[0][0].rect = QRect(QPoint(300, 225), QPoint(900, 675));
        m.rects[0][0].imageRect = QRect(QPoint(10, 10), QPoint(30, 30));
        *view->editModel = m;
        // Defect pixels inside the box and, outside it, pixels no region owns.
        for (int y = 15; y <= 20; ++y)
            for (int x = 15; x <= 20; ++x)
                view->resultMask[y * 64 + x] = 255;
        view->resultMask[40 * 64 + 50] = 255;
    }

    uint rgbAt(int x, int y) const { return view->rgbBuffer[y * 64 + x]; }
    QColor shown(int x, int y) { return QColor(view->grab().toImage().pixel(x, y)); }
    void paint() { view->grab(); }

    CammerWidget* view = nullptr;
};

TEST_F(ViewPaintingTest, NgOverlayFollowsResultDisplayAndAlarmBlink)
{
    view->roiOk[0][0] = false;
    view->cameraOk = false;
    struct Case {
        int ui;
        int source;
        int blink;
        bool resultTimer;
        bool cameraOk;
        bool red;
    };
    const Case cases[] = {
        {1, -1, 0, true, false, true},   // result shown
        {1, -1, 0, false, false, false}, // result display over
        {2, 1, 1, false, false, true},   // alarm, blink on
        {2, 1, 0, false, false, false},  // alarm, blink off
        {2, 1, 0, true, false, true},    // blink off, result still shown
        {2, 1, 1, false, true, true},    // blink on whatever the verdict
        {2, -1, 1, false, false, false}, // alarm on the running view: no blink
        {1, -1, 0, true, true, false},   // OK camera while a result is shown
    };
    for (const Case& c : cases) {
        host.ui = c.ui;
        host.source = c.source;
        host.resultTimer = c.resultTimer;
        view->alarmBlink = c.blink;
        view->cameraOk = c.cameraOk;
        paint();
        EXPECT_EQ(rgbAt(17, 17) == kRed, c.red) << "ui " << c.ui << " source " << c.source << " blink " << c.blink;
        EXPECT_EQ(rgbAt(9, 9), kFrame);    // outside the box
        EXPECT_EQ(rgbAt(50, 40), kFrame);  // defect pixel of no region
    }
}

TEST_F(ViewPaintingTest, IgnorePointsShowOnTemplateAndWhenShownInAlarm)
{
    std::memset(view->ignoreMasks[0], 255, size_t(view->pixelCount));
    host.source = 0;
    host.ui = 3;
    paint();
    EXPECT_EQ(rgbAt(12, 12), kCyan);
    EXPECT_EQ(rgbAt(30, 30), kCyan);
    EXPECT_EQ(rgbAt(31, 30), kFrame);

    host.source = 1;
    host.ui = 2;
    view->alarmBlink = 2;
    view->cameraOk = true;
    paint();
    EXPECT_EQ(rgbAt(12, 12), kCyan);
    view->alarmBlink = 0;
    paint();
    EXPECT_EQ(rgbAt(12, 12), kFrame);

    // Overlays never accumulate: the buffer is refilled at every paint.
    host.source = 0;
    paint();
    std::memset(view->ignoreMasks[0], 0, size_t(view->pixelCount));
    paint();
    EXPECT_EQ(rgbAt(12, 12), kFrame);
}

TEST_F(ViewPaintingTest, RegionsOnTheRunningViewOnlyWhenAskedFor)
{
    host.source = -1;
    host.ui = 0;
    live->isShowRoiLive = 0;
    EXPECT_EQ(shown(300, 450), QColor(100, 100, 100));
    live->isShowRoiLive = 1;
    EXPECT_EQ(shown(300, 450), QColor(Qt::darkBlue));
    host.ui = 1;  // result shown: green for an OK camera
    EXPECT_EQ(shown(300, 450), QColor(Qt::green));
    view->cameraOk = false;
    view->roiOk[0][0] = false;
    EXPECT_EQ(shown(300, 450), QColor(Qt::red));
    view->liveModel->roiFunc[0][0] = FuncIgnore;
    EXPECT_EQ(shown(300, 450), QColor(Qt::yellow));
    view->liveModel->roiFunc[0][0] = FuncLocate;  // locate regions only on the template page
    EXPECT_EQ(shown(300, 450), QColor(100, 100, 100));
    host.ui = 2;
    host.source = -1;  // alarm on the running view: status only
    view->liveModel->roiFunc[0][0] = FuncDefect;
    EXPECT_EQ(shown(300, 450), QColor(100, 100, 100));
}

TEST_F(ViewPaintingTest, ViewBeyondTheCameraCountPaintsNothing)
{
    host.cameras = 0;
    std::memset(view->rgbBuffer, 0, size_t(view->pixelCount) * 4);
    paint();
    EXPECT_EQ(rgbAt(5, 5), 0u);
    host.cameras = 1;
    paint();
    EXPECT_EQ(rgbAt(5, 5), kFrame);
}

TEST_F(ViewPaintingTest, ZoomAppliesToTheShownCameraOnly)
{
    host.source = -1;
    host.ui = 1;
    host.z = 2.0;
    host.px = -300;
    host.py = -225;
    // Zoomed twice about the translation: the outline's left edge at x 300
    // moves to 2 * 300 - 300 = 300, its top at 2 * 225 - 225 = 225, its
    // bottom-right corner (900, 675) to (1500, 1125), off the view.
    EXPECT_EQ(shown(300, 500), QColor(Qt::green));
    EXPECT_EQ(shown(600, 225), QColor(Qt::green));
    EXPECT_EQ(shown(900, 500), QColor(100, 100, 100));
    host.shownCamera = 8;  // all cameras: no zoom
    EXPECT_EQ(shown(900, 500), QColor(Qt::green));
}

TEST_F(ViewPaintingTest, OnlyTheFirstRunningDelayIsShownAndNotBelowTwoHundredths)
{
    host.source = -1;
    const QImage none = view->grab().toImage();
    host.delays[0] = true;
    host.left[0] = 0.02f;
    host.delays[1] = true;
    host.left[1] = 3.0f;
    EXPECT_TRUE(view->grab().toImage() == none);  // detection 0 is looked at, and only it
    host.delays[0] = false;
    const QImage second = view->grab().toImage();
    EXPECT_FALSE(second == none);
    host.left[1] = 0.5f;
    EXPECT_FALSE(view->grab().toImage() == second);
}

TEST_F(ViewPaintingTest, RecentNgPageCountsAtMostTenFrames)
{
    host.source = 2;
    view->ngRingCount[0] = 10;
    const QImage ten = view->grab().toImage();
    view->ngRingCount[0] = 12;
    EXPECT_TRUE(view->grab().toImage() == ten);
    view->ngRingCount[0] = 9;
    EXPECT_FALSE(view->grab().toImage() == ten);
    // The page shows the display frame whatever the regions say.
    EXPECT_EQ(QColor(view->grab().toImage().pixel(960, 600)), QColor(100, 100, 100));
}

TEST_F(ViewPaintingTest, RecordPagesShowTheRecordImage)
{
    host.source = 4;
    host.recCount = 0;
    const QImage empty = view->grab().toImage();
    QImage record(80, 60, QImage::Format_RGB32);
    record.fill(QColor(10, 200, 30));
    host.recImage = record;
    host.recCount = 3;
    host.recName = "2026-12-11 10.00.00.jpg";
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(960, 600)), QColor(10, 200, 30));
    EXPECT_FALSE(shot == empty);
}

TEST_F(ViewPaintingTest, HiddenViewGivesItsDisplayWordsBackAndPaintsAgainWhenShown)
{
    host.source = -1;
    host.ui = 1;
    host.resultTimer = true;  // the NG overlay of the shown result
    view->roiOk[0][0] = false;
    view->cameraOk = false;
    paint();
    ASSERT_EQ(rgbAt(5, 5), kFrame);
    const size_t bytes = size_t(view->pixelCount) * 4;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto resident = [&] {
        std::vector<unsigned char> in((bytes + page - 1) / page);
        EXPECT_EQ(mincore(view->rgbBuffer, bytes, in.data()), 0);
        return size_t(std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; }));
    };
    EXPECT_GT(resident(), 0u);
    view->hide();
    EXPECT_EQ(resident(), 0u) << "a hidden view holds no display words";
    EXPECT_EQ(rgbAt(5, 5), 0u);
    view->show();
    EXPECT_EQ(shown(1500, 900), QColor(100, 100, 100));
    EXPECT_EQ(rgbAt(5, 5), kFrame);
    EXPECT_EQ(rgbAt(18, 18), kRed) << "overlays painted again";
}
