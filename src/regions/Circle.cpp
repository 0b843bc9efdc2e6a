#include "regions/Circle.h"

#include "regions/ShapeMath.h"
#include "Static/geometry.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

using regions::kHitTolerance;

Circle::Circle()
{
    UpdateAll();
}

bool Circle::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        const long long dx = p.x() - center.x();
        const long long dy = p.y() - center.y();
        const long long s = dx * dx + dy * dy;
        const long long lo = radius - kHitTolerance;
        const long long hi = radius + kHitTolerance;
        if (lo * lo <= s && s <= hi * hi) {
            if (LineAround(p.x(), center.x(), kHitTolerance))
                found = p.y() <= center.y() ? 1 : 5;
            else if (LineAround(p.y(), center.y(), kHitTolerance))
                found = p.x() < center.x() ? 7 : 3;
            else if (p.x() < center.x())
                found = p.y() < center.y() ? 6 : 0;
            else
                found = p.y() < center.y() ? 4 : 2;
        }
    }
    activeHandle = found;
    if (handle)
        *handle = found;
    return found >= 0;
}

bool Circle::Contains(QPoint p) const
{
    return p.x() >= rect.left() - kHitTolerance && p.x() <= rect.right() + kHitTolerance
        && p.y() >= rect.top() - kHitTolerance && p.y() <= rect.bottom() + kHitTolerance;
}

void Circle::Resize(int, QPoint, QPoint to)
{
    const float dx = static_cast<float>(to.x() - center.x());
    const float dy = static_cast<float>(to.y() - center.y());
    radius = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    UpdateRect();
}

void Circle::UpdateRect()
{
    const int cx = center.x(), cy = center.y(), r = radius;
    rect = QRect(QPoint(cx - r, cy - r), QPoint(cx + r - 1, cy + r - 1));
    if (innerRadius > radius)
        innerRadius = radius;
    if (innerRadius < 0)
        innerRadius = 0;
}

void Circle::UpdateAll()
{
    const int w = rect.right() - rect.left() + 1;
    const int h = rect.bottom() - rect.top() + 1;
    radius = std::min(w / 2, h / 2);
    center = QPoint(rect.left() + radius, rect.top() + radius);
    UpdateRect();
}

void Circle::KeepOnScreen()
{
    int cx = center.x(), cy = center.y();
    CheckInRange(&cx, 1);
    CheckInRange(&cy, 0);
    center = QPoint(cx, cy);
    UpdateRect();
    int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    if (radius <= 0)
        return;
    CheckInRange(&x1, 1);
    CheckInRange(&x2, 1);
    CheckInRange(&y1, 0);
    CheckInRange(&y2, 0);
    if (x1 == rect.left() && x2 == rect.right() && y1 == rect.top() && y2 == rect.bottom())
        return;
    rect = QRect(QPoint(x1, y1), QPoint(x2, y2));
    UpdateAll();
}

void Circle::setShowA(float sx, float sy)
{
    if (regions::usableScale(sx) && regions::usableScale(sy)) {
        scaleX = sx;
        scaleY = sy;
    }
}

void Circle::setImageRect()
{
    const int icx = static_cast<int>(static_cast<float>(center.x()) / scaleX);
    const int icy = static_cast<int>(static_cast<float>(center.y()) / scaleY);
    imageCenter = QPoint(icx, icy);
    const float r = static_cast<float>(radius);
    const float ri = static_cast<float>(innerRadius);
    imageRadius = regions::roundHalfEven((r / scaleX + r / scaleY) * 0.5f);
    imageInnerRadius = regions::roundHalfEven((ri / scaleX + ri / scaleY) * 0.5f);
    const int ir = imageRadius;
    imageRect = QRect(QPoint(icx - ir, icy - ir), QPoint(icx + ir - 1, icy + ir - 1));
}

cv::Mat Circle::UpdateMask() const
{
    const int R = imageRadius;
    if (R <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    const long long outer = static_cast<long long>(R) * R;
    const long long inner = static_cast<long long>(imageInnerRadius) * imageInnerRadius;
    cv::Mat mask(2 * R, 2 * R, CV_8UC1);
    for (int y = 0; y < 2 * R; ++y) {
        uchar* row = mask.ptr<uchar>(y);
        const long long dy = y - R;
        for (int x = 0; x < 2 * R; ++x) {
            const long long dx = x - R;
            const long long d = dx * dx + dy * dy;
            row[x] = (inner <= d && d < outer) ? 255 : 0;
        }
    }
    return mask;
}

void Circle::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    const int cx = center.x(), cy = center.y();
    if (selected) {
        const struct { int x, y, h; } handles[] = {
            {cx, rect.top(), 1}, {rect.right(), cy, 3}, {cx, rect.bottom(), 5}, {rect.left(), cy, 7}};
        for (const auto& h : handles) {
            QPen p = pen;
            p.setColor(activeHandle == h.h ? Qt::yellow : Qt::magenta);
            painter.setPen(p);
            painter.drawRect(regions::handleSquare(h.x, h.y));
        }
        QPen outer = pen;
        outer.setColor(Qt::magenta);
        painter.setPen(outer);
    } else {
        painter.setPen(pen);
    }
    painter.drawEllipse(rect);
    QPen innerPen = pen;
    innerPen.setColor(Qt::yellow);
    painter.setPen(innerPen);
    const int r = innerRadius;
    painter.drawEllipse(QRect(QPoint(cx - r, cy - r), QPoint(cx + r - 1, cy + r - 1)));
    painter.restore();
}
