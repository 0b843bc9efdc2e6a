#pragma once

// Shared by the parts of StorageSpace (the episode, its checks, its telling).

#include "platform/StorageSpace.h"

#include <QMutex>

namespace platform::storagespace {

// Guards the state, the settings, the reserve and the names owed.
extern QMutex gStateLock;

// The size of the note of unsaved writes (and of the checks' probe file).
constexpr int kNoteBytes = 512;

// The note file beside the reserve: a fixed size, blank when nothing is
// owed, overwritten in place so that noting needs no new block.
inline QString noteFile(const QString& reserveFile) { return reserveFile + QStringLiteral(".unsaved"); }

// Forgets a streak of failed writes of the note (its end is not logged).
void forgetNoteFailures();

// The name the result pictures report under begins so.
inline const QLatin1String kPictureWriter("result picture");

// The monotonic clock of the telling (ms).
qint64 sinceStart();

// What the bookkeeping owes (told at the next start): count.ini, statistics,
// record. Pictures, the reserve and config.json are not owed (the old file
// stays whole).
bool isBookkeeping(const QString& what);

// The file system's state as DiskTelling knows it (Writing and Failing:
// none; Recovering is not asked: the kind before it stands).
DiskTelling::Wide wideOf(StorageSpace::State state);

} // namespace platform::storagespace
