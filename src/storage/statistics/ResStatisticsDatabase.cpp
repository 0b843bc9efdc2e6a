#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsDatabaseInternal.h"

#include "platform/CommandRunner.h"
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
#include <QTextCodec>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstdio>

using platform::CommandRunner;
using statistics::DayConnection;

namespace statistics::dbdetail {

QString newDayId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString liveFile() { return QString::fromLatin1(statistics::kLiveFile); }

// The files SQLite keeps beside a database between or after transactions.
void removeSideFiles(const QString& file)
{
    for (const char* side : {"-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(side));
}

QJsonObject parseRecord(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QTextCodec::codecForLocale()->fromUnicode(text));
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace statistics::dbdetail

using namespace statistics::dbdetail;

namespace {
// The row with count.ini's text as it stood with the stored day (value1).
const char* const kCountersRow = "countini";
const char* const kOlderRowSql = "select value1 ,value2 from resstatistics where name='C%1_D%2'";

// Whether a file opens as a statistics database (its table can be read).
bool opensAsStatistics(const QString& file)
{
    DayConnection c(QStringLiteral("dbResStatistics"), file);
    if (!c.open())
        return false;
    QSqlQuery q(c.db());
    const bool ok = q.exec(QStringLiteral("select count(*) from resstatistics"));
    q.finish();
    return ok;
}

// Takes up to 24 decimal numbers, separated by white space, into the slots.
void slotsFromText(QList<int>& list, const QString& text)
{
    const QStringList words = text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size() && i < statistics::kSlots; ++i) {
        while (list.size() <= i)
            list.append(0);
        list[i] = words[i].toInt();
    }
}
} // namespace

QString removeSuffix(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return path;
    return path.left(dot).split(QLatin1Char('/')).last();
}

ResStatisticsDatabase::ResStatisticsDatabase(ResStatisticsParam* p, QObject* parent)
    : QObject(parent), param(p)
{
    if (!QFile::exists(liveFile())) {
        CommandRunner::system(QStringLiteral("cp -f ResStatisticsNULL.db ResStatistics.db"));
        CommandRunner::system(QStringLiteral("sync"));
    }
    if (!opensAsStatistics(liveFile())) {
        // Kept for inspection (told by the statistics' set-up); a reboot
        // would only meet the same file again. Its journal or log goes with
        // it: applied to the blank it would damage that one too.
        liveFileAside_ = damaged::keepAside(
            liveFile(), QDateTime::fromSecsSinceEpoch(statistics::now()).toString(QStringLiteral("yyyyMMddhhmmss")));
        for (const char* side : {"-journal", "-wal"}) {
            const QString file = liveFile() + QLatin1String(side);
            if (!liveFileAside_.isEmpty() && filecopy::present(file))
                filecopy::renamePath(file, liveFileAside_ + QLatin1String(side));
        }
        removeSideFiles(liveFile());
        CommandRunner::system(QStringLiteral("cp -f ResStatisticsNULL.db ResStatistics.db"));
        CommandRunner::system(QStringLiteral("sync"));
        qWarning() << "statistics: ResStatistics.db could not be opened; kept as" << liveFileAside_;
        liveFileReplaced_ = true;
    }
}

// ---------------------------------------------------------------------------
// Save (the archiving of ended days is in ResStatisticsArchive.cpp)
// ---------------------------------------------------------------------------

bool ResStatisticsDatabase::saveCountFromJson(const QJsonObject& json, QSqlQuery& query)
{
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
    // A statement that cannot be prepared keeps its own error (the disk's,
    // for the disk watch).
    if (!query.prepare(QString::fromLatin1(kSaveSql))) {
        noteFailure(QStringLiteral("Upsert failed: ") + query.lastError().text());
        return false;
    }
    query.bindValue(QStringLiteral(":name"), QStringLiteral("statisticsjson"));
    query.bindValue(QStringLiteral(":value1"), text);
    query.bindValue(QStringLiteral(":value2"), QStringLiteral(""));
    if (!query.exec()) {
        noteFailure(QStringLiteral("Upsert failed: ") + query.lastError().text());
        return false;
    }
    return true;
}

void ResStatisticsDatabase::noteFailure(const QString& text)
{
    if (!collecting_) {
        qWarning().noquote() << text;
        return;
    }
    if (!failureText_.isEmpty())
        failureText_ += QStringLiteral("; ");
    failureText_ += text;
}

namespace {
// The errno the last failed save of the live file met (0: unknown), for the
// disk watch. Only the database thread saves.
thread_local int tSaveError = 0;
} // namespace

QSqlDatabase* ResStatisticsDatabase::liveDb()
{
    if (live_)
        return &live_->db();
    auto c = std::make_unique<DayConnection>(QStringLiteral("dbResStatisticsLive"), liveFile());
    if (!c->open()) {
        noteFailure(QStringLiteral("statistics: ResStatistics.db does not open: ") + c->db().lastError().text());
        return nullptr;
    }
    // Without the log mode (a full disk) the file still takes the day,
    // through its rollback journal, until the connection is closed.
    const bool quiet = liveFailures_.open();
    if (!platform::makeWriteAhead(c->db(), quiet))
        platform::makeDurable(c->db(), quiet);
    live_ = std::move(c);
    return &live_->db();
}

bool ResStatisticsDatabase::closeLive()
{
    if (live_) {
        platform::makeRollback(live_->db());
        live_.reset();
    }
    return !QFile::exists(liveFile() + QStringLiteral("-wal"));
}

bool ResStatisticsDatabase::saveLiveOnce(const QJsonObject* json)
{
    tSaveError = 0;
    collecting_ = true;
    failureText_.clear();
    bool ok = writeLive(json);
    // The first save after a failed one: a commit on a file opened anew may
    // not reach a sync of its own (the failed commit's frames were already
    // in the log), so the file is taken as written again only once its log
    // is synced and folded into it.
    if (ok && liveFailures_.open() && live_) {
        QSqlQuery fold(live_->db());
        if (!fold.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)"))) {
            ok = false;
            tSaveError = platform::StorageSpace::sqliteErrno(fold.lastError().nativeErrorCode(),
                                                             fold.lastError().databaseText());
            noteFailure(QStringLiteral("statistics: the log of ResStatistics.db could not be folded into it: ")
                        + fold.lastError().text());
        }
    }
    collecting_ = false;
    if (ok)
        liveFailures_.worked(QStringLiteral("statistics: ResStatistics.db takes the day again"));
    else
        liveFailures_.failed(failureText_.isEmpty() ? QStringLiteral("statistics: ResStatistics.db could not be saved")
                                                    : failureText_);
    return ok;
}

void ResStatisticsDatabase::afterFailedSave()
{
    // SQLite opens a file the disk does not let it write read-only, without
    // a word, and the connection stays read-only after the disk takes writes
    // again; one that met an I/O error may hold on to it. The next save
    // opens the file anew.
    // A save that failed for lack of room keeps it: closing it would fold
    // the log back into the file behind the disk watch's back, and a new
    // connection makes the log's index again. Lack of room is what the disk
    // watch found, whatever SQLite answered: on a disk without room it
    // answers "disk I/O error" as well as "database or disk is full", by
    // which file could not grow (the log's index, the log).
    const platform::StorageSpace::State state = platform::StorageSpace::instance()->state();
    const bool noRoom = tSaveError == ENOSPC || tSaveError == EDQUOT || state == platform::StorageSpace::State::Full
                        || state == platform::StorageSpace::State::Unstored;
    if (!noRoom)
        live_.reset();
}

bool ResStatisticsDatabase::writeLive(const QJsonObject* json)
{
    QSqlDatabase* db = liveDb();
    if (!db)
        return false;
    // The live day and the ended day still owed to its archive are stored
    // together: the new day never takes the place of the ended one. The
    // counters that go with the day are stored in the same transaction.
    const bool both = db->transaction();
    QSqlQuery q(*db);
    bool ok = !json || saveCountFromJson(*json, q);
    // The day's id goes into the file with its first record.
    const bool storeId = !liveDayIdStored_ && (json || !liveDayId_.isEmpty());
    if (ok && storeId) {
        if (liveDayId_.isEmpty())
            liveDayId_ = newDayId();
        q.prepare(QString::fromLatin1(kSaveSql));
        q.bindValue(QStringLiteral(":name"), QString::fromLatin1(kDayIdRow));
        q.bindValue(QStringLiteral(":value1"), liveDayId_);
        q.bindValue(QStringLiteral(":value2"), QStringLiteral(""));
        ok = q.exec();
    }
    if (ok && !owedDate_.isEmpty()) {
        q.prepare(QString::fromLatin1(kSaveSql));
        q.bindValue(QStringLiteral(":name"), QString::fromLatin1(kOwedRow));
        q.bindValue(QStringLiteral(":value1"),
                    QString::fromUtf8(QJsonDocument(owedDay_).toJson(QJsonDocument::Compact)));
        q.bindValue(QStringLiteral(":value2"), owedDate_);
        ok = q.exec();
    } else if (ok && owedRowStored_) {
        ok = q.exec(QStringLiteral("DELETE FROM resstatistics WHERE name='%1'").arg(QLatin1String(kOwedRow)));
    }
    const QByteArray counters = counters_;
    if (ok && !counters.isEmpty() && counters != storedCounters_) {
        q.prepare(QString::fromLatin1(kSaveSql));
        q.bindValue(QStringLiteral(":name"), QString::fromLatin1(kCountersRow));
        q.bindValue(QStringLiteral(":value1"), QString::fromUtf8(counters));
        q.bindValue(QStringLiteral(":value2"), QStringLiteral(""));
        ok = q.exec();
    }
    if (!ok) {
        tSaveError = platform::StorageSpace::sqliteErrno(q.lastError().nativeErrorCode(), q.lastError().databaseText());
        if (failureText_.isEmpty())
            noteFailure(QStringLiteral("statistics: ResStatistics.db not written: ") + q.lastError().text());
    }
    q.clear();
    if (both) {
        if (ok && !db->commit()) {
            ok = false;
            tSaveError = platform::StorageSpace::sqliteErrno(db->lastError().nativeErrorCode(),
                                                             db->lastError().databaseText());
            noteFailure(QStringLiteral("statistics: ResStatistics.db not committed: ") + db->lastError().text());
        }
        if (!ok)
            db->rollback();
    }
    if (ok) {
        owedRowStored_ = !owedDate_.isEmpty();
        if (storeId)
            liveDayIdStored_ = true;
        if (!counters.isEmpty())
            storedCounters_ = counters;
    }
    return ok;
}

bool ResStatisticsDatabase::saveLive(const QJsonObject* json)
{
    if (halted_)
        return false;
    platform::StorageSpace* space = platform::StorageSpace::instance();
    // An ended day still owed to its archive: tried first, while the file
    // system takes writes (another writer's fault holds it not), and while
    // the disk watch waits for it (its fault ends only by an archive that
    // is written).
    if (!owedDate_.isEmpty() && (!space->holdsEveryWriter() || space->hasFault(QStringLiteral("statistics"))))
        archiveOwed();
    // The day stays whole in the model; its next save (after the next
    // record, the minute check, or when there is room again) carries it.
    // A failure that gave up the disk's reserve is tried again at once.
    // The counters are never saved without the day they go with: a commit
    // whose sync failed may still be found in the log at the next open, and
    // then it must hold a day and counters that agree.
    if (json)
        lastDay_ = *json;
    else if (!lastDay_.isEmpty())
        json = &lastDay_;
    // A save of the live file writes and syncs a file that is there; it
    // does not show that an archive (a new file, renamed) can be written.
    constexpr unsigned kLiveCalls = filecopy::kWrite | filecopy::kSync;
    bool ok = saveLiveOnce(json);
    if (!ok) {
        const bool retry = space->reportWriteFailure(QStringLiteral("statistics"), tSaveError, 0, -1, 0, kLiveCalls);
        afterFailedSave();
        if (retry) {
            ok = saveLiveOnce(json);
            if (!ok)
                afterFailedSave();
        }
    }
    if (ok)
        space->caughtUp(QStringLiteral("statistics"), kLiveCalls);
    return ok;
}

void ResStatisticsDatabase::storeCounters(const QString& file, const QByteArray& text,
                                          const std::function<void(const QString&, const QByteArray&, bool)>& written)
{
    counters_ = text;
    if (text != storedCounters_)
        saveLive(nullptr);
    // Whether the live file holds this text now.
    written(file, text, text == storedCounters_);
}

QByteArray ResStatisticsDatabase::readStoredCounters()
{
    DayConnection c(QStringLiteral("dbResStatistics"), liveFile());
    if (!c.open())
        return {};
    QSqlQuery q(c.db());
    QByteArray text;
    if (q.exec(QStringLiteral("select value1 from resstatistics where name='%1'").arg(QLatin1String(kCountersRow)))
        && q.next())
        text = q.value(0).toString().toUtf8();
    q.clear();
    storedCounters_ = text;
    return text;
}

void ResStatisticsDatabase::slotSaveRecord(QString curDate, QJsonObject json, bool isMove)
{
    if (halted_)
        return;
    const bool saved = saveLive(&json);
    if (!isMove)
        return;
    lastDay_ = QJsonObject(); // the ended day is not the next one
    if (archiveDay(curDate, json, saved)) {
        // The new live file holds the counters at once, as the old one did.
        if (!counters_.isEmpty() && !saveLiveOnce(nullptr))
            afterFailedSave();
        return;
    }
    // Kept whole until its archive is written: in memory and, with the next
    // save of the live file, in the live file beside the new day.
    qWarning() << "statistics: the ended day" << curDate << "is kept until its archive can be written";
    if (!owedDate_.isEmpty() && owedDate_ != curDate)
        qWarning() << "statistics: the day" << owedDate_ << "still owed is merged into" << curDate;
    // A day owed alone keeps its own id: should its archive hold it after
    // all (a write that failed only at its end), it is not merged again.
    const QString id = owedDate_.isEmpty() && !liveDayId_.isEmpty() ? liveDayId_ : newDayId();
    owedDay_ = owedDate_.isEmpty() ? json : mergeDays(owedDay_, json);
    owedDate_ = curDate;
    owedDay_.insert(QStringLiteral("date"), curDate);
    owedDay_.insert(QLatin1String(kOwedIdKey), id);
    // The new day the live file takes next is another day.
    liveDayId_.clear();
    liveDayIdStored_ = false;
}

void ResStatisticsDatabase::saveLiveCopy(const CountGroupList& day, quint64 seq, quint64 latest,
                                         const QByteArray& counters)
{
    if (seq < latest)
        return;  // a newer copy is queued behind this one
    if (!counters.isEmpty())
        counters_ = counters;
    const QJsonObject json = ResStatisticsParam::StuCountToJson(day);
    saveLive(&json);
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

void ResStatisticsDatabase::slotUpdateRecord(QString dayFile)
{
    loadCountFromJson(dayFile);
}

void ResStatisticsDatabase::loadCountFromJson(const QString& file)
{
    QJsonObject json;
    const bool ok = QFile::exists(file);
    if (ok) {
        DayConnection c(QStringLiteral("dbFindResStatistics"), file);
        if (c.open()) {
            QSqlQuery q(c.db());
            json = loadCountFromJson(q, file);
            q.clear();
            emit sigLoadFinish(json, true);
            return;
        }
    }
    emit sigLoadFinish(QJsonObject(), false);
}

void ResStatisticsDatabase::loadCountFromJson(const QString& file, QJsonObject& json)
{
    if (!QFile::exists(file))
        return;
    DayConnection c(QStringLiteral("dbFindResStatistics"), file);
    if (!c.open())
        return;
    QSqlQuery q(c.db());
    json = loadCountFromJson(q, file);
    q.clear();
}

QJsonObject olderRowsRecord(QSqlQuery& query, const QString& date, const QString& groupName)
{
    CountGroup group = ResStatisticsParam::newGroup(QStringLiteral("default"));
    ResStatisticsDatabase::loadCountFromJson(group, query);
    group.groupName = groupName;
    CountGroupList day;
    day.date = date;
    day.groups.append(group);
    return ResStatisticsParam::StuCountToJson(day);
}

QJsonObject ResStatisticsDatabase::loadCountFromJson(QSqlQuery& query, const QString& file)
{
    const QString loadSql = QString::fromLatin1(statistics::kLoadSql);
    QString text;
    if (query.exec(loadSql) && query.next())
        text = query.value(0).toString();
    query.finish();
    if (text.isEmpty()) {
        const QString base = removeSuffix(file);
        QString date = base;
        QString name = QStringLiteral("default");
        if (base == QLatin1String("ResStatistics")) {
            // The model is read only in its own thread (the load at start).
            if (param && QThread::currentThread() == param->thread()) {
                date = param->getCurDBDate();
                name = param->curGroupName;
            } else {
                date = QDateTime::fromSecsSinceEpoch(statistics::now()).date().toString(QStringLiteral("yyyy-MM-dd"));
                name = statistics::currentGroup();
            }
        }
        saveCountFromJson(olderRowsRecord(query, date, name), query);
        if (query.exec(loadSql) && query.next())
            text = query.value(0).toString();
        query.finish();
        if (text.isEmpty())
            qInfo() << "resstatistics laod statisticsjson fail";
    }
    return parseRecord(text);
}

bool ResStatisticsDatabase::loadCountFromJson(CountGroup& group, QSqlQuery& query)
{
    for (int c = 0; c < group.cameras.size(); ++c) {
        CountCamera camera = group.cameras[c];
        loadCountCamera(camera, c, query);
        group.cameras[c] = camera;
    }
    CountCamera all = group.allCamera;
    loadCountCamera(all, statistics::kAllIndex, query);
    group.allCamera = all;
    group.groupName = QStringLiteral("default");
    return true;
}

bool ResStatisticsDatabase::loadCountCamera(CountCamera& camera, int cameraIndex, QSqlQuery& query)
{
    const QString sql = QString::fromLatin1(kOlderRowSql);
    for (int d = 0; d < camera.detects.size(); ++d) {
        CountDetect detect = camera.detects[d];
        if (loadCountDetect(detect, sql.arg(cameraIndex).arg(d), query))
            camera.detects[d] = detect;
    }
    CountDetect all = camera.allDetect;
    if (loadCountDetect(all, sql.arg(cameraIndex).arg(statistics::kAllIndex), query))
        camera.allDetect = all;
    return true;
}

bool ResStatisticsDatabase::loadCountDetect(CountDetect& detect, const QString& sql, QSqlQuery& query)
{
    if (!query.exec(sql) || !query.next())
        return false;
    slotsFromText(detect.OK, query.value(0).toString());
    slotsFromText(detect.NG, query.value(1).toString());
    query.finish();
    return true;
}
