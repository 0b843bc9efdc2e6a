#include "storage/statistics/screens/Histogram.h"

#include "lang/LanguageTable.h"

#include <QPainter>

#include <algorithm>

Histogram::Histogram(QWidget* parent, QList<int> x, QList<int> y1, QList<int> y2)
    : QWidget(parent), x_(std::move(x)), y1_(std::move(y1)), y2_(std::move(y2))
{
    clcMaxY();
    setFixedSize(1550, 500);
}

QColor Histogram::okColor() { return QColor(0, 255, 0, 200); }
QColor Histogram::ngColor() { return QColor(255, 0, 0, 200); }

void Histogram::modifyDataAxisX(QList<int> x)
{
    x_ = std::move(x);
    clcMaxY();
    update();
}

void Histogram::modifyDataAxisY1(QList<int> y1)
{
    y1_ = std::move(y1);
    clcMaxY();
    update();
}

void Histogram::modifyDataAxisY2(QList<int> y2)
{
    y2_ = std::move(y2);
    clcMaxY();
    update();
}

void Histogram::modifyDataAxisY(QList<int> y1, QList<int> y2)
{
    y1_ = std::move(y1);
    y2_ = std::move(y2);
    clcMaxY();
    update();
}

void Histogram::clcMaxY()
{
    count_ = std::min({x_.size(), y1_.size(), y2_.size()});
    maxY_ = 0;
    for (int v : y1_)
        maxY_ = std::max(maxY_, v);
    for (int v : y2_)
        maxY_ = std::max(maxY_, v);
}

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    const int H = height();
    p.setPen(Qt::black);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(15);
    p.setFont(font);

    p.drawLine(0, H - 20, W, H - 20);
    p.drawLine(20, 40, 20, H);

    const double s = maxY_ > 0 ? double(H - 60) / maxY_ : 0.0;
    const double d = double((W - 40) / (count_ + 1));
    const double h = d / 2;
    const int barWidth = int(h);

    auto bar = [&](double left, int v, const QColor& colour) {
        const double b = v * s;
        const double t = H - b - 20;
        p.fillRect(QRect(int(left), int(t), barWidth, int(b)), colour);
        const double top = std::min(double(H - 40), t);
        p.drawText(QRectF(int(left), int(top), int(h), 20), Qt::AlignCenter, QString::number(v));
    };
    for (int i = 0; i < count_; ++i) {
        const double c = (i + 1) * d + 20;
        p.drawLine(QPointF(c, H - 30), QPointF(c, H - 20));
        p.drawText(QRectF(int(c - h), H - 20, int(d), 20), Qt::AlignCenter, QString::number(x_[i]));
        bar(c - h, y1_[i], okColor());
        bar(c, y2_[i], ngColor());
    }

    // Legend, right to left: OK text, OK swatch, NG text, NG swatch. Longer
    // texts wrap onto a second line inside their box.
    font.setPointSize(10);
    p.setFont(font);
    const double okText = W - 140;
    p.drawText(QRectF(int(okText), 5, 100, 30), Qt::AlignCenter | Qt::TextWordWrap, LanText(589));
    const double okSwatch = okText - 5 - h;
    p.fillRect(QRectF(int(okSwatch), 5, h, 30), okColor());
    const double ngText = okSwatch - 5 - 100;
    p.drawText(QRectF(int(ngText), 5, 100, 30), Qt::AlignCenter | Qt::TextWordWrap, LanText(590));
    const double ngSwatch = ngText - 5 - h;
    p.fillRect(QRectF(int(ngSwatch), 5, h, 30), ngColor());
}
