#include "storage/images/SaveFialImageThread.h"

#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/StorageFiles.h"

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "params/WizardPara.h"
#include "platform/StorageSpace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <vector>

SaveFialImageThread* gpSaveFialImageThread = nullptr;

WriterSettings WriterSettings::forMainWindow()
{
    WriterSettings s;
    s.cameras = [] { return gpWin ? qBound(0, numCamera, kSlotCameras) : 0; };
    s.detections = [] { return qBound(0, gDNum, kSlotDetections); };
    s.pictureSize = [](int c) {
        const CammerWidget* view = gpWin ? gpWin->cameraWidgets[c] : nullptr;
        return view ? QSize(view->imageWidth, view->imageHeight) : QSize();
    };
    s.folder = [](int c, int d, int kind) { return gpWin ? gpWin->resultDirs[c][d][kind].absolutePath() : QString(); };
    s.limit = [](int kind) { return kind == 0 ? gPicNumNG : gPicNumOK; };
    s.mirror = [](const QString& folder, const QString& name, const QImage& picture) {
        Copy2MoveDisk::getInstance()->add_map_actqueue(folder, name, picture);
    };
    s.report = [](int c, int d, bool ok, const QString& path, const QString& cycle) {
        const auto& hook = services::hooks().pictureSaved;
        if (hook)
            hook(c, d, ok, path, cycle);
    };
    return s;
}

SaveFialImageThread::SaveFialImageThread(WriterSettings settings, QObject* parent)
    : QThread(parent), s_(std::move(settings))
{
}

SaveFialImageThread::~SaveFialImageThread()
{
    stopAndWait();
}

void SaveFialImageThread::stopAndWait()
{
    stop_ = true;
    if (isRunning())
        wait();
}

void SaveFialImageThread::run()
{
    while (!stop_) {
        passOnce();
        pause(s_.pollMs);
    }
    logReplaced(true);
    for (int c = 0; c < kSlotCameras; ++c) {
        if (lost_[c].count > 0)
            qWarning().noquote() << QStringLiteral("result pictures of camera %1 not written since %2: %3")
                                        .arg(c + 1)
                                        .arg(lost_[c].since)
                                        .arg(lost_[c].count);
    }
}

void SaveFialImageThread::pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!stop_ && t.elapsed() < ms)
        QThread::msleep(ulong(qMin<qint64>(20, ms - t.elapsed())));
}

void SaveFialImageThread::noteHold(qint64 ns)
{
    holdNsTotal_ += ns;
    ++holds_;
    const qint64 us = ns / 1000;
    qint64 seen = longestHoldUs_;
    while (us > seen && !longestHoldUs_.compare_exchange_weak(seen, us)) {
    }
}

void SaveFialImageThread::passOnce()
{
    logReplaced();
    const int cameras = s_.cameras ? qBound(0, s_.cameras(), kSlotCameras) : 0;
    // The NG pictures (and alarm pairs) of every camera first, then the OK
    // pictures: what a pass cut short or a disk that takes little still
    // writes is the NG pictures.
    for (const bool ngPhase : {true, false}) {
        for (int c = 0; c < cameras && !stop_; ++c) {
            const std::vector<Job> jobs = takeJobs(c, ngPhase);
            // Pictures taken out of their slots are written even when a stop
            // came meanwhile (only the pauses are skipped): their slots are
            // cleared, so they would be lost otherwise.
            for (const Job& job : jobs) {
                save(c, job);
                pause(job.pairFirst ? s_.pairPauseMs : s_.pauseMs);
            }
        }
    }
}

std::vector<SaveFialImageThread::Job> SaveFialImageThread::takeJobs(int c, bool ngPhase)
{
    std::vector<Job> jobs;
    const int detections = s_.detections ? qBound(0, s_.detections(), kSlotDetections) : 0;
    const QSize size = s_.pictureSize ? s_.pictureSize(c) : QSize();
    if (size.isEmpty())
        return jobs;
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    const bool keepsAny = s_.limit && (s_.limit(0) > 0 || s_.limit(1) > 0);
    qint64 queuedBytes = 0;
    QImage spare;
    QElapsedTimer hold;
    // Whether slot k of detection d goes into this phase's folder (an alarm
    // pair's OK picture goes into the NG folder with its NG picture).
    const auto inPhase = [ngPhase](int k, bool pairRaised) { return (k == 0 || pairRaised) == ngPhase; };
    for (int d = 0; d < detections; ++d) {
        int wanted = 0;
        {
            QMutexLocker lock(pMutexSaveFail);
            hold.start();
            const bool raised = gAlarmPair[c][d].raised;
            for (int k = 0; k < 2; ++k)
                wanted += gisSaveFail[c][d][k] && inPhase(k, raised) ? 1 : 0;
            noteHold(hold.nsecsElapsed());
        }
        if (wanted == 0)
            continue;
        // A pass takes an alarm pair whole or leaves it for the next.
        if (!jobs.empty()
            && (int(jobs.size()) + wanted > s_.picturesPerCamera || queuedBytes + wanted * bytes > s_.maxQueueBytes))
            break;
        for (int k = 0; k < 2; ++k) {
            if (spare.isNull() && keepsAny) {
                // Touched here, so that the copy under the lock meets no
                // page faults.
                spare = QImage(size, QImage::Format_RGB32);
                spare.fill(0);
            }
            // Everything that names, files and reports the picture is
            // taken with it: the cycle may store and ask for the next
            // picture of the slot the moment the lock is let go.
            QMutexLocker lock(pMutexSaveFail);
            hold.start();
            if (!gisSaveFail[c][d][k] || !inPhase(k, gAlarmPair[c][d].raised)) {
                noteHold(hold.nsecsElapsed());
                continue;
            }
            const AlarmPair pair = k == 1 ? gAlarmPair[c][d] : AlarmPair();
            const bool ngFolder = k == 0 || pair.raised;
            const int failIndex = k == 0 ? gFailIndex[c][d] : (pair.raised ? pair.failIndex : 0);
            // The NG picture of a pair is followed by its OK picture.
            const bool pairFirst = k == 0 && gisSaveFail[c][d][1] && gAlarmPair[c][d].raised;
            gisSaveFail[c][d][k] = false;
            if (k == 0)
                gFailIndex[c][d] = 0;
            else
                gAlarmPair[c][d] = AlarmPair();
            const int limit = s_.limit ? s_.limit(ngFolder ? 0 : 1) : 0;
            const uchar* slot = gpFailImage[c][2 * d + k];
            if (limit <= 0 || !slot || spare.isNull()) {
                // Nothing is kept in that folder (or there is no picture).
                noteHold(hold.nsecsElapsed());
                continue;
            }
            std::memcpy(spare.bits(), slot, size_t(bytes));
            QString cycle = gSlotCycle[c][2 * d + k];
            noteHold(hold.nsecsElapsed());
            lock.unlock();
            jobs.push_back({d, k, ngFolder, pairFirst, failIndex, std::move(spare), std::move(cycle)});
            spare = QImage();
            queuedBytes += bytes;
        }
    }
    return jobs;
}

void SaveFialImageThread::logReplaced(bool flush)
{
    quint64 more = 0;
    const QList<ReplacedPicture> replaced = TakeReplacedPictures(&more);
    if (!replaced.isEmpty()) {
        if (heldReplaced_ == 0)
            firstHeld_ = replaced.first();
        heldReplaced_ += quint64(replaced.size()) + more;
        // The notes are the oldest of those taken; the ones left out came later.
        replacedTotal_ = replaced.last().total + more;
    }
    if (heldReplaced_ == 0)
        return;
    static const QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const qint64 now = s_.monotonicMs ? s_.monotonicMs() : steady.elapsed();
    if (!flush && loggedReplaced_ && now - lastReplacedLineMs_ < 60000)
        return;
    const ReplacedPicture& r = firstHeld_;
    const QString what = QStringLiteral("result picture replaced before it was written: camera %1 detection %2 %3 of "
                                        "cycle \"%4\"")
                             .arg(r.camera + 1)
                             .arg(r.detect + 1)
                             .arg(r.kind == 0 ? QStringLiteral("NG") : QStringLiteral("OK"))
                             .arg(r.cycle);
    const QString others = heldReplaced_ == 1 ? QString()
                           : QStringLiteral(" and %1 more since %2")
                                 .arg(heldReplaced_ - 1)
                                 .arg(loggedReplaced_ ? lastReplacedLineTime_ : QStringLiteral("the start"));
    qWarning().noquote() << QStringLiteral("%1%2 (%3 replaced since the start)").arg(what, others).arg(replacedTotal_);
    heldReplaced_ = 0;
    loggedReplaced_ = true;
    lastReplacedLineMs_ = now;
    lastReplacedLineTime_ = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

void SaveFialImageThread::save(int camera, const Job& job)
{
    const QString folder = s_.folder ? s_.folder(camera, job.detect, job.ngFolder ? 0 : 1) : QString();
    if (folder.isEmpty())
        return;
    const int limit = s_.limit ? s_.limit(job.ngFolder ? 0 : 1) : 0;
    if (limit <= 0)
        return;
    QDir().mkpath(folder);
    trimFolder(folder, limit);
    const QDateTime now = s_.clock ? s_.clock() : QDateTime::currentDateTime();
    const QString name = fileName(folder, now, job.failIndex);
    const bool written = writePicture(camera, folder, name, job.picture);
    if (written)
        folders_.added(folder, name + QStringLiteral(".jpg"));
    // The USB disk still gets a picture the local disk could not take; only
    // a written file is reported.
    if (s_.mirror)
        s_.mirror(folder, name, job.picture);
    if (written && s_.report)
        s_.report(camera, job.detect, job.kind == 1,
                  folder + QLatin1Char('/') + name + QStringLiteral(".jpg"), job.cycle);
}

bool SaveFialImageThread::writePicture(int camera, const QString& folder, const QString& name,
                                       const QImage& picture)
{
    static QMutex limiterMutex;
    static storage::WarnLimiter warnings;
    platform::StorageSpace* space = platform::StorageSpace::instance();
    // On a full or read-only disk pictures are what stops: the room left
    // (the reserve) is for the counts, the statistics and the records. A
    // writer's own fault (count.ini, this camera's folder, ...) holds none:
    // the picture is tried, and one that is written ends its folder's fault.
    if (space->holdsEveryWriter()) {
        noteLost(camera, false);
        return false;
    }
    const QString writer = platform::StorageSpace::pictureWriter(camera + 1, folder);
    QString error;
    int code = 0;
    if (storage::writePictureFile(folder + QLatin1Char('/') + name + QStringLiteral(".jpg"),
                                  storage::encodeJpeg(picture), false, &error, &code)) {
        space->wrote(writer);
        noteLost(camera, true);
        return true;
    }
    {
        QMutexLocker lock(&limiterMutex);
        if (warnings.due(folder))
            qWarning() << "result picture not written in" << folder << ":" << error;
    }
    // The picture is skipped (nothing of it is left on the disk); the disk
    // watch decides what the error means and the operator is told.
    space->reportWriteFailure(writer, code);
    noteLost(camera, false);
    return false;
}

void SaveFialImageThread::noteLost(int camera, bool written)
{
    if (camera < 0 || camera >= kSlotCameras)
        return;
    Lost& lost = lost_[camera];
    if (!written) {
        if (lost.count++ == 0)
            lost.since = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
        return;
    }
    if (lost.count == 0)
        return;
    qWarning().noquote() << QStringLiteral("result pictures of camera %1 not written since %2: %3; written again")
                                .arg(camera + 1)
                                .arg(lost.since)
                                .arg(lost.count);
    lost = Lost();
}

void SaveFialImageThread::trimFolder(const QString& folder, int limit)
{
    folders_.trim(folder, limit);
}

QString SaveFialImageThread::fileName(const QString& folder, const QDateTime& time, int failIndex)
{
    QString name = time.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    if (failIndex > 0)
        name = QStringLiteral("%1_%2").arg(failIndex).arg(name);
    const QDir dir(folder);
    QString unique = name;
    for (int i = 1; QFileInfo::exists(dir.filePath(unique + QStringLiteral(".jpg"))); ++i)
        unique = QStringLiteral("%1_%2").arg(name).arg(i);
    return unique;
}
