#pragma once
// Copies, removals and replacements of files and folder trees with Qt file
// calls (no shell), as the parameter groups, the factory reset and the update
// need them.

#include <QString>

namespace filecopy {

// Copies a file or a whole folder to `to` (replaced when it exists). False
// when anything could not be copied whole; a partial copy is removed.
bool copyTree(const QString& from, const QString& to);
// Removes a file or a whole folder; true when nothing is left.
bool removeTree(const QString& path);
// Puts `from` in the place of `to` (a file atomically); false on failure.
bool replace(const QString& from, const QString& to);

} // namespace filecopy
