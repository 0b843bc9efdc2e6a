// The two on-screen keypads on their own: key layout, digit shuffle, the
// letter keypad's modes and its typing rules.
#include "KeypadFixture.h"

#include "toolkit/ColorButton.h"

#include <QSignalSpy>

#include <set>

namespace {

using moldtest::KeypadTest;

class KeypadsTest : public KeypadTest {};

TEST_F(KeypadsTest, NumericKeypadLayout)
{
    NumberInput pad(nullptr);
    EXPECT_EQ(pad.geometry(), QRect(0, 0, 427, 230));
    EXPECT_TRUE(pad.isHidden());
    EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(pad.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(pad.windowFlags() & Qt::WindowStaysOnTopHint);
    const char* const labels = "1234567890";
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(pad.key(i)->geometry(), QRect(5 + 106 * (i % 4), 5 + 76 * (i / 4), 100, 70));
        EXPECT_EQ(pad.key(i)->text(), QString(QChar(labels[i])));
        EXPECT_EQ(pad.key(i)->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(pad.bsKey()->geometry(), QRect(217, 157, 100, 70));
    EXPECT_EQ(pad.bsKey()->text(), LanText(157));
    EXPECT_EQ(pad.confirmKey()->geometry(), QRect(323, 157, 100, 70));
    EXPECT_EQ(pad.confirmKey()->text(), LanText(121));
}

TEST_F(KeypadsTest, RandomDigitsArePermutationsThatVary)
{
    std::set<QVector<int>> orders;
    for (int n = 0; n < 50; ++n) {
        QVector<int> d = genRandomNumber();
        ASSERT_EQ(d.size(), 10);
        orders.insert(d);
        std::sort(d.begin(), d.end());
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(d[i], i);
    }
    EXPECT_GT(orders.size(), 40u) << "fifty draws should give (almost) fifty orders";
}

TEST_F(KeypadsTest, LetterKeypadLayout)
{
    NumCharInput pad(nullptr);
    EXPECT_EQ(pad.geometry(), QRect(0, 0, 785, 295));
    EXPECT_TRUE(pad.isHidden());
    EXPECT_EQ(pad.key(0)->geometry(), QRect(10, 10, 65, 65));
    EXPECT_EQ(pad.key(10)->geometry(), QRect(710, 10, 65, 65));
    EXPECT_EQ(pad.key(11)->geometry(), QRect(42, 80, 65, 65));
    EXPECT_EQ(pad.key(21)->geometry(), QRect(62, 150, 65, 65));
    EXPECT_EQ(pad.key(36)->geometry(), QRect(106 + 6 * 70, 220, 65, 65));
    EXPECT_EQ(pad.symbolKey()->geometry(), QRect(695, 150, 80, 65));
    EXPECT_EQ(pad.caseKey()->geometry(), QRect(10, 220, 80, 65));
    EXPECT_EQ(pad.bsKey()->geometry(), QRect(605, 220, 80, 65));
    EXPECT_EQ(pad.confirmKey()->geometry(), QRect(695, 220, 80, 65));
    EXPECT_EQ(pad.symbolKey()->text(), LanText(441));
    EXPECT_EQ(pad.caseKey()->text(), LanText(158));
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(pad.key(i)->focusPolicy(), Qt::NoFocus) << i;
}

QString keyRow(NumCharInput& pad, int from, int to)
{
    QString s;
    for (int i = from; i <= to; ++i)
        s += pad.key(i)->text();
    return s;
}

TEST_F(KeypadsTest, LetterKeypadModes)
{
    NumCharInput pad(nullptr);
    auto letters = [&] { return keyRow(pad, 11, 36); };
    const QString lower = "qwertyuiopasdfghjklzxcvbnm";
    const QString upper = lower.toUpper();
    const QString symbols = "-=[]\\;',./@#$%^?*()`~!{}:\"";
    EXPECT_EQ(letters(), lower);

    QTest::mouseClick(pad.caseKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), upper);
    EXPECT_EQ(pad.caseKey()->text(), LanText(159));
    QTest::mouseClick(pad.caseKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), lower);
    EXPECT_EQ(pad.caseKey()->text(), LanText(158));

    QTest::mouseClick(pad.symbolKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), symbols);
    EXPECT_EQ(pad.symbolKey()->text(), LanText(442));
    // From the symbols the case key gives capitals.
    QTest::mouseClick(pad.caseKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), upper);
    EXPECT_EQ(pad.symbolKey()->text(), LanText(441));
    // Symbol key twice from capitals ends in lower case.
    QTest::mouseClick(pad.symbolKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), symbols);
    EXPECT_EQ(pad.caseKey()->text(), LanText(158));
    QTest::mouseClick(pad.symbolKey(), Qt::LeftButton);
    EXPECT_EQ(letters(), lower);

    // Every showing starts in lower case.
    QTest::mouseClick(pad.caseKey(), Qt::LeftButton);
    pad.show();
    EXPECT_EQ(letters(), lower);
    pad.hide();
    QTest::mouseClick(pad.symbolKey(), Qt::LeftButton);
    pad.show();
    EXPECT_EQ(letters(), lower);
    EXPECT_EQ(pad.symbolKey()->text(), LanText(441));
    EXPECT_EQ(pad.caseKey()->text(), LanText(158));
    EXPECT_EQ(keyRow(pad, 0, 10), "1234567890_");
}

TEST_F(KeypadsTest, LetterKeysAppendAtTheEnd)
{
    NumCharInput pad(nullptr);
    Edit field(6, nullptr, 1);
    toolkit::setFocusEdit(&field);

    // The top row types the same in every mode.
    for (int mode = 0; mode < 3; ++mode) {
        field.setText(QString());
        if (mode == 1)
            QTest::mouseClick(pad.caseKey(), Qt::LeftButton);
        if (mode == 2)
            QTest::mouseClick(pad.symbolKey(), Qt::LeftButton);
        for (int i = 0; i <= 10; ++i)
            QTest::mouseClick(pad.key(i), Qt::LeftButton);
        EXPECT_EQ(field.text(), "1234567890_") << "mode " << mode;
    }

    field.setText("abc");
    field.setCursorPosition(0);
    QTest::mouseClick(pad.key(36), Qt::LeftButton); // a symbol: the double quote
    EXPECT_EQ(field.text(), "abc\"");
    EXPECT_EQ(field.cursorPosition(), 4);

    QTest::mouseClick(pad.bsKey(), Qt::LeftButton);
    EXPECT_EQ(field.text(), "abc");
    EXPECT_EQ(field.cursorPosition(), 2);
    field.setText(QString());
    QTest::mouseClick(pad.bsKey(), Qt::LeftButton);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.cursorPosition(), 0);
}

TEST_F(KeypadsTest, GlobalsFollowTheKeypadsLife)
{
    EXPECT_TRUE(toolkit::ensureKeypads());
    NumberInput* num = gpNumPad;
    NumCharInput* letters = gpNumCharPad;
    ASSERT_NE(num, nullptr);
    ASSERT_NE(letters, nullptr);
    // Another keypad's end leaves the global alone.
    delete new NumberInput(nullptr);
    EXPECT_EQ(gpNumPad, num);
    delete num;
    delete letters;
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_EQ(gpNumCharPad, nullptr);
}

TEST_F(KeypadsTest, ConfirmWithoutLoginBoxEndsTheFieldInput)
{
    QWidget window;
    window.resize(800, 600);
    Edit field(5, &window, 1);
    field.setGeometry(10, 10, 100, 50);
    showActive(&window);
    tap(&field);
    ASSERT_NE(gpNumPad, nullptr);
    QSignalSpy check(gpNumPad, &NumberInput::chkpassword);
    QSignalSpy out(&field, &Edit::focusOut);
    gpNumPad->HideUpdate();
    EXPECT_EQ(check.count(), 0);
    EXPECT_EQ(out.count(), 1);
    EXPECT_EQ(toolkit::focusEdit(), nullptr);
    EXPECT_EQ(hooks_->calls.count("updateWindow"), 1);
    // Hidden already: no second repaint.
    gpNumPad->HideUpdate();
    EXPECT_EQ(hooks_->calls.count("updateWindow"), 1);
}

} // namespace
