// Notices: each in a box of its own, above the boxes shown before it, until
// confirmed or withdrawn by its owner; at once above a box that waits for the
// operator; one box for a notice told again while it shows.
#include "ScreenSize.h"

#include "lang/LanguageTable.h"
#include "toolkit/AnswerWait.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include "Wait.h"

namespace {

using toolkit::Notices;

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLan_ = gLan;
        gLan = 1;
        gaLanStr[121][1] = QStringLiteral("Confirm");
    }
    void TearDown() override
    {
        Notices::withdrawAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gLan = savedLan_;
    }

    // A touch on a button of a shown box, through its window as the screen
    // delivers it (a modal box above refuses it).
    static void touch(QDialog* box, QAbstractButton* button)
    {
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, button->mapTo(box, button->rect().center()));
    }
    static void confirmTop()
    {
        WarnBox* top = Notices::top();
        ASSERT_NE(top, nullptr);
        touch(top, top->confirmButton());
    }

    moldtest::ScreenSize screen_;
    int savedLan_ = 0;
};

// The refused output and the pulled stick in the same second: two boxes, the
// later on top; the operator confirms the later, then sees the earlier.
TEST_F(NoticeTest, NoticesThatComeTogetherAreAllSeenAndConfirmedFromTheTop)
{
    Notices::show(QStringLiteral("outputs not applied"), "outputs refused");
    Notices::show(QStringLiteral("stick pulled out"));
    ASSERT_EQ(Notices::texts(), QStringList({"outputs not applied", "stick pulled out"}));
    WarnBox* later = Notices::top();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->text(), "stick pulled out");
    EXPECT_TRUE(later->isVisible());
    EXPECT_FALSE(later->isModal()) << "a notice blocks nothing";
    EXPECT_EQ(later->geometry(), WarnBox::centredGeometry());

    confirmTop();
    ASSERT_EQ(Notices::texts(), QStringList({"outputs not applied"}));
    EXPECT_TRUE(Notices::top()->isVisible());
    EXPECT_EQ(Notices::top()->text(), "outputs not applied") << "the earlier kept its text";
    confirmTop();
    EXPECT_TRUE(Notices::texts().isEmpty());
    EXPECT_EQ(Notices::top(), nullptr);
}

// A notice that comes while a box waits for the operator in exec() shows at
// once above it and takes the next touch; the waiting box keeps its text and
// then takes its own answer.
TEST_F(NoticeTest, ANoticeWhileABoxWaitsShowsAtOnceAboveIt)
{
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        std::function<QString(QDialog*)> text;
        std::function<QAbstractButton*(QDialog*)> answer;
        int answered;
    };
    const auto chooseText = [](QDialog* d) { return static_cast<ChooseBox*>(d)->text(); };
    const auto warnText = [](QDialog* d) { return static_cast<WarnBox*>(d)->text(); };
    const Case cases[] = {
        {"question",
         [] {
             auto* box = new ChooseBox(nullptr, 750, 370);
             box->setText("save?");
             return box;
         },
         chooseText, [](QDialog* d) { return static_cast<ChooseBox*>(d)->noButton(); }, 0},
        {"message waiting for its Confirm",
         [] {
             auto* box = new WarnBox(nullptr);
             box->setText("check the camera");
             return box;
         },
         warnText, [](QDialog* d) { return static_cast<WarnBox*>(d)->confirmButton(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> box(c.make());
        const QString asked = c.text(box.get());
        bool shownAtOnce = false, onTop = false, waitingKept = false, gone = false, waitingBack = false;
        QTimer::singleShot(50, box.get(), [&] {
            Notices::show(QStringLiteral("board lost"), "board lost");
            WarnBox* notice = Notices::top();
            shownAtOnce = notice && notice->isVisible() && box->isVisible();
            onTop = QApplication::activeModalWidget() == notice;
            waitingKept = c.text(box.get()) == asked;
            if (!notice || !QTest::qWaitForWindowExposed(notice))
                return;
            touch(notice, notice->confirmButton());
            gone = Notices::texts().isEmpty();
            waitingBack = QApplication::activeModalWidget() == box.get();
            touch(box.get(), c.answer(box.get()));
        });
        QTimer::singleShot(30000, box.get(), [&] { box->done(-1); }); // would hang otherwise
        EXPECT_EQ(box->exec(), c.answered) << "the waiting box took its own answer";
        EXPECT_TRUE(shownAtOnce) << "the notice waited for the answer";
        EXPECT_TRUE(onTop) << "the notice is not above the waiting box";
        EXPECT_TRUE(waitingKept);
        EXPECT_TRUE(gone) << "the notice's Confirm did nothing";
        EXPECT_TRUE(waitingBack);
    }

    // The login box: any dialog waiting with its answer awaited.
    QDialog login;
    bool onTop = false;
    QTimer::singleShot(50, &login, [&] {
        Notices::show(QStringLiteral("outputs not applied"));
        onTop = QApplication::activeModalWidget() == Notices::top();
        login.accept();
    });
    {
        const toolkit::AnswerWait wait;
        login.exec();
    }
    EXPECT_TRUE(onTop);
    ASSERT_EQ(Notices::texts(), QStringList({"outputs not applied"})) << "it stays until confirmed";
}

// An owner withdraws its own notices, wherever they stand, and no one else's;
// a notice without an owner ends only by its Confirm.
TEST_F(NoticeTest, AnOwnerWithdrawsItsOwnNoticesOnly)
{
    Notices::show(QStringLiteral("camera lost"), "camera lost");
    Notices::show(QStringLiteral("no input signal"), "no input");
    Notices::show(QStringLiteral("camera lost"), "board lost"); // the same text, another owner
    Notices::show(QStringLiteral("stick pulled out"));
    Notices::show(QStringLiteral("board lost"), "board lost");
    ASSERT_EQ(Notices::texts().size(), 5);

    struct Step {
        const char* owner;
        QStringList left;
    };
    const Step steps[] = {
        {"board lost", {"camera lost", "no input signal", "stick pulled out"}},
        {"board lost", {"camera lost", "no input signal", "stick pulled out"}}, // again: nothing
        {"nobody", {"camera lost", "no input signal", "stick pulled out"}},
        {nullptr, {"camera lost", "no input signal", "stick pulled out"}},
        {"camera lost", {"no input signal", "stick pulled out"}},
    };
    for (const Step& step : steps) {
        Notices::withdraw(step.owner);
        EXPECT_EQ(Notices::texts(), step.left) << (step.owner ? step.owner : "(none)");
        if (step.owner) {
            EXPECT_FALSE(Notices::shown(step.owner)) << step.owner;
        }
    }
    EXPECT_TRUE(Notices::shown("no input"));

    // Confirmed by the operator first: the owner's withdrawal later ends
    // nothing else.
    confirmTop(); // the stick
    Notices::show(QStringLiteral("stick pulled out"));
    ASSERT_EQ(Notices::texts(), QStringList({"no input signal", "stick pulled out"}));
    Notices::withdraw("no input");
    EXPECT_EQ(Notices::texts(), QStringList({"stick pulled out"}));

    // Withdrawn while it stands above a waiting question: the question takes
    // the touches again, and its answer.
    ChooseBox question(nullptr, 750, 370);
    bool questionBack = false;
    QTimer::singleShot(50, &question, [&] {
        Notices::show(QStringLiteral("board lost"), "board lost");
        Notices::withdraw("board lost");
        questionBack = QApplication::activeModalWidget() == &question;
        touch(&question, question.yesButton());
    });
    QTimer::singleShot(30000, &question, [&] { question.done(-1); }); // would hang otherwise
    EXPECT_EQ(question.exec(), 1);
    EXPECT_TRUE(questionBack);
}

// A warning told on every pass of the poller is one box; told again after
// its Confirm it shows again.
TEST_F(NoticeTest, ANoticeToldAgainWhileItShowsStaysOneBox)
{
    for (int pass = 0; pass < 5; ++pass)
        Notices::show(QStringLiteral("board lost"), "board lost");
    for (int pass = 0; pass < 3; ++pass)
        Notices::show(QStringLiteral("stick pulled out"));
    ASSERT_EQ(Notices::texts(), QStringList({"board lost", "stick pulled out"}));
    // Another text of the same owner is another warning.
    Notices::show(QStringLiteral("board lost again"), "board lost");
    EXPECT_EQ(Notices::texts(), QStringList({"board lost", "stick pulled out", "board lost again"}));
    Notices::withdraw("board lost");
    confirmTop();
    EXPECT_TRUE(Notices::texts().isEmpty());
    Notices::show(QStringLiteral("stick pulled out"));
    EXPECT_EQ(Notices::texts(), QStringList({"stick pulled out"})) << "told again after its Confirm";
}

} // namespace
