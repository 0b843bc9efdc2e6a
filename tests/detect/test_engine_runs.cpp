// Several cameras' engines side by side: the same verdicts, values and
// records as one after another, records and the follow-up of each camera
// handed out in camera order on the calling thread.

#include "EngineFixture.h"
#include "SyntheticImages.h"

#include "detect/EngineRuns.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int W = 480;
constexpr int H = 360;

struct Outcome {
    bool ok;
    int area;
    bool aligned;
    bool operator==(const Outcome& o) const { return ok == o.ok && area == o.area && aligned == o.aligned; }
};

class EngineRuns : public EngineTest {
protected:
    struct Camera {
        std::unique_ptr<CameraViewData> data;
        std::unique_ptr<CammerSingleton> model;
        std::unique_ptr<CammerRecong> engine;
    };

    // Camera `no` with alignment and one defect region; `blob`: a foreign
    // blob in the frame, `badRegion`: a second region outside the frame.
    void addCamera(int no, bool blob, bool badRegion)
    {
        data = std::make_unique<CameraViewData>();
        model = std::make_unique<CammerSingleton>(0);
        makeCamera(W, H);
        data->cameraNo = no;
        const cv::Mat templ = synth::texturedPart(W, H, 7 + static_cast<unsigned>(no));
        setTemplate(0, 0, templ);
        addRect(0, FuncDefect, cv::Rect(120, 90, 240, 180), 50, 30, 3);
        if (badRegion)
            addRect(0, FuncDefect, cv::Rect(W - 10, H - 10, 50, 50));
        makeEngine();
        const cv::Mat seen = blob ? synth::withBlob(templ, cv::Rect(200, 150, 16, 16), 255) : templ;
        setFrame(data->rawFrame, synth::warped(seen, synth::perspectiveFor(W, H)));
        cameras.push_back({std::move(data), std::move(model), std::move(engine)});
    }

    std::vector<detect::EngineJob> jobs() const
    {
        std::vector<detect::EngineJob> list;
        for (const Camera& c : cameras)
            list.push_back({c.engine.get(), 0});
        return list;
    }

    std::vector<Outcome> outcomes() const
    {
        std::vector<Outcome> list;
        for (const Camera& c : cameras)
            list.push_back({c.data->cameraOk, c.data->ngArea[0][0], c.engine->lastTrace().aligned});
        return list;
    }

    std::vector<Camera> cameras;
};

TEST_F(EngineRuns, SideBySideGivesTheResultsAndRecordOrderOfOneAfterAnother)
{
    para.isAngleCorrect = 1;
    const bool blob[] = {false, true, false, true, true, false};
    const bool bad[] = {true, false, false, true, false, true};
    for (int c = 0; c < 6; ++c)
        addCamera(c + 1, blob[c], bad[c]);

    // One after another (one job per call runs inline).
    std::vector<Outcome> alone;
    for (size_t c = 0; c < cameras.size(); ++c) {
        detect::runEngines({{cameras[c].engine.get(), 0}}, {});
        alone.push_back(outcomes()[c]);
    }
    const QStringList aloneRecords = records;
    records.clear();

    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    detect::runEngines(jobs(), [&](size_t i) {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        records << QStringLiteral("after %1").arg(i);
    });
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(outcomes(), alone);
    for (size_t c = 0; c < cameras.size(); ++c) {
        EXPECT_TRUE(alone[c].aligned) << c;
        EXPECT_EQ(alone[c].ok, !blob[c] && !bad[c]) << c;
    }

    QStringList expected;
    for (int c = 0; c < 6; ++c) {
        if (bad[c])
            expected << QStringLiteral("info: REG RUN ERROR = %1, 0, -3").arg(c + 1);
        expected << QStringLiteral("after %1").arg(c);
    }
    EXPECT_EQ(records, expected);
    QStringList aloneExpected = expected.filter(QStringLiteral("REG RUN ERROR"));
    EXPECT_EQ(aloneRecords, aloneExpected);

    // Records written outside a pool run go straight to the sink again.
    records.clear();
    detect::runEngines({{cameras[0].engine.get(), 0}}, {});
    EXPECT_EQ(records, QStringList{QStringLiteral("info: REG RUN ERROR = 1, 0, -3")});
}

TEST_F(EngineRuns, JobsWithoutEngineStillGetTheirFollowUpInOrder)
{
    addCamera(1, false, true);
    addCamera(2, false, true);
    std::vector<detect::EngineJob> list = {{nullptr, 0}, {cameras[0].engine.get(), 0}, {nullptr, 0},
                                           {cameras[1].engine.get(), 0}};
    std::vector<size_t> order;
    detect::runEngines(list, [&](size_t i) {
        order.push_back(i);
        records << QStringLiteral("after %1").arg(i);
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(records, (QStringList{QStringLiteral("after 0"), QStringLiteral("info: REG RUN ERROR = 1, 0, -3"),
                                    QStringLiteral("after 1"), QStringLiteral("after 2"),
                                    QStringLiteral("info: REG RUN ERROR = 2, 0, -3"), QStringLiteral("after 3")}));
    EXPECT_GE(detect::engineWorkers(), 1);
}

} // namespace
