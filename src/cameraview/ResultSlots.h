#pragma once
// The result-picture slots shared between the camera views (GUI thread) and
// the result-image writer thread. Every read or write of a slot, a save
// request, a slot's cycle or a first-failing-region number happens under
// pMutexSaveFail.

#include <QString>
#include <QtGlobal>

class QMutex;

constexpr int kSlotCameras = 8;
constexpr int kSlotDetections = 8;

// Slot [c][2 * d + ok] of camera c, detection d, kind ok (0 NG, 1 OK):
// pixelCount 32-bit Format_RGB32 words (0xffRRGGBB), rows packed. Null until
// allocated.
extern uchar* gpFailImage[kSlotCameras][kSlotDetections * 2];
// Save requests per camera, detection and kind; raised by the machine cycle,
// cleared by the writer thread.
extern bool gisSaveFail[kSlotCameras][kSlotDetections][2];
// 1-based number of the first failing region of the last NG picture per
// camera and detection, 0 for none; set by the view while 0, reset by the
// writer after saving.
extern int gFailIndex[kSlotCameras][kSlotDetections];
// The machine cycle whose picture slot [c][2 * d + ok] holds: the id of the
// cycle's record (empty when no record was kept for it). Stamped by the view
// when it writes a picture into the slot, taken along with the picture by
// the writer, which names it when it reports the saved file.
extern QString gSlotCycle[kSlotCameras][kSlotDetections * 2];
// Guards the four tables above. Points at a mutex of its own from the
// start, so it is never null.
extern QMutex* pMutexSaveFail;

// Allocates the sixteen slots of a camera (pixelCount words each, zeroed;
// untouched system pages, so a slot costs memory only once written)
// and clears its requests and indices. Slots already allocated are kept.
// False when memory ran out (the slots that could not be made stay null;
// the views skip null slots).
bool AllocateResultSlots(int camera, int pixelCount);
// Gives slot [camera][slot] back to the system and sets it null; the caller
// holds pMutexSaveFail.
void ReleaseResultSlot(int camera, int slot);

// The id of the running machine cycle's record, which the views stamp into
// the slots they write; set by the main window at each cycle start. GUI
// thread only.
void SetResultCycle(const QString& cycle);
const QString& ResultCycle();
