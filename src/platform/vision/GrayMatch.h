#pragma once
// Defect model of one region: learns the grey values of good examples
// (templates) and marks where a new crop leaves them.
//
// How it works:
// - Every template and every checked crop is first smoothed with a 3 x 3
//   box blur, so sensor noise does not count.
// - Training builds a per-pixel envelope: the smallest and the largest
//   smoothed template value, widened by one pixel in every direction (a 3 x 3
//   minimum and maximum filter), so a part that sits one pixel off its
//   template position is not reported along its edges.
// - A crop pixel's excess is how far its smoothed value lies outside the
//   envelope (0 inside it). The excess is multiplied by the amplification
//   1 + 0.5 x diffAmplify (diffAmplify 0..4, so 1.0 to 3.0) and the pixel is
//   reported when the amplified excess is above the tolerance.
// - Tolerance from the sensitivity A (0..100, clamped):
//   tolerance = 3 + (100 - A) x 57 / 100 grey levels (integer division):
//   A 0 -> 60, A 25 -> 45, A 50 -> 31, A 75 -> 17, A 100 -> 3.
//   A higher sensitivity therefore reports smaller differences.
// - The result is 255 where a pixel is reported, only inside the mask given
//   to Create (255 = counted); 0 elsewhere.
//
// Every image handed in is copied; callers may reuse their buffers at once.
// Nothing here throws: bad arguments give false and leave the model as the
// function description says.

#include <opencv2/core.hpp>

#include <vector>

class GrayMatch {
public:
    GrayMatch() = default;

    // Starts an empty model for crops of width x height. mask: 8-bit,
    // width x height, non-zero = counted; an empty mask counts every pixel.
    // mode is accepted for the call contract and not used. False (model
    // cleared) for a size below 1 or a mask of another size or type.
    bool Create(int width, int height, const cv::Mat& mask, int mode);
    // Adds one good example: an 8-bit one-channel image of the model's size.
    // False (nothing added) for anything else or before Create.
    bool AddTemp(const cv::Mat& crop);
    // Builds the envelope. sensitivity: A (0..100); diffAmplify: 0..4 (both
    // clamped); the two further ints are accepted for the call contract and
    // not used. The model becomes valid when at least one example was added.
    bool Train(int sensitivity, int diffAmplify, int reserved1, int reserved2);
    // Compares a crop of the model's size. out becomes (or, when it already
    // has the crop's size and 8-bit type, is overwritten as) the difference
    // image. Invalid model or a crop of the wrong size or type: out is all 0
    // (of the crop's size) and the result false.
    bool Match(const cv::Mat& crop, cv::Mat& out) const;

    bool IsValid() const { return valid_; }
    // Forgets examples and envelope; the model becomes invalid.
    void Clear();

    int width() const { return width_; }
    int height() const { return height_; }
    int templateCount() const { return static_cast<int>(temps_.size()); }

    static int toleranceFor(int sensitivity);
    static double amplificationFor(int diffAmplify);

private:
    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;                 // 8-bit, 255 counted
    std::vector<cv::Mat> temps_;   // smoothed examples
    cv::Mat lo_;
    cv::Mat hi_;
    int tolerance_ = 0;
    double gain_ = 1.0;
    bool valid_ = false;
};
