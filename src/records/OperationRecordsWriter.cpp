// The records' writer: its thread, and everything it does on the files
// (rows into the file of their day, the day's rotation, emptying today's
// table). See OperationRecordsImpl.h.

#include "records/OperationRecordsImpl.h"

#include "platform/StorageSpace.h"

#include <QRegExp>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <pthread.h>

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
    const auto work = [this] { return stopping || !inbox.isEmpty(); };
    for (;;) {
        QList<Item> batch;
        quint64 taken;
        {
            std::unique_lock<std::mutex> guard(lock);
            // Rows that wait for the disk (its own list, read in its own
            // thread) are tried again after a while when nothing comes.
            if (pending.isEmpty() || stopping) {
                wake.wait(guard, work);
            } else if (!wake.wait_for(guard, std::chrono::milliseconds(kRetryMs), work)) {
                guard.unlock();
                retryOnOwn();
                continue;
            }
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

void OperationRecords::Impl::retryOnOwn()
{
    // A disk that refused the rows (read-only, full, I/O errors) may take
    // them now, with nothing else happening: the rows go in as they were
    // made, in their order. A try that fails again was told already.
    const int waiting = pending.size();
    quiet = true;
    const bool stored = flush();
    quiet = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        waitingRows = pending.size();
    }
    done.notify_all();
    if (stored)
        qInfo() << "records: the disk takes rows again;" << waiting << "waiting rows stored";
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
        case Item::Read:
            // The rows made before the read are in the file first.
            flush();
            rows = false;
            runReader(item.reader);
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
    // Rows go in through writes and syncs of files that are there (the
    // day's rotation makes new files and renames: its faults end only by a
    // rotation that works).
    constexpr unsigned kRowCalls = filecopy::kWrite | filecopy::kSync;
    platform::StorageSpace* space = platform::StorageSpace::instance();
    // A failure that gave up the disk's reserve leaves room to try again.
    if (!ok && space->reportWriteFailure(QStringLiteral("record"), lastError, 0, -1, 0, kRowCalls))
        ok = writePending();
    // Rows given up for good stay noted (told at the next start).
    if (ok && dropped == 0)
        space->caughtUp(QStringLiteral("record"), kRowCalls);
    else if (ok)
        space->wrote(QStringLiteral("record"), kRowCalls);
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
            // A connection opened while the disk refused writes stays
            // read-only after the disk takes them again, and one that met
            // an I/O error may hold on to it: the next try opens anew.
            if (!ok)
                closeWriter();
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
        } else if (!quiet) {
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
            if (!quiet)
                qWarning() << "records: commit failed:" << db.lastError().text();
            lastError = platform::StorageSpace::sqliteErrno(db.lastError().nativeErrorCode(),
                                                            db.lastError().databaseText());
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
        if (!quiet)
            qWarning() << "records: insert failed:" << query.lastError().text();
        lastError = platform::StorageSpace::sqliteErrno(query.lastError().nativeErrorCode(),
                                                        query.lastError().databaseText());
        return false;
    }
    return true;
}

void OperationRecords::Impl::clearToday()
{
    if (!openWriter())
        return;
    {
        QSqlQuery query(connection(writerName()));
        if (query.exec(QStringLiteral("DELETE FROM RECORD")))
            return;
        qWarning() << "records: clear failed:" << query.lastError().text();
    }
    closeWriter(); // opened anew next time (see writePending)
}

void OperationRecords::Impl::runReader(const Reader& reader)
{
    if (!reader)
        return;
    // A read takes RECORD.db as it is: the file is made from the blank copy
    // only when missing, never replaced.
    openWriter();
    reader(connection(writerName()));
}

bool OperationRecords::Impl::rotate(const QString& today)
{
    if (date().isEmpty())
        loadDate();
    if (today == date())
        return false;
    const QString ended = date();
    bool ok = rotateTo(today);
    if (!ok && platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("record"), lastError))
        ok = rotateTo(today);
    if (ok) {
        platform::StorageSpace::instance()->wrote(QStringLiteral("record"));
        RotationHook hook;
        {
            std::lock_guard<std::mutex> guard(lock);
            hook = rotated;
        }
        if (hook)
            hook(ended, lastArchive);
    }
    if (!ok && !quiet)
        qWarning() << "records: RECORD.db of" << date() << "kept; rotation postponed";
    return ok;
}

bool OperationRecords::Impl::rotateTo(const QString& today)
{
    std::lock_guard<std::mutex> dateGuard(dateLock);
    closeWriter();
    // Readers open RECORD.db again after this rotation.
    ++rotations;
    lastError = 0;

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
        lastError = errno;
        if (!quiet)
            qWarning() << "records: cannot copy" << blank << "to" << fresh;
        QFile::remove(fresh);
        return false;
    }
    QDir().mkpath(file(QLatin1String(kArchiveDir)));
    QString target;
    lastArchive.clear();
    if (QFileInfo::exists(path)) {
        target = archiveTarget(date());
        if (!filecopy::renamePath(path, target)) {
            lastError = errno;
            if (!quiet)
                qWarning() << "records: cannot move" << path << "to" << target;
            QFile::remove(fresh);
            return false;
        }
    }
    // When the blank copy is missing, the next open creates the table itself.
    if (haveBlank && !filecopy::renamePath(fresh, path)) {
        lastError = errno;
        if (!quiet)
            qWarning() << "records: cannot rename" << fresh << "to" << path;
        if (!target.isEmpty())
            filecopy::renamePath(target, path);
        QFile::remove(fresh);
        return false;
    }
    if (!writeDate(today)) {
        lastError = filecopy::lastWriteError();
        if (!quiet)
            qWarning() << "records: cannot write" << kDateFile;
        QFile::remove(path);
        if (!target.isEmpty())
            filecopy::renamePath(target, path);
        return false;
    }
    filecopy::syncParent(path);
    lastArchive = target;
    std::lock_guard<std::mutex> guard(lock);
    recordDate = today;
    return true;
}
