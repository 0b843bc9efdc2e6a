#include "storage/images/PictureFolders.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace storage {

namespace {

constexpr int kRelistEvery = 1000;

bool newerFirst(qint64 aNs, const QString& a, qint64 bNs, const QString& b)
{
    return aNs != bNs ? aNs > bNs : a < b;
}

qint64 mtimeOf(const QString& file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

bool PictureFolders::statFolder(const QString& folder, qint64* mtimeNs, quint64* inode)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    *inode = quint64(st.st_ino);
    return true;
}

void PictureFolders::list(const QString& folder, Index& index)
{
    index.pictures.clear();
    index.uses = 0;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    index.pictures.reserve(size_t(names.size()));
    for (const QString& name : names) {
        const qint64 t = mtimeOf(dir.filePath(name));
        if (t >= 0)
            index.pictures.push_back({t, name});
    }
    std::sort(index.pictures.begin(), index.pictures.end(),
              [](const Picture& a, const Picture& b) { return newerFirst(a.mtimeNs, a.name, b.mtimeNs, b.name); });
}

void PictureFolders::noteFolder(const QString& folder, Index& index)
{
    if (!statFolder(folder, &index.dirMtimeNs, &index.dirInode))
        index.dirMtimeNs = -1;
}

PictureFolders::Index& PictureFolders::current(const QString& folder)
{
    Index& index = folders_[folder];
    qint64 mtime = -1;
    quint64 inode = 0;
    const bool exists = statFolder(folder, &mtime, &inode);
    if (!exists || mtime != index.dirMtimeNs || inode != index.dirInode || ++index.uses >= kRelistEvery) {
        list(folder, index);
        index.dirMtimeNs = exists ? mtime : -1;
        index.dirInode = inode;
    }
    return index;
}

void PictureFolders::trim(const QString& folder, int limit)
{
    if (limit <= 0)
        return;
    Index& index = current(folder);
    if (int(index.pictures.size()) < limit)
        return;
    const QDir dir(folder);
    std::vector<Picture> kept(index.pictures.begin(), index.pictures.begin() + (limit - 1));
    for (size_t i = size_t(limit - 1); i < index.pictures.size(); ++i) {
        const Picture& p = index.pictures[i];
        // A file that cannot be deleted stays listed; the next save tries again.
        if (!QFile::remove(dir.filePath(p.name)) && QFile::exists(dir.filePath(p.name)))
            kept.push_back(p);
    }
    index.pictures.swap(kept);
    noteFolder(folder, index);
}

void PictureFolders::added(const QString& folder, const QString& fileName)
{
    Index& index = folders_[folder];
    const qint64 t = mtimeOf(QDir(folder).filePath(fileName));
    if (t < 0 || index.dirMtimeNs < 0)
        return;
    const auto at = std::lower_bound(index.pictures.begin(), index.pictures.end(), Picture{t, fileName},
                                     [](const Picture& a, const Picture& b) {
                                         return newerFirst(a.mtimeNs, a.name, b.mtimeNs, b.name);
                                     });
    index.pictures.insert(at, {t, fileName});
    noteFolder(folder, index);
}

} // namespace storage
