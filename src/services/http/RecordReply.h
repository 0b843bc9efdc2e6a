#pragma once
// The operation-record query of the HTTP interface: which days of a span are
// read, and the reply body written row by row.
//
// A span names calendar days, but only the days that have records (a file
// in ./RECORD, or the date RECORD.db holds) are walked, so a span of
// millennia costs no more than the days that exist. The reply is written
// straight into one byte array, exactly as the reply envelope would write
// it, so a year of records needs that array and nothing of its size beside.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

// One day of a record query: its date and the span of recordtime.
struct RecordDaySpan {
    QDate date;
    QTime from;
    QTime to;
};

namespace apirecords {

// The days of `present` that the span from `start` to `end` takes, ascending,
// each with its span of times: the start's time on the start's date (else
// 00:00:00), the end's time on the last date (else 23:59:59). An end before
// the start's date gives the start's date alone, up to the end's time.
QList<RecordDaySpan> daysWithRecords(const QDateTime& start, const QDateTime& end, QList<QDate> present);

// The dates of archive files named "yyyy-MM-dd.db" (other names are left out).
QList<QDate> datesOfDayFiles(const QStringList& fileNames);

// Appends `text` as a JSON string (quotes included), byte for byte as
// QJsonDocument writes it in compact form.
void appendJsonString(QByteArray& out, const QString& text);

// The body of the get_records reply:
// {"code":0,"msg":"OK","result":{"record":[[time,operator,remarks,type],...]}}
class RecordReplyBody {
public:
    RecordReplyBody();
    void addRow(const QString& time, const QString& op, const QString& remarks, const QString& type);
    // The finished body; the writer is empty afterwards.
    QByteArray finish();
    int rows() const { return rows_; }
    qint64 size() const { return out_.size(); }

private:
    QByteArray out_;
    int rows_ = 0;
};

} // namespace apirecords
