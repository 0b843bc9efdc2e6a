// The records page beside the records' writer: the GUI thread never waits
// for RECORD.db while the writer commits (on a slow card a commit holds the
// file's lock for several syncs), the page shows the day asked last, and a
// page left open over midnight follows the day.

#include "SettingsFixture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "app/window/ZaZoDadada.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>

#include <atomic>
#include <string>

namespace {

using settingstest::SettingsTest;

// The texts of the rows the page shows, top down, one per line.
std::string shownTexts(WizardParaWidget* s, int rows = -1)
{
    QStringList texts;
    if (QAbstractItemModel* model = s->recordTable->model())
        for (int r = 0; r < model->rowCount() && (rows < 0 || r < rows); ++r)
            texts << model->index(r, 2).data().toString();
    return texts.join('\n').toStdString();
}

// The writer is held inside a commit (its sync blocked) while the page is
// opened and another day is chosen: the GUI thread reads nothing itself,
// sleeps in no lock wait and makes no sync; once the writer goes on, the
// page shows the rows made before it was opened, newest first.
TEST_F(SettingsTest, TheRecordsPageNeverWaitsForTheRecordsWriter)
{
    QDir().mkpath(path("RECORD"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "day");
        db.setDatabaseName(path("RECORD/2026-01-02.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT, "
                           "recordtype TEXT)"));
        ASSERT_TRUE(q.exec("insert into RECORD values('08.00.00','1','an earlier day','info')"));
    }
    QSqlDatabase::removeDatabase("day");
    make();
    WizardParaWidget* s = open();
    OperationRecords* records = window_->records();
    for (int i = 0; i < 3; ++i)
        window_->InsertRecord(QStringLiteral("stored %1").arg(i), QStringLiteral("info"));
    ASSERT_TRUE(records->waitWritten());
    {
        moldtest::SyncHold hold;
        hold.endOnOwnSleep(); // a wait for the lock ends the hold at once
        window_->InsertRecord(QStringLiteral("in the commit"), QStringLiteral("info"));
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the writer never reached its commit";

        s->SlotToRecord();
        ASSERT_EQ(s->dayList->count(), 2);
        EXPECT_EQ(moldtest::SyncHold::ownSleeps(), 0) << "the GUI thread waited for the writer's lock";
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
        EXPECT_GT(moldtest::SyncHold::blocked(), 0) << "the page was read only after the commit";
        EXPECT_TRUE(s->recordsLoading());

        // Another day and today again while the writer is still held: only
        // the answer to the last choice is shown.
        s->UpdateRecord(s->dayList->item(1));
        s->UpdateRecord(s->dayList->item(0));
        EXPECT_EQ(moldtest::SyncHold::ownSleeps(), 0);
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
        EXPECT_GT(moldtest::SyncHold::blocked(), 0);
    }
    ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
    // The rows of the start come after them.
    EXPECT_EQ(shownTexts(s, 4), "in the commit\nstored 2\nstored 1\nstored 0");
    EXPECT_EQ(shownTexts(s).find("an earlier day"), std::string::npos);

    // The earlier day, chosen alone.
    s->UpdateRecord(s->dayList->item(1));
    ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
    EXPECT_EQ(shownTexts(s), "an earlier day");
}

// The page is open on the evening's rows when the day ends (the records'
// clock is faked). The day that ended moves to its archive: the page lists
// the new day on top and the ended one below it, each read from where its
// rows are; a tap on the top row in the moment between the rotation and
// the list following it still shows the ended day's rows under its date.
TEST_F(SettingsTest, ARecordsPageOpenAcrossMidnightListsBothDaysEachWithItsRows)
{
    std::atomic<qint64> now{QDateTime(QDate(2026, 3, 5), QTime(23, 59, 50)).toMSecsSinceEpoch()};
    OperationRecords::setDefaultClock([&now] { return QDateTime::fromMSecsSinceEpoch(now.load()); });
    struct ClockBack {
        ~ClockBack() { OperationRecords::setDefaultClock({}); }
    } clockBack;
    make();
    WizardParaWidget* s = open();
    OperationRecords* records = window_->records();
    window_->InsertRecord(QStringLiteral("late on the 5th"), QStringLiteral("info"));
    ASSERT_TRUE(records->waitWritten());
    s->SlotToRecord();
    ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
    EXPECT_EQ(s->dayList->item(0)->text().toStdString(), "2026-03-05") << "the day RECORD.db holds";
    ASSERT_NE(shownTexts(s).find("late on the 5th"), std::string::npos);

    // Midnight passes; the minute's date check rotates the records and the
    // first row of the 6th is stored, before the page has run again.
    now = QDateTime(QDate(2026, 3, 6), QTime(0, 0, 10)).toMSecsSinceEpoch();
    window_->SlotCheckDate();
    window_->InsertRecord(QStringLiteral("early on the 6th"), QStringLiteral("info"));
    ASSERT_TRUE(records->waitWritten());
    ASSERT_EQ(records->recordDate().toStdString(), "2026-03-06");
    s->UpdateRecord(s->dayList->item(0)); // still reads "2026-03-05"
    ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
    EXPECT_NE(shownTexts(s).find("late on the 5th"), std::string::npos) << shownTexts(s);
    EXPECT_EQ(shownTexts(s).find("early on the 6th"), std::string::npos) << shownTexts(s);

    // The list follows the day; the ended day stays chosen.
    const auto listed = [s] {
        QStringList days;
        for (int i = 0; i < s->dayList->count() && i < 2; ++i)
            days << s->dayList->item(i)->text();
        return days.join(' ').toStdString();
    };
    EXPECT_TRUE(moldtest::waitFor([&] { return listed() == "2026-03-06 2026-03-05"; })) << listed();
    EXPECT_EQ(s->dayList->currentRow(), 1);

    // Each day with its rows.
    const struct {
        int row;
        const char* has;
        const char* lacks;
    } days[] = {{0, "early on the 6th", "late on the 5th"}, {1, "late on the 5th", "early on the 6th"}};
    for (const auto& d : days) {
        SCOPED_TRACE(d.row);
        s->UpdateRecord(s->dayList->item(d.row));
        ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
        EXPECT_NE(shownTexts(s).find(d.has), std::string::npos) << shownTexts(s);
        EXPECT_EQ(shownTexts(s).find(d.lacks), std::string::npos) << shownTexts(s);
    }
}

} // namespace
