// The verdict harness on the command line: the engine as first written
// against the engine as it runs now (see VerdictHarness.h), on the full set
// of configurations or the small one CTest runs.
//
//   verdict_harness [--small] [--only TEXT] [--moments N] [--verbose] [--own-trees]
//
// --only runs the configurations whose description contains TEXT (e.g.
// "2448x2048", "colour", "8 cameras"). --own-trees: each side draws the
// alignment matcher's trees from whatever random state it has (as the engine
// does in the machine), instead of the template's from the same state.
// Prints one block per configuration and every difference (--verbose: and
// every camera's results of each moment); exit status 1 when any difference
// was found.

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
    bool verbose = false;
    bool ownTrees = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            set = verdict::smallSet();
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--own-trees") == 0) {
            ownTrees = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--moments") == 0 && i + 1 < argc) {
            moments = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--small] [--only TEXT] [--moments N] [--verbose] [--own-trees]\n", argv[0]);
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
        config.verbose = verbose;
        config.spread = true;
        config.sameTrees = !ownTrees;
        const verdict::Report r = verdict::run(config);
        const verdict::Figures& f = r.figures;
        ++runs;
        differences += r.differences.size();
        std::printf("%s: %s\n", verdict::describe(config).c_str(), r.differences.empty() ? "same" : "DIFFERENT");
        std::printf("  %d moments, %d camera checks (%d NG, %d aligned, %d located), %d region checks (%d NG), "
                    "%d records\n",
                    f.moments, f.cameraChecks, f.ngCameras, f.aligned, f.located, f.regionChecks, f.ngRegions,
                    f.records);
        std::printf("  largest differences: area %d, similarity %d, position %d, angle %.3f, picture %.3f\n",
                    f.maxArea, f.maxSimilarity, f.maxPosition, f.maxAngle, f.maxMeanDiff);
        if (config.mode == verdict::Mode::Aligned)
            std::printf("  alignment over other matcher trees: picture %.3f\n", f.recipeSpread);
        std::printf("  per moment: before %.1f ms, after %.1f ms\n", f.moments ? f.beforeMs / f.moments : 0.0,
                    f.moments ? f.afterMs / f.moments : 0.0);
        for (const std::string& d : r.details)
            std::printf("  %s\n", d.c_str());
        for (const std::string& d : r.differences)
            std::printf("  - %s\n", d.c_str());
        std::fflush(stdout);
    }
    std::printf("%d configurations, %zu differences, %.1f s\n", runs, differences, total.elapsed() / 1000.0);
    return differences == 0 ? 0 : 1;
}
