// Rendered result pictures: verdict, outlines, defect boxes, the region
// labels by function, the first failing region handed to the writer, and
// the alarm-answer stamps with their state moves.
#include "ViewFixture.h"

#include "lang/LanguageTable.h"
#include "cameraview/ResultSlots.h"
#include "regions/CammerSingleton.h"

#include <QPainter>

#include <cstring>

using viewtest::ViewFixture;

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
const QRgb kGrey = qRgb(128, 128, 128);

QFont pictureFont(int px)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setWeight(QFont::Normal);
    f.setPixelSize(px);
    return f;
}

QImage slotImage(int camera, int detect, int ok)
{
    QImage image(kW, kH, QImage::Format_RGB32);
    std::memcpy(image.bits(), gpFailImage[camera][2 * detect + ok], size_t(kW) * kH * 4);
    return image;
}

int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

} // namespace

class ResultPicturesTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        writePicture("pics/grey.png", QColor(128, 128, 128), kW, kH);
        setCameras({plainCamera("SIMRES-0001", kW, kH, path("pics/grey.png"))});
        view = makeView(0);
        ASSERT_TRUE(view->isOpen);
        ASSERT_TRUE(view->UpdateImage());
        std::memcpy(view->checkFrame, view->rawFrame, size_t(view->frameBytes));
        ASSERT_TRUE(AllocateResultSlots(0, view->pixelCount));
    }

    // Region r of detection 0: a rectangle whose image box starts at
    // (10, 40 + 90 r), 50 x 40.
    void addRect(int r, int func, int A, int B, int C, int value, bool ok)
    {
        CammerSingleton& m = *view->liveModel;
        m.roiCount[0] = qMax(m.roiCount[0], r + 1);
        m.roiShape[0][r] = ShapeRect;
        m.roiFunc[0][r] = func;
        m.paramA[0][r] = A;
        m.paramB[0][r] = B;
        m.paramC[0][r] = C;
        m.rects[0][r].imageRect = QRect(QPoint(10, 40 + 90 * r), QPoint(60, 80 + 90 * r));
        view->ngArea[0][r] = value;
        view->roiOk[0][r] = ok;
        view->defectBoxes[0][r][0][0] = 0;
    }

    // The label of region r as it must appear: rendered on the bare frame.
    void expectLabel(const QImage& picture, QPoint anchor, const QString& text, QRgb colour,
                     bool underVerdict = false)
    {
        QImage reference(kW, kH, QImage::Format_RGB32);
        reference.fill(kGrey);
        {
            QPainter p(&reference);
            if (underVerdict) {
                p.setFont(pictureFont(26));
                p.setPen(QPen(Qt::green, 1));
                p.drawText(5, 80, QStringLiteral("OK"));
            }
            p.setFont(pictureFont(16));
            p.setPen(QPen(QColor(colour), 1));
            p.drawText(QRect(anchor.x(), anchor.y() - 26, 400, 25), Qt::AlignLeft | Qt::AlignBottom, text);
        }
        const QRect area = QRect(anchor.x(), anchor.y() - 26, 400, 25).intersected(reference.rect());
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                differing += picture.pixel(x, y) != reference.pixel(x, y);
        EXPECT_EQ(differing, 0) << text.toStdString();
        EXPECT_GT(countColour(picture, area, colour), 0) << text.toStdString();
    }

    CammerWidget* view = nullptr;
};

TEST_F(ResultPicturesTest, LabelsCarryParametersByFunctionWithTenRegionsOrFewer)
{
    live->alarmArea = 33;
    live->colorMinArea = 3;
    live->colorMaxArea = 4000;
    addRect(0, FuncSpot, 40, 200, 0, 0, true);
    addRect(1, FuncWhiteCount, 0, 2 | (5 << 16), 0, 7, true);
    addRect(2, FuncDefect, 25, 100, 3, 12, false);
    addRect(3, FuncSimilarity, 88, 0, 0, 91, true);
    addRect(4, FuncColorSpot, 1, 2, 3, 5, false);
    view->defectBoxes[0][2][0][0] = 1;
    const int box[4] = {100, 230, 121, 241};  // x2, y2 exclusive
    std::memcpy(view->defectBoxes[0][2][1], box, sizeof(box));

    view->SaveFailImage(0, 0);
    const QImage picture = slotImage(0, 0, 0);
    EXPECT_EQ(std::memcmp(picture.constBits(), view->rgbBuffer, size_t(view->pixelCount) * 4), 0);
    EXPECT_EQ(gFailIndex[0][0], 3);

    expectLabel(picture, QPoint(10, 40), "1: 40--200 / 0 ", qRgb(0, 255, 0));
    expectLabel(picture, QPoint(10, 130), "2: 2--5 / 7 ", qRgb(0, 255, 0));
    expectLabel(picture, QPoint(10, 220), "3: 33 / 12 ", qRgb(255, 0, 0));
    expectLabel(picture, QPoint(10, 310), "4: 88 / 91 ", qRgb(0, 255, 0));
    expectLabel(picture, QPoint(10, 400), "5: 3, 4000 / 5 ", qRgb(255, 0, 0));

    // "NG" in red at the top left; outlines in the region's colour; the
    // defect box from (100, 230) to (120, 240).
    EXPECT_GT(countColour(picture, QRect(5, 54, 40, 28), qRgb(255, 0, 0)), 20);
    EXPECT_EQ(QColor(picture.pixel(10, 60)), QColor(0, 255, 0));   // region 1, left edge
    EXPECT_EQ(QColor(picture.pixel(60, 240)), QColor(255, 0, 0));  // region 3, right edge
    EXPECT_EQ(QColor(picture.pixel(100, 235)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(120, 235)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(121, 235)), QColor(128, 128, 128));
    EXPECT_EQ(QColor(picture.pixel(110, 235)), QColor(128, 128, 128));

    // A second NG picture, drawn before the writer took the first one that
    // the cycle asked for, replaces it: named by its own first failing
    // region, the first one counted as lost, the new one not yet asked for.
    RequestResultPicture(0, 0, 0);
    const quint64 replaced = ReplacedPictureCount();
    view->roiOk[0][0] = false;
    view->SaveFailImage(0, 0);
    EXPECT_EQ(gFailIndex[0][0], 1);
    EXPECT_EQ(ReplacedPictureCount(), replaced + 1);
    EXPECT_FALSE(gisSaveFail[0][0][0]);
    // An OK picture goes to the OK slot, "OK" in green.
    view->SaveFailImage(0, 1);
    EXPECT_GT(countColour(slotImage(0, 0, 1), QRect(5, 54, 40, 28), qRgb(0, 255, 0)), 20);
}

TEST_F(ResultPicturesTest, ElevenRegionsShowNumberAndValueOnly)
{
    live->isShowAllPara = 1;
    for (int r = 0; r < 11; ++r)
        addRect(r, FuncDefect, 25, 100, 3, 40 + r, true);
    view->SaveFailImage(0, 1);
    const QImage picture = slotImage(0, 0, 1);
    expectLabel(picture, QPoint(10, 40), "1: 40", qRgb(0, 255, 0));
    expectLabel(picture, QPoint(10, 310), "4: 43", qRgb(0, 255, 0));
    EXPECT_EQ(gFailIndex[0][0], 0);
}

TEST_F(ResultPicturesTest, UnknownShapeKeepsThePreviousAnchorAndSafetyDoorIsNoted)
{
    addRect(0, FuncSimilarity, 70, 0, 0, 9, true);
    view->liveModel->roiShape[0][0] = 3;  // no outline, label at (5, 80)
    view->SaveFailImage(0, 1);
    QImage picture = slotImage(0, 0, 1);
    expectLabel(picture, QPoint(5, 80), "1: 70 / 9 ", qRgb(0, 255, 0), true);
    EXPECT_EQ(countColour(picture, QRect(0, 84, 400, 30), qRgb(0, 255, 0)), 0);

    host.safeDoor = 1;
    view->liveModel->roiCount[0] = 0;
    view->SaveFailImage(0, 1);
    picture = slotImage(0, 0, 1);
    EXPECT_GT(countColour(picture, QRect(0, 84, 400, 30), qRgb(0, 255, 0)), 20);
}

TEST_F(ResultPicturesTest, StampsFollowTheAlarmAnswerState)
{
    struct Case {
        int state;
        QString stamp;
        int next;
    };
    const Case cases[] = {
        {4, LanText(120) + LanText(47), 9},  {5, LanText(120) + LanText(48), 9},
        {6, LanText(120) + LanText(338), 9}, {7, LanText(120) + LanText(61), 8},
        {8, LanText(143), 10},               {3, QString(), 3},
        {0, QString(), 0},
    };
    EXPECT_EQ(cases[0].stamp, "Alarm clear method:Don't Detect");
    for (const Case& c : cases) {
        view->SaveFailImage(1, 0);
        const QImage before = slotImage(0, 1, 0);
        host.states[0][1] = c.state;
        view->UpdateFailImage(1, 0);
        EXPECT_EQ(host.states[0][1], c.next) << c.state;
        QImage expected = before;
        if (!c.stamp.isEmpty()) {
            QPainter p(&expected);
            p.setFont(pictureFont(26));
            p.setPen(QPen(Qt::red, 1));
            p.drawText(55, 80, c.stamp);
        }
        EXPECT_TRUE(slotImage(0, 1, 0) == expected) << c.state;
        EXPECT_EQ(slotImage(0, 1, 0) == before, c.stamp.isEmpty()) << c.state;
    }
}
