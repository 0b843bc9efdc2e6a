// The production-count query of a date range: walks the day files of the
// range and lays out one group's hourly counts as series.

#include "storage/statistics/StatisticsQuery.h"

#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>

namespace {
constexpr int kMaxRangeDays = 366;
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

void appendZeros(HourSeries& s, int n)
{
    s.insert(s.end(), size_t(std::max(n, 0)), 0);
}

// n zeros onto every series of the reply or of one detection.
template <typename Series> void appendZeros(Series& s, int n)
{
    appendZeros(s.all, n);
    appendZeros(s.ng, n);
    for (HourSeries& c : s.allDetail)
        appendZeros(c, n);
    for (HourSeries& c : s.ngDetail)
        appendZeros(c, n);
}

// Grows to n inner series, each new one as long as the first (empty when
// there is none).
void growTo(CameraSeries& c, int n)
{
    while (int(c.size()) < n)
        c.emplace_back(c.empty() ? 0 : c.front().size(), 0);
}

void growEvery(CountSeries& series, int n, bool numbered)
{
    while (int(series.every.size()) < n) {
        DetectSeries d = series.every.empty() ? DetectSeries() : creatorEveryDetectIndex(series.every.front());
        if (numbered)
            d.detectIndex = int(series.every.size()) + 1;
        series.every.push_back(std::move(d));
    }
}

QJsonArray toArray(const HourSeries& s)
{
    QJsonArray a;
    for (int v : s)
        a.append(v);
    return a;
}

QJsonArray toArray(const CameraSeries& c)
{
    QJsonArray a;
    for (const HourSeries& s : c)
        a.append(toArray(s));
    return a;
}

std::vector<int> numbers(const QJsonValue& v)
{
    std::vector<int> out;
    for (const QJsonValue& e : v.toArray())
        out.push_back(e.toInt());
    return out;
}

// The day record of a file, read only (older rows converted in memory).
bool readRecord(const QString& file, const QString& olderDate, const QString& olderGroup, QJsonObject& record)
{
    if (!QFile::exists(file))
        return false;
    statistics::DayConnection c(QStringLiteral("dbFindResStatistics"), file);
    if (!c.open())
        return false;
    QSqlQuery q(c.db());
    if (!q.exec(QString::fromLatin1(statistics::kLoadSql)))
        return false;
    QString text;
    if (q.next())
        text = q.value(0).toString();
    q.finish();
    if (text.isEmpty()) {
        record = olderRowsRecord(q, olderDate, olderGroup);
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        record = doc.object();
    }
    q.clear();
    return true;
}

// Adds one group's counts of the slots lo..hi-1 to the series. Entries whose
// ids have no prepared series are skipped.
void distribute(const QJsonObject& group, CountSeries& series, int cameraCount, int detectCount, int lo, int hi)
{
    for (const QJsonValue& cv : group.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject camera = cv.toObject();
        const int c = camera.value(QStringLiteral("cameraID")).toInt(-2);
        if (c < -1 || c >= cameraCount)
            continue;
        for (const QJsonValue& dv : camera.value(QStringLiteral("data")).toArray()) {
            const QJsonObject detect = dv.toObject();
            const int d = detect.value(QStringLiteral("detectID")).toInt(-2);
            if (d < -1 || d >= detectCount)
                continue;
            const std::vector<int> ok = numbers(detect.value(QStringLiteral("OK")));
            const std::vector<int> ng = numbers(detect.value(QStringLiteral("NG")));
            HourSeries* allOut = nullptr;
            HourSeries* ngOut = nullptr;
            if (d == -1) {
                allOut = c == -1 ? &series.all : &series.allDetail[size_t(c)];
                ngOut = c == -1 ? &series.ng : &series.ngDetail[size_t(c)];
            } else {
                DetectSeries& e = series.every[size_t(d)];
                allOut = c == -1 ? &e.all : &e.allDetail[size_t(c)];
                ngOut = c == -1 ? &e.ng : &e.ngDetail[size_t(c)];
            }
            for (int h = lo; h < hi; ++h) {
                const int o = h < int(ok.size()) ? ok[size_t(h)] : 0;
                const int n = h < int(ng.size()) ? ng[size_t(h)] : 0;
                allOut->push_back(o + n);
                ngOut->push_back(n);
            }
        }
    }
}
} // namespace

void CountSeries::writeTo(QJsonObject& result) const
{
    QJsonArray everyOut;
    for (const DetectSeries& d : every) {
        QJsonObject o;
        o.insert(QStringLiteral("detect_index_all"), toArray(d.all));
        o.insert(QStringLiteral("detect_index_ng"), toArray(d.ng));
        o.insert(QStringLiteral("detect_index_all_detail"), toArray(d.allDetail));
        o.insert(QStringLiteral("detect_index_ng_detail"), toArray(d.ngDetail));
        if (d.detectIndex > 0)
            o.insert(QStringLiteral("detect_index"), d.detectIndex);
        everyOut.append(o);
    }
    result.insert(QStringLiteral("detect_all"), toArray(all));
    result.insert(QStringLiteral("detect_ng"), toArray(ng));
    result.insert(QStringLiteral("detect_all_detail"), toArray(allDetail));
    result.insert(QStringLiteral("detect_ng_detail"), toArray(ngDetail));
    result.insert(QStringLiteral("every_detect"), everyOut);
}

bool slotWindow(const QDate& day, int morningStart, const QDateTime& start, const QDateTime& finish, int& lo,
                int& hi)
{
    // By the local clock's hours, as the day's slots count (a day of 23 or
    // 25 hours has 24 slots all the same).
    const qint64 dayStart = statistics::clockSeconds(day, morningStart);
    const qint64 s = statistics::clockSeconds(start) - dayStart;
    const qint64 e = statistics::clockSeconds(finish) - dayStart;
    if (s >= 86400 || e < 0)
        return false;
    lo = s < 3600 ? 0 : int(s / 3600);
    hi = e >= 82800 ? 24 : int(e / 3600) + 1;
    return lo < hi;
}

DetectSeries creatorEveryDetectIndex(const DetectSeries& shape)
{
    DetectSeries d;
    d.all.assign(shape.all.size(), 0);
    d.ng.assign(shape.ng.size(), 0);
    for (const HourSeries& s : shape.allDetail)
        d.allDetail.emplace_back(s.size(), 0);
    for (const HourSeries& s : shape.ngDetail)
        d.ngDetail.emplace_back(s.size(), 0);
    return d;
}

bool completeData(const QDate& day, const QDateTime& start, const QDateTime& finish, CountSeries& series,
                  int cameraCount, int detectCount, int& lo, int& hi, int morningStart)
{
    if (!slotWindow(day, morningStart, start, finish, lo, hi))
        return false;
    const int n = hi - lo;
    growEvery(series, detectCount, false);
    for (size_t i = 0; i < series.every.size(); ++i) {
        DetectSeries& e = series.every[i];
        const bool beyond = int(i) >= detectCount;
        if (beyond) {
            appendZeros(e.all, n);
            appendZeros(e.ng, n);
        }
        for (CameraSeries* detail : {&e.allDetail, &e.ngDetail}) {
            growTo(*detail, cameraCount);
            for (size_t c = 0; c < detail->size(); ++c)
                if (beyond || int(c) >= cameraCount)
                    appendZeros((*detail)[c], n);
        }
    }
    growTo(series.allDetail, cameraCount);
    growTo(series.ngDetail, cameraCount);
    for (size_t c = size_t(cameraCount); c < series.allDetail.size(); ++c)
        appendZeros(series.allDetail[c], n);
    for (size_t c = size_t(cameraCount); c < series.ngDetail.size(); ++c)
        appendZeros(series.ngDetail[c], n);
    return true;
}

void completeDataForErrorData(const QDate& day, const QDateTime& start, const QDateTime& finish,
                              CountSeries& series, int cameraCount, int detectCount, int morningStart)
{
    int lo = 0;
    int hi = 24;
    if (!slotWindow(day, morningStart, start, finish, lo, hi))
        return;
    const int n = hi - lo;
    growTo(series.allDetail, cameraCount);
    growTo(series.ngDetail, cameraCount);
    growEvery(series, detectCount, true);
    for (DetectSeries& e : series.every) {
        growTo(e.allDetail, cameraCount);
        growTo(e.ngDetail, cameraCount);
    }
    appendZeros(series, n);
    for (DetectSeries& e : series.every)
        appendZeros(e, n);
}

bool ResStatisticsDatabase::loadCount(const QString& startText, const QString& finishText, QJsonObject& result,
                                      QString group)
{
    if (group.isEmpty())
        group = statistics::currentGroup();
    const QString format = QString::fromLatin1(kTimeFormat);
    const QDateTime start = QDateTime::fromString(startText, format);
    const QDateTime finish = QDateTime::fromString(finishText, format);
    CountSeries series;
    if (!start.isValid() || !finish.isValid() || start.daysTo(finish) > kMaxRangeDays) {
        series.writeTo(result);
        return false;
    }
    const int zeroCameras = statistics::cameraCount();
    const int zeroDetections = statistics::detectionCount();
    const int zeroMorning = statistics::morningStart();
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");

    // The live file answers only for the day it holds; before the morning
    // start that is still yesterday, whose archive does not exist yet.
    const QString today = QDateTime::fromSecsSinceEpoch(statistics::now()).date().toString(dateFormat);
    QJsonObject live;
    const bool haveLive = readRecord(QString::fromLatin1(statistics::kLiveFile), today, group, live);
    const QString liveDate = live.value(QStringLiteral("date")).toString();

    QDateTime cursor = start.addDays(-2);
    while (cursor < finish) {
        cursor = cursor.addDays(1);
        const QDate day = cursor.date();
        const QString dayText = day.toString(dateFormat);
        QJsonObject record;
        bool have = false;
        if (haveLive && !liveDate.isEmpty() && dayText == liveDate) {
            record = live;
            have = true;
        } else {
            have = readRecord(statistics::archivePath(dayText), dayText, QStringLiteral("default"), record);
        }
        bool found = false;
        if (have) {
            QDate recordDate = QDate::fromString(record.value(QStringLiteral("date")).toString(), dateFormat);
            if (!recordDate.isValid())
                recordDate = day;
            for (const QJsonValue& gv : record.value(QStringLiteral("groups")).toArray()) {
                const QJsonObject g = gv.toObject();
                if (g.value(QStringLiteral("groupName")).toString() != group)
                    continue;
                found = true;
                const int cameras = std::max(0, g.value(QStringLiteral("cameraCount")).toInt(0));
                const int detections = std::max(0, g.value(QStringLiteral("detectCount")).toInt(0));
                const QJsonValue ms = g.value(QStringLiteral("morningStart"));
                int morning = ms.isDouble() ? ms.toInt(8) : 8;
                if (morning < 0 || morning > 23)
                    morning = 8;
                int lo = 0;
                int hi = 24;
                if (completeData(recordDate, start, finish, series, cameras, detections, lo, hi, morning))
                    distribute(g, series, cameras, detections, lo, hi);
            }
        }
        if (!found)
            completeDataForErrorData(day, start, finish, series, zeroCameras, zeroDetections, zeroMorning);
    }
    series.writeTo(result);
    return true;
}
