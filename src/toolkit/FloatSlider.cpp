#include "toolkit/FloatSlider.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

QIcon scaledIcon(const QString& file, const QSize& size)
{
    const QPixmap pixmap(file);
    if (pixmap.isNull())
        return QIcon();
    return QIcon(pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

FloatSlider::FloatSlider(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);

    label_ = new QLabel(QStringLiteral("0.00"), this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;}"));
    layout->addWidget(label_, 0, Qt::AlignCenter);

    button_ = new QPushButton(this);
    button_->setFixedWidth(25);
    button_->setFixedHeight(35);
    button_->setIconSize(QSize(25, 35));
    button_->setIcon(scaledIcon(QStringLiteral("./images/hide.png"), QSize(25, 35)));
    layout->addWidget(button_, 0, Qt::AlignCenter);

    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 100);
    slider->setContentsMargins(20, 0, 20, 0);
    setStyleSheet(sliderSheet());
    layout->addWidget(slider, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->setContentsMargins(0, 0, 0, 0);

    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(30000);
    idleTimer_->setSingleShot(true);

    connect(slider, &QSlider::valueChanged, this, &FloatSlider::updateLabel);
    connect(button_, &QPushButton::clicked, this, &FloatSlider::toggleSlider);
    connect(idleTimer_, &QTimer::timeout, this, &FloatSlider::setToMinValue);
}

QString FloatSlider::sliderSheet()
{
    return QStringLiteral(
        "QSlider::groove:horizontal {"
        "border: 0px solid #bbb;"
        "}"
        /* 已滑过的部分 */
        "QSlider::sub-page:horizontal {"
        "border-image: url(./images/slideru.png);"
        "background: rgb(90,49,255);"
        "border-radius: 2px;"
        "margin-top:8px;"
        "margin-bottom:8px;"
        "}"
        /* 未滑过的部分 */
        "QSlider::add-page:horizontal {"
        "border-image: url(./images/sliderd.png);"
        "background: rgb(255,255, 255);"
        "border: 0px solid #777;"
        "border-radius: 2px;"
        "margin-top:9px;"
        "margin-bottom:9px;"
        "}"
        /* 滑块 */
        "QSlider::handle:horizontal {"
        "border-image: url(./images/slidert.png);"
        "background: rgb(193,204,208);"
        "width: 25px;"
        "border: 1px solid rgb(193,204,208);"
        "border-radius: 2px;"
        "margin-top:1px;"
        "margin-bottom:1px;"
        "}");
}

void FloatSlider::setValue(float v)
{
    // Truncated toward zero; a value outside int (or not a number) pins the
    // slider to the nearer end instead of an undefined conversion.
    const float position = v * scale;
    int p;
    if (std::isnan(position))
        p = slider->minimum();
    else if (position >= 2147483520.0f)
        p = std::numeric_limits<int>::max();
    else if (position <= -2147483520.0f)
        p = std::numeric_limits<int>::min();
    else
        p = int(position);
    slider->setValue(p);
    label_->setText(QString::number(double(v), 'f', 2));
    value_ = v;
}

void FloatSlider::setToMinValue() { setValue(float(slider->minimum()) / scale); }

void FloatSlider::startTimer() { idleTimer_->start(); }

void FloatSlider::updateLabel(int intValue)
{
    value_ = float(intValue) / scale;
    label_->setText(QString::number(double(value_), 'f', 2));
    idleTimer_->start();
    emit updateValue(value_);
}

void FloatSlider::toggleSlider()
{
    slider->setHidden(!slider->isHidden());
    const QString file = !slider->isHidden() ? QStringLiteral("./images/hide.png")
                                             : QStringLiteral("./images/show.png");
    button_->setIcon(scaledIcon(file, button_->size()));
}

void FloatSlider::showEvent(QShowEvent* event)
{
    slider->setFixedWidth(width() - label_->width() - button_->width() - 10);
    slider->setFixedHeight(height());
    QWidget::showEvent(event);
}
