#include "regions/ClustomRect.h"

#include "regions/ShapeMath.h"
#include "Static/geometry.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

using regions::kHitTolerance;

ClustomRect::ClustomRect() = default;

bool ClustomRect::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
        if (PointAround(QPoint(x1, y1), p, kHitTolerance))
            found = 0;
        else if (PointAround(QPoint(x2, y1), p, kHitTolerance))
            found = 2;
        else if (PointAround(QPoint(x1, y2), p, kHitTolerance))
            found = 6;
        else if (PointAround(QPoint(x2, y2), p, kHitTolerance))
            found = 4;
        else {
            // Edge tolerance: a quarter of the side, held within 3..50.
            const int tw = std::clamp((x2 - x1 + 1) / 4, 3, 50);
            const int th = std::clamp((y2 - y1 + 1) / 4, 3, 50);
            if (LineAround(p.x(), x1, p.y(), y1, y2, tw))
                found = 7;
            else if (LineAround(p.x(), x2, p.y(), y1, y2, tw))
                found = 3;
            else if (LineAround(p.y(), y1, p.x(), x1, x2, th))
                found = 1;
            else if (LineAround(p.y(), y2, p.x(), x1, x2, th))
                found = 5;
        }
    }
    activeHandle = found;
    if (handle)
        *handle = found;
    return found >= 0;
}

bool ClustomRect::Contains(QPoint p) const
{
    return p.x() >= rect.left() - kHitTolerance && p.x() <= rect.right() + kHitTolerance
        && p.y() >= rect.top() - kHitTolerance && p.y() <= rect.bottom() + kHitTolerance;
}

void ClustomRect::Resize(int handle, QPoint from, QPoint to)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    const bool movesX1 = handle == 0 || handle == 6 || handle == 7;
    const bool movesX2 = handle == 2 || handle == 3 || handle == 4;
    const bool movesY1 = handle == 0 || handle == 1 || handle == 2;
    const bool movesY2 = handle == 4 || handle == 5 || handle == 6;
    if (movesX1)
        rect.setLeft(rect.left() + dx);
    if (movesX2)
        rect.setRight(rect.right() + dx);
    if (movesY1)
        rect.setTop(rect.top() + dy);
    if (movesY2)
        rect.setBottom(rect.bottom() + dy);
    if (movesX1 || movesX2)
        moveX = dx;
    if (movesY1 || movesY2)
        moveY = dy;
}

void ClustomRect::setShowA(float sx, float sy)
{
    if (regions::usableScale(sx) && regions::usableScale(sy)) {
        scaleX = sx;
        scaleY = sy;
    }
}

void ClustomRect::setImageRect()
{
    const int ix = regions::toImage(rect.left(), scaleX);
    const int iy = regions::toImage(rect.top(), scaleY);
    const int iw = regions::toImage(rect.right() - rect.left() + 1, scaleX);
    const int ih = regions::toImage(rect.bottom() - rect.top() + 1, scaleY);
    imageRect = QRect(QPoint(ix, iy), QPoint(ix + iw - 1, iy + ih - 1));
}

cv::Mat ClustomRect::UpdateMask() const
{
    const int rows = imageRect.bottom() - imageRect.top() + 1;
    const int cols = imageRect.right() - imageRect.left() + 1;
    if (rows <= 0 || cols <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
}

void ClustomRect::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    if (!selected) {
        painter.setPen(pen);
        painter.drawRect(rect);
    } else {
        auto penFor = [&](int h) {
            QPen p = pen;
            p.setColor(activeHandle == h ? Qt::yellow : Qt::magenta);
            return p;
        };
        // Corner squares: top-left, top-right, bottom-right, bottom-left.
        const struct { int x, y, h; } corners[] = {
            {x1, y1, 0}, {x2, y1, 2}, {x2, y2, 4}, {x1, y2, 6}};
        for (const auto& c : corners) {
            painter.setPen(penFor(c.h));
            painter.drawRect(regions::handleSquare(c.x, c.y));
        }
        // Edges: top, right, bottom, left.
        painter.setPen(penFor(1));
        painter.drawLine(x1, y1, x2, y1);
        painter.setPen(penFor(3));
        painter.drawLine(x2, y1, x2, y2);
        painter.setPen(penFor(5));
        painter.drawLine(x1, y2, x2, y2);
        painter.setPen(penFor(7));
        painter.drawLine(x1, y1, x1, y2);
    }
    painter.restore();
}
