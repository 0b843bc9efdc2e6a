// "/v18/http/get_records": the operation records of a span, day by day,
// answered from the handler thread. Archive days (./RECORD/<date>.db) are
// read here on connections of this thread; the day RECORD.db holds is read
// in short pages by the records' writer (between its commits), which hands
// each page back here.

#include "services/http/HttpApiServer.h"

#include "app/window/ZaZoDadada.h"
#include "records/OperationRecords.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace apiserver {

// The conditions of a record query after its day's span of times.
struct RecordFilter {
    QString sql; // "recordtime BETWEEN ? AND ?[ AND recordtype = ?][ AND recordpassword = ?]"
    bool byType = false;
    bool byOperator = false;
    QString type;
    QString op;
};

} // namespace apiserver

namespace {

using apiserver::RecordFilter;

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Rows of RECORD.db read per page handed to the records' writer.
const int kLivePageRows = 256;
// The largest reply body; beyond it the query is refused instead of being
// answered in part.
const qint64 kMaxRecordBody = qint64(1) << 30;

QString stringParamOf(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

using Row = std::array<QString, 4>;

bool twoDigits(const QString& t, int at, int below)
{
    const ushort a = t.at(at).unicode();
    const ushort b = t.at(at + 1).unicode();
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' && (a - '0') * 10 + (b - '0') < below;
}

// "hh.mm.ss" as "hh:mm:ss" (empty when it is no valid time), as
// QTime::fromString(t, "hh.mm.ss").toString("hh:mm:ss") gives it.
QString clockText(const QString& t)
{
    if (t.size() == 8 && t.at(2) == QLatin1Char('.') && t.at(5) == QLatin1Char('.') && twoDigits(t, 0, 24)
        && twoDigits(t, 3, 60) && twoDigits(t, 6, 60)) {
        QString out = t;
        out[2] = QLatin1Char(':');
        out[5] = QLatin1Char(':');
        return out;
    }
    return QTime::fromString(t, QStringLiteral("hh.mm.ss")).toString(QStringLiteral("hh:mm:ss"));
}

void bindDay(QSqlQuery& q, const RecordDaySpan& day, const RecordFilter& f)
{
    q.addBindValue(day.from.toString(QStringLiteral("hh.mm.ss")));
    q.addBindValue(day.to.toString(QStringLiteral("hh.mm.ss")));
    if (f.byType)
        q.addBindValue(f.type);
    if (f.byOperator)
        q.addBindValue(f.op.isEmpty() ? QStringLiteral("未登录") : f.op);
}

// How long a request waits for the rows made before it to be stored.
constexpr int kRecordsWrittenMs = 5000;

OperationRecords* liveRecords()
{
    return gpWin ? gpWin->records() : OperationRecords::current();
}

} // namespace

QList<RecordDaySpan> HttpApiServer::splitDays(const QDateTime& start, const QDateTime& end,
                                              const QList<QDate>& present)
{
    return apirecords::daysWithRecords(start, end, present);
}

void HttpApiServer::sendRecordBody(const CTask_FormData& request, const QByteArray& body)
{
    // The body is the reply envelope already written; it leaves as the
    // record's one in-memory body, with the head a JSON reply has.
    CTask_FormData r = makeReply(request, QJsonObject());
    r.contentType = QStringLiteral("application/json");
    r.files.insert(QString(), body);
    sendAsync(r);
}

void HttpApiServer::httpapi__get_records(const CTask_FormData& request)
{
    const QDateTime start = QDateTime::fromString(stringParamOf(request.json, "datetime_start"), kTimeFormat);
    const QDateTime end = QDateTime::fromString(stringParamOf(request.json, "datetime_end"), kTimeFormat);
    if (!start.isValid() || !end.isValid()) {
        replyError(request, QStringLiteral("错误的时间格式"));
        return;
    }
    RecordFilter f;
    f.type = stringParamOf(request.json, "recordtype");
    f.op = stringParamOf(request.json, "operator");
    f.byType = request.json.contains(QStringLiteral("recordtype")) && f.type != QLatin1String("all");
    f.byOperator = request.json.contains(QStringLiteral("operator")) && f.op != QLatin1String("all");
    f.sql = QStringLiteral("recordtime BETWEEN ? AND ?");
    if (f.byType)
        f.sql += QStringLiteral(" AND recordtype = ?");
    if (f.byOperator)
        f.sql += QStringLiteral(" AND recordpassword = ?");

    // The records made before the request are read: the records' writer
    // stores them first (waited for in this thread, never in the GUI thread).
    OperationRecords* writer = nullptr;
    if (inGui([&] { writer = liveRecords(); }) && writer && !writer->waitWritten(kRecordsWrittenMs))
        qWarning() << "get_records: the records' writer is behind; the newest rows may be missing";

    // Only the days that have records are walked: the archive folder is
    // listed once, and RECORD.db holds one more date.
    const QString liveDate = view_.liveRecordDate;
    const QStringList dayFiles = QDir(QStringLiteral("RECORD")).entryList({QStringLiteral("*.db")}, QDir::Files);
    QList<QDate> present = apirecords::datesOfDayFiles(dayFiles);
    const QDate live = QDate::fromString(liveDate, QStringLiteral("yyyy-MM-dd"));
    if (live.isValid())
        present.append(live);

    apirecords::RecordReplyBody body;
    bool tooLarge = false;
    for (const RecordDaySpan& day : apirecords::daysWithRecords(start, end, present)) {
        if (stopping())
            return;
        if (body.size() > kMaxRecordBody) {
            tooLarge = true;
            break;
        }
        const QString date = day.date.toString(QStringLiteral("yyyy-MM-dd"));
        if (date == liveDate && !readLiveDay(day, date, f, body))
            return;
        // Every other day walked has its archive file (daysWithRecords).
        if (date != liveDate && !readArchiveDay(day, date, f, body))
            return;
    }
    if (tooLarge) {
        qWarning() << "get_records: the reply would exceed" << kMaxRecordBody << "bytes; refused";
        replyError(request, QStringLiteral("查询结果过大"));
        return;
    }
    sendRecordBody(request, body.finish());
}

bool HttpApiServer::readLiveDay(const RecordDaySpan& day, const QString& date, const RecordFilter& f,
                                apirecords::RecordReplyBody& body)
{
    const QString sql = QStringLiteral("SELECT rowid, recordtime, recordpassword, remarks, recordtype FROM RECORD "
                                       "WHERE ")
        + f.sql + QStringLiteral(" AND rowid > ? ORDER BY rowid LIMIT %1;").arg(kLivePageRows);
    OperationRecords* live = nullptr;
    if (!inGui([&live] { live = liveRecords(); }))
        return false;
    if (!live)
        return true;
    // One page of rows, read by the records' writer between its commits
    // (neither this thread nor the GUI thread waits for RECORD.db's lock);
    // shared with the reader, which may run after this request gave up.
    struct Page {
        std::mutex lock;
        std::condition_variable done;
        bool read = false;
        QVector<Row> rows;
        qint64 after = -1;
    };
    qint64 after = -1;
    for (;;) {
        if (stopping())
            return false;
        auto page = std::make_shared<Page>();
        live->read([page, live, date, sql, day, f, after](QSqlDatabase db) {
            QVector<Row> rows;
            qint64 last = after;
            // RECORD.db may have been rotated meanwhile: then its rows are in
            // the archive, which this query does not read again.
            if (live->recordDate() == date && db.isOpen()) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.prepare(sql);
                bindDay(q, day, f);
                q.addBindValue(after);
                if (q.exec()) {
                    rows.reserve(kLivePageRows);
                    while (q.next()) {
                        last = q.value(0).toLongLong();
                        rows.append(Row{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                        q.value(4).toString()});
                    }
                } else {
                    qWarning() << "查询失败：" << q.lastError().text();
                }
            }
            std::lock_guard<std::mutex> guard(page->lock);
            page->rows = std::move(rows);
            page->after = last;
            page->read = true;
            page->done.notify_all();
        });
        {
            std::unique_lock<std::mutex> guard(page->lock);
            while (!page->done.wait_for(guard, std::chrono::milliseconds(100), [&page] { return page->read; }))
                if (stopping())
                    return false;
        }
        for (const Row& r : page->rows)
            body.addRow(date + QLatin1Char(' ') + clockText(r[0]), r[1], r[2], r[3]);
        if (page->rows.size() < kLivePageRows)
            return true;
        after = page->after;
    }
}

bool HttpApiServer::readArchiveDay(const RecordDaySpan& day, const QString& date, const RecordFilter& f,
                                   apirecords::RecordReplyBody& body)
{
    const QString fileName = date + QStringLiteral(".db");
    const QString connection = QStringLiteral("api_") + fileName;
    bool finished = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral("./RECORD/") + fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            qWarning() << "Cannot open database:" << db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Rows are taken one by one, never cached for going back.
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT recordtime, recordpassword, remarks, recordtype FROM RECORD WHERE ")
                      + f.sql + QLatin1Char(';'));
            bindDay(q, day, f);
            if (!q.exec()) {
                qWarning() << "查询失败：" << q.lastError().text();
            } else {
                int n = 0;
                while (q.next()) {
                    body.addRow(date + QLatin1Char(' ') + clockText(q.value(0).toString()), q.value(1).toString(),
                                q.value(2).toString(), q.value(3).toString());
                    if (++n % 4096 == 0 && stopping()) {
                        finished = false;
                        break;
                    }
                }
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return finished;
}
