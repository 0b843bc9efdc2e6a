#pragma once
// Helpers of the storage tests: a harness around the result slots and the
// writer's settings, and picture checks.

#include "Wait.h"
#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/SaveFialImageThread.h"

#include "cameraview/ResultSlots.h"

#include <QDir>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QVector>

#include <opencv2/imgcodecs.hpp>

#include <cstring>

namespace storagetest {

struct Report {
    int camera;
    int detect;
    bool ok;
    QString path;
    QString cycle;
};

// Result slots for `cameras` cameras of w x h pixels, folders under
// <root>/alarmimage, and the writer's calls out collected.
class WriterHarness {
public:
    WriterHarness(const QString& root, int cameras, int detections, int w, int h)
        : root_(root), cameras_(cameras), detections_(detections), size_(w, h)
    {
        QMutexLocker lock(pMutexSaveFail);
        for (int c = 0; c < kSlotCameras; ++c) {
            for (int s = 0; s < kSlotDetections * 2; ++s)
                ReleaseResultSlot(c, s);
        }
        lock.unlock();
        for (int c = 0; c < cameras; ++c)
            AllocateResultSlots(c, w * h);
    }
    ~WriterHarness()
    {
        QMutexLocker lock(pMutexSaveFail);
        for (int c = 0; c < kSlotCameras; ++c) {
            for (int s = 0; s < kSlotDetections * 2; ++s)
                ReleaseResultSlot(c, s);
            for (int d = 0; d < kSlotDetections; ++d) {
                gisSaveFail[c][d][0] = gisSaveFail[c][d][1] = false;
                gFailIndex[c][d] = 0;
                gAlarmPair[c][d] = AlarmPair();
            }
        }
        lock.unlock();
        TakeReplacedPictures();
        SetResultCycle(QString());
    }

    QString folder(int c, int d, int kind) const
    {
        return QDir(root_).absoluteFilePath(
            QStringLiteral("alarmimage/camera%1/detect%2/%3").arg(c + 1).arg(d + 1).arg(kind == 0 ? "NG" : "OK"));
    }

    WriterSettings settings()
    {
        WriterSettings s;
        s.pollMs = 10;
        s.pauseMs = 0;
        s.pairPauseMs = 0;
        s.cameras = [this] { return cameras_; };
        s.detections = [this] { return detections_; };
        s.pictureSize = [this](int) { return size_; };
        s.folder = [this](int c, int d, int k) { return folder(c, d, k); };
        s.limit = [this](int kind) { return kind == 0 ? limitNG : limitOK; };
        s.mirror = [this](const QString& folder, const QString& name, const QImage& picture) {
            QMutexLocker lock(&mutex_);
            mirrored << folder + QLatin1Char('/') + name;
            mirroredSize = picture.size();
        };
        s.report = [this](int c, int d, bool ok, const QString& path, const QString& cycle) {
            QMutexLocker lock(&mutex_);
            reports.append({c, d, ok, path, cycle});
        };
        return s;
    }

    // Stores a picture of one colour into slot (c, d, kind) as the camera
    // view does, as a picture of `cycle` (an NG picture with its failing
    // region, when failIndex >= 0).
    bool store(int c, int d, int kind, QRgb colour = 0xff3060c0, int failIndex = -1, const QString& cycle = QString())
    {
        QVector<quint32> words(size_.width() * size_.height(), colour);
        SetResultCycle(cycle);
        return StoreResultPicture(c, d, kind, reinterpret_cast<const uchar*>(words.constData()),
                                  size_t(words.size()) * 4, qMax(0, failIndex));
    }
    // Stores a picture and asks for it, as one cycle does.
    void raise(int c, int d, int kind, QRgb colour = 0xff3060c0, int failIndex = -1, const QString& cycle = QString())
    {
        store(c, d, kind, colour, failIndex, cycle);
        RequestResultPicture(c, d, kind);
    }
    // An alarm pair: the NG picture (first failing region failIndex) and the
    // passing re-detection's OK picture, asked for together.
    void raisePair(int c, int d, QRgb ng, QRgb ok, int failIndex, const QString& cycle = QString())
    {
        store(c, d, 0, ng, failIndex, cycle);
        store(c, d, 1, ok, -1, cycle);
        RequestAlarmPair(c, d);
    }
    static bool raised(int c, int d, int kind)
    {
        QMutexLocker lock(pMutexSaveFail);
        return gisSaveFail[c][d][kind];
    }

    QVector<Report> takeReports()
    {
        QMutexLocker lock(&mutex_);
        QVector<Report> out = reports;
        reports.clear();
        return out;
    }
    int reportCount()
    {
        QMutexLocker lock(&mutex_);
        return reports.size();
    }

    int limitNG = 100;
    int limitOK = 100;
    QStringList mirrored;
    QSize mirroredSize;

private:
    QString root_;
    int cameras_;
    int detections_;
    QSize size_;
    QMutex mutex_;
    QVector<Report> reports;
};

// The "*.jpg" names of a folder, sorted.
inline QStringList jpgs(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// Every entry of a folder, sorted.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Waits until the mirror has nothing queued and no picture half written.
inline bool waitMirrorIdle(const Copy2MoveDisk& mirror)
{
    return moldtest::waitFor([&] { return mirror.idle(); });
}

inline bool decodes(const QString& path)
{
    const cv::Mat m = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    return !m.empty();
}

} // namespace storagetest
