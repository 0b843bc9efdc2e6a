#pragma once
// Synthetic test pictures for the detection engine: a textured part on a
// plain background, and the ways a frame can differ from its template
// (shifted, rotated, perspective-warped, a foreign blob, brighter).

#include <opencv2/core.hpp>

namespace synth {

// A grey picture of w x h: background 40 with a faint gradient, and a
// textured part (rectangles, rings, lines of many grey levels, lightly
// blurred) covering the middle. The same seed gives the same picture.
cv::Mat texturedPart(int w, int h, unsigned seed = 7);

// Content moved by (dx, dy) (right, down), 0 where nothing came in.
cv::Mat shifted(const cv::Mat& src, int dx, int dy);
// Content rotated by angle degrees (cv::getRotationMatrix2D convention,
// positive = counter-clockwise on screen) about centre.
cv::Mat rotated(const cv::Mat& src, cv::Point2f centre, double angle);
// Content seen through the homography H (warpPerspective).
cv::Mat warped(const cv::Mat& src, const cv::Mat& H);
// A mild perspective distortion of a w x h picture (corners moved by a few
// per cent).
cv::Mat perspectiveFor(int w, int h);
// A copy with a filled rectangle of grey value v.
cv::Mat withBlob(const cv::Mat& src, cv::Rect blob, int v);
// Every pixel scaled by factor (saturating).
cv::Mat brighter(const cv::Mat& src, double factor);
// Mean absolute grey difference of two pictures inside box.
double meanDiff(const cv::Mat& a, const cv::Mat& b, cv::Rect box);

} // namespace synth
