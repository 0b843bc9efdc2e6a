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

namespace {
thread_local int tLastWriteError = 0;
} // namespace

int lastWriteError() { return tLastWriteError; }

bool writeDurably(const QString& path, const QByteArray& data, QString* error, Access access)
{
    const QByteArray target = native(path);
    const QByteArray temporary = target + ".writing";
    int fd = -1;
    // Every step is checked; on any failure the temporary file goes and the
    // file at path keeps its old content.
    const auto fail = [&](const char* step, int code) {
        tLastWriteError = code;
        const QString why = QStringLiteral("cannot write %1 (%2): %3")
                                .arg(path, QLatin1String(step), QString::fromLocal8Bit(std::strerror(code)));
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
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
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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
    if (!syncParent(path)) {
        tLastWriteError = errno;
        const QString why = QStringLiteral("cannot write %1 (sync of the folder): %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        qWarning().noquote() << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace filecopy
