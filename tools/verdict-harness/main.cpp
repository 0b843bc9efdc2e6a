// The verdict harness on the command line: the engine as first written
// against the engine as it runs now (see VerdictHarness.h), on the full set
// of configurations or the small one CTest runs.
//
//   verdict_harness [--small] [--only TEXT] [--moments N] [--draws K] [--verbose]
//
// --only runs the configurations whose description contains TEXT (e.g.
// "2448x2048", "colour", "8 cameras"). --draws: how often the before side
// checks each aligned moment, each time over other matcher trees (default 8;
// the small set's own is 4). Prints one block per configuration: for each
// kind of value the range the before draws spanned and how far after lay
// beyond it, the verdicts and records the draws disagreed on, and every
// difference (--verbose: and every camera's results of each moment); exit
// status 1 when any difference was found.

#include "VerdictHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<verdict::Config> set = verdict::fullSet();
    std::string only;
    int moments = 0;
    int draws = 0;
    bool verbose = false;
    const char* usage = "usage: %s [--small] [--only TEXT] [--moments N] [--draws K] [--verbose]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            set = verdict::smallSet();
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--moments") == 0 && i + 1 < argc) {
            moments = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--draws") == 0 && i + 1 < argc) {
            draws = std::atoi(argv[++i]);
            if (draws < 1) {
                std::fprintf(stderr, usage, argv[0]);
                return 2;
            }
        } else {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }

    QElapsedTimer total;
    total.start();
    int runs = 0;
    size_t differences = 0;
    for (verdict::Config config : set) {
        if (!only.empty() && verdict::describe(config).find(only) == std::string::npos)
            continue;
        if (moments > 0)
            config.moments = moments;
        if (draws > 0)
            config.draws = draws;
        config.verbose = verbose;
        const verdict::Report r = verdict::run(config);
        const verdict::Figures& f = r.figures;
        ++runs;
        differences += r.differences.size();
        std::printf("%s: %s\n", verdict::describe(config).c_str(), r.differences.empty() ? "same" : "DIFFERENT");
        std::printf("  %d moments, %d camera checks (%d NG, %d aligned, %d located), %d region checks (%d NG), "
                    "%d records\n",
                    f.moments, f.cameraChecks, f.ngCameras, f.aligned, f.located, f.regionChecks, f.ngRegions,
                    f.records);
        if (config.mode == verdict::Mode::Aligned) {
            // The before draws' own range and after's distance beyond it.
            std::printf("  %d draws; own range / after beyond it: area %.0f / %.0f, similarity %.0f / %.0f, "
                        "count %.0f / %.0f, position %.0f / %.0f, angle %.3f / %.3f, score %.3f / %.3f, "
                        "picture %.3f / %.3f (nearest draw %.3f), aligned picture %.3f / %.3f (nearest draw %.3f)\n",
                        f.draws, f.area.own, f.area.beyond, f.similarity.own, f.similarity.beyond, f.count.own,
                        f.count.beyond, f.position.own, f.position.beyond, f.angle.own, f.angle.beyond, f.score.own,
                        f.score.beyond, f.picture.own, f.picture.beyond, f.pictureNearest,
                        f.alignedPicture.own, f.alignedPicture.beyond, f.alignedNearest);
            if (f.templateChecks > 0)
                std::printf("  aligned picture to the template, mean over %d checks: before %.3f, after %.3f "
                            "(after nearer than every draw in %d)\n",
                            f.templateChecks, f.templateBefore / f.templateChecks, f.templateAfter / f.templateChecks,
                            f.templateAfterNearer);
        } else {
            std::printf("  largest differences: area %.0f, similarity %.0f, count %.0f, position %.0f, angle %.3f, "
                        "score %.3f\n",
                        f.area.beyond, f.similarity.beyond, f.count.beyond, f.position.beyond, f.angle.beyond,
                        f.score.beyond);
        }
        std::printf("  per moment: before %.1f ms (one draw), after %.1f ms\n", f.moments ? f.beforeMs / f.moments : 0.0,
                    f.moments ? f.afterMs / f.moments : 0.0);
        for (const std::string& t : f.ties)
            std::printf("  tie among the before draws: %s\n", t.c_str());
        for (const std::string& d : r.details)
            std::printf("  %s\n", d.c_str());
        for (const std::string& d : r.differences)
            std::printf("  - %s\n", d.c_str());
        std::fflush(stdout);
    }
    std::printf("%d configurations, %zu differences, %.1f s\n", runs, differences, total.elapsed() / 1000.0);
    return differences == 0 ? 0 : 1;
}
