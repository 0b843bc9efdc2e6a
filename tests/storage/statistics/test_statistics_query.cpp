// The production-count query of a date range over day files.

#include "MessageCapture.h"
#include "StatisticsFixture.h"
#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsQuery.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace stattest;

namespace {

QList<int> ints(const QJsonValue& v)
{
    QList<int> out;
    for (const QJsonValue& e : v.toArray())
        out << e.toInt();
    return out;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int v = from; v <= to; ++v)
        out << v;
    return out;
}

class QueryTest : public StatisticsTest {
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        setNow("2024-05-10 12:00:00");
        // Day k (1..3) holds OK = 100k + slot and NG = 1 everywhere.
        for (int k = 1; k <= 3; ++k) {
            const QString date = QStringLiteral("2024-05-0%1").arg(k);
            writeDay(path(QStringLiteral("ResStatistics/%1.db").arg(date)), date,
                     {groupRecord(QStringLiteral("other"), 2, 2, 5), groupRecord(QStringLiteral("default"), 2, 2, 100 * k)});
        }
    }
    QJsonObject query(const char* start, const char* finish, const QString& group = QString(), bool* ok = nullptr)
    {
        QJsonObject result{{"keep", 1}};
        const bool answered = ResStatisticsDatabase::loadCount(QString::fromLatin1(start), QString::fromLatin1(finish), result, group);
        if (ok)
            *ok = answered;
        return result;
    }
};

TEST_F(QueryTest, HoursOfTheRangeFromTheRightDay)
{
    struct Case {
        const char* start;
        const char* finish;
        QList<int> all;  // OK + NG per hour
    } cases[] = {
        {"2024-05-02 10:30:00", "2024-05-02 13:00:00", range(203, 206)},
        {"2024-05-02 22:00:00", "2024-05-03 06:00:00", range(215, 223)},
        {"2024-05-01 08:00:00", "2024-05-03 07:59:59", range(101, 124) + range(201, 224)},
        {"2024-05-03 06:00:00", "2024-05-03 09:00:00", range(223, 224) + range(301, 302)},
        {"2024-05-02 13:00:00", "2024-05-02 10:00:00", {}},
    };
    for (const Case& c : cases) {
        const QJsonObject r = query(c.start, c.finish);
        EXPECT_EQ(ints(r.value("detect_all")), c.all) << c.start;
        EXPECT_EQ(ints(r.value("detect_ng")), QList<int>(c.all.size() ? QVector<int>(c.all.size(), 1).toList() : QList<int>())) << c.start;
        EXPECT_EQ(r.value("keep").toInt(), 1);
        if (c.all.isEmpty())
            continue;
        const QJsonArray detail = r.value("detect_all_detail").toArray();
        ASSERT_EQ(detail.size(), 2);
        EXPECT_EQ(ints(detail.at(1)), c.all);
        const QJsonArray every = r.value("every_detect").toArray();
        ASSERT_EQ(every.size(), 2);
        for (const QJsonValue& e : every) {
            EXPECT_EQ(ints(e.toObject().value("detect_index_all")), c.all);
            EXPECT_EQ(ints(e.toObject().value("detect_index_ng_detail").toArray().at(0)).size(), c.all.size());
            EXPECT_FALSE(e.toObject().contains("detect_index"));
        }
    }
}

TEST_F(QueryTest, MissingGroupAndDaysAreZeros)
{
    // Days begin at 6: 2024-05-04 has no file and is zero-filled from the
    // configured 6 o'clock, so its hours follow those of 05-03 without a gap.
    statistics::setMorningStart(6);
    writeDay(path(QStringLiteral("ResStatistics/2024-05-03.db")), QStringLiteral("2024-05-03"),
             {groupRecord(QStringLiteral("default"), 2, 2, 300, 6)});
    const QJsonObject r = query("2024-05-04 05:00:00", "2024-05-04 07:00:00", QStringLiteral("default"));
    EXPECT_EQ(ints(r.value("detect_all")), QList<int>({324, 0, 0}));

    const QJsonObject none = query("2024-05-02 10:00:00", "2024-05-02 11:00:00", QStringLiteral("nope"));
    EXPECT_EQ(ints(none.value("detect_all")), QList<int>({0, 0}));
    const QJsonArray every = none.value("every_detect").toArray();
    ASSERT_EQ(every.size(), 2);
    EXPECT_EQ(every.at(0).toObject().value("detect_index").toInt(), 1);
    EXPECT_EQ(every.at(1).toObject().value("detect_index").toInt(), 2);
    EXPECT_EQ(ints(every.at(1).toObject().value("detect_index_all_detail").toArray().at(1)), QList<int>({0, 0}));
}

TEST_F(QueryTest, CameraAddedOnSecondDayStartsWithZeros)
{
    writeDay(path(QStringLiteral("ResStatistics/2024-05-01.db")), QStringLiteral("2024-05-01"),
             {groupRecord(QStringLiteral("default"), 1, 1, 100)});
    const QJsonObject r = query("2024-05-01 20:00:00", "2024-05-02 09:00:00");
    EXPECT_EQ(ints(r.value("detect_all")), range(113, 124) + range(201, 202));
    const QJsonArray detail = r.value("detect_all_detail").toArray();
    ASSERT_EQ(detail.size(), 2);
    EXPECT_EQ(ints(detail.at(0)), range(113, 124) + range(201, 202));
    EXPECT_EQ(ints(detail.at(1)), QVector<int>(12, 0).toList() + range(201, 202));
    const QJsonObject second = r.value("every_detect").toArray().at(1).toObject();
    EXPECT_EQ(ints(second.value("detect_index_all")), QVector<int>(12, 0).toList() + range(201, 202));
    EXPECT_EQ(ints(second.value("detect_index_ng_detail").toArray().at(1)).size(), 14);
}

TEST_F(QueryTest, LiveFileAnswersOnlyForItsOwnDate)
{
    // 02:00 on 05-03: the live file still holds 05-02, whose archive does
    // not exist yet.
    QFile::remove(path(QStringLiteral("ResStatistics/2024-05-02.db")));
    writeDay(path(QStringLiteral("ResStatistics.db")), QStringLiteral("2024-05-02"),
             {groupRecord(QStringLiteral("default"), 2, 2, 200)});
    setNow("2024-05-03 02:00:00");
    const QJsonObject r = query("2024-05-02 20:00:00", "2024-05-03 02:00:00");
    EXPECT_EQ(ints(r.value("detect_all")), range(213, 219));
}

TEST_F(QueryTest, BadRangesAnswerAtOnceWithEmptySeries)
{
    for (const auto& c : {std::make_pair("2024-13-45 00:00:00", "2024-05-02 00:00:00"),
                          std::make_pair("2024-05-02 00:00:00", "tomorrow"),
                          std::make_pair("2020-01-01 00:00:00", "2024-05-02 00:00:00")}) {
        QElapsedTimer t;
        t.start();
        bool ok = true;
        const QJsonObject r = query(c.first, c.second, QString(), &ok);
        EXPECT_FALSE(ok) << c.first;
        EXPECT_LT(t.elapsed(), 100);
        for (const char* key : {"detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail", "every_detect"}) {
            ASSERT_TRUE(r.value(QLatin1String(key)).isArray()) << key;
            EXPECT_TRUE(r.value(QLatin1String(key)).toArray().isEmpty()) << key;
        }
    }
}

TEST_F(QueryTest, StoredIdsBeyondTheCountsAreSkipped)
{
    QJsonObject g = groupRecord(QStringLiteral("default"), 1, 1, 200);
    QJsonArray datas = g.value("datas").toArray();
    datas.append(QJsonObject{{"cameraID", 7}, {"data", QJsonArray{QJsonObject{{"detectID", 9}, {"OK", slots24({{2, 5}})}}}}});
    g.insert("datas", datas);
    writeDay(path(QStringLiteral("ResStatistics/2024-05-02.db")), QStringLiteral("2024-05-02"), {g});
    const QJsonObject r = query("2024-05-02 10:00:00", "2024-05-02 10:59:00");
    EXPECT_EQ(ints(r.value("detect_all")), QList<int>({203}));
    EXPECT_EQ(r.value("detect_all_detail").toArray().size(), 1);
    EXPECT_EQ(r.value("every_detect").toArray().size(), 1);
}

TEST_F(QueryTest, QueriesAndDayLoadsInTwoThreads)
{
    ResStatisticsDatabase db(nullptr);
    QThread thread;
    db.moveToThread(&thread);
    thread.start();
    int loaded = 0;
    QObject::connect(&db, &ResStatisticsDatabase::sigLoadFinish, &db, [&](QJsonObject json, bool ok) {
        if (ok && json.value("date").toString() == QLatin1String("2024-05-02"))
            ++loaded;
    }, Qt::DirectConnection);

    moldtest::MessageCapture capture;
    const QJsonObject expected = query("2024-05-02 10:00:00", "2024-05-02 12:00:00");
    for (int i = 0; i < 1000; ++i)
        QMetaObject::invokeMethod(&db, [&db, file = path(QStringLiteral("ResStatistics/2024-05-02.db"))] {
            db.loadCountFromJson(file);
        }, Qt::QueuedConnection);
    int same = 0;
    for (int i = 0; i < 1000; ++i)
        same += query("2024-05-02 10:00:00", "2024-05-02 12:00:00") == expected;
    QMetaObject::invokeMethod(&db, [] {}, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();

    EXPECT_EQ(same, 1000);
    EXPECT_EQ(loaded, 1000);
    EXPECT_EQ(capture.count(QStringLiteral("connection")), 0) << capture.lines().join('\n').toStdString();
}

} // namespace
