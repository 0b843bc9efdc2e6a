// Region checks of one frame: every function's verdict at its threshold,
// measured values and boxes, records, the error codes of malformed regions,
// ignore regions, brightness matching and the preview.

#include "EngineFixture.h"
#include "SyntheticImages.h"

#include "detect/DetectGlobals.h"
#include "detect/DetectedRoiCache.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 320;
constexpr int H = 240;
const cv::Rect kBlob(100, 80, 21, 21);
const cv::Rect kBox(60, 40, 160, 120);
// A filled 21 x 21 square opened with the 3 x 3 ellipse loses its four corner
// pixels; its outline through the pixel centres encloses 20 x 20 - 2.
constexpr int kBlobArea = 398;

cv::Mat plain(int v) { return cv::Mat(H, W, CV_8UC1, cv::Scalar(v)); }

class RegionChecks : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        makeCamera(W, H);
        setTemplate(0, 0, plain(30));
        setTemplate(1, 0, plain(30));
    }
    // Checks detection 1 on a frame and returns region r's value.
    int runOn(const cv::Mat& img, int r = 0)
    {
        setFrame(data->rawFrame, img);
        check(1);
        return data->ngArea[1][r];
    }
};

TEST(ThresholdFUNC, MarksExactlyTheClosedRange)
{
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        ramp.at<uchar>(0, v) = static_cast<uchar>(v);
    struct Case {
        int lo, hi, first, count;
    } cases[] = {{50, 200, 50, 151}, {0, 0, 0, 1}, {255, 255, 255, 1}, {0, 255, 0, 256}, {200, 50, -1, 0},
                 {-5, 3, 0, 4}};
    for (const Case& c : cases) {
        cv::Mat dst;
        CammerRecong::ThresholdFUNC(ramp, dst, c.lo, c.hi);
        ASSERT_EQ(dst.size(), ramp.size());
        EXPECT_EQ(cv::countNonZero(dst), c.count) << c.lo << ".." << c.hi;
        if (c.count > 0) {
            EXPECT_EQ(dst.at<uchar>(0, c.first), 255);
            if (c.first > 0) {
                EXPECT_EQ(dst.at<uchar>(0, c.first - 1), 0);
            }
        }
    }
}

TEST_F(RegionChecks, AreaValueAndBoxOfAKnownBlob)
{
    addRect(1, FuncWhiteArea, kBox, 128, 10000);
    makeEngine();
    EXPECT_EQ(runOn(synth::withBlob(plain(30), kBlob, 220)), kBlobArea);
    EXPECT_TRUE(data->cameraOk);
    ASSERT_EQ(data->defectBoxes[1][0][0][0], 1);
    const int* b = data->defectBoxes[1][0][1];
    EXPECT_EQ(cv::Rect(cv::Point(b[0], b[1]), cv::Point(b[2], b[3])), kBlob);  // x2, y2 exclusive
    // The result mask holds the opened blob, nothing outside it.
    const cv::Mat result = data->greyMat(data->resultMask);
    EXPECT_EQ(cv::countNonZero(result), 21 * 21 - 4);
    EXPECT_EQ(cv::countNonZero(result(kBlob)), 21 * 21 - 4);
}

// For each function: the frame, the parameters at the threshold (passes) and
// one step beyond it (fails).
TEST_F(RegionChecks, EachVerdictFlipsExactlyAtItsThreshold)
{
    const cv::Mat whiteBlob = synth::withBlob(plain(30), kBlob, 220);
    const cv::Mat blackBlob = synth::withBlob(plain(200), kBlob, 10);
    struct Case {
        const char* name;
        int func;
        cv::Mat frame;
        int A, B, C;          // passing parameters
        int failA, failB, failC;
    };
    const int v = kBlobArea;
    const int spotC = 200 | (255 << 8);
    const Case cases[] = {
        {"white area", FuncWhiteArea, whiteBlob, 128, v, 3, 128, v - 1, 3},
        {"black area", FuncBlackArea, blackBlob, 100, v, 3, 100, v - 1, 3},
        {"spot upper", FuncSpot, whiteBlob, 0, v, spotC, 0, v - 1, spotC},
        {"spot lower", FuncSpot, whiteBlob, v, 10000, spotC, v + 1, 10000, spotC},
        {"spot bytes swapped", FuncSpot, whiteBlob, v, v, 255 | (200 << 8), v + 1, v, 255 | (200 << 8)},
    };
    for (const Case& c : cases) {
        for (const bool pass : {true, false}) {
            model = std::make_unique<CammerSingleton>(0);
            addRect(1, c.func, kBox, pass ? c.A : c.failA, pass ? c.B : c.failB, pass ? c.C : c.failC);
            makeEngine();
            EXPECT_EQ(runOn(c.frame), v) << c.name;
            EXPECT_EQ(data->roiOk[1][0], pass) << c.name;
            EXPECT_EQ(data->cameraOk, pass) << c.name;
        }
    }
}

TEST_F(RegionChecks, DefectAndSimilarityFlipAtTheirLimits)
{
    const cv::Mat templ = synth::texturedPart(W, H);
    setTemplate(1, 0, templ);
    const cv::Mat blob = synth::withBlob(templ, kBlob, 255);
    para.isShowAllPara = 1;
    addRect(1, FuncDefect, kBox, 50, 100000, 3);
    addRect(1, FuncSimilarity, kBox, 0, 0, 0);
    makeEngine();
    const int area = runOn(blob, 0);
    const int score = data->ngArea[1][1];
    EXPECT_GT(area, kBlobArea / 2);   // the blob is found ...
    EXPECT_LT(area, kBlobArea * 2);   // ... and not much around it
    EXPECT_GT(score, 0);
    EXPECT_LT(score, 100);
    ASSERT_GE(data->defectBoxes[1][0][0][0], 1);
    const int* b = data->defectBoxes[1][0][1];
    EXPECT_GE((cv::Rect(cv::Point(b[0], b[1]), cv::Point(b[2], b[3])) & kBlob).area(), kBlob.area() / 2);

    struct Case {
        int limit, minScore;
        bool defectOk, similarOk;
    } cases[] = {{area, score, true, true}, {area - 1, score + 1, false, false}};
    for (const Case& c : cases) {
        model->paramB[1][0] = c.limit;
        model->paramA[1][1] = c.minScore;
        runOn(blob);
        EXPECT_EQ(data->roiOk[1][0], c.defectOk) << c.limit;
        EXPECT_EQ(data->roiOk[1][1], c.similarOk) << c.minScore;
    }

    // Without "show all parameters" the system alarm area is the limit.
    para.isShowAllPara = 0;
    para.filterSize = 3;
    para.alarmArea = area;
    runOn(blob);
    EXPECT_TRUE(data->roiOk[1][0]);
    para.alarmArea = area - 1;
    runOn(blob);
    EXPECT_FALSE(data->roiOk[1][0]);

    // The template itself: nothing found, full score.
    model->paramA[1][1] = 100;
    EXPECT_EQ(runOn(templ, 0), 0);
    EXPECT_EQ(data->ngArea[1][1], 100);
    EXPECT_TRUE(data->cameraOk);
}

TEST_F(RegionChecks, NgTemplateInvertsTheDefectVerdict)
{
    para.isShowAllPara = 1;
    addRect(1, FuncDefect, kBox, 50, 100, 3);
    addRect(3, FuncDefect, kBox, 50, 100, 3);
    para.detectEnable[3] = 1;
    setTemplate(3, 0, plain(30));
    makeEngine();
    const cv::Mat blob = synth::withBlob(plain(30), kBlob, 220);

    para.templateIsNg[1] = 1;
    runOn(blob);
    EXPECT_TRUE(data->roiOk[1][0]);   // large area passes
    runOn(plain(30));
    EXPECT_FALSE(data->roiOk[1][0]);  // nothing found fails

    // Two-colour mode: detection 3 follows detection 1's flag.
    para.sysFun = SysFunTwoColor;
    setFrame(data->rawFrame, plain(30));
    check(3);
    EXPECT_FALSE(data->roiOk[3][0]);
    para.templateIsNg[1] = 0;
    check(3);
    EXPECT_TRUE(data->roiOk[3][0]);
}

TEST_F(RegionChecks, CountsCompareWithBothHalvesOfB)
{
    cv::Mat img = plain(30);
    for (int i = 0; i < 3; ++i)
        img = synth::withBlob(img, cv::Rect(70 + 40 * i, 60, 12, 12), 220);
    struct Case {
        int func;
        int B;
        bool ok;
    } cases[] = {{FuncWhiteCount, (3 << 16) | 1, true}, {FuncWhiteCount, (2 << 16) | 1, false},
                 {FuncWhiteCount, (5 << 16) | 4, false}, {FuncWhiteCount, (1 << 16) | 3, false},
                 {FuncBlackCount, (3 << 16) | 3, true}, {FuncBlackCount, (2 << 16) | 2, false}};
    for (const Case& c : cases) {
        model = std::make_unique<CammerSingleton>(0);
        addRect(1, c.func, kBox, 128, c.B, 1);
        makeEngine();
        const cv::Mat frameImg = c.func == FuncWhiteCount ? img : 255 - img;
        EXPECT_EQ(runOn(frameImg), 3) << c.B;
        EXPECT_EQ(data->roiOk[1][0], c.ok) << c.B;
    }
}

TEST_F(RegionChecks, CountRegionTooNarrowForItsKernelCountsNothing)
{
    cv::Mat img = synth::withBlob(plain(30), cv::Rect(102, 60, 6, 6), 220);
    // 10 x 40 box: m = 10. C = 4 gives k = 9 >= m - 2: cleared. C = 3, k = 7:
    // counted by the check, cleared by the preview (m - 3 <= 7).
    addRect(1, FuncWhiteCount, cv::Rect(100, 50, 10, 40), 128, (5 << 16), 4);
    makeEngine();
    EXPECT_EQ(runOn(img), 0);
    model->paramC[1][0] = 2;  // k = 5: the 6 x 6 blob survives
    EXPECT_EQ(runOn(img), 1);

    setTemplate(1, 0, img);
    data->shownTemplate = 0;
    int repaints = 0;
    data->repaint = [&] { ++repaints; };
    model->paramC[1][0] = 3;
    engine->RunTest(1, 0);
    EXPECT_EQ(data->ngArea[1][0], 0);
    model->paramC[1][0] = 2;
    engine->RunTest(1, 0);
    EXPECT_EQ(data->ngArea[1][0], 1);
    EXPECT_TRUE(data->previewShown);
    EXPECT_EQ(repaints, 2);
}

// Kernels larger than the region, up to absurd sizes from a corrupt
// parameter: the value is what the opening with that kernel gives, and the
// check neither fails nor runs out of memory.
TEST_F(RegionChecks, KernelsLargerThanTheRegionOpenLikeOpenCv)
{
    const cv::Rect box(100, 80, 10, 8);
    cv::Mat full = plain(30);
    full(box).setTo(220);
    cv::Mat holed = full.clone();
    holed.at<uchar>(84, 104) = 30;
    auto opened = [&](const cv::Mat& img, int k) {
        cv::Mat bn = img(box) >= 128;
        cv::Mat op;
        cv::morphologyEx(bn, op, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(op, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        int area = 0;
        for (const auto& c : contours)
            area = static_cast<int>(area + cv::contourArea(c));
        return area;
    };
    addRect(1, FuncWhiteArea, box, 128, 100000);
    makeEngine();
    for (const cv::Mat* img : {&full, &holed}) {
        for (const int k : {3, 5, 37, 38, 39, 41, 1000001}) {
            para.minSpot = k;
            const int expected = opened(*img, std::min(k, 41));
            EXPECT_EQ(runOn(*img), expected) << "k " << k << (img == &full ? " full" : " holed");
            EXPECT_TRUE(data->cameraOk) << k;
        }
    }
    EXPECT_EQ(opened(full, 41), 63);  // the whole 10 x 8 region survives
    EXPECT_EQ(opened(holed, 41), 0);
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(RegionChecks, ManyBlobsSumEveryAreaButKeep99Boxes)
{
    cv::Mat img = plain(30);
    for (int i = 0; i < 150; ++i)
        img = synth::withBlob(img, cv::Rect(62 + (i % 15) * 10, 42 + (i / 15) * 10, 5, 5), 220);
    addRect(1, FuncWhiteArea, kBox, 128, 100000);
    addRect(1, FuncWhiteCount, kBox, 128, (200 << 16) | 1, 0);
    makeEngine();
    // A 5 x 5 square opened by the 3 x 3 ellipse: outline area 4 x 4 - 2.
    EXPECT_EQ(runOn(img, 0), 150 * 14);
    EXPECT_EQ(data->defectBoxes[1][0][0][0], 99);
    EXPECT_EQ(data->ngArea[1][1], 150);
    EXPECT_EQ(data->defectBoxes[1][1][0][0], 99);
}

TEST_F(RegionChecks, RecordsCarryEachRegionsOwnVerdict)
{
    addRect(1, FuncWhiteArea, kBox, 128, 10);            // fails
    addRect(1, FuncWhiteArea, cv::Rect(0, 0, 40, 40), 128, 10);  // passes
    addRect(1, FuncLocate, cv::Rect(0, 0, 40, 40));      // no check, no record
    makeEngine();
    runOn(synth::withBlob(plain(30), kBlob, 220));
    EXPECT_FALSE(data->cameraOk);
    EXPECT_FALSE(data->roiOk[1][0]);
    EXPECT_TRUE(data->roiOk[1][1]);

    const auto cache = DetectedRoiCache::instance().snapshot();
    ASSERT_EQ(cache.size(), 2);
    const param_roi first = cache.value(QStringLiteral("0;1;0"));
    EXPECT_EQ(first.func, FuncWhiteArea);
    EXPECT_EQ(first.value, kBlobArea);
    EXPECT_EQ(first.slotA, 0);
    EXPECT_EQ(first.slotB, 10);
    EXPECT_EQ(first.ok, 0);
    EXPECT_EQ(cache.value(QStringLiteral("0;1;1")).ok, 1);
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(RegionChecks, RecordSlotsByFunction)
{
    struct Case {
        int func;
        int slotA, slotB, slotC;
    } cases[] = {
        {FuncDefect, 11, 22, 33},     {FuncSpot, 11, 22, 0},      {FuncBlackArea, 0, 22, 0},
        {FuncWhiteArea, 0, 22, 0},    {FuncSimilarity, 11, -1, 0}, {FuncWhiteCount, 0, 0, 0},
        {FuncBlackCount, 0, 0, 0},    {FuncColorSpot, -1, -1, 0}, {12, 11, 22, 33},
    };
    for (const Case& c : cases)
        addRect(1, c.func, cv::Rect(10 + 30 * model->roiCount[1], 10, 20, 20), 11, 22, 33);
    makeEngine();
    runOn(plain(30));
    const auto cache = DetectedRoiCache::instance().snapshot();
    ASSERT_EQ(cache.size(), int(std::size(cases)));
    for (int r = 0; r < int(std::size(cases)); ++r) {
        const param_roi rec = cache.value(DetectedRoiCache::key(0, 1, r));
        EXPECT_EQ(rec.func, cases[r].func);
        EXPECT_EQ(rec.slotA, cases[r].slotA) << cases[r].func;
        EXPECT_EQ(rec.slotB, cases[r].slotB) << cases[r].func;
        EXPECT_EQ(rec.slotC, cases[r].slotC) << cases[r].func;
    }
}

// A function value the system does not know checks the region mask itself
// (every checked pixel) against the defect limit.
TEST_F(RegionChecks, UnknownFunctionMeasuresTheMaskAgainstTheDefectLimit)
{
    // 20 x 20 box, all checked: the outline of the opened square encloses 19 x 19.
    addRect(1, 12, cv::Rect(40, 40, 20, 20), 0, 0, 0);
    makeEngine();
    struct Case {
        int alarmArea;
        bool ok;
    } cases[] = {{361, true}, {360, false}};
    for (const Case& c : cases) {
        para.alarmArea = c.alarmArea;
        EXPECT_EQ(runOn(plain(30)), 361);
        EXPECT_EQ(data->roiOk[1][0], c.ok) << c.alarmArea;
    }
}

TEST_F(RegionChecks, NoRegionsLeavesCameraOkAndMaskEmpty)
{
    makeEngine();
    data->greyMat(data->resultMask).setTo(255);
    runOn(synth::withBlob(plain(30), kBlob, 220));
    EXPECT_TRUE(data->cameraOk);
    EXPECT_EQ(cv::countNonZero(data->greyMat(data->resultMask)), 0);
    EXPECT_EQ(DetectedRoiCache::instance().size(), 0);
}

TEST_F(RegionChecks, ThresholdRegionChangedAfterTrainingIsCheckedWithItsNewShape)
{
    addRect(1, FuncWhiteArea, kBox, 128, 100000);
    makeEngine();
    const cv::Mat blob = synth::withBlob(plain(30), kBlob, 220);
    EXPECT_EQ(runOn(blob), kBlobArea);
    // A new shape mask of the same box that leaves the blob out: the check
    // must follow it, not the mask the region had at training.
    cv::Mat cut(kBox.size(), CV_8UC1, cv::Scalar(255));
    cut(cv::Rect(kBlob.tl() - kBox.tl(), kBlob.size())).setTo(cv::Scalar(0));
    data->roiMasks[1][0] = cut;
    EXPECT_EQ(runOn(blob), 0);
    // Trained on an ignored spot away from the blob, then the box moved over
    // the blob with the same mask: the check follows the box (and the
    // detection mask there).
    data->roiMasks[1][0] = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
    model->rects[1][0].imageRect = QRect(250, 150, 50, 50);
    data->greyMat(data->ignoreMasks[1])(cv::Rect(250, 150, 50, 50)).setTo(cv::Scalar(255));
    engine->VarTrain(1);
    EXPECT_EQ(runOn(blob), 0);
    model->rects[1][0].imageRect = QRect(kBlob.x - 10, kBlob.y - 10, 50, 50);
    EXPECT_EQ(runOn(blob), kBlobArea);
}

TEST_F(RegionChecks, MalformedRegionsGiveErrorCodesAndTheNextRegionIsStillChecked)
{
    struct Case {
        const char* name;
        int code;
        std::function<void(int r)> spoil;
    } cases[] = {
        {"empty mask", -1, [this](int r) { data->roiMasks[1][r] = cv::Mat(); }},
        {"mask of another size", -1, [this](int r) { data->roiMasks[1][r] = cv::Mat(5, 5, CV_8UC1, cv::Scalar(255)); }},
        {"mask of another type", -1,
         [this](int r) { data->roiMasks[1][r] = cv::Mat(kBox.size(), CV_8UC3, cv::Scalar::all(255)); }},
        {"box outside the frame", -3,
         [this](int r) {
             model->rects[1][r].imageRect = QRect(300, 200, 50, 50);
             data->roiMasks[1][r] = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
         }},
        {"box left of the frame", -3,
         [this](int r) {
             model->rects[1][r].imageRect = QRect(-10, 0, 50, 50);
             data->roiMasks[1][r] = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
         }},
        {"box without width", -3, [this](int r) { model->rects[1][r].imageRect = QRect(10, 10, 0, 5); }},
        {"kernel below 1", -3,
         [this](int r) {
             para.isShowAllPara = 1;
             model->roiFunc[1][r] = FuncDefect;
             model->paramC[1][r] = 0;
         }},
    };
    for (const Case& c : cases) {
        model = std::make_unique<CammerSingleton>(0);
        para.isShowAllPara = 0;
        records.clear();
        const int bad = addRect(1, FuncWhiteArea, kBox, 128, 100000);
        addRect(1, FuncWhiteArea, kBox, 128, 100000);
        c.spoil(bad);
        data->editModel = model.get();
        makeEngine();  // training skips the bad region
        data->ngArea[1][bad] = -7;
        runOn(synth::withBlob(plain(30), kBlob, 220));
        EXPECT_FALSE(data->cameraOk) << c.name;
        EXPECT_EQ(records, QStringList{QStringLiteral("info: REG RUN ERROR = 0, 1, %1").arg(c.code)}) << c.name;
        EXPECT_EQ(data->ngArea[1][bad], -7) << c.name;     // untouched
        EXPECT_TRUE(data->roiOk[1][bad]) << c.name;
        EXPECT_EQ(data->ngArea[1][1], kBlobArea) << c.name;  // next region checked
        EXPECT_TRUE(data->roiOk[1][1]) << c.name;
        engine->RunTest(1, bad);  // the preview skips it
        engine->VarTrain(1);
    }
}

TEST_F(RegionChecks, UntrainedDetectionReportsMissingMask)
{
    addRect(2, FuncWhiteArea, kBox, 128, 100000);
    makeEngine();  // detection 2 is not enabled: never trained
    setFrame(data->rawFrame, plain(30));
    check(2);
    EXPECT_FALSE(data->cameraOk);
    EXPECT_EQ(records, QStringList{QStringLiteral("info: REG RUN ERROR = 0, 2, -2")});
}

TEST_F(RegionChecks, IgnoreRegionAddsToPaintedIgnorePoints)
{
    // Painted points at a spot inside the ignore ring's box but outside the
    // ring; a blob there, one inside the ring and one elsewhere.
    cv::Mat painted(H, W, CV_8UC1, data->ignoreMasks[1]);
    painted(cv::Rect(62, 42, 14, 14)).setTo(255);
    addRing(1, FuncIgnore, cv::Point(100, 90), 40, 0);
    addRect(1, FuncWhiteArea, cv::Rect(20, 20, 280, 200), 128, 100000);
    makeEngine();
    cv::Mat img = synth::withBlob(plain(30), cv::Rect(63, 43, 10, 10), 220);  // painted point
    img = synth::withBlob(img, cv::Rect(95, 85, 10, 10), 220);                 // inside the ring
    img = synth::withBlob(img, cv::Rect(200, 150, 10, 10), 220);               // checked
    EXPECT_EQ(runOn(img, 1), 9 * 9 - 2);
    EXPECT_EQ(data->ngArea[1][0], 0);  // the ignore region itself has no value
    EXPECT_EQ(DetectedRoiCache::instance().size(), 1);
}

TEST_F(RegionChecks, BrightnessMatchingScalesTheFrameToTheTemplate)
{
    const cv::Mat templ = synth::texturedPart(W, H);
    setTemplate(1, 0, templ);
    addRect(1, FuncDefect, kBox, 50, 100, 3);
    makeEngine();
    EXPECT_DOUBLE_EQ(engine->templateNorm[1], cv::norm(templ, cv::NORM_L2));
    const cv::Mat bright = synth::brighter(templ, 1.25);
    runOn(bright);
    EXPECT_FALSE(data->cameraOk);
    para.isMatchBrightness = 1;
    runOn(bright);
    EXPECT_TRUE(data->cameraOk) << data->ngArea[1][0];
}

TEST_F(RegionChecks, BrightnessMatchingIsSkippedWithoutTemplateNorm)
{
    para.isMatchBrightness = 1;
    addRect(1, FuncSpot, kBox, 0, 100000, 200 | (255 << 8));  // trains no model
    makeEngine();
    EXPECT_EQ(engine->templateNorm[1], 0.0);
    EXPECT_EQ(runOn(synth::withBlob(plain(30), kBlob, 220)), kBlobArea);
}

TEST_F(RegionChecks, PreviewOnlyRepaintsModelFunctions)
{
    addRect(1, FuncDefect, kBox);
    addRect(1, FuncWhiteArea, kBox, 128, 10);
    makeEngine();
    setTemplate(1, 1, synth::withBlob(plain(30), kBlob, 220));
    data->shownTemplate = 1;
    int repaints = 0;
    data->repaint = [&] { ++repaints; };
    engine->RunTest(1, 0);
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(data->previewShown);
    engine->RunTest(1, 1);
    EXPECT_EQ(data->ngArea[1][1], kBlobArea);
    EXPECT_TRUE(data->previewShown);
    EXPECT_EQ(cv::countNonZero(data->greyMat(data->resultMask)), 21 * 21 - 4);
    engine->RunTest(1, 5);  // beyond the count: cleared, no repaint
    EXPECT_EQ(repaints, 2);
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(DetectedRoiCache::instance().size(), 0);
}

class ColourChecks : public EngineTest {};

TEST_F(ColourChecks, ColourSpotUsesTheRangesOfAllThreeBytes)
{
    makeCamera(160, 120, true);
    cv::Mat rgba(120, 160, CV_8UC4, cv::Scalar(40, 40, 40, 0));        // memory: R, G, B, x
    rgba(cv::Rect(50, 40, 21, 21)).setTo(cv::Scalar(200, 20, 10, 0));   // a red patch
    setTemplate(1, 0, rgba);
    // A: blue 0..50, B: green 0..50 (halves swapped), C: red 150..255.
    addRect(1, FuncColorSpot, cv::Rect(20, 20, 100, 80), 50 << 16, 50, 150 | (255 << 16));
    makeEngine();
    setFrame(data->rawFrame, rgba);
    para.colorMinArea = kBlobArea;
    para.colorMaxArea = kBlobArea;
    check(1);
    EXPECT_EQ(data->ngArea[1][0], kBlobArea);
    EXPECT_TRUE(data->cameraOk);
    para.colorMaxArea = kBlobArea - 1;
    check(1);
    EXPECT_FALSE(data->cameraOk);
    // The grey plane was made from the checked frame:
    // (61235 + 12021 + 1167) / 1024 = 72 for (200, 20, 10).
    EXPECT_EQ(data->planeFrame[45 * 160 + 55], 72);
    EXPECT_EQ(DetectedRoiCache::instance().snapshot().value("0;1;0").slotA, -1);
}

TEST_F(ColourChecks, HuePlaneIsCheckedWhenChosen)
{
    makeCamera(160, 120, true);
    gisGrayHue = 0;
    cv::Mat rgba(120, 160, CV_8UC4, cv::Scalar(200, 20, 20, 0));       // red: hue 0
    rgba(cv::Rect(50, 40, 21, 21)).setTo(cv::Scalar(20, 200, 20, 0));  // green: hue 85
    setTemplate(1, 0, rgba);
    addRect(1, FuncWhiteArea, cv::Rect(20, 20, 100, 80), 80, 10000);
    makeEngine();
    setFrame(data->rawFrame, rgba);
    check(1);
    EXPECT_EQ(data->planeFrame[45 * 160 + 55], 85);
    EXPECT_EQ(data->planeFrame[5 * 160 + 5], 0);
    EXPECT_EQ(data->ngArea[1][0], kBlobArea);
}

TEST_F(RegionChecks, ColourSpotOnGreyCameraFindsNothing)
{
    para.colorMinArea = 1;
    addRect(1, FuncColorSpot, kBox, 0, 0, 0);
    makeEngine();
    EXPECT_EQ(runOn(synth::withBlob(plain(30), kBlob, 220)), 0);
    EXPECT_FALSE(data->cameraOk);
}

} // namespace
