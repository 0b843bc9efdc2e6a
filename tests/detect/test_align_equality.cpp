// The engine's alignment (exact neighbour search over the template's kept
// descriptors, features looked for only around the template mask, buffers
// kept) against the alignment as first written (detector and matcher made
// for every frame, features looked for over the whole picture), on the same
// frames and the same mask: the same verdicts, the same measured areas
// within a few pixels, and aligned frames that agree.

#include "EngineFixture.h"
#include "LiteralAlign.h"
#include "SyntheticImages.h"

#include "detect/ImgHomoTrans.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

constexpr int W = 640;
constexpr int H = 480;

class AlignEquality : public EngineTest {
protected:
    // A camera whose template is the part, with angle correction on and one
    // defect region; returns the template.
    cv::Mat partCamera()
    {
        makeCamera(W, H);
        const cv::Mat templ = synth::texturedPart(W, H);
        setTemplate(0, 0, templ);
        para.isAngleCorrect = 1;
        addRect(0, FuncDefect, cv::Rect(160, 120, 320, 240), 50, 30, 3);
        return templ;
    }
    // The cases of one camera whose engine is made and whose alignment
    // mask is literalMask (what the engine builds from its angle regions).
    void expectSameAsLiteral(const cv::Mat& templ, const cv::Mat& literalMask);
};

cv::Mat turned(const cv::Mat& src, double degrees, cv::Point shift)
{
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(W / 2.0f, H / 2.0f), degrees, 1.0);
    m.at<double>(0, 2) += shift.x;
    m.at<double>(1, 2) += shift.y;
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size());
    return out;
}

void AlignEquality::expectSameAsLiteral(const cv::Mat& templ, const cv::Mat& literalMask)
{
    LiteralAlign literal;
    literal.setTemplate(templ, literalMask);

    const cv::Rect blob(300, 200, 16, 16);
    cv::Mat brighter;
    templ.convertTo(brighter, -1, 1.0, 20);
    struct Case {
        const char* name;
        cv::Mat frame;
        bool ok;
    };
    const Case cases[] = {
        {"same", templ, true},
        {"shifted", turned(templ, 0, {9, -6}), true},
        {"turned", turned(templ, 3, {0, 0}), true},
        {"turned back and shifted", turned(templ, -2, {-5, 4}), true},
        {"perspective", synth::warped(templ, synth::perspectiveFor(W, H)), true},
        {"brighter", brighter, true},
        {"blob, turned", turned(synth::withBlob(templ, blob, 255), 2, {4, 3}), false},
        {"blob, perspective", synth::warped(synth::withBlob(templ, blob, 255), synth::perspectiveFor(W, H)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFrame(data->rawFrame, c.frame);
        check(0);
        ASSERT_TRUE(engine->lastTrace().aligned);
        const bool ok = data->cameraOk;
        const int area = data->ngArea[0][0];
        const cv::Mat aligned = frame(data->alignedFrame);

        cv::Mat out = data->greyMat(data->alignedFrame);
        ASSERT_TRUE(literal.align(c.frame, out));
        engine->ShapeMatch(0);
        engine->Run(0);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(data->cameraOk, ok);
        EXPECT_LE(std::abs(data->ngArea[0][0] - area), 8) << area << " " << data->ngArea[0][0];
        EXPECT_LT(synth::meanDiff(frame(data->alignedFrame), aligned, cv::Rect(120, 90, 400, 300)), 1.0);
    }
}

// Without angle regions the engine counts features in the quarter box.
TEST_F(AlignEquality, QuarterBoxSameVerdictsAsPerFrameDetectorAndMatcher)
{
    const cv::Mat templ = partCamera();
    makeEngine();
    cv::Mat mask = cv::Mat::zeros(H, W, CV_8UC1);
    mask(cv::Rect(W / 4, H / 4, 3 * W / 4, 3 * H / 4)).setTo(cv::Scalar(255));
    expectSameAsLiteral(templ, mask);
}

// With angle regions (a box and a ring) it counts features only in them.
TEST_F(AlignEquality, AngleRegionsSameVerdictsAsPerFrameDetectorAndMatcher)
{
    const cv::Mat templ = partCamera();
    const cv::Rect box(110, 90, 180, 130);
    addRect(0, FuncAngle, box);
    const int ring = addRing(0, FuncAngle, cv::Point(420, 310), 90, 35);
    makeEngine();
    cv::Mat mask = cv::Mat::zeros(H, W, CV_8UC1);
    mask(box).setTo(cv::Scalar(255));
    data->roiMasks[0][ring].copyTo(mask(cv::Rect(330, 220, 180, 180)));
    expectSameAsLiteral(templ, mask);
}

// The features found around the mask are those found over the whole picture
// with the same mask, but for a few whose surroundings reach the window's
// edge; none is moved by the window's origin.
TEST(AlignWindow, FeaturesAsOverTheWholePicture)
{
    struct Case {
        const char* name;
        cv::Size size;
        std::vector<cv::Rect> boxes;
    };
    const Case cases[] = {
        {"quarter box, 640", {640, 480}, {cv::Rect(160, 120, 480, 360)}},
        {"two boxes, 640", {640, 480}, {cv::Rect(100, 90, 150, 120), cv::Rect(380, 260, 140, 120)}},
        {"quarter box, 1280 scaled", {1280, 1024}, {cv::Rect(320, 256, 960, 768)}},
        {"small box off the grid, 1280 scaled", {1280, 1024}, {cv::Rect(517, 333, 301, 257)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat templ = synth::texturedPart(c.size.width, c.size.height);
        cv::Mat mask = cv::Mat::zeros(c.size, CV_8UC1);
        for (const cv::Rect& b : c.boxes)
            mask(b).setTo(cv::Scalar(255));
        ImgHomoTrans h;
        h.setTemplate(templ, mask, 300);
        const std::vector<cv::KeyPoint>& got = h.features[1].keypoints;

        cv::Mat scaled;
        cv::resize(templ, scaled, cv::Size(), h.scale, h.scale, cv::INTER_LINEAR_EXACT);
        std::vector<cv::KeyPoint> whole;
        cv::Mat wholeDesc;
        cv::SIFT::create(0, 3, 0.04, 10, 1.6)->detectAndCompute(scaled, h.mask, whole, wholeDesc);
        const cv::Mat gotDesc = h.features[1].descriptors.getMat(cv::ACCESS_READ);

        ASSERT_GT(whole.size(), 100u);
        // A feature at the window's edge may be lost or gained.
        EXPECT_GE(got.size() * 100, whole.size() * 98);
        EXPECT_LE(got.size() * 100, whole.size() * 102);
        // Same place, size and direction, and the same descriptor.
        int same = 0;
        for (size_t i = 0; i < got.size(); ++i)
            for (size_t j = 0; j < whole.size(); ++j)
                if (cv::norm(got[i].pt - whole[j].pt) < 1e-3 && std::abs(got[i].size - whole[j].size) < 1e-3f &&
                    std::abs(got[i].angle - whole[j].angle) < 1e-2f) {
                    same += cv::norm(gotDesc.row(static_cast<int>(i)), wholeDesc.row(static_cast<int>(j)),
                                     cv::NORM_INF) <= 4.0;
                    break;
                }
        EXPECT_GE(same * 100, static_cast<int>(whole.size()) * 97) << same << " of " << whole.size();
    }
}

// A finely textured picture gives tens of thousands of features a side:
// they are matched on k-d trees, and the frame still lines up.
TEST(AlignWindow, ManyFeaturesMatchOnTrees)
{
    cv::Mat templ(480, 640, CV_8UC1);
    cv::RNG(3).fill(templ, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(templ, templ, cv::Size(), 1.0);
    const cv::Mat frame = turned(templ, 1, {5, -3});
    ImgHomoTrans h;
    h.setTemplate(templ, cv::Mat(), 300);
    ASSERT_GT(h.features[1].keypoints.size(), 8000u);
    cv::Mat out;
    ASSERT_TRUE(h.transImageHomo(frame, out, 0.4f));
    EXPECT_FALSE(h.lastMatchExact());
    EXPECT_GT(h.lastPairCount(), 1000);
    // Fine noise never lines up to the grey level after two resamplings;
    // unaligned it differs many times more.
    const cv::Rect box(120, 90, 400, 300);
    EXPECT_LT(synth::meanDiff(out, templ, box) * 4, synth::meanDiff(frame, templ, box));
    // A few features a side are searched exactly.
    ASSERT_TRUE(h.setTemplate(synth::texturedPart(640, 480), cv::Mat(), 300));
    ASSERT_TRUE(h.transImageHomo(turned(synth::texturedPart(640, 480), 1, {5, -3}), out, 0.4f));
    EXPECT_TRUE(h.lastMatchExact());
}

} // namespace
