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
                linkToldUuid_.clear(); // a disk plugged in again is told again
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

// Free and total bytes of the file system of folder; false when unknown.
bool roomOf(const QString& folder, qint64* free, qint64* capacity, bool* readOnly)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    const qint64 unit = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    *free = qint64(fs.f_bavail) * unit;
    *capacity = qint64(fs.f_blocks) * unit;
    *readOnly = (fs.f_flag & ST_RDONLY) != 0;
    return true;
}

} // namespace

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
    roomHeldForNg_ = false;
    QString step;
    int code = 0;
    StickFolder judged = judge(mount, folder, false, &step, &code);
    if (judged == StickFolder::Link)
        return; // told; the picture goes nowhere, nothing goes for it
    if ((judged == StickFolder::Plain || judged == StickFolder::Missing) &&
        judge(mount, monitorDir) == StickFolder::Plain)
        makeRoom(mount, monitorDir, day, path, jpeg.size());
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
    } else if (roomHeldForNg_) {
        // The OK picture's room is held by today's NG pictures: not tried
        // (some file systems fail a write without room with other errors).
        code = ENOSPC;
    } else {
        if (newFolder)
            purge(mount, monitorDir, day);
        // The temporary name is the mirror's own: whatever lies there goes
        // (a link is removed, not followed).
        ::unlink(QFile::encodeName(path + QStringLiteral(".part")).constData());
        written = storage::writePictureFile(path, jpeg, true, &error, &code);
        // The file system took more than the picture's bytes: one more
        // picture goes, once.
        if (!written && (code == ENOSPC || code == EDQUOT) && dropOne(mount, monitorDir, day, path))
            written = storage::writePictureFile(path, jpeg, true, &error, &code);
    }
    if (written && !isNgPicture(path))
        ++okWritten_;
    noteDropped(0, 0, day); // a line owed from an earlier minute
    // An OK picture finds no room on a disk that holds today's NG pictures:
    // they stay, and the disk is not failing for it.
    if (!written && roomHeldForNg_ && (code == ENOSPC || code == EDQUOT)) {
        static storage::WarnLimiter held;
        if (held.due(pending.uuid))
            qWarning().noquote() << "USB mirror: the disk is full of today's NG pictures; OK picture" << path
                                 << "not written";
        return;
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

bool Copy2MoveDisk::Listing::has(Pick pick) const
{
    const bool ok = okNext < this->ok.size(), anyNg = ngNext < ng.size();
    return pick == Pick::OkOnly ? ok : ok || anyNg;
}

const Copy2MoveDisk::Listed* Copy2MoveDisk::Listing::take(Pick pick)
{
    const bool okLeft = okNext < ok.size(), ngLeft = ngNext < ng.size();
    if (!okLeft && (pick == Pick::OkOnly || !ngLeft))
        return nullptr;
    bool fromOk = okLeft;
    if (pick == Pick::Oldest && okLeft && ngLeft) {
        const Listed& a = ok.at(okNext);
        const Listed& b = ng.at(ngNext);
        fromOk = a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    }
    return fromOk ? &ok.at(okNext++) : &ng.at(ngNext++);
}

void Copy2MoveDisk::makeRoom(const QString& mount, const QString& monitorDir, const QString& keep,
                             const QString& current, qint64 bytes)
{
    int dropped = 0, droppedNg = 0;
    qint64 before = -1; // free bytes before a picture's removal
    for (;;) {
        qint64 free = 0, capacity = 0;
        bool readOnly = false;
        // Nothing can go from a read-only disk; the write tells why.
        if (!roomOf(monitorDir, &free, &capacity, &readOnly) || readOnly)
            break;
        if (before >= 0 && free <= before) {
            // What went was no room of this disk (a second name of a file
            // kept, a file system that does not count it): nothing more
            // goes for this picture.
            static storage::WarnLimiter warnings; // the mirror's loop only
            if (warnings.due(monitorDir))
                qWarning().noquote() << "USB mirror: removing a picture gave the disk no room; no more are removed";
            break;
        }
        before = -1;
        if (free >= roomToKeep(capacity) + bytes)
            break;
        Dropped what = dropEarlier(mount, monitorDir, keep);
        // Of today's pictures only as many go as the new one needs: the
        // room kept is given up before a picture of the day.
        if (what == Dropped::Nothing && (free >= bytes + kPictureSlack ||
                                         (what = dropToday(mount, monitorDir, keep, current)) == Dropped::Nothing))
            break;
        if (what == Dropped::EmptyFolder)
            continue;
        if (lastDroppedBytes_ > 0)
            before = free;
        ++dropped;
        droppedNg += what == Dropped::NgPicture ? 1 : 0;
    }
    noteDropped(dropped, droppedNg, keep);
}

bool Copy2MoveDisk::dropOne(const QString& mount, const QString& monitorDir, const QString& keep,
                            const QString& current)
{
    qint64 before = 0, after = 0, capacity = 0;
    bool readOnly = false;
    if (judge(mount, monitorDir) != storage::StickFolder::Plain ||
        !roomOf(monitorDir, &before, &capacity, &readOnly) || readOnly)
        return false;
    // Empty folders and empty pictures give no room: the next one goes too.
    Dropped what;
    do {
        what = dropEarlier(mount, monitorDir, keep);
        if (what == Dropped::Nothing)
            what = dropToday(mount, monitorDir, keep, current);
        if (what == Dropped::OkPicture || what == Dropped::NgPicture)
            noteDropped(1, what == Dropped::NgPicture ? 1 : 0, keep);
    } while (what == Dropped::EmptyFolder || (what != Dropped::Nothing && lastDroppedBytes_ == 0));
    if (what == Dropped::Nothing)
        return false;
    return roomOf(monitorDir, &after, &capacity, &readOnly) && after > before;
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

Copy2MoveDisk::Dropped Copy2MoveDisk::dropToday(const QString& mount, const QString& monitorDir,
                                                const QString& keep, const QString& current)
{
    const QString dayDir = monitorDir + QLatin1Char('/') + keep;
    if (judge(mount, dayDir) != storage::StickFolder::Plain)
        return Dropped::Nothing;
    const Pick pick = isNgPicture(current) ? Pick::OkThenNg : Pick::OkOnly;
    const Dropped what = dropListed(today_, dayDir, current, pick);
    // What is left of the day are its NG pictures, kept from an OK one.
    if (what == Dropped::Nothing && pick == Pick::OkOnly && today_.has(Pick::OkThenNg))
        roomHeldForNg_ = true;
    return what;
}

Copy2MoveDisk::Dropped Copy2MoveDisk::dropListed(Listing& listing, const QString& dayDir, const QString& current,
                                                 Pick pick)
{
    const QString currentPart = current + QStringLiteral(".part");
    // A listing used up is made again once; so is one whose OK pictures
    // are used up while OK pictures were written since.
    for (int round = 0; round < 2; ++round) {
        const bool okSince = pick != Pick::Oldest && listing.okNext >= listing.ok.size() &&
                             listing.okWrittenBefore != okWritten_;
        if (round > 0 || listing.dir != dayDir || !listing.has(pick) || okSince) {
            listing = Listing();
            listing.dir = dayDir;
            listing.okWrittenBefore = okWritten_;
            // Linked folders are not entered, linked pictures not listed.
            QDirIterator it(dayDir, {QStringLiteral("*.jpg"), QStringLiteral("*.part")},
                            QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                const Listed entry{it.fileInfo().lastModified().toMSecsSinceEpoch(), it.filePath()};
                (isNgPicture(entry.path) ? listing.ng : listing.ok).append(entry);
            }
            const auto older = [](const Listed& a, const Listed& b) {
                return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
            };
            std::sort(listing.ok.begin(), listing.ok.end(), older);
            std::sort(listing.ng.begin(), listing.ng.end(), older);
        }
        while (const Listed* taken = listing.take(pick)) {
            const Listed entry = *taken;
            if (entry.path == current || entry.path == currentPart)
                continue;
            // Gone since, or written again (then it is no longer old).
            const QFileInfo now(entry.path);
            if (!now.exists() || now.isSymLink() || now.lastModified().toMSecsSinceEpoch() != entry.modified)
                continue;
            lastDroppedBytes_ = now.size();
            if (QFile::remove(entry.path))
                return isNgPicture(entry.path) ? Dropped::NgPicture : Dropped::OkPicture;
            static storage::WarnLimiter warnings; // the mirror's loop only
            if (warnings.due(dayDir))
                qWarning() << "USB mirror: cannot remove" << entry.path;
            return Dropped::Nothing;
        }
    }
    return Dropped::Nothing;
}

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

// A picture (not a link) anywhere below dayDir; linked folders not entered.
bool hasPicture(const QString& dayDir)
{
    return QDirIterator(dayDir, {QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                        QDirIterator::Subdirectories)
        .hasNext();
}

} // namespace

Copy2MoveDisk::Dropped Copy2MoveDisk::dropEarlier(const QString& mount, const QString& monitorDir,
                                                  const QString& keep)
{
    static storage::WarnLimiter warnings; // the mirror's loop only
    for (const QString& name : dayFoldersOf(monitorDir)) {
        if (name >= keep)
            return Dropped::Nothing;
        const QString dayDir = monitorDir + QLatin1Char('/') + name;
        if (judge(mount, dayDir) != storage::StickFolder::Plain)
            continue; // neither entered nor removed
        const Dropped what = dropListed(earlier_, dayDir, QString(), Pick::Oldest);
        if (what != Dropped::Nothing) {
            // Its last picture went: the day folder goes with it.
            if (!earlier_.has(Pick::Oldest) && !hasPicture(dayDir) && QDir(dayDir).removeRecursively())
                qInfo().noquote() << "USB mirror: little room left on the disk, the last picture of day" << name
                                  << "removed with its folder";
            return what;
        }
        // A picture that cannot go: nothing else of the day goes instead.
        if (hasPicture(dayDir))
            return Dropped::Nothing;
        // No picture left in it: the folder goes (links in it are removed
        // as links, not followed).
        if (!QDir(dayDir).removeRecursively()) {
            if (warnings.due(dayDir))
                qWarning() << "USB mirror: cannot remove" << dayDir;
            return Dropped::Nothing;
        }
        qInfo().noquote() << "USB mirror: little room left on the disk, day" << name << "without pictures removed";
        return Dropped::EmptyFolder;
    }
    return Dropped::Nothing;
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
    if (!QDir(oldest).removeRecursively())
        qWarning() << "USB mirror: cannot remove" << oldest;
}
