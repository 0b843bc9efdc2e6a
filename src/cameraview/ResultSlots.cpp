#include "cameraview/ResultSlots.h"

#include "Static/zeropages.h"

#include <QMutex>
#include <QMutexLocker>

uchar* gpFailImage[kSlotCameras][kSlotDetections * 2] = {};
bool gisSaveFail[kSlotCameras][kSlotDetections][2] = {};
int gFailIndex[kSlotCameras][kSlotDetections] = {};
QString gSlotCycle[kSlotCameras][kSlotDetections * 2];

namespace {
QMutex gSaveFailMutex;
size_t gSlotBytes[kSlotCameras][kSlotDetections * 2] = {};
QString gResultCycle;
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
        }
        gFailIndex[camera][d] = 0;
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
}

void SetResultCycle(const QString& cycle)
{
    gResultCycle = cycle;
}

const QString& ResultCycle()
{
    return gResultCycle;
}
