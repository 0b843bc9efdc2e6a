#pragma once
// The one place where camera frames meet display images.
//
// Camera frames are packed rows: grey frames one byte per pixel, colour
// frames four bytes per pixel in the memory order R, G, B, x. Display
// buffers are QImage::Format_RGB32 words 0xffRRGGBB (in memory B, G, R, 0xff
// on this little-endian panel), so a colour frame cannot be shown by copying
// its bytes: red would turn blue. cv::Mat images follow OpenCV's order
// (B, G, R for three channels, B, G, R, A for four).
//
// QImages pad every row to a multiple of 4 bytes; the converters copy row by
// row, so 8-bit images of any width keep their rows straight.

#include <QImage>
#include <QVector>

#include <opencv2/core.hpp>

// ---- Display buffers (Format_RGB32 words, w * h, no padding) ---------------

// Colour frame (R,G,B,x bytes) to display words.
void FrameToRGB32(const uchar* frame, uint* rgb32, int w, int h);
// Grey frame to display words (three equal colours).
void GrayToRGB32(const uchar* grey, uint* rgb32, int w, int h);
// Display words back to a colour frame (fourth byte 0).
void RGB32ToFrame(const uint* rgb32, uchar* frame, int w, int h);

// ---- QImage (deep copies) --------------------------------------------------

// The 256-entry grey colour table (entry i = RGB(i, i, i)).
QVector<QRgb> GrayColorTable();

// A frame as an image: bytesPerPixel 4 gives Format_RGB32, 1 gives
// Format_Indexed8 with the grey colour table. Null image on bad arguments.
QImage FrameToQImage(const uchar* frame, int w, int h, int bytesPerPixel);
// An image into a frame buffer of w * h * bytesPerPixel bytes. The image must
// have the frame's size; a grey frame (1) takes only 8-bit images (their
// pixel values as they are), a colour frame (4) only 24- or 32-bit images.
// False (frame untouched) otherwise.
bool QImageToFrame(const QImage& image, uchar* frame, int w, int h, int bytesPerPixel);

// ---- cv::Mat (deep copies) ---------------------------------------------------

// A frame as a Mat: CV_8UC1 for grey, CV_8UC3 (B,G,R) for colour. Empty on
// bad arguments.
cv::Mat FrameToMat(const uchar* frame, int w, int h, int bytesPerPixel);
// A CV_8UC1, CV_8UC3 (B,G,R) or CV_8UC4 (B,G,R,A) Mat of size w x h into a
// frame: a colour Mat into a grey frame through the grey table, a grey Mat
// into a colour frame as three equal colours. False (frame untouched) for
// any other Mat.
bool MatToFrame(const cv::Mat& mat, uchar* frame, int w, int h, int bytesPerPixel);

// CV_8UC1 -> Format_Grayscale8, CV_8UC3 (B,G,R) -> Format_RGB32,
// CV_8UC4 (B,G,R,A) -> Format_ARGB32. Null image for other types.
QImage MatToQImage(const cv::Mat& mat);
// 8-bit grey images (Grayscale8, or Indexed8 with a grey table) -> CV_8UC1;
// every other image -> CV_8UC3 (B,G,R). Empty for a null image.
cv::Mat QImageToMat(const QImage& image);
