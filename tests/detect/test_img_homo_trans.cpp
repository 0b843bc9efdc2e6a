// Homography alignment: working scale, template mask checks, recovery of a
// perspective warp, failures that leave the output alone.

#include "SyntheticImages.h"

#include "detect/ImgHomoTrans.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

TEST(ImgHomoTrans, WorkingScaleFollowsTemplateSize)
{
    struct Case {
        int w, h;
        float scale;
    } cases[] = {{1280, 1024, 0.61763f}, {640, 480, 1.0f}, {1000, 500, 1.0f}, {2000, 1000, 0.5f}};
    for (const Case& c : cases) {
        ImgHomoTrans h;
        h.setTemplate(cv::Mat(c.h, c.w, CV_8UC1, cv::Scalar(0)), cv::Mat(), 0);
        EXPECT_NEAR(h.scale, c.scale, 1e-4) << c.w << "x" << c.h;
    }
}

TEST(ImgHomoTrans, MaskOfWrongSizeKeepsFormerTemplate)
{
    const cv::Mat templ = synth::texturedPart(640, 480);
    ImgHomoTrans h;
    ASSERT_TRUE(h.setTemplate(templ, cv::Mat(480, 640, CV_8UC1, cv::Scalar(255)), 50));
    const size_t keypoints = h.features[1].keypoints.size();
    ASSERT_GT(keypoints, 50u);

    const cv::Mat big = synth::texturedPart(1280, 1024, 3);
    EXPECT_FALSE(h.setTemplate(big, cv::Mat(480, 640, CV_8UC1, cv::Scalar(255)), 0));
    EXPECT_NEAR(h.scale, 0.61763f, 1e-4);             // already changed
    EXPECT_EQ(h.features[1].keypoints.size(), keypoints);  // former features kept
    EXPECT_EQ(h.mask.size(), cv::Size(640, 480));          // former mask kept

    EXPECT_FALSE(h.setTemplate(templ, cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255)), 0));
    EXPECT_FALSE(h.setTemplate(cv::Mat(), cv::Mat(), 0));
}

TEST(ImgHomoTrans, TooFewKeypointsIsReportedButAlignmentStillWorks)
{
    const cv::Mat templ = synth::texturedPart(640, 480);
    ImgHomoTrans h;
    EXPECT_FALSE(h.setTemplate(templ, cv::Mat(), 100000));
    EXPECT_GT(h.features[1].keypoints.size(), 0u);
    cv::Mat out(templ.size(), CV_8UC1, cv::Scalar(0));
    EXPECT_TRUE(h.transImageHomo(synth::shifted(templ, 6, -4), out, 0.4f));
}

TEST(ImgHomoTrans, RecoversPerspectiveWarpIntoCallersBuffer)
{
    const cv::Mat templ = synth::texturedPart(800, 600);
    ImgHomoTrans h;
    h.setTemplate(templ, cv::Mat(), 300);
    const cv::Mat frame = synth::warped(templ, synth::perspectiveFor(800, 600));

    std::vector<uchar> buffer(800 * 600, 0);
    cv::Mat out(600, 800, CV_8UC1, buffer.data());
    ASSERT_TRUE(h.transImageHomo(frame, out, 0.4f));
    EXPECT_EQ(out.data, buffer.data());
    EXPECT_GE(h.lastPairCount(), 4);

    const cv::Rect inner(120, 90, 560, 420);
    const double before = synth::meanDiff(frame, templ, inner);
    const double after = synth::meanDiff(out, templ, inner);
    EXPECT_GT(before, 10.0);
    EXPECT_LT(after, 4.0) << "before " << before;
}

TEST(ImgHomoTrans, MaskLimitsTemplateFeatures)
{
    const cv::Mat templ = synth::texturedPart(640, 480);
    cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, 320, 480)).setTo(255);
    ImgHomoTrans h;
    h.setTemplate(templ, mask, 0);
    ASSERT_GT(h.features[1].keypoints.size(), 0u);
    for (const cv::KeyPoint& k : h.features[1].keypoints)
        EXPECT_LT(k.pt.x, 330.0f);

    // A frame of the template's size is searched with the mask, one of
    // another size without it.
    cv::detail::ImageFeatures same;
    h.findFeature(synth::texturedPart(640, 480, 5), same, 0);
    float right = 0;
    for (const cv::KeyPoint& k : same.keypoints)
        right = std::max(right, k.pt.x);
    EXPECT_LT(right, 330.0f);
    cv::detail::ImageFeatures other;
    h.findFeature(synth::texturedPart(700, 480, 5), other, 0);
    right = 0;
    for (const cv::KeyPoint& k : other.keypoints)
        right = std::max(right, k.pt.x);
    EXPECT_GT(right, 400.0f);
    EXPECT_EQ(other.img_idx, 0);
}

TEST(ImgHomoTrans, FailuresLeaveOutputUntouched)
{
    ImgHomoTrans none;  // never given a template
    const cv::Mat templ = synth::texturedPart(640, 480);
    cv::Mat out(480, 640, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(none.transImageHomo(templ, out, 0.4f));
    EXPECT_FALSE(none.transImageHomo(cv::Mat(), out, 0.4f));

    ImgHomoTrans h;
    h.setTemplate(templ, cv::Mat(), 300);
    EXPECT_FALSE(h.transImageHomo(cv::Mat(480, 640, CV_8UC1, cv::Scalar(90)), out, 0.4f));  // no features
    EXPECT_EQ(cv::countNonZero(out != 7), 0);
}

} // namespace
