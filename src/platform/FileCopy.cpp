#include "platform/FileCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace filecopy {
namespace {

bool copyInto(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        const QDir dir(from);
        for (const QString& e : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (!copyInto(dir.filePath(e), to + QLatin1Char('/') + e))
                return false;
        return true;
    }
    if (!info.isFile())
        return false;
    return QFile::copy(from, to) && QFileInfo(to).size() == info.size();
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString parentOf(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    return parent.isEmpty() ? QStringLiteral(".") : parent;
}

} // namespace

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    if (info.exists() || info.isSymLink())
        return QFile::remove(path);
    return true;
}

bool copyTree(const QString& from, const QString& to)
{
    if (!removeTree(to))
        return false;
    if (copyInto(from, to))
        return true;
    removeTree(to);
    return false;
}

bool replace(const QString& from, const QString& to)
{
    const QFileInfo target(to);
    if (QFileInfo(from).isFile() && !target.isDir()) {
        // Content first, then the name: a power cut never leaves the new
        // name on an empty or partial file.
        if (!syncPath(from))
            return false;
        if (std::rename(native(from).constData(), native(to).constData()) != 0)
            return false;
        return syncParent(to);
    }
    if (!removeTree(to))
        return false;
    syncTree(from);
    if (!QDir().rename(from, to))
        return false;
    return syncParent(to);
}

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool renamePath(const QString& from, const QString& to, QString* error)
{
    // rename(2) would put a folder onto an empty folder; a switch never
    // means that, so an existing target is an error.
    if (present(to)) {
        if (error)
            *error = QStringLiteral("cannot rename %1 to %2: the target exists").arg(from, to);
        return false;
    }
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool syncPath(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return true; // the link itself is synced with its folder
    bool ok = true;
    if (info.isDir()) {
        const QDir dir(path);
        for (const QString& e : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            ok = syncTree(dir.filePath(e)) && ok;
    }
    return syncPath(path) && ok;
}

bool syncParent(const QString& path) { return syncPath(parentOf(path)); }

Room freeRoom(const QString& path)
{
    Room room;
    struct statvfs s;
    if (::statvfs(native(path).constData(), &s) != 0)
        return room;
    room.ok = true;
    room.blockSize = qint64(s.f_frsize ? s.f_frsize : s.f_bsize);
    room.bytes = qint64(s.f_bavail) * room.blockSize;
    room.inodes = s.f_files == 0 ? -1 : qint64(s.f_favail);
    return room;
}

namespace {
void addCopyRoom(const QString& path, qint64 block, Room* room)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    room->inodes += 1;
    if (S_ISDIR(st.st_mode)) {
        room->bytes += block;
        const QDir dir(path);
        for (const QString& e : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            addCopyRoom(dir.filePath(e), block, room);
        return;
    }
    room->bytes += (qint64(st.st_size) + block - 1) / block * block;
}
} // namespace

Room copyRoom(const QStringList& paths, qint64 blockSize)
{
    Room room;
    room.ok = true;
    room.inodes = 0;
    room.blockSize = blockSize > 0 ? blockSize : 4096;
    for (const QString& p : paths)
        addCopyRoom(p, room.blockSize, &room);
    return room;
}

QString linkTarget(const QString& path, bool* loop)
{
    if (loop)
        *loop = false;
    QString at = path;
    // As the kernel does: at most 40 links followed.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(native(at).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        QByteArray link(int(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(native(at).constData(), link.data(), size_t(link.size()));
        if (n <= 0 || n >= link.size())
            return at;
        link.truncate(int(n));
        const QString next = QFile::decodeName(link);
        // A relative target is taken from the folder of the link.
        at = next.startsWith(QLatin1Char('/')) ? next : QDir(parentOf(at)).filePath(next);
    }
    struct stat st;
    if (loop && ::lstat(native(at).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        *loop = true;
    return at;
}

namespace {
thread_local int tLastWriteError = 0;
thread_local unsigned tLastWriteCall = kAllCalls;

// The kind of call of a step of writeDurably.
unsigned callOf(const char* step)
{
    const QLatin1String s(step);
    if (s == QLatin1String("create") || s.startsWith(QLatin1String("remove")))
        return kNewFile;
    if (s == QLatin1String("sync"))
        return kSync;
    if (s == QLatin1String("rename"))
        return kRename;
    return kWrite; // write, mode, close
}
} // namespace

int lastWriteError() { return tLastWriteError; }

unsigned lastWriteCall() { return tLastWriteCall; }

bool writeDurably(const QString& path, const QByteArray& data, QString* error, Access access, Report report)
{
    // A link (an integrator's file kept on another partition) stays a link:
    // its target is replaced, the temporary file written beside the target
    // and the target's folder synced.
    bool loop = false;
    const QString file = linkTarget(path, &loop);
    if (loop) {
        // Renamed onto the last link, the new file would take the place of
        // a link and the write would seem to have worked.
        tLastWriteError = ELOOP;
        tLastWriteCall = kAllCalls;
        const QString why = QStringLiteral("cannot write %1 (follow the links): %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(ELOOP)));
        if (report == Report::Log)
            qWarning().noquote() << why;
        if (error)
            *error = why;
        return false;
    }
    const QByteArray target = native(file);
    const QByteArray temporary = target + ".writing";
    int fd = -1;
    // Every step is checked; on any failure the temporary file goes and the
    // file at path keeps its old content.
    const auto fail = [&](const char* step, int code) {
        tLastWriteError = code;
        tLastWriteCall = callOf(step);
        const QString why = QStringLiteral("cannot write %1 (%2): %3")
                                .arg(path, QLatin1String(step), QString::fromLocal8Bit(std::strerror(code)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        if (report == Report::Log)
            qWarning().noquote() << why;
        if (error)
            *error = why;
        return false;
    };
    // A file replaced keeps its mode (the umask does not narrow it); a new
    // one gets the mode the umask allows.
    mode_t mode = access == Access::Private ? 0600 : 0666;
    struct stat old;
    const bool keepMode = access == Access::Shared && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (keepMode)
        mode = old.st_mode & 07777;
    // A temporary file left by a crash goes first: opened as it is, it
    // would give the new file its own mode.
    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        return fail("remove the earlier temporary file", errno);
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fail("create", errno);
    if ((keepMode || access == Access::Private) && ::fchmod(fd, mode) != 0)
        return fail("mode", errno);
    for (qint64 done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("write", n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::fsync(fd) != 0)
        return fail("sync", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail("close", errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail("rename", errno);
    // The new content is in place; only its name may not have reached the
    // disk yet.
    if (!syncParent(file)) {
        tLastWriteError = errno;
        tLastWriteCall = kSync;
        const QString why = QStringLiteral("cannot write %1 (sync of the folder): %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (report == Report::Log)
            qWarning().noquote() << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace filecopy
