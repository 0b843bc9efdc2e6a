// The engine workers at the program's end: stopEngineWorkers() joins them,
// and runs after it still give every camera's result and follow-up, one
// camera after another on the calling thread. (Its own executable: the stop
// holds for the rest of the process.)

#include "EngineFixture.h"
#include "SyntheticImages.h"

#include "detect/EngineRuns.h"

#include <gtest/gtest.h>

#include <QDir>

#include <thread>
#include <vector>

namespace {

constexpr int W = 320;
constexpr int H = 240;

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class EngineStop : public EngineTest {
protected:
    // Camera `no` with one defect region; `blob`: a foreign blob in its frame.
    void addCamera(int no, bool blob)
    {
        data = std::make_unique<CameraViewData>();
        model = std::make_unique<CammerSingleton>(0);
        makeCamera(W, H);
        data->cameraNo = no;
        const cv::Mat templ = synth::texturedPart(W, H, 3 + static_cast<unsigned>(no));
        setTemplate(0, 0, templ);
        addRect(0, FuncDefect, cv::Rect(80, 60, 160, 120), 50, 30, 3);
        makeEngine();
        setFrame(data->rawFrame, blob ? synth::withBlob(templ, cv::Rect(150, 110, 14, 14), 255) : templ);
        views.push_back(std::move(data));
        models.push_back(std::move(model));
        engines.push_back(std::move(engine));
    }
    // Runs every camera side by side; the cameras' verdicts and the follow-up
    // order.
    std::vector<bool> runAll(std::vector<size_t>& order)
    {
        std::vector<detect::EngineJob> jobs;
        for (auto& e : engines)
            jobs.push_back({e.get(), 0});
        const std::thread::id caller = std::this_thread::get_id();
        detect::runEngines(jobs, [&](size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
        std::vector<bool> ok;
        for (auto& v : views)
            ok.push_back(v->cameraOk);
        return ok;
    }

    std::vector<std::unique_ptr<CameraViewData>> views;
    std::vector<std::unique_ptr<CammerSingleton>> models;
    std::vector<std::unique_ptr<CammerRecong>> engines;
};

TEST_F(EngineStop, RunsAfterTheStopGiveTheSameResultsWithoutTheWorkers)
{
    const bool blob[] = {false, true, true, false};
    for (int c = 0; c < 4; ++c)
        addCamera(c + 1, blob[c]);

    std::vector<size_t> before;
    const std::vector<bool> pooled = runAll(before);
    const int workers = detect::engineWorkers();
    const int threadsWithPool = threadCount();

    detect::stopEngineWorkers();
    detect::stopEngineWorkers(); // a second stop changes nothing
    EXPECT_EQ(threadCount(), threadsWithPool - workers) << "every worker joined";

    std::vector<size_t> after;
    EXPECT_EQ(runAll(after), pooled);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after, (std::vector<size_t>{0, 1, 2, 3}));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(pooled[size_t(c)], !blob[c]) << c;
    EXPECT_EQ(threadCount(), threadsWithPool - workers) << "no pool made again";
}

} // namespace
