// Zoom slider.
#include "toolkit/FloatSlider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include "Wait.h"

namespace {

// The zoom control as the main window sets it up: scale 100, range 100..500.
struct ZoomSlider {
    QWidget window;
    FloatSlider* zoom;
    ZoomSlider()
    {
        window.resize(1100, 100);
        zoom = new FloatSlider(&window);
        zoom->setGeometry(50, 20, 1000, 35);
        zoom->scale = 100;
        zoom->slider->setRange(100, 500);
        window.show();
    }
};

QRect handleRect(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

// Drags the handle by dx pixels; move events are sent explicitly.
void dragHandle(QSlider* slider, int dx)
{
    const QPoint start = handleRect(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = start + QPoint(dx * i / 10, 0);
        QMouseEvent move(QEvent::MouseMove, p, slider->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

TEST(FloatSlider, StartsAtZeroLabelWithIdleTimerStopped)
{
    FloatSlider s(nullptr);
    EXPECT_EQ(s.valueLabel()->text(), "0.00");
    EXPECT_EQ(s.slider->minimum(), 0);
    EXPECT_EQ(s.slider->maximum(), 100);
    EXPECT_EQ(s.slider->orientation(), Qt::Horizontal);
    EXPECT_FLOAT_EQ(s.value(), 1.0f);
    EXPECT_FLOAT_EQ(s.scale, 1.0f);
    EXPECT_FALSE(s.idleTimer()->isActive());
    EXPECT_TRUE(s.idleTimer()->isSingleShot());
    EXPECT_EQ(s.idleTimer()->interval(), 30000);
    EXPECT_EQ(s.toggleButton()->size(), QSize(25, 35));

    // A range above 0 moves the slider to its new minimum, which the label
    // then shows.
    ZoomSlider z;
    EXPECT_EQ(z.zoom->slider->value(), 100);
    EXPECT_EQ(z.zoom->valueLabel()->text(), "1.00");
}

TEST(FloatSlider, DragGivesValueLabelAndSignalThenFallsBackToMinimum)
{
    ZoomSlider z;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&z.window));
    QSignalSpy values(z.zoom, &FloatSlider::updateValue);

    dragHandle(z.zoom->slider, 300);
    const int position = z.zoom->slider->value();
    ASSERT_GT(position, 100);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_FLOAT_EQ(values.last().at(0).toFloat(), position / 100.0f);
    EXPECT_FLOAT_EQ(z.zoom->value(), position / 100.0f);
    EXPECT_EQ(z.zoom->valueLabel()->text(), QString::number(position / 100.0, 'f', 2));
    EXPECT_TRUE(z.zoom->idleTimer()->isActive());

    // Left alone the slider returns to its minimum (idle time shortened).
    values.clear();
    z.zoom->idleTimer()->setInterval(100);
    z.zoom->startTimer();
    ASSERT_TRUE(moldtest::waitFor([&] { return z.zoom->slider->value() == 100; }));
    EXPECT_EQ(z.zoom->valueLabel()->text(), "1.00");
    ASSERT_EQ(values.count(), 1);
    EXPECT_FLOAT_EQ(values.first().at(0).toFloat(), 1.0f);
    // The move restarted the timer once more; that firing finds the minimum.
    QTest::qWait(400);
    EXPECT_EQ(values.count(), 1);
    EXPECT_FALSE(z.zoom->idleTimer()->isActive());
}

TEST(FloatSlider, SetValueMovesSliderAndShowsTwoDecimals)
{
    ZoomSlider z;
    QSignalSpy values(z.zoom, &FloatSlider::updateValue);
    z.zoom->setValue(2.5f);
    EXPECT_EQ(z.zoom->slider->value(), 250);
    EXPECT_EQ(z.zoom->valueLabel()->text(), "2.50");
    ASSERT_EQ(values.count(), 1);
    EXPECT_FLOAT_EQ(values.first().at(0).toFloat(), 2.5f);

    struct Case { float v; int position; const char* label; };
    const Case cases[] = {
        {3.337f, 333, "3.34"}, {1.0f, 100, "1.00"}, {5.0f, 500, "5.00"},
        {9.0f, 500, "9.00"},   {0.2f, 100, "0.20"},
    };
    for (const Case& c : cases) {
        z.zoom->setValue(c.v);
        EXPECT_EQ(z.zoom->slider->value(), c.position) << c.v;
        EXPECT_EQ(z.zoom->valueLabel()->text(), c.label) << c.v;
    }

    // Scale 10: 0.7 x 10 truncates to 7, not 6.
    FloatSlider tenths(nullptr);
    tenths.scale = 10;
    tenths.setValue(0.7f);
    EXPECT_EQ(tenths.slider->value(), 7);
}

TEST(FloatSlider, MinValueAtMinimumEmitsNothingAndLeavesTimer)
{
    ZoomSlider z;
    z.zoom->setToMinValue();
    EXPECT_EQ(z.zoom->slider->value(), 100);
    QSignalSpy values(z.zoom, &FloatSlider::updateValue);
    z.zoom->idleTimer()->stop();
    z.zoom->setToMinValue();
    EXPECT_EQ(values.count(), 0);
    EXPECT_FALSE(z.zoom->idleTimer()->isActive());
    EXPECT_EQ(z.zoom->valueLabel()->text(), "1.00");

    z.zoom->startTimer();
    QTest::qWait(200);
    const int remaining = z.zoom->idleTimer()->remainingTime();
    z.zoom->setToMinValue();
    EXPECT_EQ(values.count(), 0);
    EXPECT_TRUE(z.zoom->idleTimer()->isActive());
    EXPECT_LE(z.zoom->idleTimer()->remainingTime(), remaining);
}

TEST(FloatSlider, StartTimerPostponesByAFullPeriod)
{
    ZoomSlider z;
    z.zoom->idleTimer()->setTimerType(Qt::PreciseTimer);
    z.zoom->setValue(3.0f);
    QTest::qWait(300);
    EXPECT_LE(z.zoom->idleTimer()->remainingTime(), 29750);
    z.zoom->startTimer();
    EXPECT_GE(z.zoom->idleTimer()->remainingTime(), 29900);
}

TEST(FloatSlider, ToggleHidesAndShowsOnlyTheSlider)
{
    ZoomSlider z;
    QPushButton* toggle = z.zoom->toggleButton();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(z.zoom->slider->isHidden());
    EXPECT_TRUE(z.zoom->valueLabel()->isVisible());
    EXPECT_TRUE(toggle->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(z.zoom->slider->isHidden());

    // Hidden before the control is shown: the toggle still inverts.
    FloatSlider hidden(nullptr);
    hidden.toggleButton()->click();
    EXPECT_TRUE(hidden.slider->isHidden());
}

TEST(FloatSlider, ShowFitsTheSliderBesideLabelAndButton)
{
    ZoomSlider z;
    EXPECT_EQ(z.zoom->slider->height(), 35);
    EXPECT_EQ(z.zoom->slider->width(),
              1000 - z.zoom->valueLabel()->width() - z.zoom->toggleButton()->width() - 10);
}

} // namespace
