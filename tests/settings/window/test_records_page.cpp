// The records page beside the records' writer: the GUI thread never waits
// for RECORD.db while the writer commits (on a slow card a commit holds the
// file's lock for several syncs), and the page shows the day asked last.

#include "SettingsFixture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "app/window/ZaZoDadada.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>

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

} // namespace
