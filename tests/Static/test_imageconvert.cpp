// Frames (R,G,B,x bytes or grey bytes, packed rows) to and from display
// buffers, QImages, image files and cv::Mat.

#include "TempInstall.h"

#include "Static/imageconvert.h"
#include "Static/miscfunc.h"

#include <QColor>
#include <QPainter>

#include <opencv2/imgcodecs.hpp>

#include <vector>

namespace {

// A colour frame of w x h whose pixel (x, y) has R = x * 10 + 1,
// G = y * 20 + 2, B = x + y + 3 and a fourth byte 0.
std::vector<uchar> colourFrame(int w, int h)
{
    std::vector<uchar> f(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = &f[(y * w + x) * 4];
            p[0] = uchar(x * 10 + 1);
            p[1] = uchar(y * 20 + 2);
            p[2] = uchar(x + y + 3);
            p[3] = 0;
        }
    return f;
}

std::vector<uchar> greyFrame(int w, int h)
{
    std::vector<uchar> f(w * h);
    for (int i = 0; i < w * h; ++i)
        f[i] = uchar(i * 7 + 1);
    return f;
}

} // namespace

class ImageConvertTest : public moldtest::TempInstallTest {};

TEST_F(ImageConvertTest, PureRedFrameShowsRed)
{
    const uchar red[8] = {255, 0, 0, 0, 255, 0, 0, 0};
    uint words[2];
    FrameToRGB32(red, words, 2, 1);
    EXPECT_EQ(words[0], 0xffff0000u);

    // Wrapped the way the camera view paints it.
    QImage shown(reinterpret_cast<uchar*>(words), 2, 1, QImage::Format_RGB32);
    EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(Qt::red));
    QImage copy = FrameToQImage(red, 2, 1, 4);
    EXPECT_EQ(QColor(copy.pixel(0, 0)), QColor(Qt::red));

    // An overlay painted in red reads back as a red frame pixel.
    QPainter painter(&shown);
    painter.fillRect(0, 0, 1, 1, QColor(0, 0, 255));
    painter.end();
    uchar back[8];
    RGB32ToFrame(words, back, 2, 1);
    const uchar expect[8] = {0, 0, 255, 0, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(back, expect, 8), 0);

    // OpenCV keeps B,G,R: red is the third channel.
    const cv::Mat m = FrameToMat(red, 2, 1, 4);
    ASSERT_EQ(m.type(), CV_8UC3);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(QColor(MatToQImage(m).pixel(0, 0)), QColor(Qt::red));
}

TEST_F(ImageConvertTest, GreyFramesToDisplay)
{
    const uchar grey[3] = {0, 100, 255};
    uint words[3];
    GrayToRGB32(grey, words, 3, 1);
    EXPECT_EQ(words[1], qRgb(100, 100, 100));
    EXPECT_EQ(words[2], 0xffffffffu);
}

TEST_F(ImageConvertTest, FrameImageRoundTripsAtOddWidths)
{
    // Widths whose 8-bit rows are not a multiple of 4 bytes must not shear.
    for (int w : {1, 3, 5, 7, 8, 13}) {
        const int h = 4;
        const std::vector<uchar> g = greyFrame(w, h);
        const QImage gi = FrameToQImage(g.data(), w, h, 1);
        ASSERT_EQ(gi.format(), QImage::Format_Indexed8);
        EXPECT_EQ(gi.colorTable(), GrayColorTable());
        EXPECT_EQ(qGray(gi.pixel(w - 1, h - 1)), g[w * h - 1]) << w;
        std::vector<uchar> gback(w * h, 0);
        ASSERT_TRUE(QImageToFrame(gi, gback.data(), w, h, 1));
        EXPECT_EQ(gback, g) << "grey width " << w;

        const std::vector<uchar> c = colourFrame(w, h);
        const QImage ci = FrameToQImage(c.data(), w, h, 4);
        ASSERT_EQ(ci.format(), QImage::Format_RGB32);
        EXPECT_EQ(ci.pixel(w - 1, 2), qRgb((w - 1) * 10 + 1, 42, w - 1 + 2 + 3));
        std::vector<uchar> cback(w * h * 4, 9);
        ASSERT_TRUE(QImageToFrame(ci, cback.data(), w, h, 4));
        EXPECT_EQ(cback, c) << "colour width " << w;
    }
}

TEST_F(ImageConvertTest, FilesKeepPixelsAndColours)
{
    const int w = 5, h = 3;
    const std::vector<uchar> g = greyFrame(w, h);
    ASSERT_TRUE(FrameToQImage(g.data(), w, h, 1).save(path("grey.bmp")));
    const QImage gl(path("grey.bmp"));
    EXPECT_EQ(gl.depth(), 8);
    std::vector<uchar> gback(w * h);
    ASSERT_TRUE(QImageToFrame(gl, gback.data(), w, h, 1));
    EXPECT_EQ(gback, g);

    const std::vector<uchar> c = colourFrame(w, h);
    ASSERT_TRUE(FrameToQImage(c.data(), w, h, 4).save(path("colour.bmp")));
    const QImage cl(path("colour.bmp"));
    std::vector<uchar> cback(w * h * 4);
    ASSERT_TRUE(QImageToFrame(cl, cback.data(), w, h, 4));
    EXPECT_EQ(cback, c);

    // Another program reading the file sees the same colours.
    const cv::Mat fromDisk = cv::imread(path("colour.bmp").toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(fromDisk.empty());
    EXPECT_EQ(fromDisk.at<cv::Vec3b>(0, 4), cv::Vec3b(4 + 3, 2, 41));  // B, G, R
}

TEST_F(ImageConvertTest, RefusesUnsuitableImages)
{
    std::vector<uchar> frame(4 * 4 * 4, 7);
    const std::vector<uchar> before = frame;
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(1);
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(Qt::red);
    QImage small(3, 4, QImage::Format_RGB32);
    small.fill(Qt::red);

    EXPECT_FALSE(QImageToFrame(grey, frame.data(), 4, 4, 4)) << "8-bit image for a colour frame";
    EXPECT_FALSE(QImageToFrame(colour, frame.data(), 4, 4, 1)) << "colour image for a grey frame";
    EXPECT_FALSE(QImageToFrame(small, frame.data(), 4, 4, 4)) << "wrong size";
    EXPECT_FALSE(QImageToFrame(QImage(), frame.data(), 4, 4, 4));
    EXPECT_FALSE(QImageToFrame(colour, frame.data(), 4, 4, 3));
    EXPECT_EQ(frame, before);

    EXPECT_TRUE(FrameToQImage(nullptr, 4, 4, 4).isNull());
    EXPECT_TRUE(FrameToQImage(frame.data(), 0, 4, 4).isNull());
    EXPECT_TRUE(FrameToQImage(frame.data(), 4, 4, 2).isNull());
    EXPECT_TRUE(FrameToMat(frame.data(), 4, 4, 3).empty());
    EXPECT_FALSE(MatToFrame(cv::Mat(4, 4, CV_16UC1), frame.data(), 4, 4, 1));
    EXPECT_FALSE(MatToFrame(cv::Mat(4, 5, CV_8UC1), frame.data(), 4, 4, 1));
    EXPECT_TRUE(MatToQImage(cv::Mat(4, 4, CV_32FC1)).isNull());
    EXPECT_EQ(frame, before);
}

TEST_F(ImageConvertTest, MatRoundTrips)
{
    const int w = 7, h = 3;
    const std::vector<uchar> c = colourFrame(w, h);
    const cv::Mat bgr = FrameToMat(c.data(), w, h, 4);
    std::vector<uchar> cback(w * h * 4, 9);
    ASSERT_TRUE(MatToFrame(bgr, cback.data(), w, h, 4));
    EXPECT_EQ(cback, c);

    // A colour Mat into a grey frame goes through the grey table.
    std::vector<uchar> g(w * h);
    ASSERT_TRUE(MatToFrame(bgr, g.data(), w, h, 1));
    const uchar* p = &c[(2 * w + 6) * 4];
    EXPECT_EQ(g[2 * w + 6], (gaRGB2Gray[p[0]] + gaRGB2Gray[256 + p[1]] + gaRGB2Gray[512 + p[2]]) >> 10);

    const std::vector<uchar> grey = greyFrame(w, h);
    const cv::Mat gm = FrameToMat(grey.data(), w, h, 1);
    ASSERT_EQ(gm.type(), CV_8UC1);
    std::vector<uchar> gback(w * h);
    ASSERT_TRUE(MatToFrame(gm, gback.data(), w, h, 1));
    EXPECT_EQ(gback, grey);

    // Grey Mat into a colour frame: three equal colours.
    std::vector<uchar> cg(w * h * 4);
    ASSERT_TRUE(MatToFrame(gm, cg.data(), w, h, 4));
    EXPECT_EQ(cg[4], grey[1]);
    EXPECT_EQ(cg[6], grey[1]);

    // QImage <-> Mat, grey and colour, through a sub-matrix with a row step.
    const cv::Mat big = FrameToMat(colourFrame(w + 4, h + 2).data(), w + 4, h + 2, 4);
    const cv::Mat roi = big(cv::Rect(1, 1, w, h));
    const QImage qi = MatToQImage(roi);
    EXPECT_EQ(qi.pixel(0, 0), qRgb(11, 22, 5));
    const cv::Mat back = QImageToMat(qi);
    EXPECT_EQ(cv::norm(back, roi, cv::NORM_INF), 0.0);

    const QImage qg = MatToQImage(gm);
    EXPECT_EQ(qg.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(cv::norm(QImageToMat(qg), gm, cv::NORM_INF), 0.0);
    const QImage indexed = FrameToQImage(grey.data(), w, h, 1);
    EXPECT_EQ(QImageToMat(indexed).type(), CV_8UC1);

    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 128));
    EXPECT_EQ(MatToQImage(bgra).pixel(0, 0), qRgba(30, 20, 10, 128));
}
