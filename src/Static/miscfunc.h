#pragma once
// Pixel conversions of raw frame buffers and the shift and rotation of the
// positioning stage. Buffers hold packed rows (no padding). A colour pixel is
// one 32-bit int whose bytes in memory are red, green, blue and a fourth byte
// (written as 0 here); grey and hue images have one byte per pixel.
//
// Conversions between frames and display images (QImage, cv::Mat) are in
// Static/imageconvert.h; clamps and hit tests in Static/geometry.h.

#include "Static/geometry.h"

#include <QtGlobal>

#include <opencv2/core.hpp>

// Grey lookup: entry k*256 + v = floor(v * w_k * 1024) with w = 0.299 (red),
// 0.587 (green), 0.114 (blue).
extern const int gaRGB2Gray[768];

// grey = (T[r] + T[256+g] + T[512+b]) / 1024 for every pixel.
void RGB2Gray(uchar* dst, int* src, int w, int h);
void RGBA2Gray(uchar* dst, int* src, int w, int h);
// HSV hue of one colour scaled to 0..254 (0 for black and greys).
uchar RGB2HueByte(uchar r, uchar g, uchar b);
void RGBA2Hue(uchar* dst, int* src, int w, int h);
// Grey bytes to colour pixels with three equal colour bytes and fourth byte 0.
void Gray2RGBA(uchar* src, int* dst, int w, int h);
void Gray2RGB(uchar* src, int* dst, int w, int h);

// dst(y, x) = src(y - dy, x - dx), 0 outside src (8-bit one-channel images).
void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy);
// Shift by shift, then rotation by angle degrees (counter-clockwise) about
// centre, on a zero-padded canvas so no corner is cut; dst has src's size.
void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle);

// First byte of every 3-byte pixel.
void Gray24To8(uchar* dst, uchar* src, int w, int h);
// 3-byte pixels to 4-byte pixels, first and third bytes exchanged, fourth 0.
void RGB2RGBA(uchar* dst, uchar* src, int w, int h);
// The first three bytes of every 4-byte pixel into three planes, and back.
void ExtractRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* src, int w, int h);
void GenRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* dst, int w, int h);

// Bayer mosaic (RGGB: red at even row and even column) to 4-byte R,G,B,0
// pixels; each missing colour is the rounded mean of its nearest samples of
// that colour ((a+b+1)/2, (a+b+c+1)/3, (a+b+c+d+2)/4).
void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h);
// The same for one row y (used for the first and the last row).
void BorderBayer2RGBA(const uchar* src, uchar* dst, int w, int h, int y);

// Semi-planar YUV 4:2:0 (NV21, height * 1.5 rows) to R,G,B / R,G,B,A / grey
// bytes written into dst.
void yuv420sp2rgb(cv::Mat yuv, uchar* dst);
void yuv420sp2rgba(cv::Mat yuv, uchar* dst);
void yuv420sp2gray(cv::Mat yuv, uchar* dst);

// Planar YV12 (Y, then V and U at half resolution) to grey, R,G,B or
// R,G,B,0 pixels (BT.601); bottom row first when flip is set. False only for
// a null buffer.
bool YV12_to_Gray(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);
bool YV12_to_RGB24(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);
bool YV12_to_RGB32(uchar* src, uchar* dst, int w, int h, bool unused, bool flip);

// Does nothing.
void Threshold(const cv::Mat& src, const cv::Mat& mask, cv::Mat dst, int lo, int hi);
// Writes gaRGB2Gray as C source into the file a.c of the working folder.
void GenRGB2Gray();
