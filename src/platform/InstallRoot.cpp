#include "platform/InstallRoot.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString installRoot() { return QDir::currentPath(); }

QString resolvePath(const QString& path)
{
    if (QFileInfo(path).isAbsolute())
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace platform
