// The engine as first written against the engine as it runs now (cameras
// side by side, alignment index kept, turned templates cached, buffers on
// demand) on a small set of the simulated camera's frames: the same verdicts,
// records and values. And the comparison itself: every kind of difference is
// caught, and only what the tolerance of aligned frames allows passes.

#include "TempInstall.h"
#include "VerdictHarness.h"

#include "regions/CammerSingleton.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class VerdictEquality : public moldtest::TempInstallTest {};

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

TEST_F(VerdictEquality, SmallSetGivesTheSameVerdictsRecordsAndValues)
{
    for (const verdict::Config& config : verdict::smallSet()) {
        SCOPED_TRACE(verdict::describe(config));
        const verdict::Report r = verdict::run(config);
        const verdict::Figures& f = r.figures;
        EXPECT_TRUE(r.differences.empty()) << joined(r.differences);
        ASSERT_EQ(f.moments, config.moments);
        ASSERT_EQ(f.cameraChecks, config.moments * config.cameras);
        // The frames were really aligned and positioned where the mode asks
        // for it, and never where it does not.
        EXPECT_EQ(f.aligned, config.mode == verdict::Mode::Aligned ? f.cameraChecks : 0);
        EXPECT_EQ(f.located, config.mode == verdict::Mode::Colour ? 0 : f.cameraChecks);
        if (config.cameras > 1) {
            // Short shots and malformed regions: NG cameras, NG regions and
            // records to compare, beside OK cameras.
            EXPECT_GT(f.ngCameras, 0);
            EXPECT_LT(f.ngCameras, f.cameraChecks);
            EXPECT_GT(f.ngRegions, 0);
            EXPECT_EQ(f.records, 2 * config.moments);  // cameras 2 and 3, one region each
        } else {
            EXPECT_EQ(f.ngCameras, 0);  // moved and turned frames of a good part
        }
    }
}

// One camera, one moment: a defect, a similarity, a count and a large white
// area region.
verdict::MomentOutcome sample()
{
    verdict::MomentOutcome m;
    verdict::CameraOutcome c;
    c.ok = false;
    c.aligned = true;
    c.located = true;
    c.dx = 3;
    c.dy = -2;
    c.angle = 1.5;
    c.score = 0.97;
    c.funcs = {FuncDefect, FuncSimilarity, FuncBlackCount, FuncWhiteArea};
    c.regionOk = {0, 1, 1, 1};
    c.values = {120, 93, 2, 5000};
    c.boxes = {{cv::Rect(10, 10, 8, 8)}, {}, {cv::Rect(2, 2, 3, 3), cv::Rect(20, 2, 3, 3)}, {cv::Rect(0, 0, 9, 9)}};
    c.check = cv::Mat(32, 32, CV_8UC1, cv::Scalar(90));
    c.result = cv::Mat::zeros(32, 32, CV_8UC1);
    m.cameras.push_back(c);
    m.records << QStringLiteral("info: REG RUN ERROR = 1, 0, -3") << QStringLiteral("info: REG RUN ERROR = 2, 0, -3");
    param_roi rec;
    rec.camera = 1;
    rec.roi = 0;
    rec.func = FuncDefect;
    rec.value = 120;
    rec.slotA = 50;
    rec.slotB = 100;
    rec.ok = 0;
    m.regionRecords.insert(DetectedRoiCache::key(1, 0, 0), rec);
    return m;
}

TEST_F(VerdictEquality, ComparisonCatchesDifferencesBeyondTheTolerance)
{
    using Change = std::function<void(verdict::MomentOutcome&)>;
    struct Case {
        const char* name;
        Change change;
        bool foundExact;    // a difference when nothing is aligned
        bool foundAligned;  // a difference within the alignment's tolerance
    };
    auto cam = [](verdict::MomentOutcome& m) -> verdict::CameraOutcome& { return m.cameras[0]; };
    const Case cases[] = {
        {"nothing", [](verdict::MomentOutcome&) {}, false, false},
        {"camera verdict", [&](auto& m) { cam(m).ok = true; }, true, true},
        {"region verdict", [&](auto& m) { cam(m).regionOk[1] = 0; }, true, true},
        {"aligned or not", [&](auto& m) { cam(m).aligned = false; }, true, true},
        {"located or not", [&](auto& m) { cam(m).located = false; }, true, true},
        {"area by 1", [&](auto& m) { cam(m).values[0] += 1; }, true, false},
        {"area by 8", [&](auto& m) { cam(m).values[0] -= 8; }, true, false},
        {"area by 9", [&](auto& m) { cam(m).values[0] += 9; }, true, true},
        {"large area by 0.5 %", [&](auto& m) { cam(m).values[3] -= 25; }, true, false},
        {"large area by 0.6 %", [&](auto& m) { cam(m).values[3] += 30; }, true, true},
        {"similarity by 2", [&](auto& m) { cam(m).values[1] -= 2; }, true, false},
        {"similarity by 3", [&](auto& m) { cam(m).values[1] += 3; }, true, true},
        {"count by 1", [&](auto& m) { cam(m).values[2] += 1; }, true, true},
        {"shift by 1", [&](auto& m) { cam(m).dy += 1; }, true, false},
        {"shift by 2", [&](auto& m) { cam(m).dx -= 2; }, true, true},
        {"angle within the fine step", [&](auto& m) { cam(m).angle += 0.3; }, true, false},
        {"angle beyond the fine step", [&](auto& m) { cam(m).angle -= 0.4; }, true, true},
        {"positioning score", [&](auto& m) { cam(m).score -= 0.05; }, true, true},
        {"box by 1", [&](auto& m) { cam(m).boxes[0][0].x += 1; }, true, false},
        {"box by 2", [&](auto& m) { cam(m).boxes[2][1].y += 2; }, true, false},
        {"one box more", [&](auto& m) { cam(m).boxes[0].push_back(cv::Rect(1, 1, 2, 2)); }, true, false},
        {"checked picture, one pixel",
         [&](auto& m) {
             cam(m).check = cam(m).check.clone();
             cam(m).check.template at<uchar>(16, 16) = 91;
         },
         true, false},
        {"checked picture, brighter",
         [&](auto& m) {
             cam(m).check = cam(m).check.clone();
             cam(m).check += cv::Scalar(2);
         },
         true, true},
        {"result mask",
         [&](auto& m) {
             cam(m).result = cam(m).result.clone();
             cam(m).result.template at<uchar>(1, 1) = 255;
         },
         true, false},
        {"records in another order",
         [](auto& m) { m.records = QStringList{m.records[1], m.records[0]}; }, true, true},
        {"a record less", [](auto& m) { m.records.removeLast(); }, true, true},
        {"region record verdict", [](auto& m) { m.regionRecords.first().ok = 1; }, true, true},
        {"region record value by 8", [](auto& m) { m.regionRecords.first().value += 8; }, true, false},
        {"region record missing", [](auto& m) { m.regionRecords.clear(); }, true, true},
        {"a camera less", [](auto& m) { m.cameras.clear(); }, true, true},
    };
    const verdict::MomentOutcome before = sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        verdict::MomentOutcome after = sample();
        c.change(after);
        for (const bool aligned : {false, true}) {
            verdict::Figures figures;
            std::vector<std::string> found;
            const verdict::Tolerance tolerance = aligned ? verdict::alignmentTolerance(1.0 / 3.0) : verdict::exactly();
            verdict::compareMoment(before, after, tolerance, "here", figures, found);
            EXPECT_EQ(!found.empty(), aligned ? c.foundAligned : c.foundExact) << aligned << "\n" << joined(found);
            for (const std::string& line : found)
                EXPECT_EQ(line.rfind("here, ", 0), 0u) << line;
        }
    }
}

} // namespace
