#pragma once
// Temporary installation folder with a blank statistics database, a clock
// the test sets, and helpers to write and read day files directly.

#include "TempInstall.h"
#include "storage/statistics/StatisticsTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace stattest {

inline qint64 at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toSecsSinceEpoch();
}

// Runs statements on a database file (made when missing).
inline QStringList sql(const QString& file, const QStringList& statements, const QString& select = QString())
{
    QStringList rows;
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stattest"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        for (const QString& s : statements)
            q.exec(s);
        if (!select.isEmpty() && q.exec(select))
            while (q.next())
                rows << q.value(0).toString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stattest"));
    return rows;
}

const QString kCreate = QStringLiteral(
    "CREATE TABLE resstatistics (name TEXT NOT NULL UNIQUE, value1 TEXT, value2 TEXT)");

// The stored record of a day file (empty when none).
inline QJsonObject storedRecord(const QString& file)
{
    const QStringList rows = sql(file, {}, QStringLiteral("select value1 from resstatistics where name='statisticsjson'"));
    return rows.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(rows.first().toUtf8()).object();
}

// The whole-cycle total of all cameras in a stored day record (the OK and
// NG slots of camera -1, detection -1 of the first group; -1: none).
inline int cyclesOf(const QJsonObject& day)
{
    const QJsonArray groups = day.value("groups").toArray();
    if (groups.isEmpty())
        return -1;
    for (const QJsonValue& camera : groups.first().toObject().value("datas").toArray()) {
        if (camera.toObject().value("cameraID").toInt() != -1)
            continue;
        for (const QJsonValue& detect : camera.toObject().value("data").toArray()) {
            if (detect.toObject().value("detectID").toInt() != -1)
                continue;
            int total = 0;
            for (const char* key : {"OK", "NG"})
                for (const QJsonValue& v : detect.toObject().value(key).toArray())
                    total += v.toInt();
            return total;
        }
    }
    return -1;
}

inline QJsonArray slots24(std::initializer_list<std::pair<int, int>> values)
{
    QJsonArray a;
    for (int i = 0; i < 24; ++i)
        a.append(0);
    for (const auto& v : values)
        a[v.first] = v.second;
    return a;
}

// A group record: `cameras` cameras and `detections` detections, every
// entry's OK slot k = base + k and NG slot k = 1 (so values tell slots apart).
inline QJsonObject groupRecord(const QString& name, int cameras, int detections, int base, int morning = 8)
{
    QJsonArray datas;
    for (int c = 0; c <= cameras; ++c) {
        QJsonArray data;
        for (int d = 0; d <= detections; ++d) {
            QJsonArray ok;
            QJsonArray ng;
            for (int k = 0; k < 24; ++k) {
                ok.append(base + k);
                ng.append(1);
            }
            data.append(QJsonObject{{"detectID", d == detections ? -1 : d}, {"OK", ok}, {"NG", ng}});
        }
        datas.append(QJsonObject{{"cameraID", c == cameras ? -1 : c}, {"data", data}});
    }
    return QJsonObject{{"groupName", name}, {"morningStart", morning}, {"nightStart", 20},
                       {"cameraCount", cameras}, {"detectCount", detections}, {"datas", datas}};
}

inline void writeDay(const QString& file, const QString& date, const QJsonArray& groups)
{
    const QJsonObject day{{"date", date}, {"groups", groups}};
    const QString text = QString::fromUtf8(QJsonDocument(day).toJson());
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    sql(file, {kCreate, QStringLiteral("INSERT OR REPLACE INTO resstatistics VALUES ('statisticsjson', '%1', '')").arg(quoted)});
}

class StatisticsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        moldtest::TempInstallTest::SetUp();
        sql(path(QStringLiteral("ResStatisticsNULL.db")), {kCreate});
        clock_ = at(QStringLiteral("2024-05-01 08:30:00"));
        statistics::setClock([this] { return qint64(clock_); });
        statistics::setLayout(2, 2);
        statistics::setCurrentGroup(QStringLiteral("default"));
        statistics::setMorningStart(8);
    }
    void TearDown() override
    {
        statistics::setClock({});
        moldtest::TempInstallTest::TearDown();
    }
    void setNow(const QString& text) { clock_ = at(text); }

    std::atomic<qint64> clock_{0};
};

} // namespace stattest
