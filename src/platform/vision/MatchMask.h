#pragma once
// What the two region comparers (GrayMatch, SURF) share: the check of a
// region-sized grey picture, their mask, and the cleared result image.

#include <opencv2/core.hpp>

namespace vision {

// Non-empty 8-bit grey picture of w x h pixels.
bool isGreyOfSize(const cv::Mat& m, int w, int h);

// The mask of a w x h region as 255 / 0 in a picture of its own: all 255 for
// an empty mask, else 255 where mask is not 0. False (out untouched) for a
// mask that is not 8-bit grey of that size. May throw on allocation.
bool buildMatchMask(const cv::Mat& mask, int w, int h, cv::Mat& out);

// Makes out an 8-bit picture of crop's size (empty for an empty crop), all 0.
// May throw on allocation.
void clearMatchOutput(const cv::Mat& crop, cv::Mat& out);

} // namespace vision
