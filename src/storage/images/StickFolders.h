#pragma once
// Folders on a removable disk. Everything below a disk's mount point is
// input from outside: whoever wrote the disk chose what lies there, links
// into the panel's own folders included. Before the USB mirror writes into a
// folder of its disk, or removes anything below one, it judges the folder
// here: from the mount point down, one name at a time and without following
// a link, every step must be a folder of its own on the disk's file system.
// The mount point itself is the watcher's and is taken as it is.

#include <QString>
#include <QStringList>
#include <QVector>

namespace storage {

enum class StickFolder {
    Plain,           // every step is a plain folder on the disk
    Missing,         // a step does not exist (all above it are plain)
    Link,            // a step is a symbolic link (to anything, to nothing, to itself)
    OtherFileSystem, // a step is a folder of another file system mounted there
    NotFolder,       // a step is a file, a device, a pipe, ...
    Outside,         // the path does not lie below the mount point, or names "." or ".."
    Failed,          // a step could not be read or made (its errno in *code)
};

// Judges `folder` (an absolute path below `mount`, or `mount` itself).
// With create, missing steps are made (mode 0777) and judged once made.
// *step (when given) is the first step that is not a plain folder, *code
// the errno of a failed step.
StickFolder checkStickFolder(const QString& mount, const QString& folder, bool create = false,
                             QString* step = nullptr, int* code = nullptr);

// A file found below a folder of the disk.
struct StickFile {
    QString path;
    qint64 modified = 0; // ms since the epoch
    qint64 bytes = 0;
};

// The walks below a folder the check passed keep its rule: a link is never
// followed (it is a name like any other), and a folder of another file
// system mounted below is neither entered nor removed. Each folder is
// opened relative to the one above it, so a folder swapped for a link
// during the walk leads nowhere.

// The plain files below `folder` whose names end in one of `suffixes`.
QVector<StickFile> listStickFiles(const QString& folder, const QStringList& suffixes);
// True when such a file lies below `folder`.
bool hasStickFile(const QString& folder, const QStringList& suffixes);
// Removes `folder` with everything in it on its own file system (links as
// links). A folder of another file system below it stays, and so do the
// folders above that one: false when anything stayed.
bool removeStickTree(const QString& folder);

// A short English name of a judgement, for log lines.
const char* stickFolderName(StickFolder judgement);

} // namespace storage
