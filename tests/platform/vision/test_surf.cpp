// Similarity score: identical, shifted brightness, unrelated, inverted;
// output marks; flat pictures; masks.

#include "platform/vision/SURF.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat texture(unsigned seed, int w = 64, int h = 48)
{
    cv::Mat m(h, w, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
    return m;
}

SURF trained(const std::vector<cv::Mat>& examples, const cv::Mat& mask = cv::Mat())
{
    SURF s;
    s.Create(examples[0].cols, examples[0].rows, mask);
    for (const cv::Mat& e : examples)
        s.AddTemp(e, 1, 50, 80);
    s.Train(0, 0, 0, 0);
    return s;
}

TEST(SURF, ScoresRangeFromIdenticalToUnrelated)
{
    const cv::Mat a = texture(1);
    const SURF s = trained({texture(2), a});
    cv::Mat out;
    EXPECT_FLOAT_EQ(s.Match(a, out), 100.0f);
    EXPECT_EQ(cv::countNonZero(out), 0);
    cv::Mat lifted;
    a.convertTo(lifted, -1, 1.0, 10);  // brightness offset: same picture
    EXPECT_GT(s.Match(lifted, out), 99.0f);
    EXPECT_LT(s.Match(texture(3), out), 50.0f);
    EXPECT_EQ(s.Match(255 - a, out), 0.0f);  // inverted: clamped at 0
}

TEST(SURF, OutputMarksPixelsBeyondTheGreyThreshold)
{
    cv::Mat a(48, 64, CV_8UC1, cv::Scalar(100));
    a(cv::Rect(0, 0, 32, 48)).setTo(20);
    cv::Mat mask(48, 64, CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(0, 40, 64, 8)).setTo(0);
    const SURF s = trained({a}, mask);
    cv::Mat crop = a.clone();
    crop(cv::Rect(40, 10, 5, 5)).setTo(151);  // 51 above: marked
    crop(cv::Rect(50, 10, 5, 5)).setTo(150);  // 50 above: not marked
    crop(cv::Rect(40, 42, 5, 5)).setTo(255);  // outside the mask
    cv::Mat out;
    const float score = s.Match(crop, out);
    EXPECT_GT(score, 0.0f);
    EXPECT_LT(score, 100.0f);
    EXPECT_EQ(cv::countNonZero(out), 25);
    EXPECT_EQ(out.at<uchar>(12, 42), 255);
}

TEST(SURF, FlatPicturesAndEmptyMasks)
{
    const SURF flat = trained({cv::Mat(48, 64, CV_8UC1, cv::Scalar(100))});
    cv::Mat out;
    EXPECT_FLOAT_EQ(flat.Match(cv::Mat(48, 64, CV_8UC1, cv::Scalar(100)), out), 100.0f);
    EXPECT_NEAR(flat.Match(cv::Mat(48, 64, CV_8UC1, cv::Scalar(151)), out), 80.0f, 0.01);
    EXPECT_EQ(flat.Match(texture(4), out), 0.0f);

    const SURF none = trained({texture(5)}, cv::Mat(48, 64, CV_8UC1, cv::Scalar(0)));
    EXPECT_EQ(none.Match(texture(6), out), 100.0f);
}

TEST(SURF, InvalidModelScoresZero)
{
    SURF s;
    cv::Mat out;
    EXPECT_EQ(s.Match(texture(1), out), 0.0f);
    EXPECT_EQ(out.size(), cv::Size(64, 48));
    s.Create(64, 48, cv::Mat());
    EXPECT_FALSE(s.Train(0, 0, 0, 0));
    s.AddTemp(texture(1), 1, 50, 0);
    EXPECT_TRUE(s.Train(0, 0, 0, 0));
    EXPECT_EQ(s.Match(texture(1, 10, 10), out), 0.0f);
    s.Clear();
    EXPECT_FALSE(s.IsValid());
}

} // namespace
