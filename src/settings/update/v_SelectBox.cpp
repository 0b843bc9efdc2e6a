#include "settings/update/v_SelectBox.h"

#include "Static/geometry.h"
#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/FitText.h"
#include "toolkit/ToolkitGlobals.h"

#include <QFont>
#include <QPainter>
#include <QPen>

namespace {

bool wideScreen() { return gShowW >= 1025; }

} // namespace

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int kind) : QDialog(parent), x_(x), y_(y), kind_(kind)
{
    // A window of its own (modal exec() needs one), without title bar.
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    place();
    const int w = width();
    const int h = height();
    const bool wide = wideScreen();
    if (kind == 2) {
        first_ = new ColorButton(LanText(122), this, 3);
        second_ = new ColorButton(LanText(123), this, 3);
        if (wide) {
            first_->setGeometry(100, h - 150, 220, 100);
            second_->setGeometry(w - 320, h - 150, 220, 100);
        } else {
            first_->setGeometry(30, 105, 140, 60);
            second_->setGeometry(240, 105, 140, 60);
        }
        connect(first_, &QPushButton::clicked, this, &QDialog::accept);
        connect(second_, &QPushButton::clicked, this, &QDialog::reject);
    } else if (kind == 1) {
        first_ = new ColorButton(LanText(121), this, 3);
        if (wide)
            first_->setGeometry((w - 220) / 2, h - 150, 220, 100);
        else
            first_->setGeometry(140, 105, 140, 60);
        connect(first_, &QPushButton::clicked, this, &QDialog::accept);
    }
}

void v_SelectBox::setText(const QString& text)
{
    message_ = text;
    update();
}

void v_SelectBox::place()
{
    const QSize size = wideScreen() ? QSize(750, 370) : QSize(420, 180);
    // The place is given in the parent's coordinates; a dialog is a window
    // of its own, so it goes to the same point on the screen.
    const QWidget* p = parentWidget();
    const QPoint at = p ? p->mapToGlobal(QPoint(x_, y_)) : QPoint(x_, y_);
    setGeometry(QRect(at, size));
}

void v_SelectBox::showEvent(QShowEvent* event)
{
    place();
    QDialog::showEvent(event);
}

void v_SelectBox::hideEvent(QHideEvent* event) { QDialog::hideEvent(event); }

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (gpPixmapBG)
        painter.drawPixmap(rect(), *gpPixmapBG);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(wideScreen() ? 40 : 20);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    const QRect area = kind_ == 0 ? rect() : QRect(0, 0, w, h / 2);
    toolkit::drawFittedText(painter, area, Qt::AlignCenter, message_);
    painter.setPen(QPen(Qt::white, 5));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
}
