#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsDatabaseInternal.h"

#include "platform/DamagedFiles.h"
#include "platform/FileCopy.h"
#include "platform/SqlDurability.h"
#include "platform/StorageSpace.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/StatisticsFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QThread>

#include <cerrno>
#include <cstdio>

// ---------------------------------------------------------------------------
// Archive: an ended day goes into its archive file, the live file starts blank
// ---------------------------------------------------------------------------

using statistics::DayConnection;
using namespace statistics::dbdetail;

namespace {
// The row of an archive with the ids of the days archived into it (value1,
// separated by blanks; an older file holds one id or no row at all).
const char* const kArchivedRow = "archivedday";

// The ids of the days an archive holds.
QStringList archivedIds(const QString& file)
{
    statistics::DayConnection c(QStringLiteral("dbFindResStatistics"), file);
    QStringList ids;
    if (!c.open())
        return ids;
    QSqlQuery q(c.db());
    if (q.exec(QStringLiteral("select value1 from resstatistics where name='%1'").arg(QLatin1String(kArchivedRow)))
        && q.next())
        ids = q.value(0).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    q.clear();
    return ids;
}

// The errno a failed statement stands for (0: not the disk's doing).
int sqlError(const QSqlError& error)
{
    return platform::StorageSpace::sqliteErrno(error.nativeErrorCode(), error.databaseText());
}

ResStatisticsDatabase::StepHook& stepHook()
{
    static ResStatisticsDatabase::StepHook hook;
    return hook;
}

QString blankFile() { return QString::fromLatin1(statistics::kBlankFile); }

void addSlots(QList<int>& into, const QList<int>& from)
{
    while (into.size() < from.size())
        into.append(0);
    for (int i = 0; i < from.size(); ++i)
        into[i] += from[i];
}

void addDetect(CountDetect& into, const CountDetect& from)
{
    addSlots(into.OK, from.OK);
    addSlots(into.NG, from.NG);
}

void addCamera(CountCamera& into, const CountCamera& from)
{
    addDetect(into.allDetect, from.allDetect);
    for (int d = 0; d < from.detects.size(); ++d) {
        if (d < into.detects.size()) {
            addDetect(into.detects[d], from.detects[d]);
        } else {
            into.detects.append(from.detects[d]);
        }
    }
}
} // namespace

bool ResStatisticsDatabase::archiveOwed()
{
    return archiveReported([this] { return archiveOwedOnce(); });
}

bool ResStatisticsDatabase::archiveOwedOnce()
{
    if (owedDate_.isEmpty())
        return true;
    if (!writeArchive(owedDate_, owedDay_, owedDay_.value(QLatin1String(kOwedIdKey)).toString()))
        return false;
    if (!passStep("owed-archived"))
        return false;
    qInfo() << "statistics: the ended day" << owedDate_ << "archived";
    emit sigArchived(owedDate_);
    owedDate_.clear();
    owedDay_ = QJsonObject();
    return true;
}

bool ResStatisticsDatabase::takeOwedFromLive()
{
    DayConnection c(QStringLiteral("dbResStatistics"), liveFile());
    if (!c.open())
        return false;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("select value1, value2 from resstatistics where name='%1'").arg(QLatin1String(kOwedRow)))
        || !q.next())
        return false;
    const QJsonObject day = parseRecord(q.value(0).toString());
    const QString date = q.value(1).toString();
    q.clear();
    if (day.isEmpty() || date.isEmpty())
        return false;
    owedDay_ = day;
    owedDate_ = date;
    owedRowStored_ = true;
    qInfo() << "statistics: the ended day" << date << "found in the live file; archived when there is room";
    return true;
}

QString ResStatisticsDatabase::readLiveDayId()
{
    DayConnection c(QStringLiteral("dbResStatistics"), liveFile());
    if (!c.open())
        return QString();
    QSqlQuery q(c.db());
    QString id;
    if (q.exec(QStringLiteral("select value1 from resstatistics where name='%1'").arg(QLatin1String(kDayIdRow)))
        && q.next())
        id = q.value(0).toString();
    q.clear();
    liveDayId_ = id;
    liveDayIdStored_ = !id.isEmpty();
    return id;
}

bool ResStatisticsDatabase::storeLiveDayId()
{
    if (liveDayIdStored_)
        return true;
    if (liveDayId_.isEmpty())
        liveDayId_ = newDayId();
    // A connection of its own: the writer's may belong to another thread
    // (at start), and the row alone is enough.
    DayConnection c(QStringLiteral("dbResStatistics"), liveFile());
    if (!c.open()) {
        archiveError_ = sqlError(c.db().lastError());
        return false;
    }
    QSqlQuery q(c.db());
    liveDayIdStored_ = q.prepare(QString::fromLatin1(kSaveSql));
    if (liveDayIdStored_) {
        q.bindValue(QStringLiteral(":name"), QString::fromLatin1(kDayIdRow));
        q.bindValue(QStringLiteral(":value1"), liveDayId_);
        q.bindValue(QStringLiteral(":value2"), QStringLiteral(""));
        liveDayIdStored_ = q.exec();
    }
    if (!liveDayIdStored_) {
        archiveError_ = sqlError(q.lastError());
        qWarning() << "statistics: the live day's id could not be stored:" << q.lastError().text();
    }
    q.clear();
    return liveDayIdStored_;
}

bool ResStatisticsDatabase::makeBlank(const QString& file)
{
    QFile blank(blankFile());
    QByteArray content;
    if (blank.open(QIODevice::ReadOnly))
        content = blank.readAll();
    if (content.isEmpty()) {
        // Not the disk's doing: nothing for the disk watch.
        archiveError_ = 0;
        qWarning() << "statistics:" << blankFile() << "cannot be read";
        return false;
    }
    QString why;
    if (filecopy::writeDurably(file, content, &why, filecopy::Access::Shared, filecopy::Report::Caller))
        return true;
    archiveError_ = filecopy::lastWriteError();
    noteFailure(why);
    return false;
}

bool ResStatisticsDatabase::replaceLiveByBlank()
{
    // The day is in its archive: a log the file could not take back is
    // dropped with it (never left beside the blank).
    closeLive();
    const QString aside = liveFile() + QStringLiteral(".new");
    QFile::remove(aside);
    bool made = makeBlank(aside);
    if (made && !filecopy::replace(aside, liveFile())) {
        archiveError_ = errno;
        made = false;
    }
    if (!made) {
        QFile::remove(aside);
        qWarning() << "statistics: no blank live file could be made; the next save of the day replaces it";
        return false;
    }
    removeSideFiles(liveFile());
    owedRowStored_ = false;
    storedCounters_.clear();
    return true;
}

bool ResStatisticsDatabase::archiveDay(const QString& date, const QJsonObject& json, bool liveSaved)
{
    return archiveReported([&] { return archiveDayOnce(date, json, liveSaved); });
}

bool ResStatisticsDatabase::archiveReported(const std::function<bool()>& archive)
{
    archiveError_ = 0;
    bool archived = archiveCollected(archive);
    if (halted_)
        return archived;
    // A failure, or a step after the archive that failed (the blank live
    // file, the sync of a folder), goes to the disk watch with the error it
    // met; a failure that gave up the disk's reserve is tried again at once.
    // An archive not written: its fault ends only by an archive that is
    // (every kind of call); a step after it (a sync, the blank live file)
    // by the next save of the live file.
    platform::StorageSpace* space = platform::StorageSpace::instance();
    const unsigned calls = archived ? unsigned(filecopy::kWrite | filecopy::kSync) : unsigned(filecopy::kAllCalls);
    if ((!archived || archiveError_ != 0)
        && space->reportWriteFailure(QStringLiteral("statistics"), archiveError_, 0, -1, 0, calls) && !archived) {
        archiveError_ = 0;
        archived = archiveCollected(archive);
    }
    if (archived && archiveError_ == 0)
        space->wrote(QStringLiteral("statistics"));
    return archived;
}

bool ResStatisticsDatabase::archiveCollected(const std::function<bool()>& archive)
{
    // An ended day owed to its archive is tried again at every save: its
    // failures are logged once per streak.
    collecting_ = true;
    failureText_.clear();
    const bool archived = archive();
    collecting_ = false;
    if (archived)
        archiveFailures_.worked(QStringLiteral("statistics: an ended day archived again"));
    else if (!halted_)
        archiveFailures_.failed(failureText_.isEmpty() ? QStringLiteral("statistics: an ended day could not be archived")
                                                       : failureText_);
    return archived;
}

bool ResStatisticsDatabase::archiveDayOnce(const QString& date, const QJsonObject& json, bool liveSaved)
{
    QDir().mkpath(QString::fromLatin1(statistics::kArchiveDir));
    const QString target = statistics::archivePath(date);
    if (liveSaved && !QFile::exists(target) && owedDate_.isEmpty() && !owedRowStored_) {
        // The live file becomes the archive. Its blank successor is made
        // first, so the live file is never missing, and before the live
        // file is closed: a disk that takes no new file leaves the live
        // file open as it was, taking the new day. The live file is moved
        // only as one whole file, its log folded back first.
        const QString aside = liveFile() + QStringLiteral(".new");
        QFile::remove(aside);
        if (makeBlank(aside) && closeLive()) {
            if (filecopy::renamePath(liveFile(), target)) {
                liveDayId_.clear();
                liveDayIdStored_ = false;
                if (!filecopy::renamePath(aside, liveFile())) {
                    archiveError_ = errno;
                    qWarning() << "statistics: the blank live file could not be put in place";
                }
                removeSideFiles(liveFile());
                storedCounters_.clear();
                for (const QString& moved : {target, liveFile()}) {
                    if (!filecopy::syncParent(moved)) {
                        archiveError_ = errno;
                        qWarning() << "statistics: the folder of" << moved << "could not be synced";
                    }
                }
                emit sigArchived(date);
                return true;
            }
            archiveError_ = errno;
        }
        QFile::remove(aside);
        qWarning() << "statistics: moving the live day to" << target << "failed; written from the record";
    }
    // The live file holds the day's id before the day is merged under it.
    storeLiveDayId();
    if (!writeArchive(date, json, liveDayId_))
        return false;
    if (!passStep("day-archived"))
        return true;
    replaceLiveByBlank();
    liveDayId_.clear();
    liveDayIdStored_ = false;
    emit sigArchived(date);
    return true;
}

void ResStatisticsDatabase::setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

bool ResStatisticsDatabase::passStep(const char* step)
{
    if (!stepHook() || stepHook()(QString::fromLatin1(step)))
        return true;
    halted_ = true;
    return false;
}

bool ResStatisticsDatabase::writeArchive(const QString& date, const QJsonObject& json, const QString& dayId)
{
    QDir().mkpath(QString::fromLatin1(statistics::kArchiveDir));
    const QString target = statistics::archivePath(date);
    // An archive is never replaced: the ended day is merged into it. The new
    // file is written aside and renamed over the old one.
    QJsonObject record = json;
    record.remove(QLatin1String(kOwedIdKey));
    QStringList ids;
    if (QFile::exists(target)) {
        ids = archivedIds(target);
        if (!dayId.isEmpty() && ids.contains(dayId)) {
            qInfo() << "statistics: the ended day" << date << "is in its archive already";
            return true;
        }
        QJsonObject existing;
        loadCountFromJson(target, existing);
        if (existing.isEmpty()) {
            // Not readable: kept beside the new archive, never overwritten.
            const QString kept = target + QStringLiteral(".bad-")
                + QDateTime::fromSecsSinceEpoch(statistics::now()).toString(QStringLiteral("yyyyMMddhhmmss"));
            if (!filecopy::renamePath(target, kept)) {
                archiveError_ = errno;
                noteFailure(QStringLiteral("statistics: archive %1 unreadable and not movable; the live file is kept")
                                .arg(target));
                return false;
            }
            qWarning() << "statistics: unreadable archive kept as" << kept;
            ids.clear();
        } else {
            record = mergeDays(existing, json);
            record.insert(QStringLiteral("date"), date);
        }
    }
    if (!dayId.isEmpty())
        ids << dayId;
    const QString aside = target + QStringLiteral(".new");
    QFile::remove(aside);
    bool written = makeBlank(aside);
    if (written) {
        DayConnection c(QStringLiteral("dbResStatistics"), aside);
        written = c.open();
        if (!written)
            archiveError_ = sqlError(c.db().lastError());
        if (written) {
            QSqlQuery q(c.db());
            written = saveCountFromJson(record, q);
            if (written && !ids.isEmpty()) {
                written = q.prepare(QString::fromLatin1(kSaveSql));
                if (written) {
                    q.bindValue(QStringLiteral(":name"), QString::fromLatin1(kArchivedRow));
                    q.bindValue(QStringLiteral(":value1"), ids.join(QLatin1Char(' ')));
                    q.bindValue(QStringLiteral(":value2"), date);
                    written = q.exec();
                }
            }
            if (!written)
                archiveError_ = sqlError(q.lastError());
            q.clear();
        }
    }
    if (written && !filecopy::replace(aside, target)) {
        archiveError_ = errno;
        written = false;
    }
    if (!written) {
        noteFailure(QStringLiteral("statistics: archive %1 not written; the day is kept").arg(target));
        QFile::remove(aside);
        return false;
    }
    return true;
}

QJsonObject ResStatisticsDatabase::mergeDays(const QJsonObject& a, const QJsonObject& b)
{
    CountGroupList into;
    CountGroupList from;
    ResStatisticsParam::StuCountFromJson(into, a);
    ResStatisticsParam::StuCountFromJson(from, b);
    if (into.date.isEmpty())
        into.date = from.date;
    for (const CountGroup& g : from.groups) {
        CountGroup* same = nullptr;
        for (CountGroup& h : into.groups)
            if (h.groupName == g.groupName) {
                same = &h;
                break;
            }
        if (!same) {
            into.groups.append(g);
            continue;
        }
        addCamera(same->allCamera, g.allCamera);
        for (int c = 0; c < g.cameras.size(); ++c) {
            if (c < same->cameras.size())
                addCamera(same->cameras[c], g.cameras[c]);
            else
                same->cameras.append(g.cameras[c]);
        }
    }
    return ResStatisticsParam::StuCountToJson(into);
}
