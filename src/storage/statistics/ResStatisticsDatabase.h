#pragma once
// The statistics database object: keeps the live day in ResStatistics.db,
// archives a finished day as ./ResStatistics/<yyyy-MM-dd>.db, loads day files,
// and answers the production-count query of a date range.
//
// Made and checked in the GUI thread, then moved to a thread of its own;
// from then on it works only through queued signals and calls. Every SQLite
// connection it opens has a name of its own (thread and call), is used
// within one operation and removed afterwards, but one: the database
// thread's writer of the live file, which keeps it in write-ahead-log mode
// (synchronous=FULL: one sync a save, a commit survives a power cut) and
// stays open while it saves (but after a save that failed for any reason
// other than lack of room: the next save opens the file anew); closeLive()
// folds the log back into the file before the file is moved or replaced,
// and at the thread's end.

#include "platform/FailureStreak.h"
#include "storage/statistics/StatisticsFiles.h"
#include "storage/statistics/StatisticsTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>

class ResStatisticsParam;

class ResStatisticsDatabase : public QObject {
    Q_OBJECT
public:
    ResStatisticsDatabase(ResStatisticsParam* param, QObject* parent = nullptr);

    // True when the live file could not be opened at start and was moved
    // aside as ResStatistics.db.bad-<yyyyMMddhhmmss> and replaced by a blank.
    bool liveFileReplaced() const { return liveFileReplaced_; }
    // The name it was kept as (empty: it could not be moved).
    QString liveFileAside() const { return liveFileAside_; }

    // The day record of a file into json (left empty when the file does not
    // open). Older rows are converted and the record written back.
    void loadCountFromJson(const QString& file, QJsonObject& json);
    // The same, answered with sigLoadFinish.
    void loadCountFromJson(const QString& file);
    QJsonObject loadCountFromJson(QSqlQuery& query, const QString& file);
    static bool loadCountFromJson(CountGroup& group, QSqlQuery& query);
    static bool loadCountCamera(CountCamera& camera, int cameraIndex, QSqlQuery& query);
    static bool loadCountDetect(CountDetect& detect, const QString& sql, QSqlQuery& query);
    bool saveCountFromJson(const QJsonObject& json, QSqlQuery& query);

    // Archives a finished day under its date: the live file is moved when no
    // archive of that date exists; otherwise (or when the live file could not
    // take the record) the record in hand is merged into the archive, written
    // aside and renamed. The live file then starts blank. False when no
    // archive could be written (the live file is then kept).
    //
    // Every day has an id of its own, kept in the live file beside it (row
    // "dayid") from its first save on; an archive keeps the ids of the days
    // merged into it (row "archivedday"). A day whose id its archive holds
    // is not merged again: a crash between the merge and the live file's
    // replacement leaves the live file with a day the next start finds in
    // its archive already. A live file without the row (an older version's)
    // gets an id before its day is merged.
    //
    // A failure, or a step after the archive that failed (the blank live
    // file, the sync of a folder), is reported to the disk watch as a write
    // of "statistics" with the errno it met; one that gave up the disk's
    // reserve is tried once more. The same holds for archiveOwed().
    bool archiveDay(const QString& date, const QJsonObject& json, bool liveSaved);
    // The id of the day the live file holds (at start, before the thread
    // runs; none yet: empty).
    QString readLiveDayId();
    // An ended day whose archive could not be written (a full disk) is owed:
    // held here and stored in the live file beside the live day (row
    // "endedday") by every save, and archived by the first save that finds
    // room. takeOwedFromLive() picks it up at start (before the thread starts).
    // Archiving an owed day is idempotent: the day carries an id of its own
    // (key "owedid" of the held record: the id it had in the live file, a new
    // one for days owed together), which the archive keeps among the ids of
    // its row "archivedday"; an archive that holds the id already has the day, and a
    // crash between the archive and the removal of the "endedday" row does
    // not count it twice.
    bool takeOwedFromLive();
    bool archiveOwed();
    // Tests stop the archiving as a crash would: the hook is called with
    // "owed-archived" (an owed day's archive written, its row not yet
    // removed) and "day-archived" (a day merged into its archive, the live
    // file not yet replaced); false stops there, and nothing more is written
    // (the files stay as a crash at that step leaves them).
    using StepHook = std::function<bool(const QString& step)>;
    static void setStepHook(StepHook hook);
    QString owedDate() const { return owedDate_; }

    // Saves a copy of the live day handed off after a record, unless a newer
    // copy is already queued (seq below latest). counters: count.ini's text
    // as it stood with this day, stored with it (row "countini"; empty: left).
    void saveLiveCopy(const CountGroupList& day, quint64 seq, quint64 latest,
                      const QByteArray& counters = QByteArray());
    // count.ini's text committed in the live file (unless the day saved
    // last already holds it), then handed to written(file, text, committed),
    // whether the commit worked or not (committed tells): count.ini never
    // counts what the statistics do not hold, unless the statistics could
    // not be written.
    void storeCounters(const QString& file, const QByteArray& text,
                       const std::function<void(const QString&, const QByteArray&, bool)>& written);
    // count.ini's text last committed in the live file (empty: none). At
    // start, before the thread runs.
    QByteArray readStoredCounters();
    // Folds the write-ahead log into the live file and closes the writer's
    // connection (the database thread, or before it runs). True when no log
    // is left beside the file.
    bool closeLive();

    // Sums two day records by group name, camera and detection position.
    static QJsonObject mergeDays(const QJsonObject& a, const QJsonObject& b);

    // Production counts of a range ("yyyy-MM-dd hh:mm:ss", local) for one
    // parameter group (empty: the current one) into result's five series.
    // False, with five empty arrays, for a time that does not parse or a
    // range of more than 366 days. Any thread.
    static bool loadCount(const QString& start, const QString& finish, QJsonObject& result,
                          QString group = QString());

public slots:
    void slotSaveRecord(QString curDate, QJsonObject json, bool isMove);
    void slotUpdateRecord(QString dayFile);

signals:
    void sigLoadFinish(QJsonObject json, bool ok);
    // A day was archived (the list of day files changed).
    void sigArchived(QString date);

private:
    bool saveLive(const QJsonObject* json);
    bool saveLiveOnce(const QJsonObject* json);
    // Drops the live connection after a failed save, unless the disk had no
    // room for it.
    void afterFailedSave();
    bool writeLive(const QJsonObject* json);
    QSqlDatabase* liveDb();
    bool archiveDayOnce(const QString& date, const QJsonObject& json, bool liveSaved);
    bool archiveOwedOnce();
    // Runs one archiving and reports its failure (see archiveDay).
    bool archiveReported(const std::function<bool()>& archive);
    // One attempt of it, its failure logged once per streak.
    bool archiveCollected(const std::function<bool()>& archive);
    bool writeArchive(const QString& date, const QJsonObject& json, const QString& dayId = QString());
    // A durable copy of the blank statistics file at file (false, with
    // archiveError_ set, when it could not be made).
    bool makeBlank(const QString& file);
    // The live day's id, stored in the live file when it is not yet (false:
    // it could not be).
    bool storeLiveDayId();
    bool replaceLiveByBlank();
    // False when the test's hook stopped at the step (halted from then on).
    bool passStep(const char* step);

    ResStatisticsParam* param = nullptr;
    bool liveFileReplaced_ = false;
    QString liveFileAside_;
    QString owedDate_;
    QJsonObject owedDay_;
    bool owedRowStored_ = false; // the live file holds an "endedday" row
    QString liveDayId_;          // the live day's id (empty: none made yet)
    bool liveDayIdStored_ = false; // the live file holds it
    bool halted_ = false;          // stopped at a step by the test's hook
    int archiveError_ = 0;         // errno of the archiving's last failed step (0: none, or unknown)
    std::unique_ptr<statistics::DayConnection> live_; // the writer's connection
    // The failures of the live file's saves and of the archiving are tried
    // again at every save: each streak is logged once with its count. While
    // an attempt runs, the lines of its failed steps are collected
    // (noteFailure) into the streak's line.
    platform::FailureStreak liveFailures_{QStringLiteral("statistics: ResStatistics.db")};
    platform::FailureStreak archiveFailures_{QStringLiteral("statistics: the archive of an ended day")};
    bool collecting_ = false;
    QString failureText_; // the failed steps of the attempt that runs
    void noteFailure(const QString& text);
    QByteArray counters_;       // count.ini's text to store with the next save
    QByteArray storedCounters_; // the one the live file holds
    // The live day last handed in: a save of the counters alone stores it
    // with them (empty after the day was archived).
    QJsonObject lastDay_;
};

// Base name of a file path: the text before the last "." after the last "/".
QString removeSuffix(const QString& path);

// The day record of one group read from the older rows 'C<c>_D<d>'.
QJsonObject olderRowsRecord(QSqlQuery& query, const QString& date, const QString& groupName);
