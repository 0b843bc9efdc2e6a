// Message and choice boxes, the alarm boxes and the clock and calibration
// choices.
#include "FakeMainWindowHooks.h"
#include "ScreenSize.h"
#include "TempInstall.h"

#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "platform/CommandRunner.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/ToolkitGlobals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QWindow>
#include "Wait.h"

namespace {

using moldtest::FakeMainWindowHooks;

class BoxTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        savedLan_ = gLan;
        gLan = 0;
        const int entries[] = {121, 122, 123, 124, 209, 657};
        const char* const zh[] = {"确定", "是", "否", "取消", "关闭电源",
                                  "警告：相机通讯异常，请关机尝试拔插\n接口后开机重试！"};
        const char* const en[] = {"Confirm", "YES", "NO", "Cancel", "Shut Down",
                                  "camera disconnect"};
        for (int i = 0; i < 6; ++i) {
            gaLanStr[entries[i]][0] = QString::fromUtf8(zh[i]);
            gaLanStr[entries[i]][1] = QString::fromUtf8(en[i]);
        }
    }
    void TearDown() override
    {
        gLan = savedLan_;
        TempInstallTest::TearDown();
    }

    // Presses a button of a modal box once its event loop runs.
    static void clickLater(QAbstractButton* button, int ms = 50)
    {
        QTimer::singleShot(ms, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    moldtest::ScreenSize screen_; // 1920 x 1080 for each case
    int savedLan_ = 0;
};

int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++n;
    return n;
}

TEST_F(BoxTest, WarnBoxIsCentredWithConfirmButtonNearTheBottom)
{
    WarnBox box(nullptr);
    EXPECT_EQ(box.geometry(), QRect(QPoint(585, 355), QPoint(1334, 724)));
    EXPECT_TRUE(box.windowFlags() & Qt::Dialog);
    EXPECT_TRUE(box.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(box.windowFlags() & Qt::FramelessWindowHint);

    ColorButton* ok = box.confirmButton();
    EXPECT_EQ(ok->text(), "确定");
    EXPECT_EQ(ok->style(), 3);
    EXPECT_EQ(ok->size(), QSize(220, 100));
    box.show();
    QCoreApplication::processEvents();
    // Stretch 20 above, 3 below: the button sits low and centred.
    EXPECT_EQ(ok->geometry().left(), (750 - 220) / 2);
    EXPECT_GT(ok->geometry().top(), box.height() / 2);
    EXPECT_LT(ok->geometry().bottom(), box.height());
}

TEST_F(BoxTest, WarnBoxExecBlocksUntilConfirmAndShowDoesNot)
{
    WarnBox box(nullptr);
    box.setText("hello");
    clickLater(box.confirmButton());
    EXPECT_EQ(box.exec(), int(QDialog::Accepted));
    EXPECT_FALSE(box.isVisible());

    // Non-modal: returns at once and stays until Confirm.
    box.show();
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isModal());
    QTest::qWait(100);
    EXPECT_TRUE(box.isVisible());
    QTest::mouseClick(box.confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), int(QDialog::Accepted));
}

// The shared boxes are made before the parameter set tells the language: the
// confirm button takes its text, in its style's size, when the box is shown.
TEST_F(BoxTest, ConfirmButtonSpeaksTheLanguageOfTheShowing)
{
    struct Case {
        const char* name;
        std::function<WarnBox*()> make;
        QString zh, en;
    };
    const Case cases[] = {
        {"message box", [] { return new WarnBox(nullptr); }, "确定", "Confirm"},
        {"lost camera", [] { return new LostCameraWarnBox(nullptr); }, "关闭电源", "Shut Down"},
    };
    for (const Case& c : cases) {
        gLan = 0;
        std::unique_ptr<WarnBox> box(c.make());
        // The size of every style-3 button in the language shown.
        auto size = [&box] {
            const QString sheet = box->confirmButton()->styleSheet();
            return sheet.contains("font-size:27px;") ? 27 : sheet.contains("font-size:22px;") ? 22 : 0;
        };
        EXPECT_EQ(box->confirmButton()->text(), c.zh) << c.name;
        gLan = 1;
        box->show();
        EXPECT_EQ(box->confirmButton()->text(), c.en) << c.name;
        EXPECT_EQ(size(), 22) << c.name << ": drawn larger than in every other box";
        box->hide();
        gLan = 0;
        box->show();
        EXPECT_EQ(box->confirmButton()->text(), c.zh) << c.name;
        EXPECT_EQ(size(), 27) << c.name;
        box->hide();
    }
}

// A warning that comes up while a question waits for its answer (the
// settings' save question) can be confirmed at once, and the question is
// answered afterwards; shown with nothing waiting it blocks nothing.
TEST_F(BoxTest, WarnBoxOverAWaitingQuestionTakesItsConfirm)
{
    ChooseBox question(nullptr, 750, 370);
    question.setText("save?");
    WarnBox warn(nullptr);
    warn.setText("no input");
    auto clickThroughWindow = [](QDialog& box, QAbstractButton* button) {
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    };
    bool warnedOnTop = false;
    bool warningGone = false;
    bool questionBack = false;
    QTimer::singleShot(50, &question, [&] {
        warn.show();
        if (!QTest::qWaitForWindowExposed(&warn))
            return;
        warnedOnTop = QApplication::activeModalWidget() == &warn;
        clickThroughWindow(warn, warn.confirmButton());
        warningGone = moldtest::waitFor([&] { return !warn.isVisible(); });
        questionBack = QApplication::activeModalWidget() == &question;
        clickThroughWindow(question, question.yesButton());
    });
    QTimer::singleShot(30000, &question, [&] { question.done(-1); }); // would hang otherwise
    EXPECT_EQ(question.exec(), 1) << "the question still takes its answer";
    EXPECT_TRUE(warnedOnTop);
    EXPECT_TRUE(warningGone) << "Confirm of the warning did nothing";
    EXPECT_TRUE(questionBack);
    EXPECT_EQ(warn.result(), int(QDialog::Accepted));

    warn.show();
    EXPECT_EQ(warn.windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    warn.hide();
}

// A shown warning is raised again over a full-screen window that comes up
// after it; a question shown after it stays above it.
TEST_F(BoxTest, WarnBoxStaysAboveLaterFullScreenWindows)
{
    struct RaiseCounter : QObject {
        int raises = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ZOrderChange)
                ++raises;
            return false;
        }
    } counter;
    WarnBox warn(nullptr);
    warn.show();
    warn.installEventFilter(&counter);

    ChooseBox question(nullptr, 750, 370);
    question.show();
    QDialog login(nullptr);
    login.setWindowFlags(Qt::CustomizeWindowHint); // as the login box
    login.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.raises, 0) << "a dialog shown later keeps its place on top";
    question.hide();
    login.hide();

    QWidget screen;
    screen.showFullScreen();
    EXPECT_TRUE(moldtest::waitFor([&] { return counter.raises > 0; }));

    warn.hide();
    const int before = counter.raises;
    QWidget other;
    other.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.raises, before) << "a hidden box is not raised";
}

TEST_F(BoxTest, WarnBoxShowWakesTheScreen)
{
    struct Case { bool off; int seconds; QStringList calls; };
    const Case cases[] = {
        {true, 600, {"lcdOnOff 1", "lcdTimer 600000"}},
        {true, 0, {"lcdOnOff 1"}},
        {false, 600, {}},
    };
    for (const Case& c : cases) {
        FakeMainWindowHooks hooks;
        hooks.screenIsOff = c.off;
        hooks.screenOffSeconds = c.seconds;
        WarnBox box(nullptr);
        box.show();
        EXPECT_EQ(hooks.calls, c.calls) << "off " << c.off << " seconds " << c.seconds;
        EXPECT_FALSE(hooks.screenIsOff);
        box.hide();
    }
    // Without a main window the box still shows.
    WarnBox box(nullptr);
    box.show();
    EXPECT_TRUE(box.isVisible());
}

TEST_F(BoxTest, WarnBoxReturnsToItsCentredPlaceWhenShown)
{
    WarnBox box(nullptr);
    box.setGeometry(0, 0, 300, 200);
    box.show();
    EXPECT_EQ(box.geometry(), QRect(585, 355, 750, 370));
}

TEST_F(BoxTest, WarnBoxPaintsBackgroundRedTextAndWhiteFrame)
{
    QPixmap background(10, 10);
    background.fill(Qt::blue);
    gpPixmapBG = &background;
    WarnBox box(nullptr);
    box.setText("MMMM\nMMMM");
    box.confirmButton()->hide();
    const QImage image = box.grab().toImage();
    gpPixmapBG = nullptr;

    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, QColor(Qt::white).rgb() & 0xFFFFFF);
    EXPECT_EQ(image.pixel(748, 368) & 0xFFFFFF, QColor(Qt::white).rgb() & 0xFFFFFF);
    EXPECT_EQ(image.pixel(40, 300) & 0xFFFFFF, QColor(Qt::blue).rgb() & 0xFFFFFF);
    // The text stands in the upper two thirds, red.
    const int textBottom = 2 * 370 / 3 + 4;
    EXPECT_GT(countColour(image, QRect(0, 5, 750, textBottom - 5), qRgb(255, 0, 0)), 100);
    EXPECT_EQ(countColour(image, QRect(0, textBottom + 1, 750, 370), qRgb(255, 0, 0)), 0);
}

TEST_F(BoxTest, WarnBoxSetTextRepaintsAShownBox)
{
    WarnBox box(nullptr);
    box.setText("first");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    QTest::qWait(50);
    box.installEventFilter(&counter);
    box.setText("second");
    ASSERT_TRUE(moldtest::waitFor([&] { return counter.paints > 0; }));
    EXPECT_EQ(box.text(), "second");
}

TEST_F(BoxTest, ChooseBoxAnswers)
{
    ChooseBox box(nullptr, 750, 370);
    EXPECT_EQ(box.geometry(), QRect(585, 355, 750, 370));
    EXPECT_EQ(box.minimumSize(), QSize(750, 370));
    EXPECT_EQ(box.maximumSize(), QSize(750, 370));
    EXPECT_FALSE(box.isVisible());
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowFullscreenButtonHint);
    EXPECT_EQ(box.yesButton()->geometry(), QRect(105, 235, 220, 100));
    EXPECT_EQ(box.noButton()->geometry(), QRect(425, 235, 220, 100));
    EXPECT_EQ(box.yesButton()->text(), "是");
    EXPECT_EQ(box.noButton()->text(), "否");

    box.setText("continue?");
    clickLater(box.yesButton());
    EXPECT_EQ(box.exec(), 1);
    clickLater(box.noButton());
    EXPECT_EQ(box.exec(), 0);
    // Closed by other means: Escape, or closing the window.
    QTimer::singleShot(50, &box, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(box.exec(), 0);
    QTimer::singleShot(50, &box, [&] { box.close(); });
    EXPECT_EQ(box.exec(), 0);
}

TEST_F(BoxTest, ChooseBoxOfOtherSizeAndEnglishTexts)
{
    gLan = 1;
    ChooseBox box(nullptr, 900, 500);
    EXPECT_EQ(box.geometry(), QRect(510, 290, 900, 500));
    EXPECT_EQ(box.yesButton()->geometry(), QRect(180, 300, 220, 100));
    EXPECT_EQ(box.noButton()->geometry(), QRect(500, 300, 220, 100));
    EXPECT_EQ(box.yesButton()->text(), "YES");
    EXPECT_EQ(box.noButton()->text(), "NO");
    EXPECT_TRUE(box.yesButton()->styleSheet().contains("font-size:22px;"));
}

TEST_F(BoxTest, ProductAlarmConfirmReleasesClampAndAlarmAndClearsCount)
{
    FakeMainWindowHooks hooks;
    gaLanStr[1955][0] = QString::fromUtf8("生产已达设定次数，请确认后复位"); // the table's text
    ProductAlarmWarnBox box(nullptr);
    EXPECT_EQ(box.text(), QString::fromUtf8("生产已达设定次数，请确认后复位"));
    box.show();
    QTest::mouseClick(box.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(hooks.calls,
              QStringList({"IOSetOut 0 0", "IOSetOut 2 0", "IOFlashOut", "resetMoldOkCount"}));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), int(QDialog::Accepted));
}

TEST_F(BoxTest, LostCameraShutDownRecordsStopsWatchdogFlushesAndPowersOff)
{
    FakeMainWindowHooks hooks;
    OperationRecords records(".", {}, OperationRecords::Writing::InCaller);
    OperationRecords::setCurrent(&records);
    records.setCompanionHook([&](const QJsonObject& row) {
        hooks.calls << "record " + row.value("remarks").toString() + " "
                + row.value("recordtype").toString();
    });

    LostCameraWarnBox box(nullptr);
    EXPECT_EQ(box.confirmButton()->text(), "关闭电源");
    EXPECT_EQ(box.text(), QString::fromUtf8("警告：相机通讯异常，请关机尝试拔插\n接口后开机重试！"));
    EXPECT_TRUE(box.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(box.windowFlags() & Qt::FramelessWindowHint);

    box.show();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(box.confirmButton(), Qt::LeftButton);
    EXPECT_GE(clock.elapsed(), 990);
    OperationRecords::setCurrent(nullptr);

    EXPECT_EQ(hooks.calls, QStringList({QString::fromUtf8("record 因丢失相机手动关闭电源 operate"),
                                        "StopWTD", "FLushAll"}));
    const QStringList commands = platform::CommandRunner::loggedCommands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands.first().endsWith("RECORDED init 0")) << commands.first().toStdString();
    EXPECT_EQ(box.result(), int(QDialog::Accepted));
}

TEST_F(BoxTest, ModifyTimeWidgetHoldsTheDateTimeEditor)
{
    ModifyTimeWidget box(nullptr);
    EXPECT_EQ(box.size(), QSize(750, 370));
    EXPECT_EQ(box.yesButton()->text(), "确定");
    EXPECT_EQ(box.noButton()->text(), "取消");
    // The box comes with its date-time editor in place.
    ASSERT_NE(box.dateTimeEdit(), nullptr);
    EXPECT_EQ(box.dateTimeEditor(), box.dateTimeEdit());
    EXPECT_EQ(box.dateTimeEdit()->parentWidget(), &box);
    EXPECT_TRUE(box.dateTimeEdit()->titleLabel()->text().isEmpty());

    QPointer<QWidget> original = box.dateTimeEditor();
    auto* editor = new QLineEdit;
    box.setDateTimeEditor(editor);
    EXPECT_EQ(editor->parentWidget(), &box);
    EXPECT_EQ(editor->geometry(), QRect(0, 50, 280, 60));
    EXPECT_EQ(box.dateTimeEditor(), editor);
    EXPECT_TRUE(original.isNull()) << "a replaced editor must not stay in the box";

    clickLater(box.yesButton());
    EXPECT_EQ(box.exec(), 1);
    clickLater(box.noButton());
    EXPECT_EQ(box.exec(), 0);
}

TEST_F(BoxTest, ChooseCaliNumWidgetOffersThePointCounts)
{
    ChooseCaliNumWidget box(nullptr);
    ComboBox* combo = box.pointCombo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), " 4 ");
    EXPECT_EQ(combo->itemText(1), " 9 ");
    EXPECT_EQ(combo->itemText(2), " 25 ");
    EXPECT_EQ(combo->geometry(), QRect(275, 122, 200, 50));
    EXPECT_EQ(combo->font().pixelSize(), 33);
    EXPECT_TRUE(combo->styleSheet().contains("height:50px;"));
}

// Runs `act` once `shown` holds, polled on the event loop as an operator
// watches the screen (a nested exec() inside `act` is posted, so the polls
// go on meanwhile).
class WhenShown : public QObject {
public:
    WhenShown()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!steps_.empty() && steps_.front().first()) {
                auto act = std::move(steps_.front().second);
                steps_.erase(steps_.begin());
                act();
            }
        });
        timer_.start();
    }
    void then(std::function<bool()> shown, std::function<void()> act) { steps_.push_back({shown, act}); }
    bool over() const { return steps_.empty(); }

private:
    QTimer timer_;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps_;
};

// A box asked again before the operator answered it (a caller that should
// have waited for the answer): the new question or message gets a box of its
// own above the waiting one, whose text stays; each exec() returns what the
// operator answered there, never a refusal that a caller takes for No.
TEST_F(BoxTest, ABoxAskedAgainBeforeTheAnswerAsksInABoxOfItsOwn)
{
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        std::function<void(QDialog*, const QString&)> setText;
        std::function<QString(QDialog*)> text;
        int inner;
        int outer;
    };
    const auto choose = [] { return new ChooseBox(nullptr, 750, 370); };
    const auto chooseSet = [](QDialog* d, const QString& t) { static_cast<ChooseBox*>(d)->setText(t); };
    const auto chooseText = [](QDialog* d) { return static_cast<ChooseBox*>(d)->text(); };
    const auto warn = [] { return new WarnBox(nullptr); };
    const auto warnSet = [](QDialog* d, const QString& t) { static_cast<WarnBox*>(d)->setText(t); };
    const auto warnText = [](QDialog* d) { return static_cast<WarnBox*>(d)->text(); };
    const Case cases[] = {
        {"question: YES inside, NO outside", choose, chooseSet, chooseText, 1, 0},
        {"question: NO inside, YES outside", choose, chooseSet, chooseText, 0, 1},
        {"question: YES twice", choose, chooseSet, chooseText, 1, 1},
        {"message", warn, warnSet, warnText, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> box(c.make());
        c.setText(box.get(), "first");
        int innerResult = -2;
        QString innerText, outerWhileInner;
        WhenShown steps;
        QTimer::singleShot(0, box.get(), [&] {
            c.setText(box.get(), "second");
            innerResult = box->exec();
        });
        // The second box above the first, the first still asking its own.
        steps.then([&] {
            QWidget* top = QApplication::activeModalWidget();
            return top && top != box.get();
        }, [&] {
            auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            innerText = c.text(top);
            outerWhileInner = c.text(box.get());
            top->done(c.inner);
        });
        steps.then([&] { return innerResult != -2 && QApplication::activeModalWidget() == box.get(); },
                   [&] { box->done(c.outer); });
        QTimer::singleShot(30000, box.get(), [&] { box->done(-1); }); // would hang otherwise
        EXPECT_EQ(box->exec(), c.outer);
        EXPECT_EQ(innerResult, c.inner) << "the second ask was not the operator's answer";
        EXPECT_EQ(innerText, "second");
        EXPECT_EQ(outerWhileInner, "first") << "the waiting box changed its text";
        EXPECT_TRUE(steps.over());
    }
}

// The texts of the message boxes shown, other than `except`.
QStringList otherBoxesShown(const QWidget* except)
{
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<WarnBox*>(widget);
        if (box && box != except && box->isVisible())
            texts << box->text();
    }
    return texts;
}

// While a message waits for its Confirm, a notice of the same box (another
// caller's setText and show, without waiting) never changes the box: it
// shows at once in a box of its own above it, and a hide takes it back. A
// notice the box showed when the message came moves into a box of its own.
// Either stays after the Confirm, until the box's next notice replaces it.
TEST_F(BoxTest, ANoticeWhileAMessageWaitsShowsAtOnceInABoxOfItsOwn)
{
    struct Case {
        const char* name;
        bool noticeBefore;
        std::function<void(WarnBox&)> whileWaiting;
        QStringList shown; // the notices shown while it waits and after
    };
    const Case cases[] = {
        {"a notice shown", false, [](WarnBox& b) { b.setText("notice"); b.show(); }, {"notice"}},
        {"a notice shown and taken back", false,
         [](WarnBox& b) {
             b.setText("notice");
             b.show();
             b.hide();
         },
         {}},
        {"a notice told again as it shows", false,
         [](WarnBox& b) {
             for (int pass = 0; pass < 3; ++pass) {
                 b.setText("notice");
                 b.show();
             }
         },
         {"notice"}},
        {"the notice shown before", true, [](WarnBox&) {}, {"notice"}},
        {"the notice shown before, taken back meanwhile", true, [](WarnBox& b) { b.hide(); }, {}},
        {"the notice shown before, renewed meanwhile", true,
         [](WarnBox& b) {
             b.setText("notice again");
             b.show();
         },
         {"notice again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarnBox box(nullptr);
        if (c.noticeBefore) {
            box.setText("notice");
            box.show();
        }
        box.setText("message");
        QString textWhile;
        bool shownWhile = false;
        QStringList noticesWhile;
        QTimer::singleShot(0, &box, [&] {
            c.whileWaiting(box);
            textWhile = box.text();
            shownWhile = box.isVisible();
            noticesWhile = otherBoxesShown(&box);
            box.done(QDialog::Accepted);
        });
        QTimer::singleShot(30000, &box, [&] { box.done(-1); }); // would hang otherwise
        EXPECT_EQ(box.exec(), int(QDialog::Accepted));
        EXPECT_EQ(textWhile, "message") << "the message waiting for its Confirm changed";
        EXPECT_TRUE(shownWhile) << "the message waiting for its Confirm was hidden";
        EXPECT_EQ(noticesWhile, c.shown) << "while the message waits";
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(otherBoxesShown(&box), c.shown) << "after the Confirm";
        QList<QPointer<QWidget>> notices;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != &box && qobject_cast<WarnBox*>(widget) && widget->isVisible())
                notices << widget;
        for (const QPointer<QWidget>& notice : notices)
            EXPECT_TRUE(moldtest::waitFor([notice] { return notice && !notice->isModal(); }))
                << "a notice blocks nothing once the message is answered";

        // The box's next notice takes the place of the one moved out.
        box.setText("next");
        box.show();
        EXPECT_EQ(otherBoxesShown(&box), QStringList());
        box.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
