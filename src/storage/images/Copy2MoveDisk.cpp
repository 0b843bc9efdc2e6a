#include "storage/images/Copy2MoveDisk.h"

#include "storage/images/StorageFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>

Copy2MoveDisk* Copy2MoveDisk::_instance = nullptr;

Copy2MoveDisk* Copy2MoveDisk::getInstance()
{
    // The GUI and the writer thread may both come first.
    static QBasicMutex creation;
    QMutexLocker lock(&creation);
    if (!_instance)
        _instance = new Copy2MoveDisk(nullptr);
    return _instance;
}

Copy2MoveDisk::Copy2MoveDisk(QObject* parent)
    : QObject(parent)
{
}

Copy2MoveDisk::~Copy2MoveDisk()
{
    {
        QMutexLocker lock(&stateMutex_);
        stopFlag = true;
    }
    worker.waitForFinished();
}

void Copy2MoveDisk::start()
{
    QMutexLocker lock(&stateMutex_);
    stopFlag = false;
    if (loopRunning_)
        return; // the loop still runs (a stop that it has not seen yet)
    loopRunning_ = true;
    worker = QtConcurrent::run(storage::workerPool(), [this] { loop(); });
}

void Copy2MoveDisk::stop(int waitMs)
{
    {
        QMutexLocker lock(&stateMutex_);
        stopFlag = true;
    }
    QElapsedTimer waited;
    waited.start();
    while (isRunning() && waited.elapsed() < waitMs)
        QThread::msleep(5);
}

bool Copy2MoveDisk::isRunning() const
{
    QMutexLocker lock(&stateMutex_);
    return loopRunning_;
}

void Copy2MoveDisk::setDays(int value)
{
    QMutexLocker lock(&stateMutex_);
    days = value;
}

int Copy2MoveDisk::getDays() const
{
    QMutexLocker lock(&stateMutex_);
    return days;
}

QString Copy2MoveDisk::targetPath() const
{
    QMutexLocker lock(&stateMutex_);
    return targetPath_;
}

QString Copy2MoveDisk::targetUuid() const
{
    QMutexLocker lock(&stateMutex_);
    return targetUuid_;
}

int Copy2MoveDisk::queued() const
{
    QMutexLocker lock(&queueMutex);
    return queue.size();
}

bool Copy2MoveDisk::idle() const
{
    QMutexLocker lock(&queueMutex);
    return queue.isEmpty() && !writing_;
}

void Copy2MoveDisk::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&stateMutex_);
    clock_ = std::move(clock);
}

void Copy2MoveDisk::setMountsFile(const QString& file)
{
    QMutexLocker lock(&stateMutex_);
    mountsFile_ = file;
}

void Copy2MoveDisk::setTurnMs(int ms)
{
    QMutexLocker lock(&stateMutex_);
    turnMs_ = ms;
}

void Copy2MoveDisk::diskInfoChange(QVector<UPanInfo> list)
{
    bool before, after, running;
    {
        QMutexLocker lock(&stateMutex_);
        before = !targetUuid_.isEmpty();
        if (list.isEmpty()) {
            targetPath_.clear();
            targetUuid_.clear();
        } else {
            const bool kept = before && std::any_of(list.cbegin(), list.cend(), [this](const UPanInfo& disk) {
                return disk.uuid == targetUuid_;
            });
            if (!kept) {
                targetPath_ = list.first().mountPath;
                targetUuid_ = list.first().uuid;
            }
        }
        after = !targetUuid_.isEmpty();
        running = !stopFlag;
    }
    if (before != after && running)
        emit diskStateChange(after);
}

void Copy2MoveDisk::add_map_actqueue(QString folder, QString name, QImage picture)
{
    QString target, uuid;
    QDateTime now;
    {
        QMutexLocker lock(&stateMutex_);
        if (stopFlag || targetPath_.isEmpty())
            return;
        target = targetPath_;
        uuid = targetUuid_;
        now = clock_ ? clock_() : QDateTime::currentDateTime();
    }
    const int p = folder.indexOf(QLatin1String("alarmimage"));
    if (p < 0 || name.isEmpty())
        return;
    const QString tail = folder.mid(p + 11);
    const QString path = QStringLiteral("%1/monitor_%2/%3/%4/%5.jpg")
                             .arg(target, uuid, now.date().toString(QStringLiteral("yyyyMMdd")), tail, name);
    QMutexLocker lock(&queueMutex);
    if (queue.size() < kQueueLimit)
        queue.insert(path, {target, uuid, picture});
}

void Copy2MoveDisk::loop()
{
    for (;;) {
        int turn;
        QString target, uuid;
        {
            QMutexLocker lock(&stateMutex_);
            if (stopFlag) {
                loopRunning_ = false;
                return;
            }
            turn = turnMs_;
        }
        QThread::msleep(ulong(qMax(1, turn)));
        {
            QMutexLocker lock(&stateMutex_);
            if (stopFlag) {
                loopRunning_ = false;
                return;
            }
            target = targetPath_;
            uuid = targetUuid_;
        }
        QString path;
        Pending pending;
        {
            QMutexLocker lock(&queueMutex);
            if (target.isEmpty()) {
                queue.clear();
                continue;
            }
            if (queue.isEmpty())
                continue;
            path = queue.firstKey();
            pending = queue.take(path);
            // A picture queued for a disk that is no longer the target is lost.
            if (pending.target != target || pending.uuid != uuid)
                continue;
            // Taken out of the queue but not yet on the disk: not idle.
            writing_ = true;
        }
        writeOne(path, pending);
        QMutexLocker lock(&queueMutex);
        writing_ = false;
    }
}

bool Copy2MoveDisk::targetMounted(const QString& target) const
{
    QString file;
    {
        QMutexLocker lock(&stateMutex_);
        file = mountsFile_;
    }
    const QVector<storage::MountEntry> mounts = storage::readMounts(file);
    const QString clean = QDir::cleanPath(target);
    return std::any_of(mounts.cbegin(), mounts.cend(),
                       [&](const storage::MountEntry& m) { return QDir::cleanPath(m.mountPoint) == clean; });
}

namespace {

// mkdir -p with the reason of the step that failed.
bool makeFolders(const QString& folder, int* code)
{
    const QString clean = QDir::cleanPath(folder);
    int from = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (;;) {
        const int slash = clean.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(QFile::encodeName(part).constData(), 0777) != 0) {
            const int error = errno;
            if (error != EEXIST || !QFileInfo(part).isDir()) {
                *code = error == EEXIST ? ENOTDIR : error;
                return false;
            }
        }
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

} // namespace

void Copy2MoveDisk::writeOne(const QString& path, const Pending& pending)
{
    static storage::WarnLimiter warnings;
    // Only ever write onto the mounted disk, never into the bare mount point.
    if (!targetMounted(pending.target)) {
        if (warnings.due(pending.target))
            qWarning() << "USB mirror: target" << pending.target << "is not mounted; picture dropped";
        return;
    }
    const QByteArray jpeg = storage::encodeJpeg(pending.picture);
    if (jpeg.isEmpty()) {
        qWarning() << "USB mirror: picture" << path << "could not be encoded";
        return;
    }
    const QString monitorDir = QStringLiteral("%1/monitor_%2").arg(pending.target, pending.uuid);
    const QString dayFolder = QFileInfo(path).absolutePath();
    const QString day = path.mid(monitorDir.size() + 1).section(QLatin1Char('/'), 0, 0);
    // Room first: on a full disk not even the new day's folder could be made.
    makeRoom(monitorDir, day, path, jpeg.size());
    int code = 0;
    QString error;
    bool written = false;
    const bool newFolder = !QFileInfo::exists(dayFolder);
    if (newFolder && !makeFolders(dayFolder, &code)) {
        error = QStringLiteral("create %1: %2").arg(dayFolder, QString::fromLocal8Bit(std::strerror(code)));
    } else {
        if (newFolder)
            purge(monitorDir, day);
        written = storage::writePictureFile(path, jpeg, true, &error, &code);
        // The file system took more than the picture's bytes: one more
        // thing goes (an old day, else today's oldest picture), once.
        if (!written && (code == ENOSPC || code == EDQUOT) && dropOne(monitorDir, day, path))
            written = storage::writePictureFile(path, jpeg, true, &error, &code);
    }
    noteWrite(pending.uuid, path, written, code, error);
}

Copy2MoveDisk::Cause Copy2MoveDisk::causeOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return NoRoom;
    case EROFS:
        return ReadOnly;
    default:
        return WriteError;
    }
}

void Copy2MoveDisk::noteWrite(const QString& uuid, const QString& path, bool written, int code, const QString& error)
{
    static storage::WarnLimiter warnings;
    if (written) {
        erringUuid_.clear();
        if (failingUuid_.isEmpty())
            return;
        failingUuid_.clear();
        qInfo().noquote() << "USB mirror: pictures are written to the disk again:" << path;
        emit mirrorWritesAgain();
        return;
    }
    const bool told = failingUuid_ == uuid;
    const bool due = warnings.due(uuid); // noted also for the episode's first line
    if (!told || due)
        qWarning().noquote() << "USB mirror: cannot write" << path << "-" << error;
    if (told)
        return;
    // A disk pulled out fails its writes with I/O errors until the disk
    // watcher's report takes it away: such an error is told once it lasts.
    if (causeOf(code) == WriteError) {
        if (erringUuid_ != uuid) {
            erringUuid_ = uuid;
            erringSince_.start();
            return;
        }
        if (erringSince_.elapsed() < kWriteErrorPatienceMs)
            return;
    }
    erringUuid_.clear();
    failingUuid_ = uuid;
    emit mirrorCannotWrite(int(causeOf(code)), error);
}

namespace {

// What a file system may take beyond a picture's bytes (clusters, folder
// entries).
constexpr qint64 kPictureSlack = 256 * 1024;

} // namespace

qint64 Copy2MoveDisk::roomToKeep(qint64 capacity)
{
    constexpr qint64 kMiB = 1024 * 1024;
    return qBound(4 * kMiB, capacity / 20, 512 * kMiB);
}

void Copy2MoveDisk::makeRoom(const QString& monitorDir, const QString& keep, const QString& current, qint64 bytes)
{
    picturesDropped_ = 0;
    for (;;) {
        struct statvfs fs;
        if (::statvfs(QFile::encodeName(monitorDir).constData(), &fs) != 0)
            break;
        // Nothing can go from a read-only disk; the write tells why.
        if (fs.f_flag & ST_RDONLY)
            break;
        const qint64 unit = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
        const qint64 free = qint64(fs.f_bavail) * unit;
        if (free >= roomToKeep(qint64(fs.f_blocks) * unit) + bytes)
            break;
        if (dropOldestDay(monitorDir, keep))
            continue;
        // Of today's pictures only as many go as the new one needs: the
        // room kept is given up before a picture of the day.
        if (free >= bytes + kPictureSlack || !dropOldestPicture(monitorDir, keep, current))
            break;
        ++picturesDropped_;
    }
    if (picturesDropped_ > 0)
        qInfo().noquote() << "USB mirror: little room left on the disk," << picturesDropped_
                          << "of the oldest pictures of day" << keep << "removed";
}

bool Copy2MoveDisk::dropOne(const QString& monitorDir, const QString& keep, const QString& current)
{
    if (dropOldestDay(monitorDir, keep))
        return true;
    if (!dropOldestPicture(monitorDir, keep, current))
        return false;
    ++picturesDropped_;
    return true;
}

bool Copy2MoveDisk::dropOldestPicture(const QString& monitorDir, const QString& keep, const QString& current)
{
    const QString dayDir = monitorDir + QLatin1Char('/') + keep;
    const QString currentPart = current + QStringLiteral(".part");
    // Listed once and taken from the front: pictures written since are
    // newer than every listed one. A listing used up is made again once.
    for (int listing = 0; listing < 2; ++listing) {
        if (listing > 0 || listedDay_ != dayDir || listedNext_ >= listed_.size()) {
            listed_.clear();
            listedNext_ = 0;
            listedDay_ = dayDir;
            QDirIterator it(dayDir, {QStringLiteral("*.jpg"), QStringLiteral("*.part")},
                            QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                listed_.append({it.fileInfo().lastModified().toMSecsSinceEpoch(), it.filePath()});
            }
            std::sort(listed_.begin(), listed_.end(), [](const Listed& a, const Listed& b) {
                return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
            });
        }
        while (listedNext_ < listed_.size()) {
            const Listed entry = listed_.at(listedNext_++);
            if (entry.path == current || entry.path == currentPart)
                continue;
            // Gone since, or written again (then it is no longer old).
            const QFileInfo now(entry.path);
            if (!now.exists() || now.lastModified().toMSecsSinceEpoch() != entry.modified)
                continue;
            if (QFile::remove(entry.path))
                return true;
            static storage::WarnLimiter warnings; // the mirror's loop only
            if (warnings.due(dayDir))
                qWarning() << "USB mirror: cannot remove" << entry.path;
            return false;
        }
    }
    return false;
}

bool Copy2MoveDisk::dropOldestDay(const QString& monitorDir, const QString& keep)
{
    static const QRegularExpression dayName(QStringLiteral("^\\d{8}$"));
    QDir dir(monitorDir);
    QString oldestName;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (dayName.match(name).hasMatch()) {
            oldestName = name;
            break;
        }
    if (oldestName.isEmpty() || oldestName >= keep)
        return false;
    const QFileInfo oldest(dir.filePath(oldestName));
    const QString root = QFileInfo(monitorDir).canonicalFilePath();
    if (root.isEmpty() || QFileInfo(oldest.canonicalFilePath()).path() != root)
        return false;
    if (!QDir(oldest.canonicalFilePath()).removeRecursively()) {
        static storage::WarnLimiter warnings; // the mirror's loop only
        if (warnings.due(oldest.filePath()))
            qWarning() << "USB mirror: cannot remove" << oldest.filePath();
        return false;
    }
    qInfo().noquote() << "USB mirror: little room left on the disk, day" << oldestName << "removed";
    return true;
}

void Copy2MoveDisk::purge(const QString& monitorDir, const QString& keep)
{
    int limit = getDays();
    if (limit < 1)
        limit = 31;
    static const QRegularExpression dayName(QStringLiteral("^\\d{8}$"));
    QDir dir(monitorDir);
    QStringList dayFolders;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (dayName.match(name).hasMatch())
            dayFolders << name;
    if (dayFolders.size() <= limit || dayFolders.first() == keep)
        return;
    const QFileInfo oldest(dir.filePath(dayFolders.first()));
    const QString root = QFileInfo(monitorDir).canonicalFilePath();
    if (oldest.isSymLink() || root.isEmpty() || QFileInfo(oldest.canonicalFilePath()).path() != root)
        return;
    if (!QDir(oldest.canonicalFilePath()).removeRecursively())
        qWarning() << "USB mirror: cannot remove" << oldest.filePath();
}
