// Work handed over while a box waits for the operator's answer.
#include "ScreenSize.h"
#include "TempInstall.h"
#include "Wait.h"

#include "toolkit/AnswerWait.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

namespace {

class AnswerWaitTest : public moldtest::TempInstallTest {
protected:
    moldtest::ScreenSize screen_;
};

// Without a box the work runs at once. While one waits it runs after the
// last answer, once the code that asked has gone on, in the order handed
// over: a name waits once, a work whose context is gone is dropped, a work
// handed over while a second box waits above the first waits for both, and
// a work that asks again holds the rest until that answer.
TEST_F(AnswerWaitTest, WorkWaitsForTheLastAnswerThenRunsInTheOrderHandedOver)
{
    QStringList order;
    QObject owner;
    EXPECT_FALSE(toolkit::answerAwaited());
    EXPECT_TRUE(toolkit::afterAnswers(&owner, [&] { order << "at once"; }));
    EXPECT_EQ(order, QStringList{"at once"});
    order.clear();

    ChooseBox first(nullptr, 750, 370);
    ChooseBox second(nullptr, 750, 370);
    ChooseBox third(nullptr, 750, 370);
    auto gone = std::make_unique<QObject>();
    QTimer::singleShot(0, &first, [&] {
        EXPECT_TRUE(toolkit::answerAwaited());
        EXPECT_FALSE(toolkit::afterAnswers(&owner, [&] {
            order << "a";
            QTimer::singleShot(0, &third, [&] {
                toolkit::afterAnswers(&owner, [&] { order << "late"; });
                third.done(1);
            });
            third.exec();
            order << "a answered";
        }));
        toolkit::afterAnswers(&owner, [&] { order << "door"; }, "door");
        toolkit::afterAnswers(&owner, [&] { order << "door again"; }, "door");
        toolkit::afterAnswers(gone.get(), [&] { order << "gone"; });
        QTimer::singleShot(0, &second, [&] {
            toolkit::afterAnswers(&owner, [&] { order << "b"; });
            second.done(1);
        });
        second.exec();
        order << "second answered";
        EXPECT_EQ(toolkit::workAfterAnswers(), 4);
        gone.reset();
        first.done(0);
    });
    // Would hang otherwise.
    QTimer::singleShot(30000, &first, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->done(-1);
    });
    first.exec();
    order << "first answered";
    EXPECT_TRUE(moldtest::waitFor([&] { return order.contains("late"); }));
    EXPECT_EQ(order, (QStringList{"second answered", "first answered", "a", "a answered", "door", "b", "late"}));
    EXPECT_EQ(toolkit::workAfterAnswers(), 0);
    EXPECT_FALSE(toolkit::answerAwaited());
}

} // namespace
