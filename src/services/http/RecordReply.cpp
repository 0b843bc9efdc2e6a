#include "services/http/RecordReply.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace apirecords {

QList<RecordDaySpan> daysWithRecords(const QDateTime& start, const QDateTime& end, QList<QDate> present)
{
    const QDate first = start.date();
    const QDate last = std::max(first, end.date());
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    QList<RecordDaySpan> days;
    for (const QDate& date : present) {
        if (!date.isValid() || date < first || date > last)
            continue;
        const QTime from = date == first ? start.time() : QTime(0, 0, 0);
        const QTime to = date == last ? end.time() : QTime(23, 59, 59);
        days.append({date, from, to});
    }
    return days;
}

QList<QDate> datesOfDayFiles(const QStringList& fileNames)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    QList<QDate> dates;
    for (const QString& name : fileNames) {
        if (!name.endsWith(QLatin1String(".db")))
            continue;
        const QString base = name.left(name.size() - 3);
        const QDate date = QDate::fromString(base, format);
        if (date.isValid() && date.toString(format) == base)
            dates.append(date);
    }
    return dates;
}

void appendJsonString(QByteArray& out, const QString& text)
{
    // Plain text (no control characters, quotes, backslashes or surrogates)
    // is its UTF-8 form; anything else is written by QJsonDocument itself.
    bool plain = true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '"' || u == '\\' || c.isSurrogate()) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        out += text.toUtf8();
        out += '"';
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" string "]"
    out.append(array.constData() + 1, array.size() - 2);
}

RecordReplyBody::RecordReplyBody()
    : out_(QByteArrayLiteral(R"({"code":0,"msg":"OK","result":{"record":[)"))
{
}

void RecordReplyBody::addRow(const QString& time, const QString& op, const QString& remarks, const QString& type)
{
    if (rows_ > 0)
        out_ += ',';
    out_ += '[';
    appendJsonString(out_, time);
    out_ += ',';
    appendJsonString(out_, op);
    out_ += ',';
    appendJsonString(out_, remarks);
    out_ += ',';
    appendJsonString(out_, type);
    out_ += ']';
    ++rows_;
}

QByteArray RecordReplyBody::finish()
{
    out_ += "]}}";
    QByteArray body;
    body.swap(out_);
    rows_ = 0;
    return body;
}

} // namespace apirecords
