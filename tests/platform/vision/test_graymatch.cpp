// Defect model: tolerance mapping, envelope of several templates, mask,
// amplification, copies of the images given, bad input.

#include "platform/vision/GrayMatch.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat flat(int v, int w = 60, int h = 40) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(v)); }

TEST(GrayMatch, ToleranceFallsAsSensitivityRises)
{
    struct Case {
        int a, tol;
    } cases[] = {{-5, 60}, {0, 60}, {25, 45}, {50, 31}, {75, 17}, {100, 3}, {130, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GrayMatch::toleranceFor(c.a), c.tol) << c.a;
    EXPECT_DOUBLE_EQ(GrayMatch::amplificationFor(0), 1.0);
    EXPECT_DOUBLE_EQ(GrayMatch::amplificationFor(4), 3.0);
    EXPECT_DOUBLE_EQ(GrayMatch::amplificationFor(9), 3.0);
}

// A flat crop offset by d grey levels from a flat template: reported exactly
// when d x amplification > tolerance.
TEST(GrayMatch, OffsetIsReportedExactlyBeyondTheTolerance)
{
    struct Case {
        int a, amplify, offset;
        bool marked;
    } cases[] = {{25, 0, 45, false}, {25, 0, 46, true},  {100, 0, 3, false}, {100, 0, 4, true},
                 {25, 4, 15, false}, {25, 4, 16, true},  {50, 2, 15, false}, {50, 2, 16, true},
                 {0, 0, -60, false}, {0, 0, -61, true}};
    for (const Case& c : cases) {
        GrayMatch m;
        ASSERT_TRUE(m.Create(60, 40, cv::Mat(), 0));
        ASSERT_TRUE(m.AddTemp(flat(100)));
        ASSERT_TRUE(m.Train(c.a, c.amplify, 100, 150));
        cv::Mat out;
        ASSERT_TRUE(m.Match(flat(100 + c.offset), out));
        EXPECT_EQ(cv::countNonZero(out), c.marked ? 60 * 40 : 0) << c.a << " " << c.amplify << " " << c.offset;
    }
}

TEST(GrayMatch, TemplatesSpanAnEnvelopeAndTheMaskLimitsTheOutput)
{
    cv::Mat mask = flat(0);
    mask(cv::Rect(0, 0, 30, 40)).setTo(255);
    GrayMatch m;
    ASSERT_TRUE(m.Create(60, 40, mask, 0));
    m.AddTemp(flat(80));
    m.AddTemp(flat(120));
    m.Train(100, 0, 100, 150);
    cv::Mat out;
    m.Match(flat(100), out);  // between the two templates
    EXPECT_EQ(cv::countNonZero(out), 0);
    m.Match(flat(130), out);
    EXPECT_EQ(cv::countNonZero(out), 30 * 40);  // only the masked half
    EXPECT_EQ(cv::countNonZero(out(cv::Rect(30, 0, 30, 40))), 0);
}

TEST(GrayMatch, BlobIsMarkedAroundItsOwnPlace)
{
    GrayMatch m;
    m.Create(60, 40, cv::Mat(), 0);
    cv::Mat t = flat(50);
    m.AddTemp(t);
    t.setTo(255);  // the model keeps its own copy
    m.Train(50, 0, 100, 150);
    cv::Mat crop = flat(50);
    crop(cv::Rect(20, 10, 10, 10)).setTo(200);
    cv::Mat out(40, 60, CV_8UC1, cv::Scalar(0));
    const uchar* buffer = out.data;
    ASSERT_TRUE(m.Match(crop, out));
    EXPECT_EQ(out.data, buffer);  // written into the given image
    const cv::Rect box = cv::boundingRect(out);
    EXPECT_LE(std::abs(box.x - 20), 1);
    EXPECT_LE(std::abs(box.y - 10), 1);
    EXPECT_LE(std::abs(box.width - 10), 2);
    EXPECT_LE(std::abs(box.height - 10), 2);
}

TEST(GrayMatch, BadInputGivesFalseAndAnEmptyDifference)
{
    GrayMatch m;
    cv::Mat out;
    EXPECT_FALSE(m.Match(flat(0), out));  // never trained
    EXPECT_EQ(out.size(), cv::Size(60, 40));
    EXPECT_EQ(cv::countNonZero(out), 0);
    EXPECT_FALSE(m.Create(0, 10, cv::Mat(), 0));
    EXPECT_FALSE(m.Create(60, 40, flat(255, 10, 10), 0));
    ASSERT_TRUE(m.Create(60, 40, cv::Mat(), 0));
    EXPECT_FALSE(m.Train(50, 0, 0, 0));  // no example
    EXPECT_FALSE(m.AddTemp(flat(0, 61, 40)));
    EXPECT_FALSE(m.AddTemp(cv::Mat(40, 60, CV_8UC3)));
    m.AddTemp(flat(0));
    EXPECT_TRUE(m.Train(50, 0, 0, 0));
    EXPECT_FALSE(m.Match(flat(0, 30, 30), out));
    EXPECT_EQ(out.size(), cv::Size(30, 30));
    m.Clear();
    EXPECT_FALSE(m.IsValid());
}

} // namespace
