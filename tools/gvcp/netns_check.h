#pragma once
// Whether this process runs in a network namespace of its own; the GVCP
// drivers and the namespace tests broadcast only there. Qt Core only.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace gvcptool {

inline QString netnsOf(const char* path)
{
    char buf[128] = {0};
    const ssize_t n = readlink(path, buf, sizeof(buf) - 1);
    return n > 0 ? QString::fromLatin1(buf, int(n)) : QString();
}

// True when this process runs in a network namespace of its own: one made
// with "ip netns add" (listed under /run/netns), or one that differs from the
// namespace of process 1. When neither can be told, the answer is no.
inline bool inPrivateNetns()
{
    struct stat own;
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    const QDir named(QStringLiteral("/run/netns"));
    for (const QString& entry : named.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        const QByteArray path = named.filePath(entry).toLocal8Bit();
        if (stat(path.constData(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino)
            return true;
    }
    const QString self = netnsOf("/proc/self/ns/net");
    const QString init = netnsOf("/proc/1/ns/net");
    return !self.isEmpty() && !init.isEmpty() && self != init;
}

} // namespace gvcptool
