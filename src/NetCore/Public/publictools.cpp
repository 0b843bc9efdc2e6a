#include "NetCore/Public/publictools.h"

#include "platform/CommandRunner.h"
#include "platform/InstallRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

// ---- Clocks ---------------------------------------------------------------

qint64 gettimeofday_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 gettimeofday_us()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return qint64(tv.tv_sec) * 1000000 + qint64(tv.tv_usec);
}

int curtime_qint64_2_int(qint64 msSinceEpoch)
{
    return int((msSinceEpoch / 10) % 1000000000);
}

int curtime_qint64_2_int()
{
    return curtime_qint64_2_int(gettimeofday_ms());
}

// ---- Addresses and sockets ------------------------------------------------

std::string nint2string(unsigned int addr)
{
    struct in_addr in;
    in.s_addr = addr;
    char text[INET_ADDRSTRLEN] = {0};
    // inet_ntop writes into the caller's buffer, so every thread has its own text.
    if (!inet_ntop(AF_INET, &in, text, sizeof(text)))
        return std::string();
    return std::string(text);
}

unsigned int string2nint(const std::string& text)
{
    return inet_addr(text.c_str());
}

std::string ethaddr2string(unsigned char* mac)
{
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return std::string(text);
}

int string2ethaddr(const QString& text, unsigned char* mac)
{
    const QStringList pieces = text.split(':', Qt::KeepEmptyParts);
    if (pieces.size() != 6)
        return 0;
    unsigned char bytes[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = pieces.at(i).toUInt(&ok, 16);
        bytes[i] = ok ? static_cast<unsigned char>(v & 0xff) : 0;
    }
    std::memcpy(mac, bytes, 6);
    return 0;
}

int set_socket_nonblock(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

unsigned short RandPort()
{
    unsigned int port;
    do {
        port = static_cast<unsigned int>(rand()) & 0xffffu;
    } while (port <= 10000 || (port >= 10410 && port <= 10419));
    return static_cast<unsigned short>(port);
}

namespace {

void copyText(char* dst, const std::string& text, size_t capacity)
{
    std::strncpy(dst, text.c_str(), capacity - 1);
    dst[capacity - 1] = '\0';
}

// Outcome of a route command: 0 done, 1 refused, 2 could not run.
enum RouteOutcome { RouteDone, RouteRefused, RouteNotRun };

RouteOutcome runRouteCommand(const QString& command, bool* noSuchRoute)
{
    const platform::CommandResult r = platform::CommandRunner::run(command, 5000);
    if (noSuchRoute)
        *noSuchRoute = r.output.contains("No such process");
    if (r.exitCode == 0)
        return RouteDone;
    if (r.exitCode < 0 || r.exitCode == 126 || r.exitCode == 127)
        return RouteNotRun;
    return RouteRefused;
}

} // namespace

namespace {
int readIfAddr(const char* ifname, char* addr, char* mask, char* gateway, char* mac,
               const char* routeFile, bool changeRoute);
}

int GetIfAddrWithRouteFile(const char* ifname, char* addr, char* mask, char* gateway,
                           char* mac, const char* routeFile)
{
    return readIfAddr(ifname, addr, mask, gateway, mac, routeFile, true);
}

int GetIfAddrNoRouteChange(const char* ifname, char* addr, char* mask, char* gateway, char* mac,
                           const char* routeFile)
{
    return readIfAddr(ifname, addr, mask, gateway, mac, routeFile, false);
}

namespace {
int readIfAddr(const char* ifname, char* addr, char* mask, char* gateway, char* mac,
               const char* routeFile, bool changeRoute)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qWarning("socket error");
        return -1;
    }

    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    // A name that does not fit the request cannot name an interface; it must
    // not be cut down to the name of another one.
    const bool nameFits = ifname && std::strlen(ifname) < IFNAMSIZ;
    if (nameFits)
        std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (!nameFits || ioctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
        close(fd);
        qWarning("ioctl SIOCGIFHWADDR error");
        return -2;
    }
    copyText(mac, ethaddr2string(reinterpret_cast<unsigned char*>(ifr.ifr_hwaddr.sa_data)), 18);

    if (ioctl(fd, SIOCGIFADDR, &ifr) < 0) {
        close(fd);
        return -4;
    }
    const struct in_addr own = reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
    const std::string ownText = nint2string(own.s_addr);
    copyText(addr, ownText, 16);

    if (ioctl(fd, SIOCGIFNETMASK, &ifr) < 0) {
        close(fd);
        return -5;
    }
    copyText(mask,
             nint2string(reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_netmask)->sin_addr.s_addr),
             16);
    close(fd);

    FILE* fp = std::fopen(routeFile, "r");
    if (!fp)
        return -6;
    char line[256];
    if (std::fgets(line, sizeof(line), fp)) {  // header line
        while (std::fgets(line, sizeof(line), fp)) {
            char iface[64];
            unsigned long dest = 0;
            unsigned long gw = 0;
            if (std::sscanf(line, "%63s\t%lX\t%lX", iface, &dest, &gw) == 3 && dest == 0) {
                copyText(gateway, nint2string(static_cast<unsigned int>(gw)), 16);
                std::fclose(fp);
                return 0;
            }
        }
    }
    std::fclose(fp);
    if (!changeRoute) {
        copyText(gateway, "0.0.0.0", 16);
        return 0;
    }

    // No default route at all: replace whatever default there is by a route
    // through the interface's own address, so that broadcasts and discovery
    // replies leave through this interface.
    bool noSuchRoute = false;
    const RouteOutcome deleted =
            runRouteCommand(QStringLiteral("route del default"), &noSuchRoute);
    if (deleted == RouteNotRun)
        return -7;
    RouteOutcome last = deleted;
    if ((deleted == RouteDone || noSuchRoute) && own.s_addr != 0) {
        last = runRouteCommand(
                QStringLiteral("route add default gw %1").arg(QString::fromStdString(ownText)),
                nullptr);
        if (last == RouteNotRun)
            return -7;
    }
    if (last != RouteDone)
        return -8;
    copyText(gateway, ownText, 16);
    return 0;
}
} // namespace

int GetIfAddr(char* ifname, char* addr, char* mask, char* gateway, char* mac)
{
    return GetIfAddrWithRouteFile(ifname, addr, mask, gateway, mac, "/proc/net/route");
}

bool setIPLast(QString& ip, int value)
{
    QStringList pieces = ip.split('.', Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    pieces[3] = QString::number(value);
    ip = pieces.join('.');
    return true;
}

QString getSubNet(const QString& ip, const QString& mask)
{
    const QStringList a = ip.split('.', Qt::KeepEmptyParts);
    const QStringList m = mask.split('.', Qt::KeepEmptyParts);
    if (a.size() != 4 || m.size() != 4)
        return QString();
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okM = false;
        const int va = a.at(i).toInt(&okA, 10);
        const int vm = m.at(i).toInt(&okM, 10);
        if (!okA || !okM)
            return QString();
        out << QString::number(va & vm);
    }
    return out.join('.');
}

bool FirstFoundBaseIP()
{
    bool found = false;
    const QList<QNetworkInterface> ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : ifaces) {
        if (!iface.isValid() || !(iface.flags() & QNetworkInterface::IsUp)) {
            qInfo("iface: NO Valid");
            continue;
        }
        if (iface.name() == QLatin1String("lo"))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& e : entries) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = e.ip().toString();
            if (!text.isEmpty() && !text.contains(QLatin1String("169.254."))) {
                found = true;
                break;
            }
        }
    }
    return found;
}

// ---- Text encodings -------------------------------------------------------

QString ChgIO_Int2ASCII(int value)
{
    QString s;
    s.reserve(8);
    for (int i = 0; i < 8; ++i)
        s += (value >> i) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

int ChgIO_ASCII2Int(const QString& text)
{
    unsigned int result = 0;
    for (int i = 0; i < text.size(); ++i) {
        bool ok = false;
        const int d = QString(text.at(i)).toInt(&ok, 10);
        if (ok)
            result |= static_cast<unsigned int>(d) << (i % 32);
    }
    return static_cast<int>(result);
}

QString listint_2_string(QList<int> list)
{
    QString s;
    for (int v : list)
        s += QString::number(v) + QLatin1Char(';');
    return s;
}

QList<int> string_2_listint(QString text)
{
    QList<int> out;
    const QStringList pieces = text.split(';', Qt::SkipEmptyParts);
    for (const QString& p : pieces) {
        bool ok = false;
        const int v = p.toInt(&ok, 10);
        if (ok)
            out << v;
    }
    return out;
}

QString new_uuid()
{
    const QString group = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return QStringLiteral("SC_#%1_#%2")
            .arg(group, QDateTime::currentDateTime().toString("yyyyMMdd_hhmmsszzz"));
}

// ---- Files ----------------------------------------------------------------

namespace {

void listFolder(QList<QFileInfo>& list, const QString& folder, QSet<QString>& ancestors)
{
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return;
    // A link back to a folder being listed would recurse without end.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || ancestors.contains(canonical))
        return;
    ancestors.insert(canonical);

    const QFileInfoList entries = dir.entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList subfolders;
    for (const QFileInfo& e : entries) {
        if (e.isDir())
            subfolders << e.absoluteFilePath();
        else
            list.append(QFileInfo(e.absoluteFilePath()));
    }
    for (const QString& sub : subfolders)
        listFolder(list, sub, ancestors);

    ancestors.remove(canonical);
}

} // namespace

void FoundAllFile(QList<QFileInfo>& list, QString folder)
{
    QSet<QString> ancestors;
    listFolder(list, folder, ancestors);
}

void SortFileByTime(QList<QFileInfo>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
}

// ---- Device identity ------------------------------------------------------

namespace {

QByteArray runThroughRunner(const QString& command, int timeoutMs)
{
    return platform::CommandRunner::run(command, timeoutMs).output;
}

QByteArray upToNul(const QByteArray& data)
{
    const int nul = data.indexOf('\0');
    return nul < 0 ? data : data.left(nul);
}

} // namespace

namespace {
// A mount table's field with its octal escapes ("\040" for a blank) undone.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

bool holds(const QString& mountPoint, const QString& folder)
{
    return mountPoint == QLatin1String("/") || folder == mountPoint
            || folder.startsWith(mountPoint + QLatin1Char('/'));
}
} // namespace

MountedFileSystem mount_holding(const QByteArray& mountTable, const QString& folder)
{
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // device number is field 3, the mount point field 5, the source the
    // second field after the lone "-". The deepest mount point that holds
    // the folder wins; of two on the same point, the later (on top).
    MountedFileSystem best;
    for (const QByteArray& line : upToNul(mountTable).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        const int dash = f.indexOf("-");
        if (f.size() < 5 || dash < 6 || dash + 2 >= f.size())
            continue;
        const QString point = unescapeMountField(f[4]);
        if (!holds(point, folder))
            continue;
        if (!best.mountPoint.isEmpty() && point.size() < best.mountPoint.size())
            continue;
        best = {QString::fromLatin1(f[2]), unescapeMountField(f[dash + 2]), point};
    }
    return best;
}

QString parse_blkid_ext4_uuid(const QByteArray& output, const MountedFileSystem& fs,
                              const DeviceNumberFn& deviceNumber)
{
    if (fs.source.isEmpty() && fs.device.isEmpty())
        return QString();
    static const QRegularExpression uuidRe(QStringLiteral("^.*\\s+UUID=\"(\\S+)\".*"));
    const QStringList lines =
            QString::fromUtf8(upToNul(output)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString device = line.left(colon);
        const bool ours = device == fs.source
                || (!fs.device.isEmpty() && deviceNumber && deviceNumber(device) == fs.device);
        if (!ours)
            continue;
        const QStringList parts = line.split(QStringLiteral("TYPE="), Qt::SkipEmptyParts);
        if (parts.size() != 2 || !parts.at(1).contains(QLatin1String("ext4")))
            return QString();
        const QRegularExpressionMatch m = uuidRe.match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    return QString();
}

QString found_diskuuid_by_blkid(const CommandOutputFn& runCommand, const SystemDisk& disk)
{
    if (!runCommand)
        return QString();
    const MountedFileSystem fs = mount_holding(disk.mountTable, disk.folder);
    if (fs.source.isEmpty() && fs.device.isEmpty())
        return QString();
    return parse_blkid_ext4_uuid(runCommand(QStringLiteral("blkid"), 1000), fs, disk.deviceNumber);
}

SystemDisk systemDisk()
{
    SystemDisk disk;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (table.open(QIODevice::ReadOnly))
        disk.mountTable = table.readAll();
    disk.folder = QFileInfo(platform::installRoot()).canonicalFilePath();
    if (disk.folder.isEmpty())
        disk.folder = QStringLiteral("/");
    disk.deviceNumber = [](const QString& devicePath) {
        struct stat st;
        if (::stat(QFile::encodeName(devicePath).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            return QString();
        return QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    };
    return disk;
}

QString found_diskuuid_by_blkid()
{
    return found_diskuuid_by_blkid(runThroughRunner, systemDisk());
}

QString found_diskuuid_by_etc_fstab(const QString& assignUuidPath, const QString& fstabPath)
{
    QFile assign(assignUuidPath);
    if (assign.open(QIODevice::ReadOnly))
        return QString::fromUtf8(assign.readAll()).remove('\n');

    QFile fstab(fstabPath);
    if (!fstab.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression uuidRe(QStringLiteral("^UUID=(\\S+)\\s+.*"));
    QString result;
    const QStringList lines =
            QString::fromUtf8(upToNul(fstab.readAll())).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String("ext4")))
            continue;
        const QRegularExpressionMatch m = uuidRe.match(line);
        if (m.hasMatch())
            result = m.captured(1);
    }
    return result;
}

QString found_diskuuid_by_etc_fstab()
{
    return found_diskuuid_by_etc_fstab(QStringLiteral("/etc/assign_uuid"),
                                       QStringLiteral("/etc/fstab"));
}

namespace {
// The identity when neither the CPU nor the system disk gives one: the
// system's machine id (written once at installation, the same at every
// start), else the current milliseconds.
QString lastResortId(const QString& machineIdPath)
{
    QFile f(machineIdPath);
    if (f.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromUtf8(f.readLine(256)).trimmed();
        static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]+$"));
        if (plain.match(id).hasMatch())
            return id;
    }
    return QString::number(gettimeofday_ms());
}
} // namespace

QString getlocal_deviceid(const QString& cpuinfoPath, const CommandOutputFn& runCommand,
                          const QString& machineIdPath, const SystemDisk& disk)
{
    if (!QFile::exists(cpuinfoPath))
        return lastResortId(machineIdPath);

    QString cpuinfo;
    QFile f(cpuinfoPath);
    if (f.open(QIODevice::ReadOnly))
        cpuinfo = QString::fromUtf8(f.readAll());

    static const QRegularExpression serialRe(QStringLiteral("^Serial\\s+:\\s+(\\S+)"));
    QString id;
    bool matched = false;
    const QStringList lines = cpuinfo.split('\n', Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = serialRe.match(line);
        if (m.hasMatch()) {
            id = m.captured(1);
            matched = true;
        }
    }
    if (!matched) {
        id = found_diskuuid_by_blkid(runCommand, disk);
        if (id.isEmpty())
            id = lastResortId(machineIdPath);
    }
    id.remove(';');
    return id.split('-', Qt::KeepEmptyParts).last();
}

QString getlocal_deviceid()
{
    return getlocal_deviceid(QStringLiteral("/proc/cpuinfo"), runThroughRunner, QStringLiteral("/etc/machine-id"),
                             systemDisk());
}
