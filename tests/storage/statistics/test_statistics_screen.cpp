// The statistics screen: day list, camera and detection tabs, groups, values
// of the pages, shift hours taken on Return, and the export refused while
// one runs.

#include "ScreenFixture.h"

#include "storage/statistics/screens/CameraStatisticsWidget.h"
#include "storage/statistics/screens/Histogram.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace stattest;

namespace {

class StatisticsScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        setNow(QStringLiteral("2024-05-04 09:30:00"));
        for (const char* day : {"2024-05-01", "2024-05-02", "2024-05-03"})
            writeDay(path(QStringLiteral("ResStatistics/%1.db").arg(day)), day,
                     {groupRecord(QStringLiteral("g1"), 4, 2, 10), groupRecord(QStringLiteral("g2"), 4, 2, 100)});
        // The live day holds another group only: the current one has no
        // counts yet.
        writeDay(path(QStringLiteral("ResStatistics.db")), QStringLiteral("2024-05-04"),
                 {groupRecord(QStringLiteral("other"), 4, 2, 1)});
    }
    QStringList dayTexts() const
    {
        QStringList texts;
        for (int i = 0; i < screen_->dayList()->count(); ++i)
            texts << screen_->dayList()->item(i)->text();
        return texts;
    }
    // Total, OK and rate of a shift on a page.
    QStringList values(CameraStatisticsWidget* page, int shift) const
    {
        return {page->valueLabel(shift, 0)->text(), page->valueLabel(shift, 1)->text(),
                page->valueLabel(shift, 2)->text()};
    }
    // The hours config as python reads it.
    QJsonObject configFile() const
    {
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))"),
                  path(QStringLiteral("resstatistics.json"))});
        py.waitForFinished(10000);
        return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    }
};

TEST_F(StatisticsScreenTest, DayListTabsAndGroups)
{
    makeScreen();
    // One tab for all cameras and one per camera; the detection tabs.
    ASSERT_EQ(screen_->mainTabs()->count(), 5);
    EXPECT_EQ(screen_->mainTabs()->tabText(0), LanText(585));
    EXPECT_EQ(screen_->mainTabs()->tabText(4), LanText(586).arg(4));
    EXPECT_EQ(screen_->cameraTab(0)->count(), 3);
    EXPECT_EQ(screen_->cameraTab(0)->page(0)->camera(), 8);
    EXPECT_EQ(screen_->cameraTab(0)->page(0)->detect(), 8);
    EXPECT_EQ(screen_->cameraTab(2)->page(2)->camera(), 1);
    EXPECT_EQ(screen_->cameraTab(2)->page(2)->detect(), 1);

    showScreen();
    EXPECT_EQ(dayTexts(), QStringList({"2024-05-04", "2024-05-03", "2024-05-02", "2024-05-01"}));
    // The live day: the current group has no counts, nothing selected.
    EXPECT_EQ(screen_->groupBox()->count(), 1);
    EXPECT_EQ(screen_->groupBox()->currentIndex(), -1);
    CameraStatisticsWidget* all = screen_->cameraTab(0)->page(0);
    EXPECT_EQ(values(all, 2), QStringList({"0", "0", "-"}));

    // An archived day shows its first group.
    chooseDay(1);
    EXPECT_EQ(screen_->groupBox()->currentText(), "g1");
    EXPECT_EQ(model_->showGroupName, "g1");
    // OK slot k = 10 + k, NG 1 per slot: morning slots 0..11, day 0..23.
    EXPECT_EQ(values(all, 0), QStringList({"198", "186", "93.94%"}));
    EXPECT_EQ(values(all, 2), QStringList({"540", "516", "95.56%"}));
    EXPECT_EQ(all->morningHistogram()->barCount(), 12);

    // The other group of that day.
    screen_->groupBox()->setCurrentIndex(1);
    EXPECT_EQ(values(all, 2), QStringList({"2700", "2676", "99.11%"}));

    // Back to the live day: records counted now show at once.
    chooseDay(0);
    model_->curGroupName = QStringLiteral("other");
    model_->addRecord(0, 0, {true, true, true, false}, true);
    model_->addRecord(0, 0, {true, true, true, true}, true);
    screen_->slotUpdateRecord(true);
    EXPECT_EQ(screen_->groupBox()->currentText(), "other");
    const int okBefore = screen_->cameraTab(0)->page(0)->valueLabel(2, 1)->text().toInt();
    model_->addRecord(0, 0, {true, true, true, true}, true);
    EXPECT_EQ(screen_->cameraTab(0)->page(0)->valueLabel(2, 1)->text().toInt(), okBefore + 1);
}

// Each shift's labels stand beside its own chart (the whole day's, which has
// none, right of the morning chart), inside the page, in every language.
TEST_F(StatisticsScreenTest, ShiftLabelsStandBesideTheirCharts)
{
    const int savedLan = gLan;
    for (int language = 0; language < 4; ++language) {
        gLan = language;
        makeScreen();
        showScreen();
        CameraStatisticsWidget* page = screen_->cameraTab(0)->page(0);
        const QRect morning = page->morningHistogram()->geometry();
        const QRect night = page->nightHistogram()->geometry();
        EXPECT_LT(morning.bottom(), night.top()) << language;
        struct Shift {
            int shift;
            QRect chart;
            bool left;
        };
        for (const Shift& s : {Shift{0, morning, true}, Shift{1, night, true}, Shift{2, morning, false}}) {
            for (int row = 0; row < 3; ++row) {
                const QRect label = page->valueLabel(s.shift, row)->geometry();
                EXPECT_GE(label.top(), s.chart.top()) << "language " << language << " shift " << s.shift;
                EXPECT_LE(label.bottom(), s.chart.bottom()) << "language " << language << " shift " << s.shift;
                if (s.left)
                    EXPECT_LT(label.right(), s.chart.left()) << "language " << language << " shift " << s.shift;
                else
                    EXPECT_GT(label.left(), s.chart.right()) << "language " << language << " shift " << s.shift;
                EXPECT_TRUE(page->rect().contains(label)) << "language " << language << " shift " << s.shift;
            }
        }
        screen_->hide();
        screen_.reset();
    }
    gLan = savedLan;
}

TEST_F(StatisticsScreenTest, PassRateText)
{
    struct Case {
        int ok, total;
        const char* text;
    } cases[] = {{1, 3, "33.33%"}, {191, 200, "95.5%"}, {5, 5, "100%"}, {0, 7, "0%"}, {0, 0, "-"}};
    for (const Case& c : cases)
        EXPECT_EQ(CameraStatisticsWidget::passRate(c.ok, c.total), c.text) << c.ok << "/" << c.total;
}

TEST_F(StatisticsScreenTest, ShiftHoursAfterShow)
{
    makeScreen();
    model_->morningsStart = 6;
    model_->morningsEnd = 18;
    showScreen();
    screen_->cameraTab(0)->setCurrentIndex(1);
    QList<int> expected;
    for (int h = 6; h <= 17; ++h)
        expected << h;
    EXPECT_EQ(screen_->cameraTab(0)->page(1)->morningHistogram()->axisX(), expected);
    EXPECT_EQ(screen_->hourBox(0)->currentIndex(), 6);
    EXPECT_EQ(screen_->hourBox(1)->currentText(), "18");
}

TEST_F(StatisticsScreenTest, ReturnKeepsHoursOnlyOnYes)
{
    struct Case {
        int answer;
        int morningEnd;
    } cases[] = {{0, 20}, {1, 18}};
    for (const Case& c : cases) {
        makeScreen();
        showScreen();
        const QJsonObject before = configFile();
        ASSERT_EQ(before.value("morningsEnd").toInt(), 20);
        screen_->hourBox(1)->setCurrentIndex(18);
        windowtest::ModalAnswerer answerer(c.answer);
        screen_->returnButton()->click();
        EXPECT_EQ(answerer.texts, QStringList{LanText(234)});
        EXPECT_FALSE(screen_->isVisible());
        EXPECT_EQ(model_->morningsEnd, c.morningEnd);
        const QJsonObject after = configFile();
        EXPECT_EQ(after.value("morningsEnd").toInt(), c.morningEnd) << "answer " << c.answer;
        EXPECT_EQ(after.value("morningsStart").toInt(), 8);
        EXPECT_EQ(after.value("time"), before.value("time"));
        screen_.reset();
        model_.reset();
        QFile::remove(path(QStringLiteral("resstatistics.json")));
    }

    // Unchanged hours: hidden without a question.
    makeScreen();
    showScreen();
    windowtest::ModalAnswerer answerer(1);
    screen_->returnButton()->click();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_FALSE(screen_->isVisible());
}

} // namespace
