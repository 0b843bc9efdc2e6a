// The labelled slider: geometry, drag arithmetic, step buttons and typing the
// value on the keypad.
#include "KeypadFixture.h"

#include "toolkit/ColorButton.h"
#include "toolkit/Slider.h"

#include <QSignalSpy>

namespace {

using moldtest::KeypadTest;

class SliderTest : public KeypadTest {
protected:
    // A slider of width 1395 (groove 1000, fill offset 30, fill span 930) in
    // a shown screen-sized window.
    Slider* makeSlider(int min, int max, int value)
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(1920, 1080);
        auto* s = new Slider(min, max, 1, value, window_.get(), "Gray");
        s->setGeometry(100, 200, 1395, 60);
        showActive(window_.get());
        return s;
    }

    void TearDown() override
    {
        window_.reset();
        KeypadTest::TearDown();
    }

    std::unique_ptr<QWidget> window_;
};

TEST_F(SliderTest, ConstructionAndGeometry)
{
    Slider clamped(0, 10, 1, 25, nullptr, "name");
    EXPECT_EQ(clamped.value(), 10);
    EXPECT_EQ(clamped.objectName(), "name");
    EXPECT_EQ(clamped.orientation(), Qt::Horizontal);
    EXPECT_EQ(clamped.addButton()->text(), "+ 1");
    EXPECT_EQ(clamped.subButton()->text(), "- 1");
    EXPECT_EQ(clamped.addButton()->size(), QSize(70, 41));
    EXPECT_EQ(clamped.valueField()->flags, 9);
    EXPECT_EQ(clamped.valueField()->geometry(), QRect(0, 0, 0, 60));

    Slider* s = makeSlider(0, 10, 0);
    EXPECT_EQ(s->grooveLength, 1000);
    EXPECT_EQ(s->fillOffset, 30);
    EXPECT_EQ(s->fillSpan, 930);
    EXPECT_EQ(s->subButton()->pos(), QPoint(240, 10));
    EXPECT_EQ(s->addButton()->pos(), QPoint(1395 - 70, 10));
    s->repaint();
    EXPECT_EQ(s->handleX, 345);
    s->setValue(10);
    s->repaint();
    EXPECT_EQ(s->handleX, 1275);
    EXPECT_EQ(s->handleH, 54);
}

TEST_F(SliderTest, PressNearTheHandleStartsADrag)
{
    Slider* s = makeSlider(0, 10, 0);
    struct Case { int x; bool drags; };
    const Case cases[] = {{345 - 25, false}, {345 - 21, false}, {345 - 20, true},
                          {345, true}, {345 + 29, true}, {345 + 30, false}};
    for (const Case& c : cases) {
        sendMouse(s, QEvent::MouseButtonPress, QPoint(c.x, 30));
        EXPECT_EQ(s->dragX, c.drags ? c.x : -1) << c.x;
        EXPECT_EQ(s->dragY, c.drags ? 30 : -1) << c.x;
        sendMouse(s, QEvent::MouseButtonRelease, QPoint(c.x, 30));
        EXPECT_EQ(s->dragX, -1);
    }
}

TEST_F(SliderTest, DragMovesInWholeSteps)
{
    Slider* s = makeSlider(0, 10, 0);
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    sendMouse(s, QEvent::MouseButtonPress, QPoint(345, 30));
    // 50 / 930 x 10 = 0.54: nothing, and the origin stays.
    sendMouse(s, QEvent::MouseMove, QPoint(395, 30));
    EXPECT_EQ(s->value(), 0);
    EXPECT_EQ(s->dragX, 345);
    // 100 / 930 x 10 = 1.08: one step, the origin moves along.
    sendMouse(s, QEvent::MouseMove, QPoint(445, 30));
    EXPECT_EQ(s->value(), 1);
    EXPECT_EQ(s->dragX, 445);
    // 280 px: 3.01 steps.
    sendMouse(s, QEvent::MouseMove, QPoint(725, 30));
    EXPECT_EQ(s->value(), 4);
    // Backwards, past the minimum: clamped.
    sendMouse(s, QEvent::MouseMove, QPoint(0, 30));
    EXPECT_EQ(s->value(), 0);
    sendMouse(s, QEvent::MouseButtonRelease, QPoint(0, 30));
    EXPECT_EQ(changed.count(), 3);
    // After the release moves do nothing.
    sendMouse(s, QEvent::MouseMove, QPoint(900, 30));
    EXPECT_EQ(s->value(), 0);
}

TEST_F(SliderTest, StepButtonsAndReset)
{
    Slider* s = makeSlider(0, 10, 10);
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 10);
    EXPECT_EQ(changed.count(), 0) << "+ 1 at the maximum emits nothing";
    QTest::mouseClick(s->subButton(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 9);
    EXPECT_EQ(changed.count(), 1);

    sendMouse(s, QEvent::MouseButtonPress, QPoint(s->handleX, 30));
    s->Reset(20, 200, 5, 50, "Area");
    EXPECT_EQ(s->dragX, -1);
    EXPECT_EQ(s->objectName(), "Area");
    EXPECT_EQ(s->minimum(), 20);
    EXPECT_EQ(s->maximum(), 200);
    EXPECT_EQ(s->pageStep(), 5);
    EXPECT_EQ(s->value(), 50);
}

// Typing on the keypad opened from the value box: applied once when the
// keypad closes.
TEST_F(SliderTest, TypingTheValue)
{
    struct Case { int min; int max; int before; const char* keys; int after; int emitted; };
    const Case cases[] = {
        {5, 100, 50, "42", 42, 1},
        {5, 100, 50, "4", 5, 1},
        {10, 100, 50, "1000", 100, 1},
        {30, 9999, 100, "5", 30, 1},
        {30, 9999, 100, "2500", 2500, 1},
        {-100, 100, -50, "7", 7, 1},
        {-100, -10, -50, "7", -10, 1},
        // Nothing typed keeps the value.
        {5, 100, 50, "", 50, 0},
        // Typing the same value changes nothing.
        {5, 100, 50, "50", 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " keys " << c.keys);
        Slider* s = makeSlider(c.min, c.max, c.before);
        QSignalSpy changed(s, &QAbstractSlider::valueChanged);
        sendMouse(s, QEvent::MouseButtonPress, QPoint(150, 30));
        sendMouse(s, QEvent::MouseButtonRelease, QPoint(150, 30));
        ASSERT_NE(gpNumPad, nullptr);
        ASSERT_TRUE(gpNumPad->isVisible());
        EXPECT_TRUE(s->typing());
        EXPECT_EQ(gpNumPad->parentWidget(), window_.get());
        // Below the 60 px field, 65 px below the slider's top.
        EXPECT_EQ(gpNumPad->pos(), QPoint(100, 265));
        typeDigits(c.keys);
        EXPECT_EQ(s->value(), c.before) << "nothing applied while typing";
        EXPECT_EQ(changed.count(), 0);
        QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
        EXPECT_FALSE(gpNumPad->isVisible());
        EXPECT_FALSE(s->typing());
        EXPECT_EQ(s->value(), c.after);
        EXPECT_EQ(changed.count(), c.emitted);
        resetKeypads();
    }
}

TEST_F(SliderTest, OnlyTheLeftOfTheValueBoxOpensTheKeypad)
{
    Slider* s = makeSlider(0, 100, 50);
    for (int x : {134, 215, 220}) {
        sendMouse(s, QEvent::MouseButtonRelease, QPoint(x, 30));
        EXPECT_TRUE(gpNumPad == nullptr || !gpNumPad->isVisible()) << x;
    }
    sendMouse(s, QEvent::MouseButtonRelease, QPoint(214, 30));
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_TRUE(gpNumPad->isVisible());
    // Opening it again starts afresh.
    typeDigits("7");
    sendMouse(s, QEvent::MouseButtonRelease, QPoint(150, 30));
    EXPECT_TRUE(s->typing());
    EXPECT_EQ(s->valueField()->text(), "");
    EXPECT_EQ(s->value(), 50);
    // Another field taking the keypad ends the entry with the value kept.
    auto* other = new Edit(5, window_.get(), 1);
    other->setGeometry(100, 700, 100, 50);
    other->show();
    tap(other);
    EXPECT_FALSE(s->typing());
    EXPECT_EQ(s->value(), 50);
    EXPECT_EQ(toolkit::focusEdit(), other);
}

// The slider records its value field without giving it the focus. A field
// that kept the focus meanwhile and is touched again (no new focus-in) must
// get the keypad's digits, not the slider's field.
TEST_F(SliderTest, AFocusedFieldTouchedAfterTheSliderTakesTheDigits)
{
    Slider* s = makeSlider(0, 100, 50);
    auto* field = new Edit(5, window_.get(), 1);
    field->setGeometry(100, 600, 200, 50);
    field->show();
    tap(field);
    ASSERT_TRUE(field->hasFocus());

    sendMouse(s, QEvent::MouseButtonRelease, QPoint(150, 30));
    ASSERT_EQ(toolkit::focusEdit(), s->valueField());
    typeDigits("7");
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 7);
    ASSERT_TRUE(field->hasFocus()) << "the slider never took the focus";

    field->setText("33");
    tap(field);
    EXPECT_EQ(toolkit::focusEdit(), field);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 655));
    typeDigits("12");
    EXPECT_EQ(field->text(), "12");
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(s->value(), 7);

    // The same while the slider's entry is still open: the touch ends it
    // (applying what was typed) and the field takes over.
    tap(field);
    sendMouse(s, QEvent::MouseButtonRelease, QPoint(150, 30));
    typeDigits("9");
    tap(field);
    EXPECT_FALSE(s->typing());
    EXPECT_EQ(s->value(), 9);
    EXPECT_EQ(toolkit::focusEdit(), field);
    typeDigits("4");
    EXPECT_EQ(field->text(), "4");
}

TEST_F(SliderTest, DegenerateRangesAndWidthsDoNotDivideByZero)
{
    Slider* s = makeSlider(7, 7, 7);
    s->repaint();
    EXPECT_EQ(s->handleX, 345);
    sendMouse(s, QEvent::MouseButtonPress, QPoint(345, 30));
    sendMouse(s, QEvent::MouseMove, QPoint(900, 30));
    EXPECT_EQ(s->value(), 7);

    s->Reset(0, 100, 1, 50, "narrow");
    s->resize(300, 60);
    EXPECT_LT(s->fillSpan, 0);
    s->repaint();
    sendMouse(s, QEvent::MouseButtonPress, QPoint(s->handleX, 30));
    sendMouse(s, QEvent::MouseMove, QPoint(s->handleX + 200, 30));
    EXPECT_EQ(s->value(), 50);
    s->resize(395, 60);
    EXPECT_EQ(s->fillSpan, 0);
    sendMouse(s, QEvent::MouseMove, QPoint(s->handleX + 200, 30));
    EXPECT_EQ(s->value(), 50);
}

} // namespace
