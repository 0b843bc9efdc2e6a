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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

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
        enum Kind { Store, Rotate, Clear, Close, Retry };
        Kind kind = Store;
        Row row;       // Store
        QString today; // Rotate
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
    // are made sure of.
    bool openOn(const QString& name)
    {
        QSqlDatabase db = connection(name);
        if (db.isOpen())
            return true;
        const QString path = file(QLatin1String(kRecordFile));
        if (!QFileInfo::exists(path)) {
            const QString blank = file(QLatin1String(kBlankFile));
            if (QFileInfo::exists(blank) && !QFile::copy(blank, path))
                qWarning() << "records: cannot copy" << blank << "to" << path;
        }
        db.setDatabaseName(path);
        if (!db.open()) {
            qWarning() << "records: cannot open" << path << db.lastError().text();
            return false;
        }
        platform::makeDurable(db);
        QSqlQuery query(db);
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, "
                                  "remarks TEXT, recordtype TEXT)"));
        addColumnIfNotExists(db, QStringLiteral("RECORD"), QStringLiteral("recordtype"), QStringLiteral("TEXT"));
        return true;
    }

    bool openWriter()
    {
        const bool ok = openOn(writerName());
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
    void process(QList<Item> items);
    void take(Row row);
    bool flush();
    bool writePending();
    bool writeToArchive(const QString& date, int count);
    bool writeRows(QSqlDatabase db, int count);
    bool storeRow(QSqlDatabase db, const Row& row);
    void clearToday();
    bool rotate(const QString& today);
    bool rotateTo(const QString& today);
};

void OperationRecords::Impl::loadDate()
{
    std::lock_guard<std::mutex> dateGuard(dateLock);
    QDir().mkpath(file(QLatin1String(kArchiveDir)));

    QString found;
    QFile in(file(QLatin1String(kDateFile)));
    if (in.open(QIODevice::ReadOnly)) {
        const QString content = QString::fromUtf8(in.read(256)); // one date; never a whole large file
        const QStringList words = content.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The date names the archive file: anything but a real date (a path,
        // garbage) counts as unreadable.
        const QDate date = words.isEmpty() ? QDate()
                                           : QDate::fromString(words.first(), QLatin1String(kDateFormat));
        if (date.isValid())
            found = date.toString(QLatin1String(kDateFormat));
    }
    if (found.isEmpty()) {
        found = now().date().toString(QLatin1String(kDateFormat));
        if (!writeDate(found))
            qWarning() << "records: cannot write" << kDateFile;
    }
    std::lock_guard<std::mutex> guard(lock);
    recordDate = found;
}

void OperationRecords::Impl::hand(QList<Item> items)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (Item& item : items) {
            // Rows that wait for room and rows not yet taken are bounded
            // together: the oldest not yet taken give way.
            if (item.kind == Item::Store && waitingRows + inbox.size() >= kMaxPending) {
                const auto oldest = std::find_if(inbox.begin(), inbox.end(),
                                                 [](const Item& i) { return i.kind == Item::Store; });
                if (oldest != inbox.end()) {
                    inbox.erase(oldest);
                    if (droppedInbox++ % 100 == 0)
                        qWarning() << "records: the writer falls behind;" << droppedInbox
                                   << "of the oldest rows given up";
                }
            }
            inbox.append(std::move(item));
            ++handed;
        }
    }
    if (writing == Writing::OwnThread) {
        wake.notify_one();
        return;
    }
    // In the caller's thread, at once; a record made while this runs joins
    // the queue and is done by the loop below.
    if (busy)
        return;
    busy = true;
    for (;;) {
        QList<Item> batch;
        quint64 taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (inbox.isEmpty())
                break;
            takeInbox(batch, taken);
        }
        process(std::move(batch));
        std::lock_guard<std::mutex> guard(lock);
        finished = taken;
        waitingRows = pending.size();
    }
    busy = false;
    done.notify_all();
}

void OperationRecords::Impl::run()
{
    pthread_setname_np(pthread_self(), "records");
    for (;;) {
        QList<Item> batch;
        quint64 taken;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !inbox.isEmpty(); });
            if (inbox.isEmpty())
                break; // stopping, and everything handed over is done
            takeInbox(batch, taken);
        }
        process(std::move(batch));
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = taken;
            waitingRows = pending.size();
        }
        done.notify_all();
    }
    closeWriter();
    QSqlDatabase::removeDatabase(writerName());
}

void OperationRecords::Impl::process(QList<Item> items)
{
    bool rows = false;
    for (Item& item : items) {
        switch (item.kind) {
        case Item::Store:
            take(std::move(item.row));
            rows = true;
            continue;
        case Item::Retry:
            rows = true;
            continue;
        case Item::Rotate:
            // Rows made before the rotation go first, into the file of their day.
            flush();
            rows = false;
            if (rotate(item.today) && !pending.isEmpty())
                flush();
            continue;
        case Item::Clear:
            flush();
            rows = false;
            clearToday();
            continue;
        case Item::Close:
            flush();
            rows = false;
            closeWriter();
            continue;
        }
    }
    if (rows)
        flush();
}

void OperationRecords::Impl::take(Row row)
{
    if (pending.size() >= kMaxPending) {
        pending.removeFirst();
        if (dropped++ % 100 == 0)
            qWarning() << "records: RECORD.db takes no rows;" << dropped << "of the oldest waiting rows given up";
    }
    pending.append(std::move(row));
}

bool OperationRecords::Impl::flush()
{
    if (pending.isEmpty())
        return true;
    // RECORD.db's day is known before a row goes in (a row made before the
    // first date check of a morning start belongs to today's file, not to
    // the rows of the day before), and rows of a later day need its
    // rotation first.
    if (date().isEmpty())
        loadDate();
    if (pending.last().date != date())
        rotate(pending.last().date);
    lastError = 0;
    bool ok = writePending();
    // A failure that gave up the disk's reserve leaves room to try again.
    if (!ok && platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"), lastError))
        ok = writePending();
    // Rows given up for good stay noted (told at the next start).
    if (ok && dropped == 0)
        platform::StorageSpace::instance()->caughtUp(QStringLiteral("record"));
    return ok && pending.isEmpty();
}

bool OperationRecords::Impl::writePending()
{
    // Each run of rows of one day goes into that day's file: RECORD.db for
    // its own day, the day's archive for a row made before the rotation.
    const QString current = date();
    while (!pending.isEmpty()) {
        const QString rowDate = pending.first().date;
        int run = 1;
        while (run < pending.size() && pending.at(run).date == rowDate)
            ++run;
        bool ok;
        if (current.isEmpty() || rowDate == current) {
            if (!openWriter())
                return false;
            ok = writeRows(connection(writerName()), run);
        } else if (rowDate < current) {
            ok = writeToArchive(rowDate, run);
        } else {
            return false; // RECORD.db is not yet rotated to that day
        }
        if (!ok)
            return false;
    }
    return true;
}

bool OperationRecords::Impl::writeToArchive(const QString& date, int count)
{
    QDir().mkpath(file(QLatin1String(kArchiveDir)));
    QString path = archiveOf(date);
    if (path.isEmpty()) {
        path = archiveTarget(date);
        if (!makeBlank(path))
            return false;
    }
    const QString name = connectionName() + QStringLiteral("Day");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            platform::makeDurable(db);
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, "
                                              "recordpassword TEXT, remarks TEXT, recordtype TEXT)"));
            ok = writeRows(db, count);
            db.close();
        } else {
            qWarning() << "records: cannot open" << path << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool OperationRecords::Impl::writeRows(QSqlDatabase db, int count)
{
    // Several rows go in one transaction: a synced write per row made a
    // save of many region changes take seconds. On a failure nothing of
    // the batch is kept and every row waits for the next try.
    const bool batch = count > 1 && db.transaction();
    CompanionHook hook;
    {
        std::lock_guard<std::mutex> guard(lock);
        hook = companion;
    }
    int stored = 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        Row& row = pending[i];
        // The companion gets each row once, before it is first stored (also
        // when storing then fails).
        if (!row.sent) {
            row.sent = true;
            if (hook) {
                QJsonObject json;
                json.insert(QStringLiteral("recordtime"), row.time);
                json.insert(QStringLiteral("recordpassword"), row.level);
                json.insert(QStringLiteral("remarks"), row.text);
                json.insert(QStringLiteral("recordtype"), row.type);
                hook(json);
            }
        }
        if (!storeRow(db, row)) {
            ok = false;
            break;
        }
        ++stored;
    }
    if (batch) {
        if (ok && !db.commit()) {
            qWarning() << "records: commit failed:" << db.lastError().text();
            lastError = platform::StorageSpace::sqliteErrno(db.lastError().nativeErrorCode());
            ok = false;
        }
        if (!ok) {
            db.rollback();
            stored = 0;
        }
    }
    pending.erase(pending.begin(), pending.begin() + stored);
    return ok;
}

bool OperationRecords::Impl::storeRow(QSqlDatabase db, const Row& row)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) VALUES(?, ?, ?, ?)"));
    query.addBindValue(row.time);
    query.addBindValue(row.level);
    query.addBindValue(row.text);
    query.addBindValue(row.type);
    if (!query.exec()) {
        qWarning() << "records: insert failed:" << query.lastError().text();
        lastError = platform::StorageSpace::sqliteErrno(query.lastError().nativeErrorCode());
        return false;
    }
    return true;
}

void OperationRecords::Impl::clearToday()
{
    if (!openWriter())
        return;
    QSqlQuery query(connection(writerName()));
    if (!query.exec(QStringLiteral("DELETE FROM RECORD")))
        qWarning() << "records: clear failed:" << query.lastError().text();
}

bool OperationRecords::Impl::rotate(const QString& today)
{
    if (date().isEmpty())
        loadDate();
    if (today == date())
        return false;
    bool ok = rotateTo(today);
    if (!ok && platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record")))
        ok = rotateTo(today);
    if (!ok)
        qWarning() << "records: RECORD.db of" << date() << "kept; rotation postponed";
    return ok;
}

bool OperationRecords::Impl::rotateTo(const QString& today)
{
    std::lock_guard<std::mutex> dateGuard(dateLock);
    closeWriter();
    // Readers open RECORD.db again after this rotation.
    ++rotations;

    // The new day's file is made aside first: without it nothing moves, so
    // RECORD.db never goes missing on a full disk. Then the rows go to the
    // archive under their date, and time.txt names the new day; when that
    // cannot be written either, the old file comes back (RECORD.db and
    // time.txt must agree). Every step is tried again at the next check.
    const QString path = file(QLatin1String(kRecordFile));
    const QString fresh = path + QStringLiteral(".new");
    const QString blank = file(QLatin1String(kBlankFile));
    const bool haveBlank = QFileInfo::exists(blank);
    QFile::remove(fresh);
    if (haveBlank && (!QFile::copy(blank, fresh) || !filecopy::syncPath(fresh))) {
        qWarning() << "records: cannot copy" << blank << "to" << fresh;
        QFile::remove(fresh);
        return false;
    }
    QDir().mkpath(file(QLatin1String(kArchiveDir)));
    QString target;
    if (QFileInfo::exists(path)) {
        target = archiveTarget(date());
        if (!filecopy::renamePath(path, target)) {
            qWarning() << "records: cannot move" << path << "to" << target;
            QFile::remove(fresh);
            return false;
        }
    }
    // When the blank copy is missing, the next open creates the table itself.
    if (haveBlank && !filecopy::renamePath(fresh, path)) {
        qWarning() << "records: cannot rename" << fresh << "to" << path;
        if (!target.isEmpty())
            filecopy::renamePath(target, path);
        QFile::remove(fresh);
        return false;
    }
    if (!writeDate(today)) {
        qWarning() << "records: cannot write" << kDateFile;
        QFile::remove(path);
        if (!target.isEmpty())
            filecopy::renamePath(target, path);
        return false;
    }
    filecopy::syncParent(path);
    std::lock_guard<std::mutex> guard(lock);
    recordDate = today;
    return true;
}

OperationRecords::OperationRecords(const QString& folder, Clock clock, Writing writing)
    : d(new Impl)
{
    d->folder = folder.isEmpty() ? QStringLiteral(".") : folder;
    d->clock = std::move(clock);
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

OperationRecords* OperationRecords::current() { return gCurrentRecords; }
void OperationRecords::setCurrent(OperationRecords* records) { gCurrentRecords = records; }

void InsertRecord(const QString& text, const QString& type)
{
    if (OperationRecords* records = OperationRecords::current())
        records->InsertRecord(text, type);
}
