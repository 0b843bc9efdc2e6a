// The three stages on whole frames: alignment recovers a perspective warp,
// positioning recovers shift and rotation, a foreign blob is found where it
// is, and frames pass on unchanged when a stage cannot work.

#include "EngineFixture.h"
#include "SyntheticImages.h"

#include "detect/DetectGlobals.h"

#include <QRegExp>
#include <QtGlobal>

#include <opencv2/imgproc.hpp>

namespace {

QStringList gLog;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) { gLog << text; }

constexpr int W = 640;
constexpr int H = 480;

class Pipeline : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        makeCamera(W, H);
        templ = synth::texturedPart(W, H);
        setTemplate(0, 0, templ);
        para.isShowAllPara = 1;
        para.pyramidLayers = 4;
        para.locateAccuracy = 5;
        para.maxOffset = 40;
    }
    cv::Mat templ;
    const cv::Rect inner{140, 110, 360, 260};
    const cv::Rect kLocate{200, 150, 240, 180};
};

TEST_F(Pipeline, PositioningRecoversShifts)
{
    para.motionCorrect = 0;
    addRect(0, FuncLocate, kLocate);
    makeEngine();
    EXPECT_EQ(engine->searchRect[0], cv::Rect(160, 110, 320, 260));
    ASSERT_TRUE(engine->findShape[0].IsValid());
    const cv::Point shifts[] = {{0, 0}, {7, -5}, {-23, 14}, {31, 30}};
    for (const cv::Point s : shifts) {
        setFrame(data->rawFrame, synth::shifted(templ, s.x, s.y));
        check(0);
        const auto& t = engine->lastTrace();
        EXPECT_TRUE(t.located) << s;
        EXPECT_EQ(t.dx, -s.x) << s;
        EXPECT_EQ(t.dy, -s.y) << s;
        EXPECT_LT(synth::meanDiff(frame(data->checkFrame), templ, inner), 0.5) << s;
    }
}

TEST_F(Pipeline, PositioningRecoversRotationAndShift)
{
    para.motionCorrect = 0;
    para.rotateAngle = 10;
    addRect(0, FuncLocate, kLocate);
    makeEngine();
    const cv::Point2f centre(float(engine->shapeCentreX[0]), float(engine->shapeCentreY[0]));
    struct Case {
        double angle;
        cv::Point shift;
    } cases[] = {{3.0, {0, 0}}, {-4.5, {6, -3}}, {0.0, {-5, 8}}};
    for (const Case& c : cases) {
        const cv::Mat part = synth::shifted(synth::rotated(templ, centre, c.angle), c.shift.x, c.shift.y);
        setFrame(data->rawFrame, part);
        check(0);
        const auto& t = engine->lastTrace();
        ASSERT_TRUE(t.located) << c.angle;
        EXPECT_NEAR(t.angle, -c.angle, 0.25) << c.angle;
        EXPECT_NEAR(t.dx, -c.shift.x, 1) << c.angle;
        EXPECT_NEAR(t.dy, -c.shift.y, 1) << c.angle;
        const double before = synth::meanDiff(part, templ, inner);
        const double after = synth::meanDiff(frame(data->checkFrame), templ, inner);
        EXPECT_LT(after, before / 3) << c.angle;
        EXPECT_LT(after, 8.0) << c.angle;
    }
}

TEST_F(Pipeline, PositioningLogsItsOutcome)
{
    para.motionCorrect = 0;
    addRect(0, FuncLocate, kLocate);
    makeEngine();
    gLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    setFrame(data->rawFrame, synth::shifted(templ, 3, -2));
    check(0);
    setFrame(data->rawFrame, cv::Mat(H, W, CV_8UC1, cv::Scalar(90)));
    check(0);
    qInstallMessageHandler(previous);
    ASSERT_EQ(gLog.size(), 2) << gLog.join('|').toStdString();
    EXPECT_TRUE(QRegExp(QStringLiteral("OK运行时间 \\d+ x:  -3 y:  2 a:  0")).exactMatch(gLog[0])) << gLog[0].toStdString();
    EXPECT_TRUE(QRegExp(QStringLiteral("NG运行时间 \\d+")).exactMatch(gLog[1])) << gLog[1].toStdString();
}

TEST_F(Pipeline, PartNotFoundPassesTheFrameOn)
{
    para.motionCorrect = 0;
    makeEngine();
    const cv::Mat other(H, W, CV_8UC1, cv::Scalar(90));
    setFrame(data->rawFrame, other);
    check(0);
    EXPECT_TRUE(engine->lastTrace().locateTried);
    EXPECT_FALSE(engine->lastTrace().located);
    EXPECT_EQ(cv::countNonZero(frame(data->checkFrame) != other), 0);
}

TEST_F(Pipeline, AlignmentRecoversPerspectiveAndDefectIsFoundWhereItIs)
{
    para.isAngleCorrect = 1;
    addRect(0, FuncDefect, cv::Rect(160, 120, 320, 240), 50, 30, 3);
    makeEngine();
    const cv::Mat H0 = synth::perspectiveFor(W, H);

    setFrame(data->rawFrame, synth::warped(templ, H0));
    check(0);
    EXPECT_TRUE(engine->lastTrace().aligned);
    EXPECT_LT(synth::meanDiff(frame(data->alignedFrame), templ, inner), 4.0);
    EXPECT_TRUE(data->cameraOk) << data->ngArea[0][0];

    // A foreign blob of 16 x 16 placed (in template coordinates) at
    // (300, 200): after alignment it is found there.
    const cv::Rect blob(300, 200, 16, 16);
    setFrame(data->rawFrame, synth::warped(synth::withBlob(templ, blob, 255), H0));
    check(0);
    EXPECT_FALSE(data->cameraOk);
    EXPECT_FALSE(data->roiOk[0][0]);
    ASSERT_GE(data->defectBoxes[0][0][0][0], 1);
    const int* b = data->defectBoxes[0][0][1];
    const cv::Rect found(cv::Point(b[0], b[1]), cv::Point(b[2], b[3]));
    EXPECT_GE((found & blob).area(), blob.area() / 2) << found;
    EXPECT_LE(found.area(), (blob + cv::Size(8, 8)).area()) << found;
}

TEST_F(Pipeline, WithoutAngleCorrectionTheRawFramePassesOn)
{
    makeEngine();
    const cv::Mat img = synth::warped(templ, synth::perspectiveFor(W, H));
    setFrame(data->rawFrame, img);
    check(0);
    EXPECT_FALSE(engine->lastTrace().alignTried);
    EXPECT_EQ(cv::countNonZero(frame(data->alignedFrame) != img), 0);
    EXPECT_EQ(cv::countNonZero(frame(data->checkFrame) != img), 0);
}

TEST_F(Pipeline, ColourCameraPassesRawFrameUnchanged)
{
    data = std::make_unique<CameraViewData>();
    makeCamera(160, 120, true);
    cv::Mat rgba(120, 160, CV_8UC4);
    cv::randu(rgba, 0, 255);
    setTemplate(0, 0, rgba);
    para.isAngleCorrect = 1;
    para.motionCorrect = 0;
    makeEngine();
    setFrame(data->rawFrame, rgba);
    check(0);
    EXPECT_EQ(std::memcmp(data->rawFrame, data->checkFrame, static_cast<size_t>(data->frameBytes)), 0);
}

TEST_F(Pipeline, ShapeMatchFollowsTheRunningDetection)
{
    para.motionCorrect = 0;
    para.detectEnable[1] = 1;
    setTemplate(1, 0, synth::texturedPart(W, H, 21));
    addRect(1, FuncLocate, kLocate);
    makeEngine();
    setFrame(data->alignedFrame, synth::shifted(synth::texturedPart(W, H, 21), 4, 2));
    CammerRecong::setRunDetectSource([] { return 1; });
    engine->ShapeMatch();
    EXPECT_TRUE(engine->lastTrace().located);
    EXPECT_EQ(engine->lastTrace().dx, -4);
    EXPECT_EQ(engine->lastTrace().dy, -2);
}

} // namespace
