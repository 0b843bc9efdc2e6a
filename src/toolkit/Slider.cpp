#include "toolkit/Slider.h"

#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include <climits>

namespace {

constexpr int kTitleWidth = 120;
constexpr int kBoxX = 135;
constexpr int kBoxWidth = 100;
constexpr int kGrooveX = 315;
// The left 80 px of the value box open the keypad.
constexpr int kKeypadZoneLeft = 135;
constexpr int kKeypadZoneRight = 214;

void drawScaled(QPainter& painter, const QRect& rect, const QPixmap* pixmap)
{
    if (pixmap && !pixmap->isNull() && rect.width() > 0 && rect.height() > 0)
        painter.drawPixmap(rect, *pixmap);
}

} // namespace

Slider::Slider(int min, int max, int pageStep, int value, QWidget* parent, const QString& name)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setObjectName(name);
    setMinimum(min);
    setMaximum(max);
    setPageStep(pageStep);
    setValue(value);

    addButton_ = new ColorButton(tr("+ 1"), this, 3);
    addButton_->setFixedSize(70, 41);
    addButton_->SetRepeat();
    connect(addButton_, &QPushButton::clicked, this, &Slider::Add);

    subButton_ = new ColorButton(tr("- 1"), this, 3);
    subButton_->setFixedSize(70, 41);
    subButton_->SetRepeat();
    connect(subButton_, &QPushButton::clicked, this, &Slider::Sub);

    field_ = new Edit(9, this, 1);
    field_->setGeometry(0, 0, 0, 60);
    // The value box shows the digits as they are typed.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (typing_)
            update();
    });
    connect(field_, &Edit::focusOut, this, [this] { finishTyping(); });
}

void Slider::Reset(int min, int max, int pageStep, int value, const QString& name)
{
    cancelTyping();
    setObjectName(name);
    setMinimum(min);
    setMaximum(max);
    setPageStep(pageStep);
    setValue(value);
    dragX = -1;
    dragY = -1;
    update();
}

void Slider::Add() { setValue(value() + 1); }

void Slider::Sub() { setValue(value() - 1); }

void Slider::SetText(const QString& text)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok) {
        setValue(0);
        return;
    }
    setValue(v > qulonglong(INT_MAX) ? INT_MAX : static_cast<int>(v));
}

void Slider::resizeEvent(QResizeEvent* event)
{
    grooveLength = width() - 395;
    fillOffset = static_cast<int>(0.03 * grooveLength);
    fillSpan = static_cast<int>(0.93 * grooveLength);
    const int y = (height() - 28) / 2 - 6;
    subButton_->move(240, y);
    addButton_->move(width() - addButton_->width(), y);
    QAbstractSlider::resizeEvent(event);
}

int Slider::computeHandleX() const
{
    // An empty range draws an empty bar; a slider too narrow for its groove
    // has no bar at all.
    const int range = maximum() - minimum();
    const double f = range > 0 ? double(value() - minimum()) / double(range) : 0.0;
    const int w = fillSpan > 0 ? static_cast<int>(f * fillSpan) : 0;
    return kGrooveX + fillOffset + w;
}

void Slider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::green);
    painter.setFont(toolkit::boxFont(30));

    const int h = height();
    painter.drawText(QRect(0, 0, kTitleWidth, h), Qt::AlignLeft | Qt::AlignVCenter, objectName());

    const QRect box(kBoxX, 3, kBoxWidth, h - 6);
    drawScaled(painter, box, gpPixmapEdit);
    painter.drawText(box, Qt::AlignCenter, typing_ ? field_->text() : QString::number(value()));

    drawScaled(painter, QRect(kGrooveX, 3, grooveLength, h - 6), gpPixmapSliderd);

    handleX = computeHandleX();
    handleY = 3;
    handleW = 10;
    handleH = h - 6;
    const int fill = handleX - kGrooveX - fillOffset;
    drawScaled(painter, QRect(kGrooveX + fillOffset, 11, fill, h - 22), gpPixmapSlideru);
    drawScaled(painter, QRect(handleX, handleY, handleW, handleH), gpPixmapSlidert);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    handleX = computeHandleX();
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    if (x >= handleX - 20 && x <= handleX + 10 + 19) {
        dragX = x;
        dragY = y;
    } else {
        dragX = -1;
        dragY = -1;
    }
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    if (dragX <= 0 || fillSpan <= 0)
        return;
    const int x = qRound(event->localPos().x());
    const int delta = static_cast<int>(double(x - dragX) / double(fillSpan)
                                       * double(maximum() - minimum()));
    if (delta == 0)
        return;
    setValue(value() + delta);
    dragX = x;
    dragY = qRound(event->localPos().y());
    update();
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    dragX = -1;
    dragY = -1;
    const int x = qRound(event->localPos().x());
    if (x >= kKeypadZoneLeft && x <= kKeypadZoneRight)
        openKeypad();
}

void Slider::openKeypad()
{
    // Opening the keypad again starts the entry afresh.
    cancelTyping();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(field_, &focusIn);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(field_, &release);
    if (!gpNumPad || !gpNumPad->isVisible() || toolkit::focusEdit() != field_)
        return;
    typing_ = true;
    if (watchedPad_ != gpNumPad) {
        if (watchedPad_)
            watchedPad_->removeEventFilter(this);
        watchedPad_ = gpNumPad;
        watchedPad_->installEventFilter(this);
    }
    update();
}

bool Slider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedPad_ && event->type() == QEvent::Hide)
        finishTyping();
    return QAbstractSlider::eventFilter(watched, event);
}

bool Slider::endTyping()
{
    if (!typing_)
        return false;
    typing_ = false;
    if (watchedPad_) {
        watchedPad_->removeEventFilter(this);
        watchedPad_ = nullptr;
    }
    return true;
}

void Slider::finishTyping()
{
    if (!endTyping())
        return;
    const QString typed = field_->text();
    if (!typed.isEmpty())
        SetText(typed);
    update();
}

void Slider::cancelTyping()
{
    if (!endTyping())
        return;
    if (gpNumPad && toolkit::focusEdit() == field_)
        gpNumPad->hide();
}
