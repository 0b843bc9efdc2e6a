// The polygon mask must decide every pixel exactly as a point-in-polygon
// test on the image outline does (strictly inside, even-odd, outline
// outside), including self-crossing, degenerate and horizontal edges.
#include "regions/RePolygon.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

namespace {

cv::Mat bruteForceMask(const RePolygon& poly)
{
    const QRect box = poly.imageBox;
    const int rows = std::max(0, box.height());
    const int cols = std::max(0, box.width());
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point> contour;
    for (const QPoint& p : poly.imagePoints())
        contour.emplace_back(p.x(), p.y());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (cv::pointPolygonTest(contour, cv::Point2f(float(box.left() + x), float(box.top() + y)), false) > 0)
                m.at<uchar>(y, x) = 255;
    return m;
}

RePolygon imagePolygon(const std::vector<QPoint>& pts, float scale = 1.0f)
{
    RePolygon poly(static_cast<int>(pts.size()), pts.data());
    poly.setShowA(scale, scale);
    poly.setImageRect();
    return poly;
}

void expectSameAsPointTest(const RePolygon& poly, const char* what)
{
    const cv::Mat fast = poly.UpdateMask();
    const cv::Mat slow = bruteForceMask(poly);
    ASSERT_EQ(fast.type(), CV_8UC1) << what;
    ASSERT_EQ(fast.rows, slow.rows) << what;
    ASSERT_EQ(fast.cols, slow.cols) << what;
    EXPECT_EQ(cv::countNonZero(fast != slow), 0) << what;
}

TEST(PolygonMask, KnownShapes)
{
    struct Case {
        const char* what;
        std::vector<QPoint> pts;
        float scale;
    } cases[] = {
        {"square", {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 1.0f},
        {"triangle", {{0, 0}, {40, 5}, {13, 37}}, 1.0f},
        {"bow tie", {{0, 0}, {40, 40}, {40, 0}, {0, 40}}, 1.0f},
        {"star (self-crossing)", {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}}, 1.0f},
        {"repeated vertices", {{5, 5}, {5, 5}, {30, 5}, {30, 5}, {30, 30}, {5, 30}}, 1.0f},
        {"comb with horizontal runs", {{0, 0}, {10, 0}, {10, 20}, {20, 20}, {20, 0}, {30, 0}, {30, 30}, {0, 30}}, 1.0f},
        {"concave, scaled", {{100, 100}, {300, 100}, {200, 180}, {300, 260}, {100, 260}}, 2.0f},
        {"scaled odd", {{101, 99}, {299, 103}, {201, 181}, {297, 259}, {103, 263}}, 1.5f},
        {"line", {{10, 10}, {50, 30}}, 1.0f},
    };
    for (const Case& c : cases)
        expectSameAsPointTest(imagePolygon(c.pts, c.scale), c.what);

    // The outline itself is outside: a 20 x 20 square keeps 19 x 19 inside.
    const RePolygon sq = imagePolygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    const cv::Mat m = sq.UpdateMask();
    EXPECT_EQ(sq.imageBox, QRect(QPoint(10, 10), QPoint(29, 29)));
    EXPECT_EQ(cv::countNonZero(m), 19 * 19);
    EXPECT_EQ(m.at<uchar>(0, 5), 0);
    EXPECT_EQ(m.at<uchar>(1, 1), 255);
}

TEST(PolygonMask, RandomOutlinesMatchPointTest)
{
    std::mt19937 rng(20261212);
    for (int round = 0; round < 150; ++round) {
        std::uniform_int_distribution<int> count(3, round % 10 == 0 ? 60 : 9);
        std::uniform_int_distribution<int> coord(0, round % 3 == 0 ? 12 : 70);
        std::vector<QPoint> pts(static_cast<size_t>(count(rng)));
        for (QPoint& p : pts)
            p = QPoint(coord(rng), coord(rng));
        const float scale = (round % 4 == 0) ? 1.5f : 1.0f;
        expectSameAsPointTest(imagePolygon(pts, scale), "random");
        if (HasFailure())
            return;
    }
}

} // namespace
