#include "Static/imageconvert.h"

#include "Static/miscfunc.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

bool validSize(int w, int h)
{
    return w > 0 && h > 0 && long(w) * h <= (1L << 28);
}

bool isGreyTable(const QVector<QRgb>& table)
{
    for (int i = 0; i < table.size(); ++i)
        if (qRed(table[i]) != i || qGreen(table[i]) != i || qBlue(table[i]) != i)
            return false;
    return true;
}

inline uchar greyOf(uchar r, uchar g, uchar b)
{
    return static_cast<uchar>((gaRGB2Gray[r] + gaRGB2Gray[256 + g] + gaRGB2Gray[512 + b]) >> 10);
}

} // namespace

void FrameToRGB32(const uchar* frame, uint* rgb32, int w, int h)
{
    if (!frame || !rgb32 || !validSize(w, h))
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i, frame += 4)
        rgb32[i] = qRgb(frame[0], frame[1], frame[2]);
}

void GrayToRGB32(const uchar* grey, uint* rgb32, int w, int h)
{
    if (!grey || !rgb32 || !validSize(w, h))
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i)
        rgb32[i] = qRgb(grey[i], grey[i], grey[i]);
}

void RGB32ToFrame(const uint* rgb32, uchar* frame, int w, int h)
{
    if (!frame || !rgb32 || !validSize(w, h))
        return;
    const long n = long(w) * h;
    for (long i = 0; i < n; ++i, frame += 4) {
        frame[0] = static_cast<uchar>(qRed(rgb32[i]));
        frame[1] = static_cast<uchar>(qGreen(rgb32[i]));
        frame[2] = static_cast<uchar>(qBlue(rgb32[i]));
        frame[3] = 0;
    }
}

QVector<QRgb> GrayColorTable()
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

QImage FrameToQImage(const uchar* frame, int w, int h, int bytesPerPixel)
{
    if (!frame || !validSize(w, h))
        return QImage();
    if (bytesPerPixel == 4) {
        QImage image(w, h, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        for (int y = 0; y < h; ++y)
            FrameToRGB32(frame + long(y) * w * 4, reinterpret_cast<uint*>(image.scanLine(y)), w,
                         1);
        return image;
    }
    if (bytesPerPixel == 1) {
        QImage image(w, h, QImage::Format_Indexed8);
        if (image.isNull())
            return image;
        image.setColorTable(GrayColorTable());
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), frame + long(y) * w, size_t(w));
        return image;
    }
    return QImage();
}

bool QImageToFrame(const QImage& image, uchar* frame, int w, int h, int bytesPerPixel)
{
    if (!frame || image.isNull() || image.width() != w || image.height() != h)
        return false;
    if (bytesPerPixel == 1) {
        if (image.depth() != 8)
            return false;
        for (int y = 0; y < h; ++y)
            std::memcpy(frame + long(y) * w, image.constScanLine(y), size_t(w));
        return true;
    }
    if (bytesPerPixel == 4) {
        if (image.depth() != 24 && image.depth() != 32)
            return false;
        const QImage rgb = image.format() == QImage::Format_RGB32
                ? image
                : image.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull())
            return false;
        for (int y = 0; y < h; ++y)
            RGB32ToFrame(reinterpret_cast<const uint*>(rgb.constScanLine(y)),
                         frame + long(y) * w * 4, w, 1);
        return true;
    }
    return false;
}

cv::Mat FrameToMat(const uchar* frame, int w, int h, int bytesPerPixel)
{
    if (!frame || !validSize(w, h))
        return cv::Mat();
    if (bytesPerPixel == 1)
        return cv::Mat(h, w, CV_8UC1, const_cast<uchar*>(frame)).clone();
    if (bytesPerPixel == 4) {
        cv::Mat bgr;
        cv::cvtColor(cv::Mat(h, w, CV_8UC4, const_cast<uchar*>(frame)), bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    }
    return cv::Mat();
}

bool MatToFrame(const cv::Mat& mat, uchar* frame, int w, int h, int bytesPerPixel)
{
    if (!frame || mat.empty() || mat.cols != w || mat.rows != h || mat.depth() != CV_8U)
        return false;
    const int ch = mat.channels();
    if ((ch != 1 && ch != 3 && ch != 4) || (bytesPerPixel != 1 && bytesPerPixel != 4))
        return false;
    for (int y = 0; y < h; ++y) {
        const uchar* in = mat.ptr<uchar>(y);
        uchar* out = frame + long(y) * w * bytesPerPixel;
        for (int x = 0; x < w; ++x, in += ch) {
            // OpenCV keeps colour as B, G, R.
            const uchar r = ch == 1 ? in[0] : in[2];
            const uchar g = in[ch == 1 ? 0 : 1];
            const uchar b = in[0];
            if (bytesPerPixel == 1) {
                *out++ = ch == 1 ? in[0] : greyOf(r, g, b);
            } else {
                *out++ = r;
                *out++ = g;
                *out++ = b;
                *out++ = 0;
            }
        }
    }
    return true;
}

QImage MatToQImage(const cv::Mat& mat)
{
    if (mat.empty() || mat.depth() != CV_8U || mat.dims != 2)
        return QImage();
    const int w = mat.cols;
    const int h = mat.rows;
    const int ch = mat.channels();
    if (ch == 1) {
        QImage image(w, h, QImage::Format_Grayscale8);
        if (image.isNull())
            return image;
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), mat.ptr<uchar>(y), size_t(w));
        return image;
    }
    if (ch == 3 || ch == 4) {
        QImage image(w, h, ch == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        if (image.isNull())
            return image;
        for (int y = 0; y < h; ++y) {
            const uchar* in = mat.ptr<uchar>(y);
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x, in += ch)
                out[x] = ch == 3 ? qRgb(in[2], in[1], in[0]) : qRgba(in[2], in[1], in[0], in[3]);
        }
        return image;
    }
    return QImage();
}

cv::Mat QImageToMat(const QImage& image)
{
    if (image.isNull())
        return cv::Mat();
    const int w = image.width();
    const int h = image.height();
    const bool grey = image.format() == QImage::Format_Grayscale8
            || (image.format() == QImage::Format_Indexed8 && isGreyTable(image.colorTable()));
    if (grey) {
        cv::Mat mat(h, w, CV_8UC1);
        for (int y = 0; y < h; ++y)
            std::memcpy(mat.ptr<uchar>(y), image.constScanLine(y), size_t(w));
        return mat;
    }
    const QImage rgb = image.format() == QImage::Format_RGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    cv::Mat mat(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = mat.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            *out++ = static_cast<uchar>(qBlue(in[x]));
            *out++ = static_cast<uchar>(qGreen(in[x]));
            *out++ = static_cast<uchar>(qRed(in[x]));
        }
    }
    return mat;
}
