#pragma once
// What the cameras of the verdict harness see and what they check: the
// simulated camera's picture of a molded part (each camera with its own
// grain), the frames it turns into (moved, turned, a short shot, brighter or
// darker light) and one detection's regions over the part, with every check
// function and, on some cameras, a malformed region (reaching outside the
// frame, or with a mask of another size than its box).

#include <opencv2/core.hpp>

#include <vector>

class WizardPara;

namespace verdict {

// How the cameras run: grey frames aligned to the template and positioned
// (with rotation), grey frames positioned only, or colour frames (which are
// neither aligned nor positioned).
enum class Mode { Aligned, Positioned, Colour };
const char* modeName(Mode mode);

enum class FrameKind {
    Same,
    Shifted,
    Turned,
    TurnedBackShifted,
    ShortShot,
    ShortShotTurned,
    Brighter,
    DarkerShifted,
};
constexpr int kFrameKinds = 8;
const char* kindName(FrameKind kind);

// The pictures of camera `no` (1-based) in the camera buffers' layout:
// 8-bit grey, or four bytes R, G, B, x a pixel on colour cameras.
class ScenePictures {
public:
    ScenePictures(int no, int width, int height, bool colour);
    const cv::Mat& templ() const { return good_; }
    cv::Mat frame(FrameKind kind) const;

private:
    cv::Mat good_;
    cv::Mat shortShot_;
};

struct RegionSpec {
    int func = 0;
    cv::Rect box;
    int A = 0;
    int B = 0;
    int C = 0;
    bool maskMisfits = false;  // the region's mask is smaller than its box
};

// The regions of detection 0 of camera `no`, in order.
std::vector<RegionSpec> sceneRegions(int no, int width, int height, bool colour);

// The parameter set of a run: detection 0 only, positioning with a rotation
// range of 10 degrees (not in colour), alignment in Mode::Aligned, the
// template's brightness matched, the colour-spot limits of the size.
void sceneParameters(WizardPara& p, int width, int height, Mode mode);

} // namespace verdict
