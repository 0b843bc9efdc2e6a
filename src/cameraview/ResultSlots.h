#pragma once
// The result-picture slots shared between the camera views (GUI thread) and
// the result-image writer thread. Every read or write of a slot, a save
// request, a slot's cycle or a first-failing-region number happens under
// pMutexSaveFail.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>

class QMutex;

constexpr int kSlotCameras = 8;
constexpr int kSlotDetections = 8;

// Slot [c][2 * d + ok] of camera c, detection d, kind ok (0 NG, 1 OK):
// pixelCount 32-bit Format_RGB32 words (0xffRRGGBB), rows packed. Null until
// allocated.
extern uchar* gpFailImage[kSlotCameras][kSlotDetections * 2];
// Save requests per camera, detection and kind; raised by the machine cycle
// (RequestResultPicture), cleared by the writer thread when it takes the
// picture and by StoreResultPicture when a new picture replaces it.
extern bool gisSaveFail[kSlotCameras][kSlotDetections][2];
// 1-based number of the first failing region of the NG picture in slot
// [c][2 * d], 0 for none: stored with the picture, reset by the writer when
// it takes it. Names the NG picture's file.
extern int gFailIndex[kSlotCameras][kSlotDetections];
// The machine cycle whose picture slot [c][2 * d + ok] holds: the id of the
// cycle's record (empty when no record was kept for it). Stamped when a
// picture is stored into the slot, taken along with the picture by the
// writer, which names it when it reports the saved file.
extern QString gSlotCycle[kSlotCameras][kSlotDetections * 2];
// The OK request of camera c, detection d raised as the second picture of an
// alarm pair (an alarm cleared by a passing re-detection): the OK picture
// then goes into the NG folder, named with the failing-region number the
// pair's NG picture had when the pair was raised. Cleared with the request.
struct AlarmPair {
    bool raised = false;
    int failIndex = 0;
};
extern AlarmPair gAlarmPair[kSlotCameras][kSlotDetections];
// Guards the tables above. Points at a mutex of its own from the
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

// Stores a new picture of camera, detect and kind (0 NG, 1 OK) into its slot
// (bytes from pixels, at most the slot's size), stamped with ResultCycle(); an
// NG picture with its first failing region (failIndex, 0 for none). A
// picture still waiting in the slot for the writer is replaced: it is
// counted and noted for the log (TakeReplacedPictures), and its request is
// cleared, so that the writer never takes the new picture before the cycle
// asks for it. Takes pMutexSaveFail. False when the slot is not allocated.
bool StoreResultPicture(int camera, int detect, int kind, const uchar* pixels, size_t bytes, int failIndex = 0);
// The machine cycle asks for the picture in slot [camera][2 * detect + kind].
// Takes pMutexSaveFail.
void RequestResultPicture(int camera, int detect, int kind);
// The alarm pair of camera and detect: its NG and OK pictures, both for the
// NG folder under the NG picture's failing-region number. Takes
// pMutexSaveFail.
void RequestAlarmPair(int camera, int detect);

// A requested picture that a newer one replaced in its slot before the
// writer took it: never written, never pushed.
struct ReplacedPicture {
    int camera = 0;
    int detect = 0;
    int kind = 0;
    QString cycle;      // the name of the cycle the lost picture belonged to
    quint64 total = 0;  // pictures replaced since the start, this one included
};
// Pictures replaced since the start.
quint64 ReplacedPictureCount();
// The replaced pictures noted since the last call, oldest first (at most
// kReplacedNotes; *more gets how many were left out besides). Takes
// pMutexSaveFail.
constexpr int kReplacedNotes = 64;
QList<ReplacedPicture> TakeReplacedPictures(quint64* more = nullptr);

// The id of the running machine cycle's record, which the views stamp into
// the slots they write; set by the main window at each cycle start. GUI
// thread only. The cycle's name (ReplacedPicture::cycle) is the record id.
void SetResultCycle(const QString& cycle);
const QString& ResultCycle();
// A machine cycle starts: its record's id (empty when no record is kept,
// as where the HTTP interface and the companion link are off) and the
// moment it started. Its name is the record id, or else that moment as
// "yyyy-MM-dd hh:mm:ss.zzz", so a lost picture is told with its cycle
// either way. GUI thread only.
void StartResultCycle(const QString& record, const QDateTime& started);
