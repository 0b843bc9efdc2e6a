// Counting of the statistics model: verdicts per camera, detection and
// cycle, the hourly slot, shift totals, groups and damaged input.

#include "StatisticsFixture.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace stattest;

namespace {

struct Record {
    int detect;
    QList<bool> ok;
    bool last;
};

class ModelTest : public StatisticsTest {
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        model_.reset(new ResStatisticsParam());
        model_->init(QStringLiteral("default"), 2);
    }
    void TearDown() override
    {
        model_.reset();
        StatisticsTest::TearDown();
    }
    void feed(const QList<Record>& records)
    {
        for (const Record& r : records)
            model_->addRecord(r.detect, 0, r.ok, r.last);
    }
    const CountGroup& group(int i = 0) const { return model_->liveDay().groups.at(i); }
    // (OK, NG) of one entry's slot; camera/detect 8 = all.
    std::pair<int, int> counts(int camera, int detect, int slot = 0, int groupIndex = 0) const
    {
        const CountGroup& g = group(groupIndex);
        const CountCamera& c = camera == 8 ? g.allCamera : g.cameras.at(camera);
        const CountDetect& d = detect == 8 ? c.allDetect : c.detects.at(detect);
        return {d.OK.at(slot), d.NG.at(slot)};
    }

    std::unique_ptr<ResStatisticsParam> model_;
};

using P = std::pair<int, int>;

TEST_F(ModelTest, CycleCountsPerCameraDetectionAndCycle)
{
    // Camera 0: OK, OK; camera 1: NG, OK.
    feed({{0, {true, false}, false}, {1, {true, true}, true}});
    struct Case {
        int camera, detect;
        P expected;
    } cases[] = {
        {0, 0, {1, 0}}, {0, 1, {1, 0}}, {0, 8, {1, 0}},   // camera 0: OK, OK, cycle OK
        {1, 0, {0, 1}}, {1, 1, {1, 0}}, {1, 8, {0, 1}},   // camera 1: NG, OK, cycle NG
        {8, 0, {0, 1}}, {8, 1, {1, 0}}, {8, 8, {0, 1}},   // all cameras: NG, OK, cycle NG
    };
    for (const Case& c : cases)
        EXPECT_EQ(counts(c.camera, c.detect), c.expected) << "camera " << c.camera << " detect " << c.detect;

    // The flags start again: a clean cycle counts OK everywhere.
    feed({{0, {true, true}, false}, {1, {true, true}, true}});
    EXPECT_EQ(counts(1, 8), P(1, 1));
    EXPECT_EQ(counts(8, 8), P(1, 1));
    EXPECT_EQ(model_->liveDay().groups.size(), 1);
}

TEST_F(ModelTest, SlotFollowsTimeSinceDayStart)
{
    struct Case {
        const char* now;
        int slot;
    } cases[] = {
        {"2024-05-01 08:30:00", 0},
        {"2024-05-02 07:59:00", 23},
        {"2024-05-02 09:00:00", 23},  // past the day, no check ran yet
        {"2024-05-01 06:00:00", 0},   // clock set back before the day start
        {"2024-05-01 13:10:00", 5},
    };
    for (const Case& c : cases) {
        setNow(QString::fromLatin1(c.now));
        const int before = group().allCamera.allDetect.OK.at(c.slot);
        feed({{0, {true, true}, true}});
        EXPECT_EQ(group().allCamera.allDetect.OK.at(c.slot), before + 1) << c.now;
    }
    for (const QList<int>& l : {group().allCamera.allDetect.OK, group().allCamera.allDetect.NG})
        EXPECT_EQ(l.size(), 24);
}

TEST_F(ModelTest, ShiftTotalsFollowMorningHours)
{
    // One OK cycle in every slot.
    for (int h = 0; h < 24; ++h) {
        clock_ = model_->dayStart() + h * 3600 + 60;
        feed({{0, {true, true}, true}});
    }
    model_->showGroupName = QStringLiteral("default");
    model_->slotUpdateRecord(0, QString());

    model_->morningsStart = 20;
    model_->morningsEnd = 8;
    EXPECT_EQ(model_->getCount(MorningShift, true, 8, 8), 12);  // slots 0-11
    EXPECT_EQ(model_->getCount(NightShift, true, 8, 8), 12);
    EXPECT_EQ(model_->getCount(AllDay, true, 8, 8), 24);
    EXPECT_EQ(model_->getShiftTimeList(MorningShift), (QList<int>{20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7}));

    model_->morningsEnd = 20;  // equal hours: all slots count to the night
    EXPECT_EQ(model_->getCount(MorningShift, true, 8, 8), 0);
    EXPECT_EQ(model_->getCount(NightShift, true, 8, 8), 24);
    EXPECT_TRUE(model_->getRes(MorningShift, true, 8, 8).isEmpty());
    EXPECT_EQ(model_->getShiftTimeList(MorningShift).size(), 24);

    // Out of range and missing groups answer nothing.
    EXPECT_EQ(model_->getCount(AllDay, true, 5, 0), 0);
    EXPECT_TRUE(model_->getRes(AllDay, true, 0, 7).isEmpty());
    model_->showGroupName = QStringLiteral("other");
    EXPECT_EQ(model_->getCount(AllDay, true, 8, 8), 0);
    EXPECT_EQ(model_->getGoupFromName(QStringLiteral("other")).groupName, QStringLiteral("null"));
}

TEST_F(ModelTest, OkListLongerOrShorterThanCameras)
{
    // Three verdicts for two cameras: the third is ignored (and does not
    // spoil the all-camera entry only through the existing cameras).
    feed({{0, {true, true, false}, true}});
    EXPECT_EQ(counts(8, 0), P(1, 0));
    EXPECT_EQ(counts(8, 8), P(1, 0));
    // One verdict: camera 1 gets no detection count but counts the cycle OK.
    feed({{0, {false}, true}});
    EXPECT_EQ(counts(0, 0), P(1, 1));
    EXPECT_EQ(counts(1, 0), P(1, 0));
    EXPECT_EQ(counts(1, 8), P(2, 0));
    EXPECT_EQ(counts(8, 8), P(1, 1));
}

TEST_F(ModelTest, NewGroupAndOutOfRangeDetection)
{
    feed({{0, {true, true}, true}});
    model_->curGroupName = QStringLiteral("mold-b");
    feed({{1, {false, true}, true}, {9, {false, false}, true}, {-1, {false, false}, false}});
    ASSERT_EQ(model_->liveDay().groups.size(), 2);
    EXPECT_EQ(group(1).groupName, QStringLiteral("mold-b"));
    EXPECT_EQ(group(1).cameras.size(), 2);
    EXPECT_EQ(counts(0, 0), P(1, 0));  // old group keeps its counts
    EXPECT_EQ(counts(8, 1, 0, 1), P(0, 1));
    // Detection 9 counted nowhere but its verdicts still end the cycle.
    int detectionCounts = 0;
    for (const CountCamera& c : group(1).cameras)
        for (const CountDetect& d : c.detects)
            detectionCounts += d.OK.at(0) + d.NG.at(0);
    EXPECT_EQ(detectionCounts, 2);
    EXPECT_EQ(counts(8, 8, 0, 1), P(0, 2));

    // More detections: the current group grows, the other stays.
    model_->checkCameraDetectCount(4);
    EXPECT_EQ(group(1).allCamera.detects.size(), 4);
    EXPECT_EQ(group(1).cameras.at(1).detects.size(), 4);
    EXPECT_EQ(group(0).cameras.at(1).detects.size(), 2);
}

TEST_F(ModelTest, EveryRecordReachesTheLiveFile)
{
    feed({{0, {true, false}, false}, {1, {true, true}, true}});
    model_->waitForDatabase();
    const QJsonObject stored = storedRecord(path(QStringLiteral("ResStatistics.db")));
    const QJsonArray groups = stored.value("groups").toArray();
    ASSERT_EQ(groups.size(), 1);
    const QJsonArray datas = groups.at(0).toObject().value("datas").toArray();
    const QJsonObject all = datas.last().toObject();
    EXPECT_EQ(all.value("cameraID").toInt(), -1);
    const QJsonObject cycle = all.value("data").toArray().last().toObject();
    EXPECT_EQ(cycle.value("detectID").toInt(), -1);
    EXPECT_EQ(cycle.value("NG").toArray().at(0).toInt(), 1);
}

TEST_F(ModelTest, ShownDayFollowsLiveOrLoadedFile)
{
    feed({{0, {true, true}, true}});
    QList<bool> finished;
    QObject::connect(model_.get(), &ResStatisticsParam::sigLoadFinish, [&](bool ok) { finished << ok; });
    model_->showGroupName = QStringLiteral("default");
    model_->slotUpdateRecord(0, QString());
    feed({{0, {true, true}, true}});
    EXPECT_EQ(model_->getCount(AllDay, true, 8, 8), 2);

    writeDay(path(QStringLiteral("ResStatistics/2024-04-30.db")), QStringLiteral("2024-04-30"),
             {groupRecord(QStringLiteral("default"), 2, 2, 0)});
    model_->slotUpdateRecord(1, path(QStringLiteral("ResStatistics/2024-04-30.db")));
    model_->waitForDatabase();
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->getCount(AllDay, true, 8, 8), 276);  // 0 + 1 + ... + 23
    model_->slotUpdateRecord(2, path(QStringLiteral("ResStatistics/missing.db")));
    model_->waitForDatabase();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, (QList<bool>{true, true, false}));
    EXPECT_EQ(model_->getGroups(), QStringList{QStringLiteral("default")});
    EXPECT_EQ(model_->getCount(AllDay, true, 8, 8), 0);
}

} // namespace
