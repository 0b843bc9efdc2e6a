#pragma once
// The operation records: one row per event in RECORD.db, rotated daily into
// ./RECORD/<date>.db. The main window owns one instance; code that runs before
// or beside the main window writes through InsertRecord() below.
//
// Threads. A row is made in the thread that calls InsertRecord (its time,
// day and login level are taken there) and handed to the records' writer,
// a thread of its own ("records"), which stores the rows in the order they
// were made; the day's rotation and the emptying of today's table go
// through the same queue, so each happens between the rows made before and
// after it. Nothing that calls in here waits for the disk, except the calls
// that say so: waitWritten(), flushPending(), FLushAll() and the destructor
// (which stores what was handed over, then joins the writer). What was
// handed over and not yet stored is lost on a crash; at most 1000 rows wait
// (beyond that the oldest are given up with a log line).
//
// Readers (the records page, the HTTP records route's pages of today) hand
// their read to the writer (read()): it runs there between the writer's own
// transactions, so it never meets a commit of the writer's (on a slow card
// a commit holds RECORD.db's lock for several syncs) and sees every row made
// before it was handed over; the caller's thread waits for nothing. The
// reading connection "dbRecord" of the owner's thread (open()) is opened at
// start-up; what it must see is stored once waitWritten() returns true.
//
// With Writing::InCaller the rows are stored in the calling thread at once
// (tools and tests of other parts that watch the rows as they are made).

#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class OperationRecords {
public:
    using Clock = std::function<QDateTime()>;
    // Called with each row in the thread that stores it (the writer), once,
    // right before it is first stored; a hook that needs the owner's thread
    // posts itself there.
    using CompanionHook = std::function<void(const QJsonObject&)>;
    // Called in the writer's thread after each rotation that worked, with
    // the day that ended and the archive file its rows went to (empty when
    // there was no RECORD.db to move); a hook that needs the owner's thread
    // posts itself there.
    using RotationHook = std::function<void(const QString& endedDay, const QString& archive)>;
    enum class Writing { OwnThread, InCaller };
    // A read of the record files, called in the writer's thread with the
    // writer's connection on RECORD.db (not open when RECORD.db cannot be
    // opened). It must not keep the connection.
    using Reader = std::function<void(QSqlDatabase today)>;

    // folder: installation folder ("." = working directory). Without a
    // clock, the one set by setDefaultClock (the system's when none).
    explicit OperationRecords(const QString& folder = QStringLiteral("."), Clock clock = {},
                              Writing writing = Writing::OwnThread);
    ~OperationRecords();
    OperationRecords(const OperationRecords&) = delete;
    OperationRecords& operator=(const OperationRecords&) = delete;

    // Makes one row and hands it to the writer, which writes it into the
    // file of its day (RECORD.db, or the day's archive for a row of a day
    // already rotated away). A row that cannot be written (a full disk, a
    // read-only one, one that reports I/O errors) waits in memory, in
    // order, with the day, time and login level it was made with. It is
    // written before the next row, at retryPending(), and by the writer on
    // its own every few seconds while rows wait, each try on RECORD.db
    // opened anew: it reaches the disk once the disk takes writes again,
    // with nothing else happening. (With Writing::InCaller only the next
    // row and retryPending() try again.)
    void InsertRecord(const QString& text, const QString& type);
    // The rows of several events of one type, stored in one transaction.
    void InsertRecords(const QStringList& texts, const QString& type);
    // Asks the writer to try the rows that wait again; returns at once.
    void retryPending();
    // Tries the rows that wait and waits for the writer. True when none
    // waits any more.
    bool flushPending();
    // Rows made and not yet stored (at most 1000; beyond that the oldest are
    // given up with a log line).
    int pendingCount() const;
    // Waits (at most ms; < 0: without end) until what was handed to the
    // writer before the call is done (stored, or waiting for room). Any
    // thread. True when it is.
    bool waitWritten(int ms = -1) const;
    // Hands a read to the writer: reader runs after everything handed over
    // before (the rows made before are stored then, or wait for room) and
    // before what comes after; returns at once (with Writing::InCaller the
    // reader runs before the call returns). A reader that answers the GUI
    // thread posts its answer there.
    void read(Reader reader);
    // The rows of a record file, each {time, login level, text, type},
    // newest first (by time, and the later row of one second first). file:
    // empty for RECORD.db through today's connection; otherwise a day's
    // archive, which gains the column recordtype when it lacks it (older
    // files), and which is never made when it is missing. ok (when given) is
    // false when the file could not be read. For readers (read()): it runs
    // in the writer's thread.
    static QVector<QStringList> rowsOf(QSqlDatabase today, const QString& file = QString(), bool* ok = nullptr);
    // Empties today's table (after the rows made before).
    void ClearRecord();
    // Rotates RECORD.db when the day changed (in the writer): the new day's
    // blank file is made first, then RECORD.db moves to ./RECORD/<date>.db
    // and time.txt names the new day. On any failure (a full disk) RECORD.db
    // and time.txt stay as they are and the next check tries again.
    void SlotCheckDate();
    // Before a reboot or power-off: waits until every row made so far is
    // stored (or waits for room), closes the record and parameter
    // connections and waits 500 ms.
    void FLushAll();
    // A way out: the writer stores what it was handed and ends (joined);
    // rows made later are stored by their caller.
    void stopWriter();

    // Opens the reading connection "dbRecord" on RECORD.db in the calling
    // thread (when RECORD.db is missing it is first replaced by a copy of
    // RECORDNULL.db) and makes sure table "RECORD" exists with the column
    // recordtype; a connection opened before a rotation is opened again on
    // the new file. True when open.
    bool open();
    // True while the writer's or the (current) reading connection is open.
    bool isOpen() const;
    // Closes the reading connection and, after the rows made before, the
    // writer's (each is reopened when next needed).
    void close();

    // Reads the date of the rows in RECORD.db from time.txt (first word, a
    // "yyyy-MM-dd" date); when it cannot be read or is no valid date, today's
    // date is taken and written there. Also makes the archive folder
    // ./RECORD. SlotCheckDate() calls it itself when no date is known yet.
    void loadRecordDate();
    // "yyyy-MM-dd" of the rows in RECORD.db (empty before loadRecordDate).
    QString recordDate() const;
    // Absolute paths of RECORD.db and of the archive folder ./RECORD.
    QString recordFile() const;
    QString recordDirPath() const;
    // The archive file that holds the rows of a day rotated away: the newest
    // of ./RECORD/<day>.db, <day>_1.db, ... (a clock set back makes more than
    // one); empty when there is none. Any thread; a reader (read()) sees
    // the archive of every rotation done before it.
    QString archiveOf(const QString& day) const;
    static QString connectionName() { return QStringLiteral("dbRecord"); }
    // A record's text as one line: a message box breaks its text where the
    // box is narrow, a record is read in one row of the records page (and
    // by the peers). Each line break, with the blanks around it, becomes one
    // blank between words of a spaced script and nothing beside a Chinese or
    // Japanese character. Every row is stored this way; the records page
    // shows rows stored before the same way.
    static QString oneLine(const QString& text);

    void setLoginLevel(int level);
    int loginLevel() const;
    // Called with each row before it is stored (the companion link).
    void setCompanionHook(CompanionHook hook);
    // Called after each rotation (the records page follows the day).
    void setRotationHook(RotationHook hook);
    // The clock of the instances made from now on without a clock of their
    // own (tests that let a day end); empty: the system's clock.
    static void setDefaultClock(Clock clock);

    // The instance the free InsertRecord() writes to (set by its owner).
    static OperationRecords* current();
    static void setCurrent(OperationRecords* records);

private:
    struct Impl;
    Impl* d;
};

// Writes a record through OperationRecords::current(); does nothing without one.
void InsertRecord(const QString& text, const QString& type);
