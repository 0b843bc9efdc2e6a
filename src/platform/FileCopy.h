#pragma once
// Copies, removals and replacements of files and folder trees with Qt and
// POSIX file calls (no shell), as the parameter groups, the factory reset and
// the update need them, and the calls that make such changes survive a power
// cut (fsync of files and of the folders that name them).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace filecopy {

// Copies a file or a whole folder to `to` (replaced when it exists). False
// when anything could not be copied whole; a partial copy is removed.
bool copyTree(const QString& from, const QString& to);
// Removes a file or a whole folder; true when nothing is left.
bool removeTree(const QString& path);
// Puts `from` in the place of `to` (a file atomically); false on failure.
// The content of a file is on the disk before the rename, and the rename
// is on the disk when it returns true.
bool replace(const QString& from, const QString& to);

// True when something (also a dangling link) is at path.
bool present(const QString& path);
// Renames from to to (same file system, one atomic step); false with
// *error set on failure. A folder is not renamed onto an existing one.
bool renamePath(const QString& from, const QString& to, QString* error = nullptr);

// The file a chain of symbolic links at path leads to (path itself when it
// is no link); the last target may be missing. A chain that does not end
// within 40 links (a loop) leads nowhere: *loop (when given) is set and the
// link reached last is returned.
QString linkTarget(const QString& path, bool* loop = nullptr);

// fsync of one file or folder.
bool syncPath(const QString& path);
// fsync of every file and folder below path, and of path itself.
bool syncTree(const QString& path);
// fsync of the folder that holds path.
bool syncParent(const QString& path);
// Room on a file system, or the room copies take on it.
struct Room {
    bool ok = false;      // false: the file system could not be measured
    qint64 bytes = 0;     // bytes of whole blocks
    qint64 inodes = -1;   // files and folders; -1: the file system keeps no count
    qint64 blockSize = 0; // the file system's block size
};
// What the file system holding path has free for this process (statvfs).
Room freeRoom(const QString& path);
// What copies of every file and folder below `paths` take on a file system
// of blockSize: each file rounded up to whole blocks (a small file takes a
// whole block, not its size), a block for each folder, an inode for each.
Room copyRoom(const QStringList& paths, qint64 blockSize);

// Who may read a file written by writeDurably: as before (a file replaced
// keeps its mode, a new one gets what the umask allows), or its owner only
// (0600).
enum class Access { Shared, Private };

// The one way the monitor replaces a whole file of its own. Writes data to
// path through a temporary file beside it (path + ".writing"): every write
// checked, the file synced and closed, renamed into place, then the folder
// synced. Afterwards the file holds either its old content or all of data,
// also across a full disk, a crash or a power cut; a file is never left
// empty or short. On failure the temporary file is removed, the old file
// stays as it was, the reason is logged and put in *error, and false is
// returned. (False after the rename means only the folder sync failed.)
// A symbolic link at path stays: the file it leads to is replaced (written
// aside beside it, its folder synced). A loop of links is refused (ELOOP):
// nothing is written and no link is replaced.
// With Report::Caller the reason is only put in *error, not logged: for a
// writer that tries again and again and logs its failures once per streak
// (platform::FailureStreak).
enum class Report { Log, Caller };
bool writeDurably(const QString& path, const QByteArray& data, QString* error = nullptr,
                  Access access = Access::Shared, Report report = Report::Log);
// The errno of the calling thread's last failed writeDurably (ENOSPC,
// EROFS, EIO, ...), for the disk watch (platform::StorageSpace).
int lastWriteError();

// The kinds of call a write of a file makes, as bits: what failed, or what
// a write that worked went through (the disk watch ends a writer's fault
// only on a write that went through the call that failed).
enum WriteCall : unsigned {
    kNewFile = 1, // a new file made (also a journal or log beside a database)
    kWrite = 2,   // data written (and the file closed)
    kSync = 4,    // a file or its folder synced
    kRename = 8,  // a file renamed into place
    kAllCalls = 15,
};
// The call of the calling thread's last failed writeDurably (kAllCalls
// when it failed before any call).
unsigned lastWriteCall();

} // namespace filecopy
