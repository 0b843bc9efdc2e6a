#include "SimFrameSource.h"

#include "SimPattern.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <cstring>

namespace simcam {

namespace {

// Converted pictures are kept in memory up to this many bytes per camera;
// beyond it every frame is read from its file.
const qint64 kCacheBudget = 64ll * 1024 * 1024;
const int kDefaultWidth = 800;
const int kDefaultHeight = 600;
const int kMarkerSteps = 16;

} // namespace

QStringList pictureFiles(const QString& folderOrFile)
{
    const QFileInfo info(folderOrFile);
    if (info.isFile())
        return {info.absoluteFilePath()};
    if (!info.isDir())
        return {};
    QDir dir(folderOrFile);
    const QStringList names = dir.entryList(
        QStringList{"*.png", "*.bmp", "*.jpg", "*.jpeg", "*.pgm", "*.ppm", "*.pbm", "*.tif", "*.tiff",
                    "*.PNG", "*.BMP", "*.JPG", "*.JPEG"},
        QDir::Files, QDir::Name);
    QStringList files;
    for (const QString& name : names)
        files.append(dir.absoluteFilePath(name));
    return files;
}

void FrameSource::setup(const CameraConfig& config, bool colorOut, QStringList* messages)
{
    colorOut_ = colorOut;
    colorContent_ = config.color;
    files_.clear();
    cache_.clear();
    pattern_.clear();
    width_ = config.width;
    height_ = config.height;

    QStringList candidates;
    if (!config.images.isEmpty()) {
        candidates = pictureFiles(config.images);
        if (candidates.isEmpty() && messages)
            messages->append(QStringLiteral("no pictures in %1; showing the test pattern").arg(config.images));
    }

    // Keep the pictures that can be read; the first one fixes the size when
    // the configuration gives none.
    for (const QString& file : qAsConst(candidates)) {
        QImageReader reader(file);
        const QSize size = reader.size();
        if (!reader.canRead() || size.isEmpty()) {
            if (messages)
                messages->append(QStringLiteral("cannot read picture %1: %2").arg(file, reader.errorString()));
            continue;
        }
        if (width_ <= 0) {
            width_ = size.width();
            height_ = size.height();
        }
        files_.append(file);
    }
    if (width_ <= 0) {
        width_ = kDefaultWidth;
        height_ = kDefaultHeight;
    }

    if (files_.isEmpty()) {
        PatternOptions options;
        options.width = width_;
        options.height = height_;
        options.color = colorContent_;
        options.seed = seedOf(config.serial);
        pattern_ = convert(makePattern(options));
        return;
    }

    if (qint64(frameBytes()) * files_.size() <= kCacheBudget) {
        QStringList readable;
        for (const QString& file : qAsConst(files_)) {
            const QImage image(file);
            if (image.isNull()) {
                if (messages)
                    messages->append(QStringLiteral("cannot read picture %1").arg(file));
                continue;
            }
            readable.append(file);
            cache_.append(convert(image));
        }
        files_ = readable;
        if (files_.isEmpty()) {
            CameraConfig pattern = config;
            pattern.images.clear();
            pattern.width = width_;
            pattern.height = height_;
            setup(pattern, colorOut, messages);
        }
    }
}

QByteArray FrameSource::convert(const QImage& source) const
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (image.width() != width_ || image.height() != height_)
        image = image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes(frameBytes(), '\0');
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < height_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width_; ++x) {
            const QRgb p = line[x];
            int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (!colorContent_)
                r = g = b = qGray(p);
            if (colorOut_) {
                out[0] = uchar(r);
                out[1] = uchar(g);
                out[2] = uchar(b);
                out[3] = 0;
                out += 4;
            } else {
                *out++ = uchar(colorContent_ ? qGray(r, g, b) : r);
            }
        }
    }
    return bytes;
}

// A white square that steps along the bottom edge, one step per frame, so
// every frame of the pattern differs and a running camera is visible.
void FrameSource::markPattern(QByteArray& bytes, qint64 n) const
{
    const int side = qMax(4, qMin(width_, height_) / 20);
    const int step = int(n % kMarkerSteps);
    const int x0 = qMin(width_ - side, (width_ - side) * step / (kMarkerSteps - 1));
    const int y0 = qMax(0, height_ - side - side / 2);
    const int bpp = colorOut_ ? 4 : 1;
    for (int y = y0; y < qMin(height_, y0 + side); ++y) {
        uchar* row = reinterpret_cast<uchar*>(bytes.data()) + (qint64(y) * width_ + qMax(0, x0)) * bpp;
        for (int x = 0; x < side && qMax(0, x0) + x < width_; ++x) {
            for (int c = 0; c < qMin(bpp, 3); ++c)
                row[x * bpp + c] = 255;
        }
    }
}

void FrameSource::copyOut(const QByteArray& src, uchar* dst, bool hMirror, bool vMirror) const
{
    const int bpp = colorOut_ ? 4 : 1;
    const int rowBytes = width_ * bpp;
    const auto* in = reinterpret_cast<const uchar*>(src.constData());
    for (int y = 0; y < height_; ++y) {
        const uchar* from = in + qint64(vMirror ? height_ - 1 - y : y) * rowBytes;
        uchar* to = dst + qint64(y) * rowBytes;
        if (!hMirror) {
            std::memcpy(to, from, size_t(rowBytes));
            continue;
        }
        for (int x = 0; x < width_; ++x)
            std::memcpy(to + x * bpp, from + (width_ - 1 - x) * bpp, size_t(bpp));
    }
}

void FrameSource::frame(qint64 n, uchar* dst, bool hMirror, bool vMirror)
{
    if (files_.isEmpty()) {
        // Copied into a buffer of its own that is kept from frame to frame
        // (assigning pattern_ would share it and the marker would detach,
        // allocating a fresh frame every time).
        if (scratch_.size() != pattern_.size())
            scratch_ = QByteArray(pattern_.size(), '\0');
        std::memcpy(scratch_.data(), pattern_.constData(), size_t(pattern_.size()));
        markPattern(scratch_, n);
        copyOut(scratch_, dst, hMirror, vMirror);
        return;
    }
    const int index = int(n % files_.size());
    if (!cache_.isEmpty()) {
        copyOut(cache_[index], dst, hMirror, vMirror);
        return;
    }
    const QImage image(files_[index]);
    if (image.isNull()) {
        // unreadable now: deliver black rather than stale data
        std::memset(dst, 0, size_t(frameBytes()));
        return;
    }
    copyOut(convert(image), dst, hMirror, vMirror);
}

} // namespace simcam
