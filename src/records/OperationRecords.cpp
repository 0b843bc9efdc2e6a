#include "records/OperationRecords.h"

#include "platform/SqlDurability.h"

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

#include <algorithm>
#include <cerrno>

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

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
// Chinese and Japanese characters and their full-width punctuation need no
// blank to part them from what follows.
bool isWide(QChar c) { return c.unicode() >= 0x2E80; }

} // namespace

struct OperationRecords::Impl {
    QString folder;
    Clock clock;
    CompanionHook companion;
    int loginLevel = 0;
    QString recordDate;

    // A row as it was made: written later keeps its time and level.
    struct Row {
        QString date; // its day: the file it belongs to
        QString time;
        QString level;
        QString text;
        QString type;
        bool sent = false; // handed to the companion
    };
    QList<Row> pending;
    qint64 dropped = 0;
    // Set while rows are written or RECORD.db is rotated: a record made
    // meanwhile (the disk-full notice) only joins the queue.
    bool busy = false;
    // The errno the last failed write stood for (0: unknown), for the disk watch.
    int lastError = 0;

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
    platform::makeDurable(db);
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, "
                              "remarks TEXT, recordtype TEXT)"));
    addColumnIfNotExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"), QStringLiteral("TEXT"));
    return true;
}

QString OperationRecords::oneLine(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), isLineBreak))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        if (!isLineBreak(text.at(i))) {
            out += text.at(i++);
            continue;
        }
        while (!out.isEmpty() && isBlank(out.back()))
            out.chop(1);
        while (i < text.size() && (isLineBreak(text.at(i)) || isBlank(text.at(i))))
            ++i;
        if (!out.isEmpty() && i < text.size() && !isWide(out.back()) && !isWide(text.at(i)))
            out += QLatin1Char(' ');
    }
    return out;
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
    const QDateTime now = d->now();
    row.date = now.date().toString(QLatin1String(kDateFormat));
    row.time = now.time().toString(QStringLiteral("hh.mm.ss"));
    const int entry = d->loginLevel == 2 ? 154 : d->loginLevel == 1 ? 155 : 156;
    row.level = LanText(entry);
    row.text = oneLine(text);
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
    if (d->busy)
        return false;
    // RECORD.db's day is known before a row goes in (a row made before the
    // first date check of a morning start belongs to today's file, not to
    // the rows of the day before), and rows of a later day need its
    // rotation first.
    if (d->recordDate.isEmpty())
        loadRecordDate();
    if (d->pending.last().date != d->recordDate)
        rotate();
    d->busy = true;
    d->lastError = 0;
    bool ok = writePending();
    // A failure that gave up the disk's reserve leaves room to try again
    // (with the rows made meanwhile).
    if (!ok && platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"), d->lastError))
        ok = writePending();
    d->busy = false;
    // Rows given up for good stay noted (told at the next start).
    if (ok && d->dropped == 0)
        platform::StorageSpace::instance()->caughtUp(QStringLiteral("record"));
    return ok && d->pending.isEmpty();
}

bool OperationRecords::writePending()
{
    // Each run of rows of one day goes into that day's file: RECORD.db for
    // its own day, the day's archive for a row made before the rotation.
    while (!d->pending.isEmpty()) {
        const QString date = d->pending.first().date;
        int run = 1;
        while (run < d->pending.size() && d->pending.at(run).date == date)
            ++run;
        bool ok;
        if (d->recordDate.isEmpty() || date == d->recordDate) {
            if (!open())
                return false;
            ok = writeRows(d->db(), run);
        } else if (date < d->recordDate) {
            ok = writeToArchive(date, run);
        } else {
            return false; // RECORD.db is not yet rotated to that day
        }
        if (!ok)
            return false;
    }
    return true;
}

bool OperationRecords::writeToArchive(const QString& date, int count)
{
    QDir().mkpath(recordDirPath());
    QString file = d->archiveOf(date);
    if (file.isEmpty()) {
        file = d->archiveTarget(date);
        if (!d->makeBlank(file))
            return false;
    }
    const QString name = connectionName() + QStringLiteral("Day");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            platform::makeDurable(db);
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, "
                                              "recordpassword TEXT, remarks TEXT, recordtype TEXT)"));
            ok = writeRows(db, count);
            db.close();
        } else {
            qWarning() << "records: cannot open" << file << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool OperationRecords::writeRows(QSqlDatabase db, int count)
{
    // Several rows go in one transaction: a synced write per row made a
    // save of many region changes take seconds. On a failure nothing of
    // the batch is kept and every row waits for the next try.
    const bool batch = count > 1 && db.transaction();
    int stored = 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        Impl::Row& row = d->pending[i];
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
        if (!storeRow(db, row.time, row.level, row.text, row.type)) {
            ok = false;
            break;
        }
        ++stored;
    }
    if (batch) {
        if (ok && !db.commit()) {
            qWarning() << "records: commit failed:" << db.lastError().text();
            d->lastError = platform::StorageSpace::sqliteErrno(db.lastError().nativeErrorCode(),
                                                               db.lastError().databaseText());
            ok = false;
        }
        if (!ok) {
            db.rollback();
            stored = 0;
        }
    }
    d->pending.erase(d->pending.begin(), d->pending.begin() + stored);
    return ok;
}

int OperationRecords::pendingCount() const
{
    return d->pending.size();
}

bool OperationRecords::storeRow(QSqlDatabase db, const QString& time, const QString& level,
                                const QString& text, const QString& type)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) VALUES(?, ?, ?, ?)"));
    query.addBindValue(time);
    query.addBindValue(level);
    query.addBindValue(text);
    query.addBindValue(type);
    if (!query.exec()) {
        qWarning() << "records: insert failed:" << query.lastError().text();
        d->lastError = platform::StorageSpace::sqliteErrno(query.lastError().nativeErrorCode());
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
    if (d->busy)
        return;
    if (rotate() && !d->pending.isEmpty())
        flushPending();
}

bool OperationRecords::rotate()
{
    if (d->recordDate.isEmpty())
        loadRecordDate();

    const QString today = d->now().date().toString(QLatin1String(kDateFormat));
    if (today == d->recordDate || d->busy)
        return false;
    d->busy = true;
    bool ok = rotateTo(today);
    if (!ok && platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"), d->lastError))
        ok = rotateTo(today);
    d->busy = false;
    if (!ok)
        qWarning() << "records: RECORD.db of" << d->recordDate << "kept; rotation postponed";
    return ok;
}

bool OperationRecords::rotateTo(const QString& today)
{
    close();
    d->lastError = 0;

    // The new day's file is made aside first: without it nothing moves, so
    // RECORD.db never goes missing on a full disk. Then the rows go to the
    // archive under their date, and time.txt names the new day; when that
    // cannot be written either, the old file comes back (RECORD.db and
    // time.txt must agree). Every step is tried again at the next check.
    const QString file = recordFile();
    const QString fresh = file + QStringLiteral(".new");
    const QString blank = d->file(QLatin1String(kBlankFile));
    const bool haveBlank = QFileInfo::exists(blank);
    QFile::remove(fresh);
    if (haveBlank && (!QFile::copy(blank, fresh) || !filecopy::syncPath(fresh))) {
        d->lastError = errno;
        qWarning() << "records: cannot copy" << blank << "to" << fresh;
        QFile::remove(fresh);
        return false;
    }
    QDir().mkpath(recordDirPath());
    QString target;
    if (QFileInfo::exists(file)) {
        target = d->archiveTarget(d->recordDate);
        if (!filecopy::renamePath(file, target)) {
            d->lastError = errno;
            qWarning() << "records: cannot move" << file << "to" << target;
            QFile::remove(fresh);
            return false;
        }
    }
    // When the blank copy is missing, the next open creates the table itself.
    if (haveBlank && !filecopy::renamePath(fresh, file)) {
        d->lastError = errno;
        qWarning() << "records: cannot rename" << fresh << "to" << file;
        if (!target.isEmpty())
            filecopy::renamePath(target, file);
        QFile::remove(fresh);
        return false;
    }
    if (!d->writeDate(today)) {
        d->lastError = filecopy::lastWriteError();
        qWarning() << "records: cannot write" << kDateFile;
        QFile::remove(file);
        if (!target.isEmpty())
            filecopy::renamePath(target, file);
        return false;
    }
    filecopy::syncParent(file);
    d->recordDate = today;
    return true;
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
