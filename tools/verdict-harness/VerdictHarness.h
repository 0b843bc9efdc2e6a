#pragma once
// The verdict harness: the detection engine as first written against the
// engine as it runs now, on the same frames.
//
//   before: each camera's engine runs one after another in the calling
//           thread; alignment makes a new feature detector and a new matcher
//           (with its index over the template's descriptors) for every frame;
//           the positioning model is made anew before every frame, so no
//           turned template is reused; every buffer of the camera is
//           allocated and written (zero-filled) up front.
//   after:  the cameras' engines run side by side in the worker pool
//           (detect::runEngines); alignment keeps the template's features and
//           matcher index; turned templates are cached; buffers stay untouched
//           zero pages until written.
//
// A run is a number of moments; at each moment every camera gets a frame
// (the simulated camera's picture moved, turned, short-shot, brighter or
// darker, a different kind per camera) and both sides check it. They must
// give the same verdicts (every region's and every camera's), the same
// operation records (texts and order) and the same region-result records.
// Values (areas, similarity scores, counts, positions, boxes, the checked
// pictures) agree exactly, except where frames are aligned: alignment picks
// its features with an approximate matcher, so there areas may differ by 8
// pixels (or 0.5 % of large areas, whose long outlines move with a fraction
// of a pixel), similarity scores by 2, positions by a pixel, angles by the
// positioning's fine step, and the aligned pictures by 1 grey level on
// average (the tolerance of the alignment's own equality test); the defect
// boxes are not compared there (speckled results split differently).
// Counts agree exactly everywhere.
//
// The matcher's k-d trees are randomised (OpenCV's per-thread random
// state). Both sides draw the template's trees from the same state, so that
// the comparison shows what the engine's changes did and not two different
// draws; the frame's trees are drawn wherever each side runs. How much the
// draw alone moves an alignment is measured on request (Config::spread).

#include "VerdictScene.h"

#include "detect/DetectedRoiCache.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace verdict {

struct Config {
    int width = 640;
    int height = 512;
    int cameras = 1;
    Mode mode = Mode::Aligned;
    int moments = kFrameKinds;
    bool verbose = false;  // Report::details: every camera's results
    bool spread = false;   // Figures::recipeSpread (aligns every frame once more)
    bool sameTrees = true; // false: each side draws the template's matcher trees as it comes
};
// "1280x1024 grey aligned, 8 cameras"
std::string describe(const Config& config);

// How far values of the two sides may lie apart.
struct Tolerance {
    int area = 0;          // pixels, area functions ...
    double areaShare = 0;  // ... or this share of the larger area, when more
    bool boxes = true;     // the defect boxes must be the same
    int similarity = 0;    // score points
    int position = 0;      // pixels: positioning shift, box corners
    double angle = 0.0;    // degrees
    double score = 0.0;    // positioning score (0..1)
    double meanDiff = 0.0; // grey levels, mean over the middle of the checked picture
};
// None for exact runs; the alignment's tolerance for aligned runs
// (fineStep: the positioning's fine angle step).
Tolerance exactly();
Tolerance alignmentTolerance(double fineStep);

// One camera's results of one moment.
struct CameraOutcome {
    bool ok = true;
    bool aligned = false;
    bool located = false;
    int dx = 0;
    int dy = 0;
    double angle = 0.0;
    double score = 0.0;
    std::vector<int> funcs;
    std::vector<int> regionOk;  // 1 = passed
    std::vector<int> values;
    std::vector<std::vector<cv::Rect>> boxes;
    cv::Mat check;   // the checked picture (a view of the camera's buffer)
    cv::Mat result;  // the result mask (a view)
};

struct MomentOutcome {
    std::vector<CameraOutcome> cameras;
    QStringList records;  // "type: text" in the order written
    QMap<QString, param_roi> regionRecords;
};

// What a run saw (for the report) and the largest differences within the
// tolerance.
struct Figures {
    int moments = 0;
    int cameraChecks = 0;
    int regionChecks = 0;
    int ngCameras = 0;
    int ngRegions = 0;
    int aligned = 0;
    int located = 0;
    int records = 0;
    int maxArea = 0;
    int maxSimilarity = 0;
    int maxPosition = 0;
    double maxAngle = 0.0;
    double maxMeanDiff = 0.0;
    // Aligned runs with Config::spread: how far the alignment as first
    // written lands from itself over otherwise drawn matcher trees (largest
    // mean difference of the aligned pictures' middle).
    double recipeSpread = 0.0;
    double beforeMs = 0.0;  // all moments (without the spread's alignments)
    double afterMs = 0.0;
};

// Compares one moment of the two sides, adding to the figures; one line per
// difference beyond the tolerance, each starting with `where`.
void compareMoment(const MomentOutcome& before, const MomentOutcome& after, const Tolerance& tolerance,
                   const std::string& where, Figures& figures, std::vector<std::string>& differences);

struct Report {
    Config config;
    Figures figures;
    std::vector<std::string> differences;
    std::vector<std::string> details;  // Config::verbose: one line per camera and moment (after)
};

// Builds both sides for the configuration, runs its moments and compares
// them. Sets and afterwards resets the engine's globals (parameter set,
// colour, template slots, record sink).
Report run(const Config& config);

// The set CTest runs (small pictures, a few seconds) and the full set
// (1 and 8 cameras, 1280x1024 and 2448x2048, each mode).
std::vector<Config> smallSet();
std::vector<Config> fullSet();

} // namespace verdict
