#include "storage/images/StickFolders.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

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
