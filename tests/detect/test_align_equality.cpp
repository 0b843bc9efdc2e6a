// The engine's alignment (matcher index built once per template, buffers
// kept) against the alignment as first written (detector and matcher made
// for every frame), on the same frames: the same verdicts, the same measured
// areas within a few pixels, and aligned frames that agree.

#include "EngineFixture.h"
#include "LiteralAlign.h"
#include "SyntheticImages.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

constexpr int W = 640;
constexpr int H = 480;

class AlignEquality : public EngineTest {};

cv::Mat turned(const cv::Mat& src, double degrees, cv::Point shift)
{
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(W / 2.0f, H / 2.0f), degrees, 1.0);
    m.at<double>(0, 2) += shift.x;
    m.at<double>(1, 2) += shift.y;
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size());
    return out;
}

TEST_F(AlignEquality, SameVerdictsAsPerFrameDetectorAndMatcher)
{
    makeCamera(W, H);
    const cv::Mat templ = synth::texturedPart(W, H);
    setTemplate(0, 0, templ);
    para.isAngleCorrect = 1;
    addRect(0, FuncDefect, cv::Rect(160, 120, 320, 240), 50, 30, 3);
    makeEngine();
    LiteralAlign literal;
    literal.setTemplate(templ);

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

} // namespace
