#pragma once

// Shared by the two halves of StorageSpace (the episode, and its checks).

#include <QMutex>

namespace platform::storagespace {

// Guards the state, the settings, the reserve and the names owed.
extern QMutex gStateLock;

// The size of the note of unsaved writes (and of the checks' probe file).
constexpr int kNoteBytes = 512;

} // namespace platform::storagespace
