#pragma once
// Small helpers on raw camera data.

#include <QList>

#include <opencv2/core.hpp>

// Offset of the first occurrence of the marker bytes 0x73 0x77 0x82 0x70 in
// the first len bytes of buf, or -1 when there is none (or buf is null).
// Every offset is tried, so a marker that starts inside a broken partial
// match (73 73 77 82 70) is still found.
int FindMagicNo(const char* buf, int len);

// out := weighted sum of the first five frames, weights 0.065, 0.135, 0.6,
// 0.135, 0.065 in list order, in the frames' type. False (out emptied) when
// there are fewer than five frames or they differ in size or type.
bool TimeFilter(QList<cv::Mat> frames, cv::Mat& out);
