#pragma once
// Where the frames of one simulated camera come from: the pictures of a
// folder (in name order, looping) or a single picture, else the synthetic
// test pattern with a small marker that moves from frame to frame.
// Frames are delivered in the interface's layout: packed rows, one grey byte
// per pixel, or red, green, blue and an unused 0 byte per pixel in colour.

#include "SimConfig.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QVector>

namespace simcam {

class FrameSource {
public:
    // Prepares the frames. messages receives what a user should know
    // (pictures that could not be read, fallback to the pattern).
    void setup(const CameraConfig& config, bool colorOut, QStringList* messages);

    int width() const { return width_; }
    int height() const { return height_; }
    int frameBytes() const { return width_ * height_ * (colorOut_ ? 4 : 1); }
    // Number of pictures cycled through; 0 for the test pattern.
    int pictureCount() const { return files_.size(); }

    // Writes frame n (0 = the first delivered) into dst (frameBytes() bytes).
    void frame(qint64 n, uchar* dst, bool hMirror, bool vMirror);

private:
    QByteArray convert(const QImage& image) const;
    void markPattern(QByteArray& bytes, qint64 n) const;
    void copyOut(const QByteArray& src, uchar* dst, bool hMirror, bool vMirror) const;

    int width_ = 0;
    int height_ = 0;
    bool colorOut_ = false;
    bool colorContent_ = true;
    QStringList files_;           // pictures in delivery order
    QVector<QByteArray> cache_;   // converted pictures, when they fit the budget
    QByteArray pattern_;          // converted test pattern
    QByteArray scratch_;
};

// Picture files of a folder in name order, or the file itself.
QStringList pictureFiles(const QString& folderOrFile);

} // namespace simcam
