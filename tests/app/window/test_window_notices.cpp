// The main window's notices on the real window: warnings that come together
// are all seen and confirmed in order, a notice that comes while a message
// waits for its Confirm shows at once, and a warning that is over goes.

#include "MainWindowFixture.h"

#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "platform/DiskTelling.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

using toolkit::Notices;
using windowtest::MainWindowTest;

// The texts of the message boxes on the screen, other than `except`, sorted.
QStringList boxesShown(const QWidget* except = nullptr)
{
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<WarnBox*>(widget);
        if (box && box != except && box->isVisible())
            texts << box->text();
    }
    texts.sort();
    return texts;
}

QStringList sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

void confirm(WarnBox* box)
{
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {},
                      box->confirmButton()->mapTo(box, box->confirmButton()->rect().center()));
}

// Events of the board and the stick in the same second: every warning is
// seen, the latest on top, and each stays until confirmed or over.
TEST_F(MainWindowTest, WarningsThatComeTogetherAreAllSeenAndConfirmedInOrder)
{
    ZaZoDadada* w = make();
    gpWPara->lostUpanAlarm = 1;
    const QString refused = LanText(1660), applied = LanText(1661), pulled = LanText(1842);
    const QString again = ZaZoDadada::outputsRefusedAgainText(1); // 1871
    struct Case {
        const char* name;
        std::function<void()> events;
        QStringList shown; // bottom to top
    };
    const Case cases[] = {
        {"a refused output, then the stick pulled",
         [w] {
             w->onOutputsNotApplied();
             w->onDiskState(false);
         },
         {refused, pulled}},
        {"the stick pulled, then a refused output",
         [w] {
             w->onDiskState(false);
             w->onOutputsNotApplied();
         },
         {pulled, refused}},
        {"the refusal over while the stick's warning stands: its warning goes",
         [w] {
             w->onOutputsNotApplied();
             w->onDiskState(false);
             w->onOutputsApplied();
         },
         {pulled, applied}},
        {"refusals counted, and the outputs applied again",
         [w] {
             w->onOutputsRefusedAgain(1);
             w->onOutputsApplied();
         },
         {again, applied}},
        {"each told twice", [w] {
             for (int i = 0; i < 2; ++i) {
                 w->onOutputsNotApplied();
                 w->onDiskState(false);
             }
         },
         {refused, pulled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.events();
        EXPECT_EQ(boxesShown(), sorted(c.shown)) << "on the screen";
        ASSERT_EQ(Notices::texts(), c.shown);
        // Confirmed from the top: each one below keeps its text.
        for (int left = c.shown.size(); left > 0; --left) {
            ASSERT_EQ(Notices::top()->text(), c.shown.at(left - 1));
            confirm(Notices::top());
            EXPECT_EQ(boxesShown(), sorted(c.shown.mid(0, left - 1)));
        }
    }
}

// A board's notice while the shared box waits for a Confirm (a camera's
// message, a settings warning) shows at once, above it, not after the
// operator has touched the panel; the message keeps its text.
TEST_F(MainWindowTest, ABoardsNoticeWhileAMessageWaitsShowsAtOnce)
{
    ZaZoDadada* w = make();
    QStringList shownWhile;
    bool onTop = false;
    QString messageWhile;
    QTimer::singleShot(50, w, [&] {
        w->onOutputsNotApplied();
        shownWhile = boxesShown(gpWarnBox);
        auto* top = qobject_cast<WarnBox*>(QApplication::activeModalWidget());
        onTop = top && top != gpWarnBox && top->text() == LanText(1660);
        messageWhile = gpWarnBox->text();
        if (top && top != gpWarnBox)
            confirm(top);
        gpWarnBox->done(QDialog::Accepted);
    });
    QTimer::singleShot(30000, w, [] { gpWarnBox->done(-1); }); // would hang otherwise
    gpWarnBox->setText(QStringLiteral("message"));
    EXPECT_EQ(gpWarnBox->exec(), int(QDialog::Accepted));
    EXPECT_EQ(shownWhile, QStringList({LanText(1660)}));
    EXPECT_TRUE(onTop) << "the notice is not above the waiting message";
    EXPECT_EQ(messageWhile, QStringLiteral("message"));
}

// What the disk watch tells of the past (counted faults, the last run's
// losses) stays until answered: a second such news opens a box of its own.
TEST_F(MainWindowTest, DiskNewsOfThePastEachStayUntilAnswered)
{
    ZaZoDadada* w = make();
    platform::DiskNews first{platform::DiskNews::Kind::Repeats, {QStringLiteral("count.ini")}, 2};
    platform::DiskNews second{platform::DiskNews::Kind::Repeats, {QStringLiteral("statistics")}, 3};
    w->onDiskNews(first);
    const QStringList one = boxesShown();
    ASSERT_EQ(one.size(), 1);
    w->onDiskNews(second);
    const QStringList two = boxesShown();
    EXPECT_EQ(two.size(), 2) << "the second replaced the first";
    EXPECT_TRUE(two.contains(one.first()));
    w->onDiskNews(second);
    EXPECT_EQ(boxesShown(), two) << "told again while it shows: one box";
}

} // namespace
