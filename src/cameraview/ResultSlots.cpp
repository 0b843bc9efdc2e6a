#include "cameraview/ResultSlots.h"

#include <QMutex>
#include <QMutexLocker>

#include <new>

uchar* gpFailImage[kSlotCameras][kSlotDetections * 2] = {};
bool gisSaveFail[kSlotCameras][kSlotDetections][2] = {};
int gFailIndex[kSlotCameras][kSlotDetections] = {};

namespace {
QMutex gSaveFailMutex;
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
                slot = new (std::nothrow) uchar[size_t(pixelCount) * 4]();
                ok = ok && slot;
            }
            gisSaveFail[camera][d][k] = false;
        }
        gFailIndex[camera][d] = 0;
    }
    return ok;
}
