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
// pictures) agree exactly, except where frames are aligned.
//
// The alignment as first written matches over randomised k-d trees drawn
// from the thread's OpenCV random state, so it is not one answer but a
// spread of answers. On aligned runs the before side therefore checks every
// moment several times (Config::draws), each time over other trees (another
// random state for the template's and the frame's trees), and the after
// side passes when:
//   - its verdicts and records are those of every draw; where the draws
//     themselves disagree (a tie the recipe decides at random, listed in
//     Figures::ties) they are those of one of the draws;
//   - each value lies within the range the draws span, widened by the
//     alignment's tolerance: areas 8 pixels (or 0.5 % of large areas, whose
//     long outlines move with a fraction of a pixel), similarity scores 2,
//     positions a pixel, angles the positioning's fine step, counts not at
//     all;
//   - its checked picture (and its aligned picture, before positioning)
//     lies no farther from any draw's than the draws' pictures lie from each
//     other at the most, plus 1 grey level on average (the tolerance of the
//     alignment's own equality test): for one number this is exactly "within
//     the range, widened by the tolerance".
// The defect boxes are not compared there (speckled results split
// differently).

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
    int draws = 8;         // aligned runs: the before side's checks of a moment, each over other matcher trees
};
// "1280x1024 grey aligned, 8 cameras"
std::string describe(const Config& config);

// How far after's values may lie beyond the range of the before draws' (with
// one draw: from before's value).
struct Tolerance {
    int area = 0;          // pixels, area functions ...
    double areaShare = 0;  // ... or this share of the larger area, when more
    bool boxes = true;     // the defect boxes must be those of a draw
    int similarity = 0;    // score points
    int position = 0;      // pixels: positioning shift, box corners
    double angle = 0.0;    // degrees
    double score = 0.0;    // positioning score (0..1)
    double meanDiff = 0.0; // grey levels, mean over the middle of the pictures (0: identical pictures)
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
    cv::Mat alignedImage;  // the aligned picture, before positioning (a view of the camera's buffer)
    cv::Mat check;         // the checked picture (a view)
    cv::Mat result;        // the result mask (a view)
};

struct MomentOutcome {
    std::vector<CameraOutcome> cameras;
    QStringList records;  // "type: text" in the order written
    QMap<QString, param_roi> regionRecords;
};

// One kind of value over a run: the largest range the before draws of a
// value spanned, and the largest distance of an after value beyond the range
// of its draws (0 when it lay within). With one draw, the latter is the
// largest difference between the sides.
struct ValueRange {
    double own = 0.0;
    double beyond = 0.0;
};

// What a run saw (for the report) and how far the values lay apart.
struct Figures {
    int moments = 0;
    int draws = 0;  // the before side's checks of each moment
    int cameraChecks = 0;
    int regionChecks = 0;
    int ngCameras = 0;
    int ngRegions = 0;
    int aligned = 0;
    int located = 0;
    int records = 0;
    ValueRange area;        // pixels
    ValueRange similarity;  // score points
    ValueRange count;
    ValueRange position;    // pixels (the larger of x and y)
    ValueRange angle;       // degrees
    ValueRange score;       // positioning score
    // Aligned: mean grey-level difference over the middle of the checked
    // pictures and of the aligned ones (before positioning moves them). own:
    // the largest between two draws; beyond: how much farther after lay from
    // some draw than that; nearest: after's largest distance to the nearest
    // draw's picture.
    ValueRange picture;
    double pictureNearest = 0.0;
    ValueRange alignedPicture;
    double alignedNearest = 0.0;
    // Aligned: how far the aligned pictures lie from the template (mean
    // grey-level difference over the middle, summed over the camera checks
    // both sides aligned; before: the mean over the draws), and in how many
    // of those checks after's lay nearer than every draw's.
    double templateBefore = 0.0;
    double templateAfter = 0.0;
    int templateChecks = 0;
    int templateAfterNearer = 0;
    // Where the before draws disagreed among themselves on a verdict or
    // record: one line each.
    std::vector<std::string> ties;
    double beforeMs = 0.0;  // all moments, one draw
    double afterMs = 0.0;
};

// "white area" (a region function's name in the report).
const char* funcName(int func);
// Mean absolute difference over the middle of two pictures (the part that
// alignment never leaves empty), grey levels averaged over the channels;
// infinite when their sizes or types differ.
double middleMeanDiff(const cv::Mat& a, const cv::Mat& b);

// Compares one moment of the two sides (before: one outcome a draw, at least
// one), adding to the figures; one line per difference beyond the tolerance,
// each starting with `where`.
void compareMoment(const std::vector<MomentOutcome>& before, const MomentOutcome& after, const Tolerance& tolerance,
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

// The set CTest runs (small pictures, 4 draws, a few seconds) and the full set
// (1 and 8 cameras, 1280x1024 and 2448x2048, each mode).
std::vector<Config> smallSet();
std::vector<Config> fullSet();

} // namespace verdict
