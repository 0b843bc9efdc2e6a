// Training: detection mask, per-region models, positioning model and search
// box, homography template.

#include "EngineFixture.h"
#include "SyntheticImages.h"

#include "detect/DetectGlobals.h"

#include <opencv2/imgproc.hpp>

namespace {

class Training : public EngineTest {};

TEST_F(Training, FallbackPositioningBoxAndSearchBox)
{
    makeCamera(1280, 1024);
    setTemplate(0, 0, synth::texturedPart(1280, 1024));
    para.motionCorrect = 0;
    para.maxOffset = 50;
    makeEngine();
    EXPECT_TRUE(engine->findShape[0].IsValid());
    EXPECT_EQ(engine->shapeCentreX[0], 800);
    EXPECT_EQ(engine->shapeCentreY[0], 640);
    EXPECT_EQ(engine->searchRect[0], cv::Rect(270, 206, 1010, 818));
}

TEST_F(Training, PositioningBoxAndMaskComeFromTheLastLocateRegion)
{
    makeCamera(320, 240);
    setTemplate(0, 0, synth::texturedPart(320, 240));
    para.motionCorrect = 0;
    para.maxOffset = 10;
    addRect(0, FuncLocate, cv::Rect(10, 10, 40, 40));
    addRect(0, FuncLocate, cv::Rect(100, 80, 80, 60));
    makeEngine();
    EXPECT_TRUE(engine->findShape[0].IsValid());
    EXPECT_EQ(engine->shapeCentreX[0], 140);
    EXPECT_EQ(engine->shapeCentreY[0], 110);
    EXPECT_EQ(engine->searchRect[0], cv::Rect(90, 70, 100, 80));

    // A locate box outside the frame is passed over.
    addRect(0, FuncLocate, cv::Rect(300, 200, 80, 60));
    engine->CreateShape(0);
    EXPECT_EQ(engine->shapeCentreX[0], 140);

    // The last locate region has an empty box: the quarter box is used,
    // (80, 60) 240 x 180 with its centre at (200, 150).
    addRect(0, FuncLocate, cv::Rect(20, 20, 0, 30));
    engine->CreateShape(0);
    EXPECT_EQ(engine->shapeCentreX[0], 200);
    EXPECT_EQ(engine->shapeCentreY[0], 150);
    EXPECT_EQ(engine->searchRect[0], cv::Rect(70, 50, 250, 190));
}

TEST_F(Training, AngleRangeComesFromRotateAngleOrNothing)
{
    makeCamera(320, 240);
    setTemplate(0, 0, synth::texturedPart(320, 240));
    para.motionCorrect = 0;
    makeEngine();
    struct Case {
        int rotateAngle, range;
    } cases[] = {{0, 0}, {200, 0}, {181, 0}, {1, 1}, {15, 15}, {180, 180}};
    for (const Case& c : cases) {
        para.rotateAngle = c.rotateAngle;
        engine->CreateShape(0);
        EXPECT_EQ(engine->findShape[0].angleRange(), c.range) << c.rotateAngle;
    }
    para.motionCorrect = -1;  // positioning off: the former model stays
    para.rotateAngle = 0;
    engine->CreateShape(0);
    EXPECT_EQ(engine->findShape[0].angleRange(), 180);
}

TEST_F(Training, ColourCamerasGetNoPositioningOrAlignment)
{
    makeCamera(160, 120, true);
    cv::Mat grey = synth::texturedPart(160, 120);
    cv::Mat rgba;
    cv::cvtColor(grey, rgba, cv::COLOR_GRAY2BGRA);
    setTemplate(0, 0, rgba);
    para.motionCorrect = 0;
    para.isAngleCorrect = 1;
    addRect(0, FuncDefect, cv::Rect(20, 20, 60, 40));
    makeEngine();
    EXPECT_FALSE(engine->findShape[0].IsValid());
    EXPECT_TRUE(engine->homoTrans[0].features[1].keypoints.empty());
    EXPECT_TRUE(engine->grayMatch[0][0].IsValid());  // trained on the grey plane
}

TEST_F(Training, UsesOnlyTheCountedTemplateSlots)
{
    makeCamera(160, 120);
    for (int k = 0; k < 3; ++k)
        setTemplate(0, k, synth::texturedPart(160, 120, 10 + k));
    data->templateCount[0] = 2;  // slot 2 is present but not counted
    addRect(0, FuncDefect, cv::Rect(20, 20, 60, 40));
    addRect(0, FuncSpot, cv::Rect(20, 20, 60, 40));
    makeEngine();
    EXPECT_EQ(engine->grayMatch[0][0].templateCount(), 2);
    EXPECT_FALSE(engine->grayMatch[0][1].IsValid());
    EXPECT_DOUBLE_EQ(engine->templateNorm[0], cv::norm(synth::texturedPart(160, 120, 11), cv::NORM_L2));

    // Fewer regions: models beyond the count are cleared.
    model->roiCount[0] = 0;
    engine->VarTrain(0);
    EXPECT_FALSE(engine->grayMatch[0][0].IsValid());
    EXPECT_EQ(engine->detectMask[0].size(), cv::Size(160, 120));
}

TEST_F(Training, SpotOnlyDetectionSetsNoTemplateNorm)
{
    makeCamera(160, 120);
    setTemplate(0, 0, synth::texturedPart(160, 120));
    addRect(0, FuncSpot, cv::Rect(20, 20, 60, 40));
    makeEngine();
    EXPECT_EQ(engine->templateNorm[0], 0.0);
}

TEST_F(Training, AlignmentTemplateUsesAngleRegionsOnly)
{
    makeCamera(640, 480);
    setTemplate(0, 0, synth::texturedPart(640, 480));
    para.isAngleCorrect = 1;
    addRect(0, FuncAngle, cv::Rect(80, 60, 200, 150));
    makeEngine();
    const auto& keys = engine->homoTrans[0].features[1].keypoints;
    ASSERT_FALSE(keys.empty());
    for (const cv::KeyPoint& k : keys) {
        EXPECT_GE(k.pt.x, 78.0f);
        EXPECT_LE(k.pt.x, 282.0f);
        EXPECT_GE(k.pt.y, 58.0f);
        EXPECT_LE(k.pt.y, 212.0f);
    }
}

TEST_F(Training, AlignmentMaskIsCopiedFromEachAngleRegion)
{
    // 640 x 480 template: working scale 1, so the stored mask is the one
    // built. Quarter box (160, 120) 480 x 360.
    makeCamera(640, 480);
    setTemplate(0, 0, synth::texturedPart(640, 480));
    para.isAngleCorrect = 1;
    const cv::Rect first(80, 60, 200, 150);
    const cv::Point ringCentre(280, 135);  // its box (240, 95) 80 x 80 overlaps the first box
    cv::Mat ringMask(80, 80, CV_8UC1, cv::Scalar(0));  // as addRing draws it
    cv::circle(ringMask, cv::Point(40, 40), 39, cv::Scalar(255), cv::FILLED);
    const int ringPixels = cv::countNonZero(ringMask);
    const cv::Rect overlap = first & cv::Rect(240, 95, 80, 80);  // 40 x 80
    struct Case {
        const char* name;
        bool ring;
        bool emptyLast;
        cv::Rect inFirst;  // box expected 255 (part of the first region)
        bool fallback;
    } cases[] = {
        {"one region", false, false, first, false},
        {"second region's box overwrites the first", true, false, cv::Rect(80, 60, 160, 150), false},
        {"last region empty: quarter box added", false, true, first, true},
    };
    for (const Case& c : cases) {
        model = std::make_unique<CammerSingleton>(0);
        addRect(0, FuncAngle, first);
        if (c.ring)
            addRing(0, FuncAngle, ringCentre, 40, 0);
        if (c.emptyLast)
            addRect(0, FuncAngle, cv::Rect(10, 10, 5, 0));
        makeEngine();
        const cv::Mat& mask = engine->homoTrans[0].mask;
        ASSERT_EQ(mask.size(), cv::Size(640, 480)) << c.name;
        EXPECT_EQ(cv::countNonZero(mask(c.inFirst)), c.inFirst.area()) << c.name;
        if (c.ring) {
            // Inside the overlap only the ring's own pixels stay set.
            const cv::Mat expected = ringMask(cv::Rect(0, 0, 40, 80));
            EXPECT_EQ(cv::countNonZero(mask(overlap) != expected), 0) << c.name;
            EXPECT_EQ(cv::countNonZero(mask), first.area() - overlap.area() + ringPixels) << c.name;
        } else if (c.fallback) {
            const cv::Rect quarter(160, 120, 480, 360);
            EXPECT_EQ(cv::countNonZero(mask(quarter)), quarter.area()) << c.name;
            EXPECT_EQ(cv::countNonZero(mask), quarter.area() + first.area() - (quarter & first).area()) << c.name;
        } else {
            EXPECT_EQ(cv::countNonZero(mask), first.area()) << c.name;
        }
    }
}

} // namespace
