// The engine as first written against the engine as it runs now (cameras
// side by side, alignment index kept, turned templates cached, buffers on
// demand) on a small set of the simulated camera's frames: the same verdicts,
// records and values. And the comparison itself: every kind of difference is
// caught, and only what the tolerance of aligned frames allows passes.

#include "TempInstall.h"
#include "VerdictHarness.h"

#include "regions/CammerSingleton.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        for (const std::string& t : f.ties)
            std::printf("tie among the before draws: %s\n", t.c_str());
        ASSERT_EQ(f.moments, config.moments);
        ASSERT_EQ(f.cameraChecks, config.moments * config.cameras);
        // Aligned moments were checked over several matcher trees; the
        // others have one answer.
        EXPECT_EQ(f.draws, config.mode == verdict::Mode::Aligned ? 4 : 1);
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
    c.alignedImage = cv::Mat(32, 32, CV_8UC1, cv::Scalar(80));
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
            verdict::compareMoment({before}, after, tolerance, "here", figures, found);
            EXPECT_EQ(!found.empty(), aligned ? c.foundAligned : c.foundExact) << aligned << "\n" << joined(found);
            for (const std::string& line : found)
                EXPECT_EQ(line.rfind("here, ", 0), 0u) << line;
        }
    }
}

// Aligned moments checked over two draws of the matcher trees, the second
// landing elsewhere: after passes within the range the two span, widened by
// the tolerance; verdicts and records where the draws disagree must be those
// of one of them.
TEST_F(VerdictEquality, AlignedValuesPassWithinTheDrawsRangeWidenedByTheTolerance)
{
    using Change = std::function<void(verdict::MomentOutcome&)>;
    auto cam = [](verdict::MomentOutcome& m) -> verdict::CameraOutcome& { return m.cameras[0]; };
    auto grey = [](int level) { return cv::Mat(32, 32, CV_8UC1, cv::Scalar(level)); };
    // The second draw: angle 1.9, shift 4, similarity 96, count 3, large
    // area 5,100, checked picture 92, aligned picture 81, region record 126.
    const Change elsewhere = [&](verdict::MomentOutcome& m) {
        cam(m).angle = 1.9;
        cam(m).dx = 4;
        cam(m).score = 0.975;
        cam(m).values = {120, 96, 3, 5100};
        cam(m).check = grey(92);
        cam(m).alignedImage = grey(81);
        m.regionRecords.first().value = 126;
    };
    struct Case {
        const char* name;
        Change second;  // the second draw, from the first
        Change after;   // after, from the first draw
        bool found;
        bool tie;
    };
    const Change same = [](verdict::MomentOutcome&) {};
    const Case cases[] = {
        {"the first draw", elsewhere, same, false, false},
        {"the second draw", elsewhere, elsewhere, false, false},
        {"angle between the draws", elsewhere, [&](auto& m) { cam(m).angle = 1.7; }, false, false},
        {"angle a fine step above", elsewhere, [&](auto& m) { cam(m).angle = 2.2; }, false, false},
        {"angle beyond a fine step above", elsewhere, [&](auto& m) { cam(m).angle = 2.3; }, true, false},
        {"angle beyond a fine step below", elsewhere, [&](auto& m) { cam(m).angle = 1.1; }, true, false},
        {"shift a pixel beyond", elsewhere, [&](auto& m) { cam(m).dx = 5; }, false, false},
        {"shift two pixels beyond", elsewhere, [&](auto& m) { cam(m).dx = 6; }, true, false},
        {"similarity 2 above", elsewhere, [&](auto& m) { cam(m).values[1] = 98; }, false, false},
        {"similarity 3 above", elsewhere, [&](auto& m) { cam(m).values[1] = 99; }, true, false},
        {"similarity 3 below", elsewhere, [&](auto& m) { cam(m).values[1] = 90; }, true, false},
        {"count of the second draw", elsewhere, [&](auto& m) { cam(m).values[2] = 3; }, false, false},
        {"count beyond both", elsewhere, [&](auto& m) { cam(m).values[2] = 4; }, true, false},
        {"large area 0.5 % above", elsewhere, [&](auto& m) { cam(m).values[3] = 5126; }, false, false},
        {"large area 0.6 % above", elsewhere, [&](auto& m) { cam(m).values[3] = 5130; }, true, false},
        {"picture between", elsewhere, [&](auto& m) { cam(m).check = grey(91); }, false, false},
        {"picture the draws' spread plus 1 away", elsewhere, [&](auto& m) { cam(m).check = grey(93); }, false, false},
        {"picture farther", elsewhere, [&](auto& m) { cam(m).check = grey(94); }, true, false},
        {"picture far below", elsewhere, [&](auto& m) { cam(m).check = grey(88); }, true, false},
        {"aligned picture farther", elsewhere, [&](auto& m) { cam(m).alignedImage = grey(83); }, true, false},
        {"region record 8 above", elsewhere, [](auto& m) { m.regionRecords.first().value = 134; }, false, false},
        {"region record 9 above", elsewhere, [](auto& m) { m.regionRecords.first().value = 135; }, true, false},
        // Verdicts and records: those of every draw where they agree.
        {"region verdict", elsewhere, [&](auto& m) { cam(m).regionOk[1] = 0; }, true, false},
        {"a record less", elsewhere, [](auto& m) { m.records.removeLast(); }, true, false},
        // Where the draws disagree: those of one draw, all of them.
        {"verdict tie, the second draw's", [&](auto& m) { cam(m).regionOk[1] = 0; },
         [&](auto& m) { cam(m).regionOk[1] = 0; }, false, true},
        {"verdict tie, the first draw's", [&](auto& m) { cam(m).regionOk[1] = 0; }, same, false, true},
        {"verdict tie, of neither draw",
         [&](auto& m) {
             cam(m).regionOk[0] = 1;
             cam(m).regionOk[1] = 0;
         },
         [&](auto& m) { cam(m).regionOk[0] = 1; }, true, true},
        {"records tie, the first draw's", [](auto& m) { m.records.removeFirst(); }, same, false, true},
        {"records tie, neither", [](auto& m) { m.records.removeFirst(); }, [](auto& m) { m.records.clear(); }, true,
         true},
        {"region record tie", [](auto& m) { m.regionRecords.first().ok = 1; },
         [](auto& m) { m.regionRecords.first().ok = 1; }, false, true},
        {"region record of neither", [](auto& m) { m.regionRecords.first().ok = 1; },
         [](auto& m) { m.regionRecords.first().slotA = 7; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<verdict::MomentOutcome> draws{sample(), sample()};
        c.second(draws[1]);
        verdict::MomentOutcome after = sample();
        c.after(after);
        verdict::Figures figures;
        std::vector<std::string> found;
        verdict::compareMoment(draws, after, verdict::alignmentTolerance(1.0 / 3.0), "here", figures, found);
        EXPECT_EQ(!found.empty(), c.found) << joined(found);
        EXPECT_EQ(!figures.ties.empty(), c.tie) << joined(figures.ties);
    }

    // The figures: the draws' own range and how far after lay beyond it.
    std::vector<verdict::MomentOutcome> draws{sample(), sample()};
    elsewhere(draws[1]);
    verdict::MomentOutcome after = sample();
    cam(after).angle = 2.0;
    cam(after).values[1] = 90;
    cam(after).check = grey(93);
    verdict::Figures figures;
    std::vector<std::string> found;
    verdict::compareMoment(draws, after, verdict::alignmentTolerance(1.0 / 3.0), "here", figures, found);
    EXPECT_NEAR(figures.angle.own, 0.4, 1e-9);
    EXPECT_NEAR(figures.angle.beyond, 0.1, 1e-9);
    EXPECT_EQ(figures.similarity.own, 3.0);
    EXPECT_EQ(figures.similarity.beyond, 3.0);
    EXPECT_EQ(figures.count.own, 1.0);
    EXPECT_EQ(figures.area.own, 100.0);
    EXPECT_EQ(figures.picture.own, 2.0);
    EXPECT_EQ(figures.picture.beyond, 1.0);  // 3 from the first draw
    EXPECT_EQ(figures.pictureNearest, 1.0);
    EXPECT_EQ(found.size(), 1u) << joined(found);  // the similarity
}

} // namespace
