// The address row EditIP and the date-time editor EditDateTime with its
// clock commands.
#include "KeypadFixture.h"

#include "platform/CommandRunner.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/EditIP.h"
#include "toolkit/MessageBoxes.h"

#include <QDateEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QTimer>

namespace {

using moldtest::KeypadTest;

class AddressTest : public KeypadTest {};

void setOctets(EditIP& row, const QStringList& texts)
{
    for (int i = 0; i < 4; ++i)
        row.octet(i)->setText(texts[i]);
}

TEST_F(AddressTest, AddressFromOctets)
{
    // Texts a hardware keyboard can leave behind ("-4" is clamped to 0 by
    // the octet's range, the others are no integers and stay).
    EditIP row("IP", 0, nullptr);
    struct Case { QStringList octets; const char* address; };
    const Case cases[] = {
        {{"192", "168", "", "x1"}, "192.168.0.0"},
        {{"10.", "0", "0", "1"}, "10.0.0.1"},
        {{"", "", "", ""}, "0.0.0.0"},
        {{"1", "2", "3", "-4"}, "1.2.3.0"},
    };
    for (const Case& c : cases) {
        setOctets(row, c.octets);
        EXPECT_EQ(row.getAddress(), c.address);
        EXPECT_EQ(row.lastAddress(), c.address);
    }
}

TEST_F(AddressTest, SetAddressOverwritesOctetByOctet)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"10.1", "10.1.0.1"},
        {"1.2.3.4.5", "1.2.3.5"},
        {"300.1.1.1", "255.1.1.1"},
        {"", "192.168.0.1"},
        {"..7", "192.168.7.1"},
    };
    for (const Case& c : cases) {
        EditIP row("IP", 0, nullptr);
        row.setAddress("192.168.0.1");
        ASSERT_EQ(row.getAddress(), "192.168.0.1");
        row.setAddress(c.in);
        EXPECT_EQ(row.getAddress(), c.out) << c.in;
    }
}

TEST_F(AddressTest, RowLayoutAndSignals)
{
    EditIP row("IP", 0, nullptr);
    EXPECT_EQ(row.height(), 80);
    EXPECT_EQ(row.titleLabel()->width(), 160);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row.octet(i)->flags, 9);
        EXPECT_EQ(row.octet(i)->size(), QSize(80, 50));
        EXPECT_EQ(row.octet(i)->rangeMin, 0);
        EXPECT_EQ(row.octet(i)->rangeMax, 255);
    }
    EXPECT_EQ(EditIP("IP", 1, nullptr).octet(0)->flags, 33);

    QSignalSpy change(&row, &EditIP::textchange);
    row.octet(2)->setText("7");
    ASSERT_EQ(change.count(), 1);
    EXPECT_EQ(change.at(0).at(0).toString(), "0.0.7.0");
    row.octet(0)->setText("999");
    EXPECT_EQ(change.last().at(0).toString(), "255.0.7.0");
}

TEST_F(AddressTest, TypedDotMovesToTheNextOctet)
{
    QWidget window;
    window.resize(1200, 200);
    auto* row = new EditIP("IP", 0, &window);
    row->setGeometry(10, 10, 1000, 80);
    showActive(&window);
    row->octet(0)->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(row->octet(0), "10");
    QTest::keyClick(row->octet(0), '.');
    EXPECT_TRUE(row->octet(1)->hasFocus());
    EXPECT_EQ(row->octet(1)->text(), "0");
    EXPECT_EQ(row->octet(0)->text(), "10.");
    QTest::keyClicks(row->octet(1), "5");
    EXPECT_EQ(row->getAddress(), "10.5.0.0");
    // The dot of the last octet moves nowhere.
    row->octet(3)->setFocus();
    QApplication::processEvents();
    QTest::keyClick(row->octet(3), '.');
    EXPECT_TRUE(row->octet(3)->hasFocus());
}

TEST_F(AddressTest, OctetsAreTypedOnTheKeypad)
{
    QWidget window;
    window.resize(1920, 1080);
    auto* row = new EditIP("IP", 0, &window);
    row->setGeometry(100, 100, 1000, 80);
    showActive(&window);
    tap(row->octet(1));
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_EQ(gpNumPad->parentWidget(), &window);
    typeDigits("300");
    EXPECT_EQ(row->octet(1)->text(), "255");
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(row->getAddress(), "0.255.0.0");
}

class DateTimeTest : public KeypadTest {
protected:
    void TearDown() override
    {
        EditDateTime::setCommandFunction({});
        delete gpWarnBox;
        gpWarnBox = nullptr;
        KeypadTest::TearDown();
    }

    // Answers the next modal box with its Confirm button and keeps its text.
    void confirmNextBox()
    {
        QTimer::singleShot(50, [this] {
            if (auto* box = qobject_cast<WarnBox*>(QApplication::activeModalWidget())) {
                shownText_ = box->text();
                box->accept();
            }
        });
    }

    QString shownText_;
};

TEST_F(DateTimeTest, EditorsAndLayout)
{
    EditDateTime editor("Time", nullptr);
    EXPECT_EQ(editor.dateEdit()->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(editor.timeEdit()->displayFormat(), "HH:mm:ss");
    EXPECT_EQ(editor.dateEdit()->size(), QSize(330, 60));
    EXPECT_EQ(editor.timeEdit()->size(), QSize(330, 60));
    EXPECT_TRUE(editor.dateEdit()->styleSheet().startsWith(
        "QDateEdit::up-button{subcontrol-origin:border;subcontrol-position:right;image: "
        "url(./images/right.png);width: 60px;height: 60px;}"));
    EXPECT_TRUE(editor.timeEdit()->styleSheet().contains("QTimeEdit::down-button {"));
    EXPECT_EQ(editor.titleLabel()->text(), "Time");

    editor.dateEdit()->setDate(QDate(2001, 1, 1));
    const QDateTime before = QDateTime::currentDateTime();
    editor.ShowDateTime();
    EXPECT_GE(editor.dateEdit()->date(), before.date());
    EXPECT_LE(qAbs(editor.timeEdit()->time().secsTo(QTime::currentTime())), 2);
}

TEST_F(DateTimeTest, SettingTheClockRunsDateThenHwclock)
{
    platform::CommandRunner::setRecording(true);
    EditDateTime editor(QString(), nullptr);
    editor.dateEdit()->setDate(QDate(2024, 2, 29));
    editor.timeEdit()->setTime(QTime(23, 59, 30));
    EXPECT_TRUE(editor.setSysDateTime());
    EXPECT_EQ(editor.dateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 30)));

    const QStringList log = platform::CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].endsWith("RECORDED date -s '2024-02-29 23:59:30'")) << log[0].toStdString();
    EXPECT_TRUE(log[1].endsWith("RECORDED hwclock --systohc")) << log[1].toStdString();
}

TEST_F(DateTimeTest, AFailedCommandIsReportedAndStopsTheRest)
{
    struct Case { int failAt; bool timeout; int commandsRun; const char* shown; };
    const Case cases[] = {
        {0, false, 1, "date -s '2024-02-29 23:59:30' (1)"},
        {1, false, 2, "hwclock --systohc (1)"},
        {1, true, 2, "hwclock --systohc (-1)"},
    };
    for (const Case& c : cases) {
        QStringList run;
        EditDateTime::setCommandFunction([&](const QString& command, int timeoutMs) {
            EXPECT_EQ(timeoutMs, 3000);
            platform::CommandResult r;
            r.exitCode = run.size() == c.failAt ? (c.timeout ? -1 : 1) : 0;
            r.timedOut = run.size() == c.failAt && c.timeout;
            run << command;
            return r;
        });
        gpWarnBox = new WarnBox(nullptr);
        EditDateTime editor(QString(), nullptr);
        editor.dateEdit()->setDate(QDate(2024, 2, 29));
        editor.timeEdit()->setTime(QTime(23, 59, 30));
        shownText_.clear();
        confirmNextBox();
        EXPECT_FALSE(editor.setSysDateTime());
        EXPECT_EQ(run.size(), c.commandsRun);
        EXPECT_TRUE(shownText_.startsWith(LanText(401) + "\n")) << shownText_.toStdString();
        EXPECT_TRUE(shownText_.endsWith(c.shown)) << shownText_.toStdString();
        delete gpWarnBox;
        gpWarnBox = nullptr;
    }
}

TEST_F(DateTimeTest, TheClockBoxHoldsTheEditor)
{
    platform::CommandRunner::setRecording(true);
    ModifyTimeWidget box(nullptr);
    EditDateTime* editor = box.dateTimeEdit();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget(), &box);
    EXPECT_EQ(editor->pos(), QPoint(0, 50));
    editor->ShowDateTime();
    EXPECT_TRUE(editor->setSysDateTime());
    EXPECT_EQ(platform::CommandRunner::loggedCommands().size(), 2);
}

} // namespace
