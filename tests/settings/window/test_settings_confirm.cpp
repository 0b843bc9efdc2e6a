// Confirm and cancel of the settings window on the real main window: every
// edit lands at exactly its stored position and survives a new start; a
// dropped edit leaves PARAM.db, the records and the cameras as they were.

#include "SettingsFixture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "../../app/window/WindowTestSupport.h"
#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/AppGlobals.h"

#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/WizardPara.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ColorButton.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

namespace {

using settingstest::SettingsTest;

struct Edit {
    const char* what;
    int page;
    std::function<void(WizardParaWidget*)> change;
    const char* row;
    int position;
    const char* stored;
    QStringList notices; // after the question
};

TEST_F(SettingsTest, EachEditLandsAtItsOwnStoredPositionAndSurvivesANewStart)
{
    const Edit edits[] = {
        {"first delay", 0, [](WizardParaWidget* s) { s->delayBox[0]->setValue(15); }, "trigInDelay", 1, "15", {}},
        {"motion correction off", 0, [](WizardParaWidget* s) { s->motionCheck->click(); }, "system1", 4, "-1", {}},
        {"screen off 0", 4, [](WizardParaWidget* s) {
             for (QWidget* w : s->advanced)
                 if (auto* box = qobject_cast<EditBox*>(w); box && box->use0())
                     box->setValue(0);
         }, "system2", 16, "0", {}},
        {"camera 2 exposure", 1, [](WizardParaWidget* s) {
             s->SlotChangeCamera();
             s->exposeBox->setValue(45);
         }, "exposeTime", 2, "45", {}},
        {"camera 1 horizontal mirror", 1, [](WizardParaWidget* s) { s->hMirrorCheck->click(); }, "system12", 2, "1",
         {}},
        {"output 4 pulse", 3, [](WizardParaWidget* s) {
             for (QWidget* w : s->ioAlways)
                 if (auto* box = qobject_cast<EditBox*>(w); box && box->titleLabel()->text().replace('\n', ' ') == LanText(667))
                     box->setValue(12);
         }, "system9", 12, "12", {}},
        {"spare output follows the alarm", 3, [](WizardParaWidget* s) { s->spareOutCombo->setCurrentIndex(3); },
         "system2", 14, "3", {}},
        {"clamp forbidden when stopped", 3, [](WizardParaWidget* s) { s->ioChecks[0]->click(); }, "system1", 5, "1",
         {}},
        {"multi-detection mode", 3, [](WizardParaWidget* s) { s->modeCombo->setCurrentIndex(3); }, "numFailDetect",
         1, "3", {LanText(277)}},
        {"template count", 4, [](WizardParaWidget* s) {
             for (QWidget* w : s->advanced)
                 if (auto* box = qobject_cast<EditBox*>(w); box && box->titleLabel()->text().replace('\n', ' ') == LanText(185))
                     box->setValue(20);
         }, "system2", 2, "20", {LanText(276)}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        ZaZoDadada* w = make();
        w->setLoginLevel(2);
        const settingstest::Dump before = dump();
        const int recordsBefore = records().size();
        WizardParaWidget* s = open();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->isVisible());
        s->currentPage = e.page;
        s->DoChangePage();
        e.change(s);
        const QStringList texts = answering(QDialog::Accepted, [s] { s->confirmButton->click(); });
        EXPECT_EQ(texts, QStringList{LanText(234)} + e.notices);
        EXPECT_FALSE(s->isVisible());

        const settingstest::Dump after = dump();
        const QVector<QPair<QString, int>> expected{{QString::fromLatin1(e.row), e.position}};
        EXPECT_EQ(SettingsTest::differences(before, after), expected);
        EXPECT_EQ(after.value(e.row).value(e.position - 1), e.stored);
        ASSERT_EQ(records().size(), recordsBefore + 1);
        EXPECT_EQ(records().last().second, "set");

        // A new start loads it.
        shutDown();
        make();
        WizardPara& live = *gpWPara;
        EXPECT_EQ(params::rowValue(live, e.row).split(' ').value(e.position - 1), e.stored);
        shutDown();
    }
}

TEST_F(SettingsTest, ConfirmWithoutChangeAsksNothingAndRecordsNothing)
{
    make();
    const settingstest::Dump before = dump();
    const int recordsBefore = records().size();
    WizardParaWidget* s = open();
    // Visiting pages and switching cameras changes nothing.
    s->SlotToCamera();
    s->SlotChangeCamera();
    s->SlotChangeCamera();
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(records().size(), recordsBefore);
}

// Three ways of leaving without saving. Each puts the touched cameras back
// at their stored exposure and mirror.
TEST_F(SettingsTest, DroppedEditsLeaveTheDatabaseRecordsAndCamerasAsTheyWere)
{
    struct Leave {
        const char* what;
        std::function<void(SettingsTest*, WizardParaWidget*)> leave;
    };
    const Leave ways[] = {
        {"NO to the question",
         [](SettingsTest* t, WizardParaWidget* s) { t->answering(QDialog::Rejected, [s] { s->accept(); }); }},
        {"an alarm hides the window", [](SettingsTest*, WizardParaWidget* s) { s->hide(); }},
    };
    for (const Leave& way : ways) {
        SCOPED_TRACE(way.what);
        ZaZoDadada* w = make();
        const settingstest::Dump before = dump();
        const int recordsBefore = records().size();
        WizardParaWidget* s = open();
        s->SlotToCamera();
        const int from = cameraLogLines();
        s->exposeBox->setValue(45);
        s->hMirrorCheck->click();
        s->SlotChangeCamera();
        s->exposeBox->setValue(60);
        // Both cameras got the new values at once.
        EXPECT_TRUE(cameraCalls("SIMCAM0001", from).contains("setExposeTime 45"));
        EXPECT_TRUE(cameraCalls("SIMCAM0001", from).contains("setHMirror true"));
        EXPECT_TRUE(cameraCalls("SIMCAM0002", from).contains("setExposeTime 60"));

        way.leave(this, s);
        EXPECT_FALSE(s->isVisible());
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(records().size(), recordsBefore);
        EXPECT_EQ(*gpWParaBak, *gpWPara);
        const auto lastOf = [](const QStringList& calls, const QString& call) {
            QString last;
            for (const QString& c : calls)
                if (c.startsWith(call + ' '))
                    last = c;
            return last;
        };
        EXPECT_EQ(lastOf(cameraCalls("SIMCAM0001", from), "setExposeTime"), "setExposeTime 30");
        EXPECT_EQ(lastOf(cameraCalls("SIMCAM0001", from), "setHMirror"), "setHMirror false");
        EXPECT_EQ(lastOf(cameraCalls("SIMCAM0002", from), "setExposeTime"), "setExposeTime 30");
        Q_UNUSED(w);
        shutDown();
    }
}

TEST_F(SettingsTest, ACancelledKeypadEntryKeepsTheValue)
{
    make();
    const settingstest::Dump before = dump();
    const int recordsBefore = records().size();
    WizardParaWidget* s = open();
    EditBox* box = s->delayBox[0];
    const int kept = box->value();
    box->field()->addValue(QStringLiteral("9"), true);
    bool empty = false;
    box->field()->deleteValue(empty);
    // The keypad's Confirm ends the entry (the field loses its focus).
    emit box->field()->focusOut();
    EXPECT_EQ(box->value(), kept);
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(records().size(), recordsBefore);
}

// A save that fails is told to the operator with its reason in the
// operator's language, never SQLite's text (and logged); the set stays
// committed in memory and the window open for another Confirm. Its change
// is recorded only once a later Confirm has saved it.
TEST_F(SettingsTest, AFailedSaveIsReportedInTheOperatorsLanguage)
{
    const struct {
        const char* name;
        const char* breakIt;  // run on PARAM.db before the Confirm
        const char* mendIt;   // and after it
        int reason;           // text entry of the reason
        const char* sqliteSays;
    } cases[] = {
        {"every change refused",
         "create trigger refuse before update on sysparam begin select raise(abort, 'refused'); end",
         "drop trigger refuse", 1815, "refused"},
        {"the table is gone", "alter table sysparam rename to kept", "alter table kept rename to sysparam", 1813,
         "no such table"},
    };
    int delay = 15;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++delay;
        make();
        const settingstest::Dump before = dump();
        const int recordsBefore = records().size();
        WizardParaWidget* s = open();
        s->delayBox[0]->setValue(delay);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            db.setDatabaseName(path(QStringLiteral("PARAM.db")));
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(c.breakIt)));
            for (int language = 0; language < 4; ++language) {
                SCOPED_TRACE(language);
                gLan = language;
                const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
                ASSERT_FALSE(texts.isEmpty());
                EXPECT_EQ(texts.last(), LanText(1782).arg(LanText(c.reason)));
                EXPECT_FALSE(texts.last().contains(QLatin1String(c.sqliteSays))) << texts.last().toStdString();
                EXPECT_TRUE(s->isVisible());
            }
            gLan = 0;
            // Nothing is recorded that is not on the disk.
            EXPECT_EQ(records().size(), recordsBefore);
            ASSERT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(c.mendIt)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(gpWPara->trigInDelay[0], delay);

        // Confirmed again once the disk takes it: saved, recorded once.
        EXPECT_TRUE(answering(QDialog::Accepted, [s] { s->accept(); }).isEmpty());
        EXPECT_FALSE(s->isVisible());
        EXPECT_EQ(dump().value("trigInDelay").value(0), QString::number(delay));
        ASSERT_EQ(records().size(), recordsBefore + 1);
        EXPECT_EQ(records().last().second, "set");
        EXPECT_TRUE(records().last().first.startsWith(LanText(235))) << records().last().first.toStdString();
        shutDown();
    }
}

// A process stopped in the middle of the confirmed save leaves every row as
// it was, and the next start loads the old set.
TEST_F(SettingsTest, SaveStoppedHalfWayLeavesTheOldSet)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    make();
    const settingstest::Dump before = dump();
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(15);
    s->motionCheck->click();
    EXPECT_EXIT(
        {
            WizardPara::setSaveStepHook([](int written) {
                if (written == 12)
                    _exit(3);
            });
            answering(QDialog::Accepted, [s] { s->accept(); });
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    shutDown();
    EXPECT_EQ(dump(), before);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(QStringLiteral("PRAGMA integrity_check"), db);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "ok");
        QSqlQuery count(QStringLiteral("select count(*) from sysparam"), db);
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.value(0).toInt(), 23);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 5);
    EXPECT_EQ(gpWPara->motionCorrect, 0);
}

} // namespace

namespace {

// The IO-name screen hides the settings window on its way: the edit goes on
// when it comes back.
TEST_F(SettingsTest, TheIONameScreenKeepsTheEdit)
{
    ZaZoDadada* w = make();
    WizardParaWidget* s = open();
    // Null until the IO-name screen is built: nothing happens.
    s->SlotShowCustomIONameWidget();
    EXPECT_TRUE(s->isVisible());

    auto* names = new QWidget(w);
    names->hide();
    w->ioNameWidget = names;
    s->SlotToCamera();
    s->exposeBox->setValue(45);
    s->SlotShowCustomIONameWidget();
    EXPECT_FALSE(s->isVisible());
    EXPECT_TRUE(names->isVisible());
    EXPECT_EQ(gpWParaBak->exposeTime[0], 45);
    names->hide();
    s->show();
    EXPECT_EQ(s->exposeBox->value(), 45);
    EXPECT_EQ(s->currentPage, 0);
}

} // namespace

namespace {

// A slow card: the Confirm's save and its record wait for their syncs in
// threads of their own; meanwhile the machine cycle goes on in this thread
// (a mold opened right after the Confirm has its clamp cut), which makes no
// sync. Once the disk goes on, the window closes and the set is stored.
TEST_F(SettingsTest, AConfirmDoesNotHoldTheCycleUpOnTheDisk)
{
    ZaZoDadada* w = make();
    gpControlIO->InitIOThread(w);
    board_.setInput(InSafetyDoor, true);
    ASSERT_TRUE(moldtest::waitFor([] {
        QMutexLocker lock(pMutexIO);
        return ((gDataIn >> InSafetyDoor) & 1) != 0;
    }));
    ASSERT_TRUE(moldtest::waitFor([&] { return !gpControlIO->requestedOn(OutClamp); }))
        << "the clamp must be free before the mold opens";
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(15);
    {
        moldtest::SyncHold hold;
        windowtest::ModalAnswerer yes(QDialog::Accepted);
        s->accept();
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the Confirm waited for the disk";
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the save never reached the disk";
        EXPECT_TRUE(s->confirmSaving());
        EXPECT_TRUE(s->isVisible()) << "closed before the save was told back";

        board_.setInput(InMoldOpen, true);
        EXPECT_TRUE(moldtest::waitFor([&] { return gpControlIO->requestedOn(OutClamp); }))
            << "the mold opened and its clamp was not cut";
        EXPECT_GT(moldtest::SyncHold::blocked(), 0) << "the cut came only after the disk";
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
    }
    EXPECT_TRUE(moldtest::waitFor([&] { return !s->confirmSaving() && !s->isVisible(); }));
    EXPECT_EQ(dump().value("trigInDelay").value(0), "15");
}

} // namespace
