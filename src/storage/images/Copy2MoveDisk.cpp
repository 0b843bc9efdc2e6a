#include "storage/images/Copy2MoveDisk.h"

#include "storage/images/StickFolders.h"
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
#include <unistd.h>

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
                // A disk plugged in again is told again. A disk full of NG
                // pictures stays told until OK pictures reach a disk again,
                // this one or another: only a hold found again is told again.
                linkToldUuid_.clear();
                if (!okHeldUuid_.isEmpty())
                    okHeldRetell_ = true;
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

bool isNgPicture(const QString& path)
{
    return path.section(QLatin1Char('/'), -2, -2) == QLatin1String("NG");
}

// Free bytes and the cluster of the file system of folder; false when
// unknown.
bool roomOf(const QString& folder, qint64* free, qint64* cluster, bool* readOnly)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    const qint64 unit = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    *free = qint64(fs.f_bavail) * unit;
    *cluster = qint64(fs.f_bsize ? fs.f_bsize : unit);
    *readOnly = (fs.f_flag & ST_RDONLY) != 0;
    return true;
}

} // namespace

namespace {

// The day folders (named yyyyMMdd) of monitorDir, by name; links are not listed.
QStringList dayFoldersOf(const QString& monitorDir)
{
    static const QRegularExpression dayName(QStringLiteral("^\\d{8}$"));
    QStringList days;
    for (const QString& name :
         QDir(monitorDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (dayName.match(name).hasMatch())
            days << name;
    return days;
}

const QStringList kPictureFiles = {QStringLiteral(".jpg")};
// What a removed day may still hold of the mirror's: pictures and their
// temporary files.
const QStringList kMirrorFiles = {QStringLiteral(".jpg"), QStringLiteral(".part")};

} // namespace

// The stick of the picture being written, as its room sees it: only folders
// the check passes are listed or removed from, and the walks below them keep
// its rule.
class Copy2MoveDisk::DiskStick : public storage::StickRoom::Stick {
public:
    DiskStick(Copy2MoveDisk& mirror, const QString& mount, const QString& monitorDir)
        : mirror_(mirror), mount_(mount), monitorDir_(monitorDir)
    {
    }
    QStringList days() override
    {
        QStringList plain;
        for (const QString& day : dayFoldersOf(monitorDir_))
            if (mirror_.judge(mount_, dayDir(day)) == storage::StickFolder::Plain)
                plain << day;
        return plain;
    }
    QVector<storage::StickRoom::Picture> pictures(const QString& day, bool ng) override
    {
        QVector<storage::StickRoom::Picture> found;
        if (mirror_.judge(mount_, dayDir(day)) != storage::StickFolder::Plain)
            return found;
        for (const storage::StickFile& file : storage::listStickFiles(dayDir(day), kMirrorFiles))
            if (isNgPicture(file.path) == ng)
                found.append({file.path, file.modified, file.bytes});
        return found;
    }
    bool room(qint64* free, qint64* cluster) override
    {
        bool readOnly = false;
        // Nothing can go from a read-only disk; the write tells why.
        return roomOf(monitorDir_, free, cluster, &readOnly) && !readOnly;
    }
    Removal remove(const storage::StickRoom::Picture& picture) override
    {
        // Its folder may have been swapped for a link since it was listed.
        if (mirror_.judge(mount_, QFileInfo(picture.path).path()) != storage::StickFolder::Plain)
            return Removal::Skipped;
        const QByteArray local = QFile::encodeName(picture.path);
        struct stat st;
        // Gone since, or written again (then it is no longer old).
        if (::lstat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 != picture.modified)
            return Removal::Skipped;
        if (::unlink(local.constData()) == 0)
            return Removal::Removed;
        static storage::WarnLimiter warnings; // the mirror's loop only
        if (warnings.due(monitorDir_))
            qWarning().noquote() << "USB mirror: cannot remove" << picture.path << "-" << std::strerror(errno);
        return Removal::Failed;
    }
    void dayPassed(const QString& day) override
    {
        const QString dir = dayDir(day);
        if (mirror_.judge(mount_, dir) != storage::StickFolder::Plain || storage::hasStickFile(dir, kPictureFiles))
            return;
        if (storage::removeStickTree(dir)) {
            qInfo().noquote() << "USB mirror: little room left on the disk, day" << day
                              << "without pictures left removed with its folder";
            return;
        }
        static storage::WarnLimiter warnings; // the mirror's loop only
        if (warnings.due(dir))
            qWarning().noquote() << "USB mirror: day folder" << dir
                                 << "left without pictures could not be removed whole";
    }

private:
    QString dayDir(const QString& day) const { return monitorDir_ + QLatin1Char('/') + day; }

    Copy2MoveDisk& mirror_;
    QString mount_;
    QString monitorDir_;
};

storage::StickFolder Copy2MoveDisk::judge(const QString& mount, const QString& folder, bool create, QString* step,
                                          int* code)
{
    QString at;
    int number = 0;
    const storage::StickFolder judged = storage::checkStickFolder(mount, folder, create, &at, &number);
    if (step)
        *step = at;
    if (code)
        *code = number;
    static storage::WarnLimiter warnings; // the mirror's loop only
    switch (judged) {
    case storage::StickFolder::Plain:
    case storage::StickFolder::Missing:
    case storage::StickFolder::Failed:
        break;
    case storage::StickFolder::Link:
        if (warnings.due(at))
            qWarning().noquote() << "USB mirror:" << at
                                 << "on the disk is a link; nothing is written or removed through it";
        // Told once a disk.
        if (linkToldUuid_ != writingUuid_) {
            linkToldUuid_ = writingUuid_;
            emit mirrorFoundLink(at.mid(QDir::cleanPath(mount).size() + 1));
        }
        break;
    default:
        if (warnings.due(at))
            qWarning().noquote() << "USB mirror:" << at << "is" << storage::stickFolderName(judged)
                                 << "- nothing is written or removed there";
        break;
    }
    return judged;
}

void Copy2MoveDisk::writeOne(const QString& path, const Pending& pending)
{
    using storage::StickFolder;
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
    writingUuid_ = pending.uuid;
    const QString mount = pending.target;
    const QString monitorDir = QStringLiteral("%1/monitor_%2").arg(mount, pending.uuid);
    const QString folder = QFileInfo(path).absolutePath();
    const QString day = path.mid(monitorDir.size() + 1).section(QLatin1Char('/'), 0, 0);
    // Room first: on a full disk not even the new day's folder could be
    // made. Only in a plain folder of the disk: a link leads elsewhere, and
    // a disk without the folder holds nothing of the mirror's.
    const bool ng = isNgPicture(path);
    // The room's listings are of one disk.
    if (roomDisk_ != monitorDir) {
        roomDisk_ = monitorDir;
        room_.forget();
    }
    bool heldForNg = false;
    QString step;
    int code = 0;
    StickFolder judged = judge(mount, folder, false, &step, &code);
    if (judged == StickFolder::Link)
        return; // told; the picture goes nowhere, nothing goes for it
    if ((judged == StickFolder::Plain || judged == StickFolder::Missing) &&
        judge(mount, monitorDir) == StickFolder::Plain) {
        DiskStick stick(*this, mount, monitorDir);
        const storage::StickRoom::Outcome made = room_.makeRoom(stick, day, path, ng, jpeg.size());
        noteRoom(made, monitorDir, day);
        heldForNg = made.heldForNg;
    }
    struct stat seen;
    const bool newFolder = ::lstat(QFile::encodeName(folder).constData(), &seen) != 0;
    if (judged == StickFolder::Missing)
        judged = judge(mount, folder, true, &step, &code);
    if (judged == StickFolder::Link)
        return;
    QString error;
    bool written = false;
    if (judged != StickFolder::Plain) {
        if (code == 0)
            code = ENOTDIR;
        error = QStringLiteral("create %1: %2").arg(step, QString::fromLocal8Bit(std::strerror(code)));
    } else if (heldForNg) {
        // The OK picture's room is held by NG pictures: not tried (some
        // file systems fail a write without room with other errors).
        code = ENOSPC;
    } else {
        if (newFolder)
            purge(mount, monitorDir, day);
        // The temporary name is the mirror's own: whatever lies there goes
        // (a link is removed, not followed).
        ::unlink(QFile::encodeName(path + QStringLiteral(".part")).constData());
        written = storage::writePictureFile(path, jpeg, true, &error, &code);
        // The file system took more than the picture's bytes and the slack:
        // one more picture goes, once.
        if (!written && (code == ENOSPC || code == EDQUOT) && judge(mount, monitorDir) == StickFolder::Plain) {
            DiskStick stick(*this, mount, monitorDir);
            const storage::StickRoom::Outcome more = room_.oneMore(stick, day, path, ng);
            noteRoom(more, monitorDir, day);
            if (more.enough)
                written = storage::writePictureFile(path, jpeg, true, &error, &code);
        }
    }
    if (written)
        room_.written(ng);
    noteDropped(0, 0, day); // a line owed from an earlier minute
    // An OK picture finds no room on a disk that holds NG pictures: they
    // stay, and the disk is not failing for it.
    if (!written && heldForNg && (code == ENOSPC || code == EDQUOT)) {
        static storage::WarnLimiter held;
        if (held.due(pending.uuid))
            qWarning().noquote() << "USB mirror: the disk is full of NG pictures, which go only for NG pictures; "
                                    "OK picture"
                                 << path << "not written";
        noteOkHeld(pending.uuid, path, false);
        return;
    }
    if (written && !ng)
        noteOkHeld(pending.uuid, path, true);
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

void Copy2MoveDisk::noteOkHeld(const QString& uuid, const QString& path, bool written)
{
    if (written) {
        // The operator was asked to replace or empty the disk: an OK picture
        // on any disk ends it, whichever disk was told.
        if (okHeldUuid_.isEmpty())
            return;
        okHeldUuid_.clear();
        okHeldRetell_ = false;
        qInfo().noquote() << "USB mirror: OK pictures are written to the disk again:" << path;
        emit mirrorTakesOkAgain();
        return;
    }
    if (okHeldUuid_ == uuid && !okHeldRetell_)
        return;
    okHeldUuid_ = uuid;
    okHeldRetell_ = false;
    qWarning().noquote() << "USB mirror: the disk's room is held by NG pictures; OK pictures are not written to it"
                            " until room comes back (told)";
    emit mirrorKeepsNg();
}

void Copy2MoveDisk::noteDropped(int count, int ng, const QString& day)
{
    droppedUnlogged_ += count;
    droppedNgUnlogged_ += ng;
    if (count > 0)
        droppedDay_ = day;
    if (droppedUnlogged_ == 0 || (dropLogged_.isValid() && dropLogged_.elapsed() < kDropLogMs))
        return;
    qInfo().noquote() << QStringLiteral("USB mirror: little room left on the disk, %1 of the oldest pictures "
                                        "removed (%2 of them NG) for the pictures of day %3")
                             .arg(droppedUnlogged_)
                             .arg(droppedNgUnlogged_)
                             .arg(droppedDay_);
    droppedUnlogged_ = 0;
    droppedNgUnlogged_ = 0;
    dropLogged_.start();
}

void Copy2MoveDisk::noteRoom(const storage::StickRoom::Outcome& made, const QString& monitorDir, const QString& day)
{
    noteDropped(made.ok + made.ng, made.ng, day);
    if (!made.gaveNoRoom)
        return;
    // What went was no room of this disk (a second name of a file kept, a
    // file system that does not count it): nothing more goes for this picture.
    static storage::WarnLimiter warnings; // the mirror's loop only
    if (warnings.due(monitorDir))
        qWarning().noquote() << "USB mirror: removing a picture gave the disk no room; no more are removed";
}

void Copy2MoveDisk::purge(const QString& mount, const QString& monitorDir, const QString& keep)
{
    int limit = getDays();
    if (limit < 1)
        limit = 31;
    const QStringList dayFolders = dayFoldersOf(monitorDir);
    if (dayFolders.size() <= limit || dayFolders.first() == keep)
        return;
    const QString oldest = monitorDir + QLatin1Char('/') + dayFolders.first();
    if (judge(mount, oldest) != storage::StickFolder::Plain)
        return;
    // A folder of another file system below it stays, and so do the folders
    // above that one.
    if (!storage::removeStickTree(oldest))
        qWarning() << "USB mirror: cannot remove" << oldest << "whole";
}
