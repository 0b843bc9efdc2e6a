// Pixel conversions, image shift and rotation, and the screen clamps and hit
// tests.

#include <gtest/gtest.h>

#include "ScreenSize.h"
#include "Static/miscfunc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

int pixel(uchar r, uchar g, uchar b)
{
    int v = 0;
    uchar* p = reinterpret_cast<uchar*>(&v);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 0x5a;  // the fourth byte is ignored
    return v;
}

} // namespace

TEST(GreyTable, MatchesTheWeightsRoundedDown)
{
    EXPECT_EQ(gaRGB2Gray[1], 306);
    EXPECT_EQ(gaRGB2Gray[257], 601);
    EXPECT_EQ(gaRGB2Gray[513], 116);
    const float w[3] = {0.299f, 0.587f, 0.114f};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(gaRGB2Gray[k * 256 + v], int(float(v) * w[k] * 1024.0f)) << k << " " << v;
}

TEST(PixelConversion, GreyAndHue)
{
    struct Case { uchar r, g, b, grey, hue; };
    const Case cases[] = {
        {255, 255, 255, 254, 0},   // (78074 + 153277 + 29767) / 1024
        {0, 0, 0, 0, 0},
        {255, 0, 0, 76, 0},
        {0, 255, 0, 149, 85},
        {0, 0, 255, 29, 170},
        {255, 0, 1, 76, 254},      // h = 6 - 1/255
        {128, 128, 128, 127, 0},
        {255, 255, 0, 225, 42},    // tie red/green goes to red: (255 - 0) / 255 = 1
        {0, 255, 255, 178, 127},   // tie green/blue goes to green: 1 + 2 = 3
    };
    std::vector<int> src;
    for (const Case& c : cases)
        src.push_back(pixel(c.r, c.g, c.b));
    const int n = int(src.size());
    std::vector<uchar> grey(n), hue(n), grey2(n);
    RGB2Gray(grey.data(), src.data(), n, 1);
    RGBA2Gray(grey2.data(), src.data(), 1, n);
    RGBA2Hue(hue.data(), src.data(), n, 1);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(grey[i], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(grey2[i], c.grey);
        EXPECT_EQ(hue[i], c.hue) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(RGB2HueByte(c.r, c.g, c.b), c.hue);
    }
}

TEST(PixelConversion, GreyToColourAndPlanes)
{
    uchar grey[3] = {0, 128, 255};
    int rgba[3];
    Gray2RGBA(grey, rgba, 3, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rgba[i], grey[i] * 0x010101);
        const uchar* b = reinterpret_cast<const uchar*>(&rgba[i]);
        EXPECT_EQ(b[0], grey[i]);
        EXPECT_EQ(b[3], 0);
    }
    int rgb[3];
    Gray2RGB(grey, rgb, 3, 1);
    EXPECT_EQ(std::memcmp(rgb, rgba, sizeof(rgb)), 0);

    uchar three[6] = {10, 20, 30, 40, 50, 60};
    uchar four[8];
    RGB2RGBA(four, three, 2, 1);
    const uchar expect4[8] = {30, 20, 10, 0, 60, 50, 40, 0};
    EXPECT_EQ(std::memcmp(four, expect4, 8), 0);
    uchar first[2];
    Gray24To8(first, three, 1, 2);
    EXPECT_EQ(first[0], 10);
    EXPECT_EQ(first[1], 40);

    uchar frame[8] = {1, 2, 3, 9, 4, 5, 6, 9};
    uchar p0[2], p1[2], p2[2], back[8];
    ExtractRGBA(p0, p1, p2, frame, 2, 1);
    EXPECT_EQ(p0[1], 4);
    EXPECT_EQ(p2[0], 3);
    GenRGBA(p0, p1, p2, back, 1, 2);
    const uchar expectBack[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(back, expectBack, 8), 0);
}

TEST(ImageShift, MoveImageShiftsAndZeroFills)
{
    cv::Mat src(4, 8, CV_8UC1);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x)
            src.at<uchar>(y, x) = uchar(1 + y * 16 + x);

    struct Case { int dx, dy; };
    const Case cases[] = {{5, 0}, {-3, 0}, {0, 2}, {2, -1}, {0, 0}, {8, 0}, {-20, 30}};
    for (const Case& c : cases) {
        cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(77));
        MoveImage(src, dst, c.dx, c.dy);
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                const int sx = x - c.dx;
                const int sy = y - c.dy;
                const int expect = sx >= 0 && sy >= 0 && sx < src.cols && sy < src.rows
                        ? src.at<uchar>(sy, sx)
                        : 0;
                ASSERT_EQ(dst.at<uchar>(y, x), expect)
                        << "dx " << c.dx << " dy " << c.dy << " at " << x << "," << y;
            }
    }
    // In place.
    cv::Mat same = src.clone();
    MoveImage(same, same, 1, 0);
    EXPECT_EQ(same.at<uchar>(0, 0), 0);
    EXPECT_EQ(same.at<uchar>(0, 1), src.at<uchar>(0, 0));
    EXPECT_EQ(same.at<uchar>(0, 7), src.at<uchar>(0, 6));
}

TEST(ImageShift, TransformImageShiftsThenRotatesAboutTheCentre)
{
    // One bright pixel; follow it.
    cv::Mat src(41, 61, CV_8UC1, cv::Scalar(0));
    src.at<uchar>(20, 40) = 255;  // 10 px right of the centre (30, 20)
    auto brightest = [](const cv::Mat& m) {
        cv::Point p;
        cv::minMaxLoc(m, nullptr, nullptr, nullptr, &p);
        return p;
    };

    cv::Mat dst;
    TransformImage(src, dst, cv::Point(3, -2), cv::Point(30, 20), 0.0);
    ASSERT_EQ(dst.size(), src.size());
    EXPECT_EQ(brightest(dst), cv::Point(43, 18));

    // 90 degrees counter-clockwise on screen: right of the centre goes up.
    TransformImage(src, dst, cv::Point(0, 0), cv::Point(30, 20), 90.0);
    EXPECT_EQ(brightest(dst), cv::Point(30, 10));

    // The padding keeps a corner that rotates out of the frame and back.
    cv::Mat corner(40, 40, CV_8UC1, cv::Scalar(0));
    corner.at<uchar>(2, 2) = 255;
    TransformImage(corner, dst, cv::Point(0, 0), cv::Point(20, 20), 360.0);
    EXPECT_EQ(brightest(dst), cv::Point(2, 2));

    // A destination wrapping a caller's buffer is written in place.
    std::vector<uchar> buffer(src.total(), 9);
    cv::Mat wrapped(src.rows, src.cols, CV_8UC1, buffer.data());
    TransformImage(src, wrapped, cv::Point(0, 0), cv::Point(30, 20), 0.0);
    EXPECT_EQ(wrapped.data, buffer.data());
    EXPECT_EQ(buffer[20 * 61 + 40], 255);
    EXPECT_EQ(buffer[0], 0);
}

namespace {

// The turn worked out on the whole padded canvas, as a plain reference for
// TransformImage (which works out only the part it keeps).
cv::Mat transformOnWholeCanvas(const cv::Mat& src, cv::Point shift, cv::Point centre, double angle)
{
    const int s = int(std::max(src.cols, src.rows) * 1.414);
    const int pl = (s - src.cols) / 2;
    const int pt = (s - src.rows) / 2;
    cv::Mat padded;
    cv::copyMakeBorder(src, padded, pt, pt, pl, pl, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat moved(padded.size(), padded.type());
    MoveImage(padded, moved, shift.x, shift.y);
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(float(centre.x + pl), float(centre.y + pt)), angle, 1.0);
    cv::Mat rotated;
    cv::warpAffine(moved, rotated, rot, moved.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return rotated(cv::Rect(pl, pt, src.cols, src.rows)).clone();
}

} // namespace

TEST(ImageShift, TransformImageEqualsTheTurnOnTheWholeCanvas)
{
    // Grey and colour, wide and tall, small and large turns, shifts inside
    // and beyond the padding: every pixel the same.
    struct Case { int w, h, type, dx, dy, cx, cy; double angle; };
    const Case cases[] = {
        {640, 512, CV_8UC1, 3, 2, 320, 256, 1.37},     {640, 512, CV_8UC1, -17, 9, 100, 400, -9.9},
        {512, 640, CV_8UC1, 0, 0, 256, 320, 0.0},      {512, 640, CV_8UC4, 5, -4, 10, 600, 7.25},
        {301, 177, CV_8UC1, 250, -90, 150, 88, 45.0},  {301, 177, CV_8UC1, -400, 300, 0, 0, -170.5},
        {97, 203, CV_8UC4, -30, 60, 48, 101, 90.0},    {7, 5, CV_8UC1, 1, 1, 3, 2, 33.3},
    };
    cv::RNG rng(11);
    for (const Case& c : cases) {
        cv::Mat src(c.h, c.w, c.type);
        rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        cv::Mat dst;
        TransformImage(src, dst, cv::Point(c.dx, c.dy), cv::Point(c.cx, c.cy), c.angle);
        const cv::Mat expect = transformOnWholeCanvas(src, cv::Point(c.dx, c.dy), cv::Point(c.cx, c.cy), c.angle);
        ASSERT_EQ(dst.size(), expect.size());
        ASSERT_EQ(dst.type(), expect.type());
        EXPECT_EQ(cv::norm(dst, expect, cv::NORM_INF), 0.0)
                << c.w << "x" << c.h << " shift " << c.dx << "," << c.dy << " angle " << c.angle;
    }
}

TEST(Bayer, UniformColourStaysUniform)
{
    // An RGGB mosaic of a flat colour (R 200, G 100, B 50) gives that colour
    // everywhere, borders included.
    const int w = 6, h = 5;
    std::vector<uchar> mosaic(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mosaic[y * w + x] = (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 100 : 50);
    std::vector<uchar> out(w * h * 4, 1);
    Bayer2RGBA(mosaic.data(), out.data(), w, h);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(out[i * 4 + 0], 200) << i;
        ASSERT_EQ(out[i * 4 + 1], 100) << i;
        ASSERT_EQ(out[i * 4 + 2], 50) << i;
        ASSERT_EQ(out[i * 4 + 3], 0) << i;
    }
    // Rounded means: the blue pixel (1,1) takes its green from the four
    // neighbours 10, 20, 30, 41 -> (101 + 2) / 4 = 25; the green pixel (1,0)
    // on the first row takes red from left and right (0 and 0) and blue from
    // the one pixel below it.
    std::vector<uchar> m2(9, 0);
    m2[1] = 10;  // (1,0) green
    m2[3] = 20;  // (0,1) green
    m2[5] = 30;  // (2,1) green
    m2[7] = 41;  // (1,2) green
    std::vector<uchar> o2(9 * 4);
    Bayer2RGBA(m2.data(), o2.data(), 3, 3);
    EXPECT_EQ(o2[4 * 4 + 1], 25);
    m2[4] = 90;  // (1,1) blue
    Bayer2RGBA(m2.data(), o2.data(), 3, 3);
    EXPECT_EQ(o2[1 * 4 + 2], 90);
    EXPECT_EQ(o2[3 * 4 + 2], 90);       // (0,1) green: blue from the right only
    m2[0] = 7;                          // (0,0) red
    m2[2] = 8;                          // (2,0) red
    Bayer2RGBA(m2.data(), o2.data(), 3, 3);
    EXPECT_EQ(o2[1 * 4 + 0], 8);        // (7 + 8 + 1) / 2
}

TEST(Yuv, Yv12PlanesAndFlip)
{
    // 2 x 2: Y plane, then V, then U (one sample each).
    uchar yv12[6] = {10, 20, 30, 40, 128, 128};
    uchar grey[4];
    EXPECT_TRUE(YV12_to_Gray(yv12, grey, 2, 2, false, false));
    EXPECT_EQ(grey[0], 10);
    EXPECT_EQ(grey[3], 40);
    EXPECT_TRUE(YV12_to_Gray(yv12, grey, 2, 2, false, true));
    EXPECT_EQ(grey[0], 30);  // bottom row first
    uchar rgb[12];
    EXPECT_TRUE(YV12_to_RGB24(yv12, rgb, 2, 2, false, false));
    EXPECT_EQ(rgb[3], 20);
    EXPECT_EQ(rgb[4], 20);
    EXPECT_EQ(rgb[5], 20);
    uchar rgba[16];
    EXPECT_TRUE(YV12_to_RGB32(yv12, rgba, 2, 2, false, false));
    EXPECT_EQ(rgba[4 * 3 + 0], 40);
    EXPECT_EQ(rgba[4 * 3 + 3], 0);
    // Strong V (red difference) makes red.
    uchar red[6] = {76, 76, 76, 76, 255, 85};
    EXPECT_TRUE(YV12_to_RGB24(red, rgb, 2, 2, false, false));
    EXPECT_GT(rgb[0], 240);
    EXPECT_LT(rgb[2], 40);
    EXPECT_FALSE(YV12_to_RGB32(nullptr, rgba, 2, 2, false, false));
    EXPECT_FALSE(YV12_to_Gray(yv12, nullptr, 2, 2, false, false));

    // NV21 through OpenCV: a grey image stays grey.
    cv::Mat nv21(3, 2, CV_8UC1, cv::Scalar(128));
    nv21.at<uchar>(0, 0) = 50;
    uchar g[4];
    yuv420sp2gray(nv21, g);
    EXPECT_EQ(g[0], 50);
    EXPECT_EQ(g[1], 128);
    uchar c3[12], c4[16];
    yuv420sp2rgb(nv21, c3);
    yuv420sp2rgba(nv21, c4);
    EXPECT_EQ(c3[3], c3[4]);
    EXPECT_EQ(c3[4], c3[5]);
    EXPECT_EQ(c4[4], c3[3]);
    EXPECT_EQ(c4[7], 255);
}

TEST(GreyTableSource, GenRGB2GrayWritesTheTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    GenRGB2Gray();
    QFile f("a.c");
    const bool opened = f.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = opened ? f.readAll().split('\n') : QList<QByteArray>();
    QDir::setCurrent(old);
    ASSERT_TRUE(opened);
    ASSERT_GE(lines.size(), 98);
    EXPECT_EQ(lines[0], "int gaRGB2Gray[] = {");
    EXPECT_EQ(lines[1], "    0, 306, 612, 918, 1224, 1530, 1837, 2143, ");
    EXPECT_EQ(lines[97], "};");
}

// ---- Screen clamps and hit tests -----------------------------------------------

class ScreenTest : public ::testing::Test {
protected:
    moldtest::ScreenSize screen_; // 1920 x 1080
};

TEST_F(ScreenTest, CoordinateClamp)
{
    struct Case { int in; int horizontal; int out; };
    const Case cases[] = {
        {2, 1, 3}, {-50, 1, 3}, {3, 1, 3}, {1000, 1, 1000}, {1917, 1, 1917}, {1918, 1, 1917},
        {5000, 1, 1917}, {1077, 0, 1077}, {1078, 0, 1077}, {1500, 0, 1077}, {0, 0, 3},
    };
    for (const Case& c : cases) {
        int v = c.in;
        CheckInRange(&v, c.horizontal, 0, 0);
        EXPECT_EQ(v, c.out) << c.in << " h=" << c.horizontal;
        int w = c.in;
        CheckInRange(&w, c.horizontal);
        EXPECT_EQ(w, c.out);
    }
}

TEST_F(ScreenTest, RectangleClampAndMove)
{
    struct Case { QRect in; bool move; QRect out; };
    const Case cases[] = {
        // Clamp corners: may shrink.
        {QRect(QPoint(0, 0), QPoint(100, 50)), false, QRect(QPoint(3, 3), QPoint(100, 50))},
        {QRect(QPoint(1900, 1000), QPoint(2000, 1100)), false,
         QRect(QPoint(1900, 1000), QPoint(1917, 1077))},
        // Corners given the wrong way round are ordered first.
        {QRect(QPoint(100, 80), QPoint(10, 20)), false, QRect(QPoint(10, 20), QPoint(100, 80))},
        // Move: size kept.
        {QRect(QPoint(-10, 1), QPoint(90, 41)), true, QRect(QPoint(3, 3), QPoint(103, 43))},
        {QRect(QPoint(1850, 1050), QPoint(1950, 1090)), true,
         QRect(QPoint(1817, 1037), QPoint(1917, 1077))},
        {QRect(QPoint(500, 500), QPoint(600, 600)), true, QRect(QPoint(500, 500), QPoint(600, 600))},
        // Larger than the screen: far edge at the limit, near edge beyond.
        {QRect(QPoint(0, 0), QPoint(2099, 99)), true, QRect(QPoint(-182, 3), QPoint(1917, 102))},
    };
    for (const Case& c : cases) {
        QRect r = c.in;
        CheckInRange(&r, 0, 0, c.move);
        EXPECT_EQ(r, c.out) << c.move;
        QRect r2 = c.in;
        CheckInRange(&r2, c.move);
        EXPECT_EQ(r2, c.out);
    }
}

TEST(HitTest, ToleranceIsClampedAndStrict)
{
    struct PointCase { QPoint a, b; int tol; bool hit; };
    const PointCase points[] = {
        {{100, 100}, {119, 119}, 20, true},
        {{100, 100}, {120, 100}, 20, false},   // strictly below the tolerance
        {{100, 100}, {102, 102}, 0, true},     // 0 -> 3
        {{100, 100}, {103, 100}, 0, false},
        {{100, 100}, {149, 51}, 100, true},    // 100 -> 50
        {{100, 100}, {150, 100}, 100, false},
        {{100, 100}, {110, 130}, 20, false},   // both axes must be near
    };
    for (const PointCase& c : points)
        EXPECT_EQ(PointAround(c.a, c.b, c.tol), c.hit)
                << c.b.x() << "," << c.b.y() << " tol " << c.tol;

    EXPECT_TRUE(LineAround(10, 29, 20));
    EXPECT_FALSE(LineAround(10, 30, 20));
    EXPECT_TRUE(LineAround(10, 12, -5));
    EXPECT_FALSE(LineAround(10, 61, 500));

    struct SpanCase { int a, b, v, lo, hi, tol; bool hit; };
    const SpanCase spans[] = {
        {50, 55, 100, 100, 200, 20, true},
        {50, 55, 200, 100, 200, 20, true},
        {50, 55, 99, 100, 200, 20, false},
        {50, 55, 201, 100, 200, 20, false},
        {50, 75, 150, 100, 200, 20, false},
        {50, 52, 150, 100, 200, 1, true},
    };
    for (const SpanCase& c : spans)
        EXPECT_EQ(LineAround(c.a, c.b, c.v, c.lo, c.hi, c.tol), c.hit) << c.v << " " << c.b;
}
