#pragma once
// Similarity model of one region: scores how much a crop looks like its
// good examples (templates).
//
// How it works:
// - The score of a crop against one example is the normalised correlation
//   of the two over the counted pixels (each made zero-mean over those
//   pixels, then the dot product divided by both norms): 1 for identical
//   pictures, 0 for unrelated ones, negative for inverted ones.
//   Two flat pictures (no grey variation at all) score
//   1 - |mean difference| / 255; a flat against a textured picture scores 0.
// - Match returns 100 x the best score over the examples, clamped at 0, so
//   0..100 with 100 = identical. A mask without any counted pixel scores 100
//   (there is nothing that could differ).
// - Match's output image is 255 at the counted pixels whose grey value
//   differs from the best-scoring example by more than the grey threshold
//   given with the examples (AddTemp), 0 elsewhere.
//
// Every image handed in is copied. Nothing here throws.

#include <opencv2/core.hpp>

#include <vector>

class SURF {
public:
    SURF() = default;

    // Starts an empty model for crops of width x height; mask as GrayMatch
    // (8-bit, that size, non-zero counted; empty = every pixel). False (model
    // cleared) on bad arguments.
    bool Create(int width, int height, const cv::Mat& mask);
    // Adds one example (8-bit one-channel, the model's size). greyThreshold
    // (clamped 0..255) is the difference that Match marks in its output; the
    // last example's value counts. weight and sensitivity are accepted for
    // the call contract and not used.
    bool AddTemp(const cv::Mat& crop, int weight, int greyThreshold, int sensitivity);
    // Makes the model valid when it holds at least one example; the four ints
    // are accepted for the call contract and not used.
    bool Train(int, int, int, int);
    // Score 0..100 (see above); out as described above. Invalid model or a
    // crop of the wrong size or type: score 0 and out all 0 of the crop's size.
    float Match(const cv::Mat& crop, cv::Mat& out) const;

    bool IsValid() const { return valid_; }
    void Clear();

    int greyThreshold() const { return threshold_; }

private:
    struct Example {
        cv::Mat grey;     // 8-bit copy
        cv::Mat centred;  // float, zero-mean over the mask, 0 outside
        double mean = 0;
        double norm = 0;  // L2 norm of centred
    };
    void prepare(const cv::Mat& grey, cv::Mat& centred, double& mean, double& norm) const;
    double scoreAgainst(const Example& e, const cv::Mat& centred, double mean, double norm) const;

    int width_ = 0;
    int height_ = 0;
    cv::Mat mask_;      // 8-bit 255 / 0
    cv::Mat maskF_;     // float 1 / 0
    double counted_ = 0;
    std::vector<Example> examples_;
    int threshold_ = 50;
    bool valid_ = false;
};
