#include "storage/images/StickFolders.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

StickFolder checkStickFolder(const QString& mount, const QString& folder, bool create, QString* step, int* code)
{
    const auto judged = [&](StickFolder judgement, const QString& at, int number = 0) {
        if (step)
            *step = at;
        if (code)
            *code = number;
        return judgement;
    };
    const QString root = QDir::cleanPath(mount);
    if (!root.startsWith(QLatin1Char('/')) || root == QLatin1String("/"))
        return judged(StickFolder::Outside, folder);
    struct stat rootStat;
    if (::stat(QFile::encodeName(root).constData(), &rootStat) != 0)
        return judged(errno == ENOENT ? StickFolder::Missing : StickFolder::Failed, root, errno);
    if (!S_ISDIR(rootStat.st_mode))
        return judged(StickFolder::NotFolder, root);

    // The names below the mount point as they stand: no ".." may be
    // resolved on paper past a link.
    if (folder != root && !folder.startsWith(root + QLatin1Char('/')))
        return judged(StickFolder::Outside, folder);
    const QStringList names = folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = root;
    for (const QString& name : names) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return judged(StickFolder::Outside, folder);
        at += QLatin1Char('/') + name;
        const QByteArray local = QFile::encodeName(at);
        struct stat st;
        if (::lstat(local.constData(), &st) != 0) {
            const int error = errno;
            if (error != ENOENT)
                return judged(StickFolder::Failed, at, error);
            if (!create)
                return judged(StickFolder::Missing, at);
            // mkdir makes nothing through a link: a link that appeared
            // meanwhile fails it with EEXIST and is judged below.
            if (::mkdir(local.constData(), 0777) != 0 && errno != EEXIST)
                return judged(StickFolder::Failed, at, errno);
            if (::lstat(local.constData(), &st) != 0)
                return judged(StickFolder::Failed, at, errno);
        }
        if (S_ISLNK(st.st_mode))
            return judged(StickFolder::Link, at);
        if (!S_ISDIR(st.st_mode))
            return judged(StickFolder::NotFolder, at, ENOTDIR);
        if (st.st_dev != rootStat.st_dev)
            return judged(StickFolder::OtherFileSystem, at, EXDEV);
    }
    return judged(StickFolder::Plain, QString());
}

namespace {

// Far below the mirror's own layout; a deeper tree is not walked further.
constexpr int kDeepest = 32;

// Opens `name` of the folder dirFd when it is a folder of the file system
// dev (no link followed); -1 when it is not one.
int openFolderAt(int dirFd, const char* name, dev_t dev)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The names in the open folder fd, without "." and "..".
bool namesIn(int fd, std::vector<std::string>* names)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Opens a folder the caller judged plain, noting its file system.
int openTop(const QString& folder, dev_t* dev)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    *dev = st.st_dev;
    return fd;
}

bool wanted(const QString& name, const QStringList& suffixes)
{
    for (const QString& suffix : suffixes)
        if (name.endsWith(suffix))
            return true;
    return false;
}

// Visits the plain files below the open folder fd (named at) on the file
// system dev; stops when visit returns false (then false).
template <typename Visit>
bool walkFiles(int fd, const QString& at, dev_t dev, int depth, const QStringList& suffixes, Visit& visit)
{
    std::vector<std::string> names;
    if (!namesIn(fd, &names))
        return true;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString path = at + QLatin1Char('/') + QFile::decodeName(name.c_str());
        if (S_ISDIR(st.st_mode)) {
            // A folder of another file system mounted here is not entered.
            if (st.st_dev != dev || depth >= kDeepest)
                continue;
            const int sub = openFolderAt(fd, name.c_str(), dev);
            if (sub < 0)
                continue;
            const bool go = walkFiles(sub, path, dev, depth + 1, suffixes, visit);
            ::close(sub);
            if (!go)
                return false;
        } else if (S_ISREG(st.st_mode) && st.st_dev == dev && wanted(path, suffixes)) {
            const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            if (!visit(StickFile{path, modified, qint64(st.st_size)}))
                return false;
        }
    }
    return true;
}

// Removes everything in the open folder fd on the file system dev; true
// when nothing stayed.
bool emptyFolder(int fd, dev_t dev, int depth)
{
    std::vector<std::string> names;
    if (!namesIn(fd, &names))
        return false;
    bool whole = true;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = whole && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Files and links alike: a link goes, not what it names.
            if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
                whole = false;
            continue;
        }
        // A folder of another file system mounted here stays as it is.
        if (st.st_dev != dev || depth >= kDeepest) {
            whole = false;
            continue;
        }
        const int sub = openFolderAt(fd, name.c_str(), dev);
        if (sub < 0) {
            whole = false;
            continue;
        }
        const bool emptied = emptyFolder(sub, dev, depth + 1);
        ::close(sub);
        if (!emptied || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
            whole = false;
    }
    return whole;
}

} // namespace

QVector<StickFile> listStickFiles(const QString& folder, const QStringList& suffixes)
{
    QVector<StickFile> files;
    dev_t dev;
    const int fd = openTop(folder, &dev);
    if (fd < 0)
        return files;
    auto collect = [&files](StickFile&& file) {
        files.append(std::move(file));
        return true;
    };
    walkFiles(fd, QDir::cleanPath(folder), dev, 0, suffixes, collect);
    ::close(fd);
    return files;
}

bool hasStickFile(const QString& folder, const QStringList& suffixes)
{
    dev_t dev;
    const int fd = openTop(folder, &dev);
    if (fd < 0)
        return false;
    bool found = false;
    auto first = [&found](StickFile&&) {
        found = true;
        return false;
    };
    walkFiles(fd, QDir::cleanPath(folder), dev, 0, suffixes, first);
    ::close(fd);
    return found;
}

bool removeStickTree(const QString& folder)
{
    dev_t dev;
    const int fd = openTop(folder, &dev);
    if (fd < 0)
        return errno == ENOENT;
    const bool emptied = emptyFolder(fd, dev, 0);
    ::close(fd);
    return emptied && ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

const char* stickFolderName(StickFolder judgement)
{
    switch (judgement) {
    case StickFolder::Plain:
        return "a plain folder";
    case StickFolder::Missing:
        return "missing";
    case StickFolder::Link:
        return "a link";
    case StickFolder::OtherFileSystem:
        return "a folder of another file system";
    case StickFolder::NotFolder:
        return "not a folder";
    case StickFolder::Outside:
        return "outside the disk";
    case StickFolder::Failed:
        return "unreadable";
    }
    return "unknown";
}

} // namespace storage
