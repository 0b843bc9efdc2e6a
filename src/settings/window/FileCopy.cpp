#include "settings/window/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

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
    if (QFileInfo(from).isFile() && !target.isDir())
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (!removeTree(to))
        return false;
    return QDir().rename(from, to);
}

} // namespace filecopy
