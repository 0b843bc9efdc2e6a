#pragma once
// The result-image writer thread: polls the save requests of the result
// slots, takes each raised picture out of its slot, and writes it as JPEG
// into ./alarmimage/camera<c>/detect<d>/NG|OK, trimming the folder to its
// limit, handing the picture to the USB mirror and reporting the file.
//
// A picture is named, filed and reported by what was stored or asked for
// with it (its cycle, its failing region, whether it is the OK picture of an
// alarm pair), never by what the slot holds when the writer gets to it. A
// picture that a newer one replaced in its slot before the writer took it is
// never written; the log tells them (ReplacedPicture, cameraview/ResultSlots.h)
// with the cycle and the running count, so a picture missing from a cycle's
// push can be told from one never taken: the first at once, those that
// follow summed into one line a minute ("... and N more since hh:mm:ss"),
// what is left at the stop in a last line.
//
// Within a pass the NG pictures (alarm pairs too) of every camera go first,
// then the OK pictures. A fault of one folder holds only the pictures that go
// there: the others are written, and its own keep being tried. Pictures not
// written are counted per camera and logged once per streak.
//
// The machine cycle never waits on the disk: pMutexSaveFail is held for the
// flag reads and one memory copy per picture; encoding, trimming and writing
// happen outside it.

#include "storage/images/PictureFolders.h"

#include "cameraview/ResultSlots.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

struct WriterSettings {
    // Poll interval, pause after a picture, pause after the NG picture of
    // an alarm pair.
    int pollMs = 100;
    int pauseMs = 200;
    int pairPauseMs = 1000;
    // Pictures one pass takes per camera, and their bytes in all (each for
    // the NG pictures, then again for the OK pictures).
    int picturesPerCamera = 2;
    qint64 maxQueueBytes = qint64(256) << 20;

    std::function<int()> cameras;                       // numCamera
    std::function<int()> detections;                   // gDNum
    std::function<QSize(int camera)> pictureSize;       // the camera view's image size
    std::function<QString(int camera, int detect, int kind)> folder; // kind 0 NG, 1 OK
    std::function<int(int kind)> limit;                 // gPicNumNG / gPicNumOK
    std::function<QDateTime()> clock;                   // names the files
    std::function<qint64()> monotonicMs;                // paces the log (a steady clock)
    // After each picture: the mirror (also when the local write failed), then
    // the report (only for a written file).
    std::function<void(const QString& folder, const QString& name, const QImage& picture)> mirror;
    // The report names the cycle the picture shows (its slot's cycle when the
    // writer took it), which the next cycles have not changed.
    std::function<void(int camera, int detect, bool ok, const QString& path, const QString& cycle)> report;

    // The main window's cameras, folders and limits, the USB mirror and the
    // pictureSaved hook.
    static WriterSettings forMainWindow();
};

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    explicit SaveFialImageThread(WriterSettings settings, QObject* parent = nullptr);
    ~SaveFialImageThread() override;

    // One pass over every camera and detection (the loop's body).
    void passOnce();
    // Ends the loop and waits: the pictures of the current pass that were
    // already taken out of their slots are written first (the program's end
    // and tests).
    void stopAndWait();

    // Longest time the writer held pMutexSaveFail, in microseconds.
    qint64 longestHoldUs() const { return longestHoldUs_; }
    // Mean hold of pMutexSaveFail over all holds, in microseconds.
    double meanHoldUs() const { return holds_ > 0 ? double(holdNsTotal_) / 1000.0 / double(holds_) : 0.0; }

    // Trims folder to limit: of its "*.jpg" pictures (newest first) only the
    // limit - 1 newest stay. Anything else in the folder stays.
    void trimFolder(const QString& folder, int limit);
    // The picture's file name without ".jpg": the time, prefixed "<n>_" for a
    // failing region n > 0, with "_1", "_2" … added when the name is taken.
    static QString fileName(const QString& folder, const QDateTime& time, int failIndex);
    // Notes a picture written into folder (keeps the folder's listing).
    void pictureAdded(const QString& folder, const QString& fileName) { folders_.added(folder, fileName); }
    // Writes one picture of camera `camera` (from 0); false (and a warning
    // at most once a minute per folder) when it could not be written. Held
    // only while the disk is full or read-only; a failure is the disk
    // watch's to judge (its folder's fault is that camera's alone).
    bool writePicture(int camera, const QString& folder, const QString& name, const QImage& picture);

protected:
    void run() override;

private:
    // A picture taken out of its slot with what names, files and reports it,
    // all as they were when the picture was stored or asked for.
    struct Job {
        int detect;
        int kind;
        bool ngFolder;   // the NG picture, or the OK picture of an alarm pair
        bool pairFirst;  // the NG picture of an alarm pair (the longer pause)
        int failIndex;   // the file name's prefix (0: none)
        QImage picture;
        QString cycle;
    };
    // Takes the raised pictures of camera c of one kind of folder (the NG
    // folders, or the OK folders) out of their slots, within the bounds of
    // a pass.
    std::vector<Job> takeJobs(int c, bool ngFolders);
    void save(int camera, const Job& job);
    // Counts a picture of camera that was not written; at the next one
    // written, the streak is logged with its count.
    void noteLost(int camera, bool written);
    // Notes the pictures replaced in their slots since the last pass, and
    // logs them when a minute has passed since the last line (or at once
    // with `flush`).
    void logReplaced(bool flush = false);
    void pause(int ms);
    void noteHold(qint64 ns);

    WriterSettings s_;
    storage::PictureFolders folders_;
    // Replaced pictures not logged yet (writer thread): how many, the first
    // of them, the running count as last taken; when the last line was.
    quint64 heldReplaced_ = 0;
    ReplacedPicture firstHeld_;
    quint64 replacedTotal_ = 0;
    bool loggedReplaced_ = false;
    qint64 lastReplacedLineMs_ = 0;
    QString lastReplacedLineTime_;
    // Pictures not written per camera since the last one written (writer
    // thread).
    struct Lost {
        int count = 0;
        QString since;
    };
    Lost lost_[kSlotCameras];
    std::atomic<bool> stop_{false};
    std::atomic<qint64> longestHoldUs_{0};
    std::atomic<qint64> holdNsTotal_{0};
    std::atomic<qint64> holds_{0};
};

extern SaveFialImageThread* gpSaveFialImageThread;
