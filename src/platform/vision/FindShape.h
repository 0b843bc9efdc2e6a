#pragma once
// Positioning model: finds a taught part (the template crop of a detection's
// locate region) in a search image, with its shift and, when asked for, its
// rotation.
//
// How it works:
// - Template, mask and search image are reduced in a Gaussian pyramid of
//   `pyramidLayers` levels (0 or 1: full resolution only; at most 10, and
//   fewer when the template would get smaller than 16 pixels on its shorter
//   side at the top).
// - On the top level every position and every angle in -range..+range is
//   tried (normalised correlation over the mask pixels, zero-mean). The angle
//   step there is the larger of the fine step and the angle that moves the
//   template's corner by one pixel of that level.
// - Each finer level searches +-2 pixels around the position carried down
//   (+-1 on the full-resolution level, moving on while the best lies on the
//   window border) and the best angle +-the step, the step halving per level
//   down to the fine step = 2 / (1 + locateAccuracy) degrees
//   (locateAccuracy 0..10, clamped: 2 to 0.18 degrees).
// - With a rotation range, the angle is then settled on the half-resolution
//   level (the full-resolution level when the template is smaller than 64
//   pixels there): it walks on by fine steps while a neighbouring angle
//   scores better, each angle scored at the sub-pixel peak of its position
//   (a parabola through the neighbouring scores), and a parabola through the
//   three angle scores gives it below one step. The full-resolution level
//   then places the part at that angle, again below one pixel. Without a
//   rotation range only that last placement runs.
// - The part is found when the best score is at least kMinScore (0.5).
//
// Results of Find (the engine's contract):
//   x = refX - px, y = refY - py, where (px, py) is where the template's
//   centre (its width / 2, height / 2, integer division) was found in the
//   search image and (refX, refY) the reference centre given to CreateShape,
//   both rounded to whole pixels. So with the search image cut from a frame
//   at (sx, sy), (x - sx, y - sy) is the shift that brings the part back to
//   its template position.
//   angle (degrees) undoes the part's rotation in cv::getRotationMatrix2D's
//   convention (positive = counter-clockwise on screen): rotating the
//   shifted frame by it about the reference centre restores the template
//   pose. 0 when the angle range is 0.
//
// Every image handed in is copied (or shared with an identical model's
// copy). Nothing here throws.

#include <opencv2/core.hpp>

#include <map>
#include <utility>
#include <vector>

class FindShape {
public:
    static constexpr double kMinScore = 0.5;

    FindShape() = default;

    // templ: 8-bit one-channel crop; minScore, flag, polarity, contrast:
    // accepted for the call contract and not used; angleRange: degrees
    // (clamped 0..180, 0 = no rotation); refX, refY: reference centre in
    // frame coordinates; mask: 8-bit of templ's size, non-zero = part of the
    // shape (empty = all). False (model invalid) on bad arguments or a
    // template without any grey variation inside the mask.
    bool CreateShape(const cv::Mat& templ, double minScore, int flag, int angleRange, int refX, int refY,
                     bool polarity, int contrast, const cv::Mat& mask, int locateAccuracy, int pyramidLayers);
    // Searches an 8-bit one-channel image at least the template's size.
    // flag is not used. On success writes x, y, score (0..1) and angle and
    // returns true; when nothing scores kMinScore, returns false (x, y,
    // angle untouched, score written when the pointer is given).
    bool Find(const cv::Mat& search, int flag, int* x, int* y, double* score, double* angle) const;

    bool IsValid() const { return valid_; }
    void Clear();

    int levels() const { return static_cast<int>(levels_.size()); }
    // True when this model and other hold the very same level pictures
    // (made from the same template, mask and pyramid depth).
    bool sharesLevelsWith(const FindShape& other) const
    {
        return !levels_.empty() && !other.levels_.empty() && levels_.front().templ.data == other.levels_.front().templ.data;
    }
    double fineStep() const { return fineStep_; }
    int angleRange() const { return angleRange_; }

    // Left for the library's own use; the engine sets it to 0.
    int userTag = 0;

private:
    struct Prepared {
        cv::Mat t0;        // float, zero-mean over the mask, 0 outside
        cv::Mat mf;        // float 1 / 0
        double count = 0;  // mask pixels
        double norm = 0;   // L2 norm of t0
        bool full = true;  // every pixel counted
    };
    struct Level {
        cv::Mat templ;   // 8-bit
        cv::Mat mask;    // 8-bit 255 / 0
        bool full = true;
        Prepared upright;
        cv::Point2f centre;  // rotation centre in this level's pixels
    };
    static void prepare(const cv::Mat& templ, const cv::Mat& mask, bool full, Prepared& p);
    // Models made from the same template, mask and pyramid depth have the
    // same levels: the first one's pictures are shared (read only) by the
    // later ones instead of copies (e.g. every camera's untaught default
    // template). Replaces levels by the shared ones, or offers them.
    static void shareLevels(std::vector<Level>& levels);
    // The level's template and mask turned by angle; p (when given) prepared
    // for nccAt.
    void rotated(int level, double angle, Prepared* p, cv::Mat* templ8 = nullptr, cv::Mat* mask8 = nullptr) const;
    static double nccAt(const cv::Mat& searchF, cv::Point pos, const Prepared& p);
    bool findImpl(const cv::Mat& search, int* x, int* y, double* score, double* angle) const;

    // Turned templates kept per level and angle (the search visits the same
    // angles frame after frame) up to kTurnedBytes, dropped by CreateShape
    // and Clear. An object is used by one thread at a time.
    struct Turned {
        cv::Mat templ;
        cv::Mat mask;
        Prepared prepared;
        bool hasPrepared = false;
    };
    static constexpr size_t kTurnedBytes = size_t(48) << 20;
    mutable std::map<std::pair<int, double>, Turned> turned_;
    mutable size_t turnedBytes_ = 0;

    std::vector<Level> levels_;
    int angleRange_ = 0;
    double fineStep_ = 1.0;
    int refX_ = 0;
    int refY_ = 0;
    int centreX_ = 0;
    int centreY_ = 0;
    bool valid_ = false;
};
