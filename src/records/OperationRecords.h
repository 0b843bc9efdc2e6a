#pragma once
// The operation records: one row per event in RECORD.db, rotated daily into
// ./RECORD/<date>.db. The main window owns one instance; code that runs before
// or beside the main window writes through InsertRecord() below.

#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class OperationRecords {
public:
    using Clock = std::function<QDateTime()>;
    using CompanionHook = std::function<void(const QJsonObject&)>;

    // folder: installation folder ("." = working directory).
    explicit OperationRecords(const QString& folder = QStringLiteral("."), Clock clock = {});
    ~OperationRecords();
    OperationRecords(const OperationRecords&) = delete;
    OperationRecords& operator=(const OperationRecords&) = delete;

    // Writes one row into the file of its day (RECORD.db, or the day's
    // archive for a row of a day already rotated away). A row that cannot
    // be written now (a full disk) waits in memory, in order, with the day,
    // time and login level it was made with, and is written before the next
    // row or by flushPending().
    void InsertRecord(const QString& text, const QString& type);
    // The rows of several events of one type, stored in one transaction.
    void InsertRecords(const QStringList& texts, const QString& type);
    // Writes the rows that wait. True when none waits any more.
    bool flushPending();
    // Rows waiting to be written (at most 1000; beyond that the oldest are
    // given up with a log line).
    int pendingCount() const;
    void ClearRecord();
    // Rotates RECORD.db when the day changed: the new day's blank file is
    // made first, then RECORD.db moves to ./RECORD/<date>.db and time.txt
    // names the new day. On any failure (a full disk) RECORD.db and time.txt
    // stay as they are and the next check tries again.
    void SlotCheckDate();
    void FLushAll();

    // Opens the connection "dbRecord" on RECORD.db (when RECORD.db is
    // missing it is first replaced by a copy of RECORDNULL.db) and makes sure
    // table "RECORD" exists with the column recordtype. True when open.
    bool open();
    bool isOpen() const;
    // Closes the record connection (it is reopened by the next write).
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

    // The instance the free InsertRecord() writes to (set by its owner).
    static OperationRecords* current();
    static void setCurrent(OperationRecords* records);

private:
    void queueRow(const QString& text, const QString& type);
    bool rotate();
    bool rotateTo(const QString& today);
    bool writePending();
    bool writeToArchive(const QString& date, int count);
    bool writeRows(QSqlDatabase db, int count);
    bool storeRow(QSqlDatabase db, const QString& time, const QString& level, const QString& text,
                  const QString& type);

    struct Impl;
    Impl* d;
};

// Writes a record through OperationRecords::current(); does nothing without one.
void InsertRecord(const QString& text, const QString& type);
