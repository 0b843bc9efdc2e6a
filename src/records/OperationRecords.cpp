#include "records/OperationRecords.h"

#include "Static/sqlitecolumns.h"
#include "lang/LanguageTable.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// The parameter connection that FLushAll closes together with the records.
const char kParamConnection[] = "dbIn";

const char kRecordFile[] = "RECORD.db";
const char kBlankFile[] = "RECORDNULL.db";
const char kDateFile[] = "time.txt";
const char kArchiveDir[] = "RECORD";
const char kDateFormat[] = "yyyy-MM-dd";
// Rows kept while RECORD.db cannot take them (a full disk); beyond that the
// oldest are given up, so a long outage cannot eat the memory.
constexpr int kMaxPending = 1000;

OperationRecords* gCurrentRecords = nullptr;

} // namespace

struct OperationRecords::Impl {
    QString folder;
    Clock clock;
    CompanionHook companion;
    int loginLevel = 0;
    QString recordDate;

    // A row as it was made: written later keeps its time and level.
    struct Row {
        QString time;
        QString level;
        QString text;
        QString type;
        bool sent = false; // handed to the companion
    };
    QList<Row> pending;
    qint64 dropped = 0;

    QString file(const QString& name) const { return QDir(folder).absoluteFilePath(name); }
    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }

    QSqlDatabase db() const
    {
        if (QSqlDatabase::contains(connectionName()))
            return QSqlDatabase::database(connectionName(), false);
        return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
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

    bool writeDate(const QString& date) const
    {
        return filecopy::writeDurably(file(QLatin1String(kDateFile)), date.toUtf8());
    }
};

OperationRecords::OperationRecords(const QString& folder, Clock clock)
    : d(new Impl)
{
    d->folder = folder.isEmpty() ? QStringLiteral(".") : folder;
    d->clock = std::move(clock);
}

OperationRecords::~OperationRecords()
{
    if (gCurrentRecords == this)
        gCurrentRecords = nullptr;
    if (QSqlDatabase::contains(connectionName())) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName());
    }
    delete d;
}

QString OperationRecords::recordFile() const { return d->file(QLatin1String(kRecordFile)); }
QString OperationRecords::recordDirPath() const { return d->file(QLatin1String(kArchiveDir)); }
QString OperationRecords::recordDate() const { return d->recordDate; }

bool OperationRecords::isOpen() const
{
    return QSqlDatabase::contains(connectionName())
        && QSqlDatabase::database(connectionName(), false).isOpen();
}

bool OperationRecords::open()
{
    QSqlDatabase db = d->db();
    if (db.isOpen())
        return true;

    // Opening a missing file would make an empty database without the table
    // and every record would be lost: start from the blank copy instead.
    const QString file = recordFile();
    if (!QFileInfo::exists(file)) {
        const QString blank = d->file(QLatin1String(kBlankFile));
        if (QFileInfo::exists(blank) && !QFile::copy(blank, file))
            qWarning() << "records: cannot copy" << blank << "to" << file;
    }

    db.setDatabaseName(file);
    if (!db.open()) {
        qWarning() << "records: cannot open" << file << db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, "
                              "remarks TEXT, recordtype TEXT)"));
    addColumnIfNotExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"), QStringLiteral("TEXT"));
    return true;
}

void OperationRecords::close()
{
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::database(connectionName(), false).close();
}

void OperationRecords::InsertRecord(const QString& text, const QString& type)
{
    queueRow(text, type);
    flushPending();
}

void OperationRecords::InsertRecords(const QStringList& texts, const QString& type)
{
    if (texts.isEmpty())
        return;
    for (const QString& text : texts)
        queueRow(text, type);
    flushPending();
}

void OperationRecords::queueRow(const QString& text, const QString& type)
{
    Impl::Row row;
    row.time = d->now().time().toString(QStringLiteral("hh.mm.ss"));
    const int entry = d->loginLevel == 2 ? 154 : d->loginLevel == 1 ? 155 : 156;
    row.level = LanText(entry);
    row.text = text;
    row.type = type;
    if (d->pending.size() >= kMaxPending) {
        d->pending.removeFirst();
        if (d->dropped++ % 100 == 0)
            qWarning() << "records: RECORD.db takes no rows;" << d->dropped << "of the oldest waiting rows given up";
    }
    d->pending.append(row);
}

bool OperationRecords::flushPending()
{
    if (d->pending.isEmpty())
        return true;
    if (!open()) {
        platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"));
        return false;
    }
    // Several rows go in one transaction: a synced write per row made a
    // save of many region changes take seconds. On a failure nothing of
    // the batch is kept and every row waits for the next try.
    QSqlDatabase db = d->db();
    const bool batch = d->pending.size() > 1 && db.transaction();
    int stored = 0;
    bool ok = true;
    for (Impl::Row& row : d->pending) {
        // The companion gets each row once, before it is first stored (also
        // when storing then fails).
        if (!row.sent) {
            row.sent = true;
            if (d->companion) {
                QJsonObject json;
                json.insert(QStringLiteral("recordtime"), row.time);
                json.insert(QStringLiteral("recordpassword"), row.level);
                json.insert(QStringLiteral("remarks"), row.text);
                json.insert(QStringLiteral("recordtype"), row.type);
                d->companion(json);
            }
        }
        if (!storeRow(row.time, row.level, row.text, row.type)) {
            ok = false;
            break;
        }
        ++stored;
    }
    if (batch) {
        if (ok && !db.commit()) {
            qWarning() << "records: commit failed:" << db.lastError().text();
            ok = false;
        }
        if (!ok) {
            db.rollback();
            stored = 0;
        }
    }
    d->pending.erase(d->pending.begin(), d->pending.begin() + stored);
    if (!ok) {
        platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"));
        return false;
    }
    return true;
}

int OperationRecords::pendingCount() const
{
    return d->pending.size();
}

bool OperationRecords::storeRow(const QString& time, const QString& level, const QString& text,
                                const QString& type)
{
    QSqlQuery query(d->db());
    query.prepare(QStringLiteral(
        "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) VALUES(?, ?, ?, ?)"));
    query.addBindValue(time);
    query.addBindValue(level);
    query.addBindValue(text);
    query.addBindValue(type);
    if (!query.exec()) {
        qWarning() << "records: insert failed:" << query.lastError().text();
        return false;
    }
    return true;
}

void OperationRecords::ClearRecord()
{
    if (!open())
        return;
    QSqlQuery query(d->db());
    if (!query.exec(QStringLiteral("DELETE FROM RECORD")))
        qWarning() << "records: clear failed:" << query.lastError().text();
}

void OperationRecords::loadRecordDate()
{
    QDir().mkpath(recordDirPath());

    QFile in(d->file(QLatin1String(kDateFile)));
    if (in.open(QIODevice::ReadOnly)) {
        const QString content = QString::fromUtf8(in.read(256)); // one date; never a whole large file
        const QStringList words = content.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The date names the archive file: anything but a real date (a path,
        // garbage) counts as unreadable.
        const QDate date = words.isEmpty() ? QDate()
                                           : QDate::fromString(words.first(), QLatin1String(kDateFormat));
        if (date.isValid()) {
            d->recordDate = date.toString(QLatin1String(kDateFormat));
            return;
        }
    }
    d->recordDate = d->now().date().toString(QLatin1String(kDateFormat));
    if (!d->writeDate(d->recordDate))
        qWarning() << "records: cannot write" << kDateFile;
}

void OperationRecords::SlotCheckDate()
{
    if (d->recordDate.isEmpty())
        loadRecordDate();

    const QString today = d->now().date().toString(QLatin1String(kDateFormat));
    if (today == d->recordDate)
        return;

    close();

    // Archive today's file under the date of its rows. Nothing is replaced
    // unless the rows are safely in the archive; on a failure the move is
    // tried again at the next check.
    const QString file = recordFile();
    if (QFileInfo::exists(file)) {
        QDir().mkpath(recordDirPath());
        const QString target = d->archiveTarget(d->recordDate);
        if (!QFile::rename(file, target)) {
            qWarning() << "records: cannot move" << file << "to" << target << "- rotation postponed";
            return;
        }
    }

    // A blank file for the new day. When the blank copy is missing, the next
    // open creates the table itself.
    const QString blank = d->file(QLatin1String(kBlankFile));
    if (QFileInfo::exists(blank) && !QFile::copy(blank, file))
        qWarning() << "records: cannot copy" << blank << "to" << file;

    d->recordDate = today;
    if (!d->writeDate(today))
        qWarning() << "records: cannot write" << kDateFile;
}

void OperationRecords::FLushAll()
{
    close();
    if (QSqlDatabase::contains(QLatin1String(kParamConnection)))
        QSqlDatabase::database(QLatin1String(kParamConnection), false).close();
    QThread::msleep(500);
}

void OperationRecords::setLoginLevel(int level) { d->loginLevel = level; }
int OperationRecords::loginLevel() const { return d->loginLevel; }
void OperationRecords::setCompanionHook(CompanionHook hook) { d->companion = std::move(hook); }

OperationRecords* OperationRecords::current() { return gCurrentRecords; }
void OperationRecords::setCurrent(OperationRecords* records) { gCurrentRecords = records; }

void InsertRecord(const QString& text, const QString& type)
{
    if (OperationRecords* records = OperationRecords::current())
        records->InsertRecord(text, type);
}
