#pragma once
// The inside of OperationRecords (records/OperationRecords.h): what the
// owner's thread and the records' writer share, and the writer's own work
// on the files (OperationRecordsWriter.cpp). Only the records' own sources
// include it.

#include "records/OperationRecords.h"

#include "Static/sqlitecolumns.h"
#include "platform/FileCopy.h"
#include "platform/SqlDurability.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace recordfiles {

const char kRecordFile[] = "RECORD.db";
const char kBlankFile[] = "RECORDNULL.db";
const char kDateFile[] = "time.txt";
const char kArchiveDir[] = "RECORD";
const char kDateFormat[] = "yyyy-MM-dd";
// Rows kept while RECORD.db cannot take them (a full disk) or the writer is
// behind; beyond that the oldest are given up, so a long outage cannot eat
// the memory.
constexpr int kMaxPending = 1000;
// While rows wait, the writer tries them again this often on its own: they
// reach the disk once it takes writes again, whether or not a new row or
// the disk watch asks for it.
constexpr int kRetryMs = 2000;

} // namespace recordfiles

using namespace recordfiles;

struct OperationRecords::Impl {
    QString folder;
    Clock clock;
    Writing writing = Writing::OwnThread;
    // Owner's thread: the level of the rows it makes, and the rotation its
    // reading connection was opened after.
    int loginLevel = 0;
    quint64 readOpenedAt = 0;

    // A row as it was made: written later keeps its time and level.
    struct Row {
        QString date; // its day: the file it belongs to
        QString time;
        QString level;
        QString text;
        QString type;
        bool sent = false; // handed to the companion
    };
    // What the writer is handed, in the order it is to be done.
    struct Item {
        enum Kind { Store, Rotate, Clear, Close, Retry, Read };
        Kind kind = Store;
        Row row;       // Store
        QString today; // Rotate
        Reader reader; // Read
    };

    // ---- Shared between the owner and the writer, under `lock` ----
    mutable std::mutex lock;
    std::condition_variable wake;         // the writer: work or the end
    mutable std::condition_variable done; // waiters: a batch is done
    QList<Item> inbox;
    quint64 handed = 0;   // items handed over so far
    quint64 finished = 0; // items done so far
    bool stopping = false;
    int waitingRows = 0; // rows the writer holds that wait for room
    QString recordDate;
    CompanionHook companion;
    RotationHook rotated;
    // Handed-over rows given up because too many waited.
    qint64 droppedInbox = 0;

    std::atomic<bool> writerOpen{false};
    std::atomic<quint64> rotations{0};
    // time.txt and the date it names change together.
    std::mutex dateLock;

    // ---- The writer's own (its thread; the caller's for InCaller) ----
    QList<Row> pending;
    qint64 dropped = 0;
    // Set while items are done in the caller's thread: a record made
    // meanwhile (the disk-full notice) only joins the queue.
    bool busy = false;
    // The errno the last failed write stood for (0: unknown), for the disk watch.
    int lastError = 0;
    // Where the last rotation that worked moved RECORD.db (empty: nowhere).
    QString lastArchive;
    // Set while the writer tries waiting rows again on its own after a
    // failed try: the failure it met is logged already, a long outage
    // must not fill the log.
    bool quiet = false;
    std::thread thread;

    QString file(const QString& name) const { return QDir(folder).absoluteFilePath(name); }
    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }
    QString date() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return recordDate;
    }

    static QString writerName() { return connectionName() + QStringLiteral("Writer"); }
    static QSqlDatabase connection(const QString& name)
    {
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name, false);
        return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    }

    // A free archive name for the rows of `date`: <date>.db, or <date>_<n>.db
    // when an archive of that day already exists (never overwritten).
    QString archiveTarget(const QString& date) const
    {
        const QDir dir(file(QLatin1String(kArchiveDir)));
        QString target = dir.absoluteFilePath(date + QStringLiteral(".db"));
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = dir.absoluteFilePath(QStringLiteral("%1_%2.db").arg(date).arg(n));
        return target;
    }

    // The archive that holds the rows of `date` (the last one made for that
    // day); empty when there is none.
    QString archiveOf(const QString& date) const
    {
        const QDir dir(file(QLatin1String(kArchiveDir)));
        QString found;
        QString name = dir.absoluteFilePath(date + QStringLiteral(".db"));
        for (int n = 1; QFileInfo::exists(name); ++n) {
            found = name;
            name = dir.absoluteFilePath(QStringLiteral("%1_%2.db").arg(date).arg(n));
        }
        return found;
    }

    // A blank record file at `to`, copied aside and renamed into place, so
    // a full disk leaves no part of it. False when it could not be made.
    bool makeBlank(const QString& to) const
    {
        const QString blank = file(QLatin1String(kBlankFile));
        const QString aside = to + QStringLiteral(".new");
        QFile::remove(aside);
        if (!QFileInfo::exists(blank))
            return false;
        if (!QFile::copy(blank, aside) || !filecopy::syncPath(aside) || !filecopy::renamePath(aside, to)) {
            QFile::remove(aside);
            return false;
        }
        filecopy::syncParent(to);
        return true;
    }

    bool writeDate(const QString& date) const
    {
        return filecopy::writeDurably(file(QLatin1String(kDateFile)), date.toUtf8());
    }

    // Opens `name` on RECORD.db: a missing file is first replaced by the
    // blank copy (opening it would make an empty database without the table
    // and every record would be lost); the table and its column recordtype
    // are made sure of. quiet: no log line on a failure.
    bool openOn(const QString& name, bool quiet = false)
    {
        QSqlDatabase db = connection(name);
        if (db.isOpen())
            return true;
        const QString path = file(QLatin1String(kRecordFile));
        if (!QFileInfo::exists(path)) {
            const QString blank = file(QLatin1String(kBlankFile));
            if (QFileInfo::exists(blank) && !QFile::copy(blank, path) && !quiet)
                qWarning() << "records: cannot copy" << blank << "to" << path;
        }
        db.setDatabaseName(path);
        if (!db.open()) {
            if (!quiet)
                qWarning() << "records: cannot open" << path << db.lastError().text();
            return false;
        }
        platform::makeDurable(db);
        QSqlQuery query(db);
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, "
                                  "remarks TEXT, recordtype TEXT)"));
        // Asked first: the writer opens the file anew after each failed
        // try, and the helper logs a line whenever the column is there.
        if (!columnExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype")))
            addColumnIfNotExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"), QStringLiteral("TEXT"));
        return true;
    }

    bool openWriter()
    {
        const bool ok = openOn(writerName(), quiet);
        writerOpen = ok;
        return ok;
    }
    void closeWriter()
    {
        if (QSqlDatabase::contains(writerName()))
            QSqlDatabase::database(writerName(), false).close();
        writerOpen = false;
    }

    void loadDate();
    void hand(QList<Item> items);
    // Under `lock`: the writer takes what was handed over; its rows count
    // as waiting until they are stored.
    void takeInbox(QList<Item>& batch, quint64& taken)
    {
        for (const Item& item : inbox)
            waitingRows += item.kind == Item::Store ? 1 : 0;
        batch.swap(inbox);
        taken = handed;
    }
    void run();
    void retryOnOwn();
    void process(QList<Item> items);
    void take(Row row);
    bool flush();
    bool writePending();
    bool writeToArchive(const QString& date, int count);
    bool writeRows(QSqlDatabase db, int count);
    bool storeRow(QSqlDatabase db, const Row& row);
    void clearToday();
    void runReader(const Reader& reader);
    bool rotate(const QString& today);
    bool rotateTo(const QString& today);
};
