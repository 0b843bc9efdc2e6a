#pragma once
// One shared all-255 mask per picture size. A mask that lets every pixel
// through is the usual case (no ignore points, a locate region without a
// shape of its own), and a copy of it per camera, detection and pyramid
// level would cost as much memory as the frames themselves.

#include <opencv2/core.hpp>

namespace vision {

// An 8-bit one-channel picture of size, every pixel 255, shared by every
// caller asking for that size: read it, never write into it. Empty for an
// empty size. May throw on allocation.
cv::Mat fullMask(cv::Size size);

// True when m is an 8-bit one-channel picture whose every pixel is non-zero.
bool isFullMask(const cv::Mat& m);

} // namespace vision
