#include "cameraview/ResultSlots.h"

#include "Static/zeropages.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>

uchar* gpFailImage[kSlotCameras][kSlotDetections * 2] = {};
bool gisSaveFail[kSlotCameras][kSlotDetections][2] = {};
int gFailIndex[kSlotCameras][kSlotDetections] = {};
QString gSlotCycle[kSlotCameras][kSlotDetections * 2];
AlarmPair gAlarmPair[kSlotCameras][kSlotDetections];

namespace {
QMutex gSaveFailMutex;
size_t gSlotBytes[kSlotCameras][kSlotDetections * 2] = {};
// The name of the cycle whose picture each slot holds (under the mutex).
QString gSlotCycleName[kSlotCameras][kSlotDetections * 2];
QString gResultCycle;
QString gResultCycleName;
// Under gSaveFailMutex.
quint64 gReplaced = 0;
QList<ReplacedPicture> gReplacedNotes;
quint64 gReplacedUnnoted = 0;

bool validSlot(int camera, int detect, int kind)
{
    return camera >= 0 && camera < kSlotCameras && detect >= 0 && detect < kSlotDetections && (kind == 0 || kind == 1);
}
} // namespace

QMutex* pMutexSaveFail = &gSaveFailMutex;

bool AllocateResultSlots(int camera, int pixelCount)
{
    if (camera < 0 || camera >= kSlotCameras || pixelCount <= 0)
        return false;
    bool ok = true;
    QMutexLocker lock(pMutexSaveFail);
    for (int d = 0; d < kSlotDetections; ++d) {
        for (int k = 0; k < 2; ++k) {
            uchar*& slot = gpFailImage[camera][2 * d + k];
            if (!slot) {
                // Untouched zero pages: memory only for the slots written.
                slot = ZeroBuffer(size_t(pixelCount) * 4).take();
                gSlotBytes[camera][2 * d + k] = slot ? size_t(pixelCount) * 4 : 0;
                ok = ok && slot;
            }
            gisSaveFail[camera][d][k] = false;
            gSlotCycle[camera][2 * d + k].clear();
            gSlotCycleName[camera][2 * d + k].clear();
        }
        gFailIndex[camera][d] = 0;
        gAlarmPair[camera][d] = AlarmPair();
    }
    return ok;
}

void ReleaseResultSlot(int camera, int slot)
{
    if (camera < 0 || camera >= kSlotCameras || slot < 0 || slot >= kSlotDetections * 2)
        return;
    ZeroBuffer::release(gpFailImage[camera][slot], gSlotBytes[camera][slot]);
    gpFailImage[camera][slot] = nullptr;
    gSlotBytes[camera][slot] = 0;
    gSlotCycle[camera][slot].clear();
    gSlotCycleName[camera][slot].clear();
}

void SetResultCycle(const QString& cycle)
{
    gResultCycle = cycle;
    gResultCycleName = cycle;
}

void StartResultCycle(const QString& record, const QDateTime& started)
{
    gResultCycle = record;
    gResultCycleName = !record.isEmpty() || !started.isValid()
                           ? record
                           : started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

const QString& ResultCycle()
{
    return gResultCycle;
}

bool StoreResultPicture(int camera, int detect, int kind, const uchar* pixels, size_t bytes, int failIndex)
{
    if (!validSlot(camera, detect, kind) || !pixels)
        return false;
    QMutexLocker lock(pMutexSaveFail);
    const int s = 2 * detect + kind;
    uchar* slot = gpFailImage[camera][s];
    if (!slot)
        return false;
    if (gisSaveFail[camera][detect][kind]) {
        // The writer has not got to the picture asked for: it is lost.
        ++gReplaced;
        if (gReplacedNotes.size() < kReplacedNotes)
            gReplacedNotes.append({camera, detect, kind, gSlotCycleName[camera][s], gReplaced});
        else
            ++gReplacedUnnoted;
        gisSaveFail[camera][detect][kind] = false;
        if (kind == 1)
            gAlarmPair[camera][detect] = AlarmPair();
    }
    std::memcpy(slot, pixels, qMin(bytes, gSlotBytes[camera][s]));
    gSlotCycle[camera][s] = gResultCycle;
    gSlotCycleName[camera][s] = gResultCycleName;
    if (kind == 0)
        gFailIndex[camera][detect] = qMax(0, failIndex);
    return true;
}

void RequestResultPicture(int camera, int detect, int kind)
{
    if (!validSlot(camera, detect, kind))
        return;
    QMutexLocker lock(pMutexSaveFail);
    gisSaveFail[camera][detect][kind] = true;
}

void RequestAlarmPair(int camera, int detect)
{
    if (!validSlot(camera, detect, 0))
        return;
    QMutexLocker lock(pMutexSaveFail);
    gisSaveFail[camera][detect][0] = true;
    gisSaveFail[camera][detect][1] = true;
    gAlarmPair[camera][detect] = {true, gFailIndex[camera][detect]};
}

quint64 ReplacedPictureCount()
{
    QMutexLocker lock(pMutexSaveFail);
    return gReplaced;
}

QList<ReplacedPicture> TakeReplacedPictures(quint64* more)
{
    QMutexLocker lock(pMutexSaveFail);
    QList<ReplacedPicture> notes;
    notes.swap(gReplacedNotes);
    if (more)
        *more = gReplacedUnnoted;
    gReplacedUnnoted = 0;
    return notes;
}
