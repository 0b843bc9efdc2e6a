// The stepper row EditBox with its number field, typing on the keypad into
// it, and the check box.
#include "KeypadFixture.h"

#include "toolkit/ColorButton.h"
#include "toolkit/EditBox.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

using moldtest::KeypadTest;

class StepperTest : public KeypadTest {};

TEST_F(StepperTest, RangeClampWithAndWithoutZero)
{
    struct Case { bool use0; int in; int out; };
    const Case cases[] = {
        {true, 0, 0}, {true, -1, 1}, {true, 101, 100}, {true, 50, 50},
        {false, 0, 1}, {false, -7, 1}, {false, 100, 100},
    };
    for (const Case& c : cases) {
        EditBox box(1, 100, nullptr, "t", "", 0, 1);
        box.setUse0(c.use0);
        QSignalSpy changed(&box, &EditBox::valueChanged);
        box.setValue(c.in);
        EXPECT_EQ(box.value(), c.out) << c.use0 << " " << c.in;
        EXPECT_EQ(box.field()->text(), QString::number(c.out));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), c.out);
    }
}

TEST_F(StepperTest, StepButtonsAndDivisorDisplay)
{
    EditBox plain(0, 100, nullptr, "t", "", 0, 1);
    EXPECT_EQ(plain.value(), 0) << "a defined value before the first setValue";
    EXPECT_EQ(plain.subFiveButton()->text(), "- 5");
    EXPECT_EQ(plain.subOneButton()->text(), "- 1");
    EXPECT_EQ(plain.addOneButton()->text(), "+ 1");
    EXPECT_EQ(plain.addFiveButton()->text(), "+ 5");
    plain.setValue(3);
    QSignalSpy changed(&plain, &EditBox::valueChanged);
    QTest::mouseClick(plain.subFiveButton(), Qt::LeftButton);
    EXPECT_EQ(plain.value(), 0);
    QTest::mouseClick(plain.addFiveButton(), Qt::LeftButton);
    QTest::mouseClick(plain.addOneButton(), Qt::LeftButton);
    QTest::mouseClick(plain.subOneButton(), Qt::LeftButton);
    QTest::mouseClick(plain.subOneButton(), Qt::LeftButton);
    EXPECT_EQ(plain.value(), 4);
    EXPECT_EQ(changed.count(), 5);
    plain.setValue(100);
    plain.AddOne();
    EXPECT_EQ(plain.value(), 100);

    EditBox tenths(0, 1000, nullptr, "t", "", 2, 10);
    EXPECT_EQ(tenths.subFiveButton()->text(), "- 0.5");
    EXPECT_EQ(tenths.subOneButton()->text(), "- 0.1");
    EXPECT_EQ(tenths.addOneButton()->text(), "+ 0.1");
    EXPECT_EQ(tenths.addFiveButton()->text(), "+ 0.5");
    tenths.setValue(123);
    EXPECT_EQ(tenths.field()->text(), "12.3");
    tenths.AddOne();
    EXPECT_EQ(tenths.value(), 124);
    EXPECT_EQ(tenths.field()->text(), "12.4");
    tenths.setValue(120);
    EXPECT_EQ(tenths.field()->text(), "12");

    // Any other display type never writes the field.
    EditBox other(0, 100, nullptr, "t", "", 1, 1);
    other.field()->setText("x");
    other.setValue(50);
    EXPECT_EQ(other.field()->text(), "x");
    EXPECT_EQ(other.value(), 50);
    EXPECT_EQ(other.getType(), 1);
}

TEST_F(StepperTest, RowGeometry)
{
    EditBox box(0, 100, nullptr, "Gain", "ms", 0, 1);
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.titleLabel()->size(), QSize(160, 50));
    EXPECT_EQ(box.field()->size(), QSize(150, 50));
    EXPECT_EQ(box.addOneButton()->size(), QSize(130, 50));
    EXPECT_EQ(box.field()->flags, 9);
    EXPECT_LT(box.subFiveButton()->x(), box.subOneButton()->x());
    EXPECT_LT(box.subOneButton()->x(), box.field()->x());
    EXPECT_LT(box.field()->x(), box.addOneButton()->x());
    EXPECT_LT(box.addOneButton()->x(), box.addFiveButton()->x());
    EXPECT_EQ(box.addOneButton()->x() - (box.field()->x() + 150), 10);

    // The unit label: two characters make it 64 x 50; three digits in the
    // 150 px field put it at (150 - 64 + 40) / 2.
    QLabel* unit = box.field()->unitLabel;
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->size(), QSize(64, 50));
    EXPECT_EQ(box.field()->textMargins().right(), 64);
    box.setValue(100);
    EXPECT_EQ(unit->pos(), QPoint(63, 1));
    EXPECT_EQ(EditBox(0, 1, nullptr, "t", "", 0, 1).field()->unitLabel, nullptr);

    box.setSampleMode();
    QApplication::processEvents();
    EXPECT_EQ(box.titleLabel()->width(), 120);
    EXPECT_EQ(box.subOneButton()->width(), 90);
    EXPECT_EQ(box.field()->width(), 100);
    EXPECT_TRUE(box.addFiveButton()->isHidden());
    EXPECT_TRUE(box.subFiveButton()->isHidden());
    EXPECT_FALSE(box.addOneButton()->isHidden());
}

// Typing on the keypad: the digits are collected, then applied once and
// clamped when the keypad confirms.
TEST_F(StepperTest, TypingAppliesOnceOnConfirm)
{
    struct Case { int min; int max; int type; int divisor; int before; const char* keys;
                  int bs; int after; const char* shownWhileTyping; };
    const Case cases[] = {
        {10, 100, 0, 1, 20, "50", 0, 50, "50"},
        {10, 100, 0, 1, 20, "5", 0, 10, "5"},
        {10, 100, 0, 1, 20, "500", 0, 100, "500"},
        {30, 9999, 0, 1, 100, "5", 0, 30, "5"},
        {30, 9999, 0, 1, 100, "12345", 0, 9999, "12345"},
        {30, 9999, 0, 1, 100, "4567", 0, 4567, "4567"},
        {-50, 50, 0, 1, -20, "7", 0, 7, "7"},
        {-50, 50, 0, 1, -20, "99", 0, 50, "99"},
        {-500, -100, 0, 1, -300, "5", 0, -100, "5"},
        {0, 1000, 2, 10, 10, "25", 0, 25, "2.5"},
        // BS takes digits back; all taken back keeps the old value.
        {10, 100, 0, 1, 20, "567", 1, 56, "56"},
        {10, 100, 0, 1, 20, "5", 1, 20, ""},
        // Nothing typed: the old value stays.
        {10, 100, 0, 1, 42, "", 0, 42, ""},
        // Far too many digits do not overflow.
        {0, 2000000000, 0, 1, 5, "99999999999999", 0, 999999999, "999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " keys " << c.keys);
        QWidget window;
        window.resize(1920, 1080);
        auto* box = new EditBox(c.min, c.max, &window, "t", "", c.type, c.divisor);
        box->move(100, 100);
        showActive(&window);
        box->setValue(c.before);
        QSignalSpy changed(box, &EditBox::valueChanged);

        tap(box->field());
        ASSERT_NE(gpNumPad, nullptr);
        ASSERT_TRUE(gpNumPad->isVisible());
        EXPECT_EQ(gpNumPad->parentWidget(), &window) << "flags 9: the box's parent";
        typeDigits(c.keys);
        for (int i = 0; i < c.bs; ++i)
            QTest::mouseClick(gpNumPad->bsKey(), Qt::LeftButton);
        EXPECT_EQ(changed.count(), 0) << "nothing reaches the users while typing";
        EXPECT_EQ(box->value(), c.before);
        EXPECT_EQ(box->field()->text(), c.shownWhileTyping);

        QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
        EXPECT_EQ(box->value(), c.after);
        EXPECT_EQ(box->field()->text(), box->displayText(c.after));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), c.after);
        resetKeypads();
    }
}

TEST_F(StepperTest, LeavingTheFieldAppliesTheTypedNumber)
{
    QWidget window;
    window.resize(1920, 1080);
    auto* box = new EditBox(10, 100, &window, "t", "", 0, 1);
    auto* other = new Edit(5, &window, 1);
    other->setGeometry(100, 600, 100, 50);
    showActive(&window);
    box->setValue(20);
    QSignalSpy changed(box, &EditBox::valueChanged);
    tap(box->field());
    typeDigits("73");
    tap(other);
    EXPECT_EQ(box->value(), 73);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(toolkit::focusEdit(), other);

    // Opening the keypad again starts afresh: what was typed before is gone.
    tap(box->field());
    typeDigits("55");
    tap(box->field());
    EXPECT_EQ(box->field()->text(), "");
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(box->value(), 73);

    // A step button after typing: the typed number first, then the step.
    tap(box->field());
    typeDigits("4");
    QTest::mouseClick(box->addOneButton(), Qt::LeftButton);
    EXPECT_EQ(box->value(), 11);
}

TEST_F(StepperTest, CheckBoxValues)
{
    CheckBox box(nullptr, "Use");
    EXPECT_EQ(box.value(), 0);
    box.setValue(7);
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(box.checkState(), Qt::Checked);
    box.setValue(0);
    EXPECT_EQ(box.value(), 0);
    box.setTristate(true);
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.font().pixelSize(), 28);
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_TRUE(box.styleSheet().contains("width: 32px; height: 32px;"));
    EXPECT_TRUE(box.styleSheet().contains("url(./images/check.png)"));
}

} // namespace
