#include "records/OperationRecords.h"
#include "records/OperationRecordsImpl.h"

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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

// The parameter connection that FLushAll closes together with the records.
const char kParamConnection[] = "dbIn";

OperationRecords* gCurrentRecords = nullptr;

OperationRecords::Clock& defaultClock()
{
    static OperationRecords::Clock clock;
    return clock;
}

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

OperationRecords::OperationRecords(const QString& folder, Clock clock, Writing writing)
    : d(new Impl)
{
    d->folder = folder.isEmpty() ? QStringLiteral(".") : folder;
    d->clock = clock ? std::move(clock) : defaultClock();
    d->writing = writing;
    if (writing == Writing::OwnThread)
        d->thread = std::thread([this] { d->run(); });
}

void OperationRecords::stopWriter()
{
    if (!d->thread.joinable())
        return;
    // What was handed over is stored before the writer ends.
    {
        std::lock_guard<std::mutex> guard(d->lock);
        d->stopping = true;
    }
    d->wake.notify_one();
    d->thread.join();
    d->writing = Writing::InCaller;
}

OperationRecords::~OperationRecords()
{
    if (gCurrentRecords == this)
        gCurrentRecords = nullptr;
    stopWriter();
    if (QSqlDatabase::contains(Impl::writerName())) {
        d->closeWriter();
        QSqlDatabase::removeDatabase(Impl::writerName());
    }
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
QString OperationRecords::recordDate() const { return d->date(); }
QString OperationRecords::archiveOf(const QString& day) const { return d->archiveOf(day); }
void OperationRecords::setDefaultClock(Clock clock) { defaultClock() = std::move(clock); }

bool OperationRecords::isOpen() const
{
    if (d->writerOpen)
        return true;
    return QSqlDatabase::contains(connectionName()) && d->readOpenedAt == d->rotations
        && QSqlDatabase::database(connectionName(), false).isOpen();
}

bool OperationRecords::open()
{
    // A connection opened before a rotation reads the day's archive.
    if (d->readOpenedAt != d->rotations) {
        if (QSqlDatabase::contains(connectionName()))
            QSqlDatabase::database(connectionName(), false).close();
    }
    d->readOpenedAt = d->rotations;
    return d->openOn(connectionName());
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
    Impl::Item item;
    item.kind = Impl::Item::Close;
    d->hand({item});
}

void OperationRecords::InsertRecord(const QString& text, const QString& type)
{
    InsertRecords({text}, type);
}

void OperationRecords::InsertRecords(const QStringList& texts, const QString& type)
{
    if (texts.isEmpty())
        return;
    const QDateTime now = d->now();
    const QString date = now.date().toString(QLatin1String(kDateFormat));
    const QString time = now.time().toString(QStringLiteral("hh.mm.ss"));
    const int entry = d->loginLevel == 2 ? 154 : d->loginLevel == 1 ? 155 : 156;
    const QString level = LanText(entry);
    QList<Impl::Item> items;
    for (const QString& text : texts) {
        Impl::Item item;
        item.row.date = date;
        item.row.time = time;
        item.row.level = level;
        item.row.text = oneLine(text);
        item.row.type = type;
        items.append(std::move(item));
    }
    d->hand(std::move(items));
}

void OperationRecords::retryPending()
{
    Impl::Item item;
    item.kind = Impl::Item::Retry;
    d->hand({item});
}

bool OperationRecords::flushPending()
{
    retryPending();
    waitWritten();
    return pendingCount() == 0;
}

int OperationRecords::pendingCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    int rows = d->waitingRows;
    for (const Impl::Item& item : d->inbox)
        rows += item.kind == Impl::Item::Store ? 1 : 0;
    return rows;
}

bool OperationRecords::waitWritten(int ms) const
{
    std::unique_lock<std::mutex> guard(d->lock);
    const quint64 target = d->handed;
    const auto caughtUp = [&] { return d->finished >= target; };
    if (ms < 0) {
        d->done.wait(guard, caughtUp);
        return true;
    }
    return d->done.wait_for(guard, std::chrono::milliseconds(ms), caughtUp);
}

void OperationRecords::read(Reader reader)
{
    Impl::Item item;
    item.kind = Impl::Item::Read;
    item.reader = std::move(reader);
    d->hand({item});
}

QVector<QStringList> OperationRecords::rowsOf(QSqlDatabase today, const QString& file, bool* ok)
{
    QVector<QStringList> rows;
    bool read = false;
    const auto select = [&rows, &read](QSqlDatabase db) {
        // A day stored by an older version that could not gain the type
        // column (a read-only disk) is shown without types.
        const QString type = columnExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"))
            ? QStringLiteral("recordtype")
            : QStringLiteral("''");
        QSqlQuery query(db);
        // Rows are taken once, in one pass: nothing is kept for going back.
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT recordtime, recordpassword, remarks, %1 FROM RECORD "
                                       "ORDER BY recordtime DESC, rowid DESC")
                            .arg(type))) {
            qWarning() << "records: cannot read" << db.databaseName() << query.lastError().text();
            return;
        }
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString()});
        read = true;
    };
    if (file.isEmpty()) {
        if (today.isOpen())
            select(today);
    } else if (QFileInfo(file).isFile()) { // opening a missing file would make an empty one
        const QString name = connectionName() + QStringLiteral("Shown");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            if (db.open()) {
                platform::makeDurable(db, true);
                // Days stored by older versions gain the type column.
                if (db.tables().contains(QStringLiteral("RECORD"))
                    && !columnExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype")))
                    addColumnIfNotExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"),
                                         QStringLiteral("TEXT"));
                select(db);
                db.close();
            } else {
                qWarning() << "records: cannot open" << file << db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (ok)
        *ok = read;
    return rows;
}

void OperationRecords::ClearRecord()
{
    Impl::Item item;
    item.kind = Impl::Item::Clear;
    d->hand({item});
}

void OperationRecords::loadRecordDate() { d->loadDate(); }

void OperationRecords::SlotCheckDate()
{
    if (d->date().isEmpty())
        d->loadDate();
    const QString today = d->now().date().toString(QLatin1String(kDateFormat));
    if (today == d->date())
        return;
    Impl::Item item;
    item.kind = Impl::Item::Rotate;
    item.today = today;
    d->hand({item});
}

void OperationRecords::FLushAll()
{
    // A reboot or power-off follows: every row made so far reaches the disk
    // first (a disk that hangs is given a minute).
    close();
    if (!waitWritten(60000))
        qWarning() << "records: rows still not stored before the power-off;" << pendingCount() << "wait";
    if (QSqlDatabase::contains(QLatin1String(kParamConnection)))
        QSqlDatabase::database(QLatin1String(kParamConnection), false).close();
    QThread::msleep(500);
}

void OperationRecords::setLoginLevel(int level) { d->loginLevel = level; }
int OperationRecords::loginLevel() const { return d->loginLevel; }
void OperationRecords::setCompanionHook(CompanionHook hook)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->companion = std::move(hook);
}
void OperationRecords::setRotationHook(RotationHook hook)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->rotated = std::move(hook);
}

OperationRecords* OperationRecords::current() { return gCurrentRecords; }
void OperationRecords::setCurrent(OperationRecords* records) { gCurrentRecords = records; }

void InsertRecord(const QString& text, const QString& type)
{
    if (OperationRecords* records = OperationRecords::current())
        records->InsertRecord(text, type);
}
