#include "regions/RePolygon.h"

#include "regions/ShapeMath.h"
#include "Static/geometry.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>

using regions::kHitTolerance;

RePolygon::RePolygon() = default;

RePolygon::RePolygon(int n, const QPoint* pts)
{
    setPoints(n, pts);
}

void RePolygon::setPoints(int n, const QPoint* pts)
{
    n = std::clamp(n, 0, kMaxPoints);
    if (!pts)
        n = 0;
    points_.assign(pts, pts + n);
    imagePoints_.assign(static_cast<size_t>(n), QPoint(0, 0));
}

bool RePolygon::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        for (int i = 0; i < count(); ++i) {
            if (PointAround(points_[static_cast<size_t>(i)], p, kHitTolerance)) {
                found = i;
                break;
            }
        }
    }
    activeNode = found;
    if (handle)
        *handle = found;
    return found >= 0;
}

bool RePolygon::Contains(const QPoint& p) const
{
    if (box.right() - box.left() <= 78 || box.bottom() - box.top() <= 78) {
        return p.x() >= box.left() && p.x() <= box.right()
            && p.y() >= box.top() && p.y() <= box.bottom();
    }
    if (points_.empty())
        return false;
    std::vector<cv::Point> contour;
    contour.reserve(points_.size());
    for (const QPoint& q : points_)
        contour.emplace_back(q.x(), q.y());
    return cv::pointPolygonTest(contour, cv::Point2f(static_cast<float>(p.x()), static_cast<float>(p.y())), false) > 0;
}

void RePolygon::Resize(int i, QPoint from, QPoint to, float sx, float sy)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    moveX = dx;
    moveY = dy;
    if (i < 0 || i >= count())
        return;
    QPoint& v = points_[static_cast<size_t>(i)];
    const int nx = v.x() + dx;
    const int ny = v.y() + dy;
    if (nx < 3 || nx > gShowW - 3 || ny < 3 || ny > gShowH - 3)
        return;
    v = QPoint(nx, ny);
    if (regions::usableScale(sx) && regions::usableScale(sy))
        imagePoints_[static_cast<size_t>(i)] = QPoint(regions::toImage(nx, sx), regions::toImage(ny, sy));
}

void RePolygon::BoundingRect()
{
    // With no vertex the outline degenerates to the origin.
    const QPoint origin(0, 0);
    const size_t n = std::max<size_t>(points_.size(), 1);
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    int minIX = INT_MAX, minIY = INT_MAX, maxIX = INT_MIN, maxIY = INT_MIN;
    for (size_t i = 0; i < n; ++i) {
        const QPoint s = points_.empty() ? origin : points_[i];
        const QPoint m = imagePoints_.empty() ? origin : imagePoints_[i];
        minX = std::min(minX, s.x());
        minY = std::min(minY, s.y());
        maxX = std::max(maxX, s.x());
        maxY = std::max(maxY, s.y());
        minIX = std::min(minIX, m.x());
        minIY = std::min(minIY, m.y());
        maxIX = std::max(maxIX, m.x());
        maxIY = std::max(maxIY, m.y());
    }
    imageBox = QRect(QPoint(minIX, minIY), QPoint(maxIX - 1, maxIY - 1));
    box = QRect(QPoint(minX - kHitTolerance, minY - kHitTolerance), QPoint(maxX - 1, maxY - 1));
}

void RePolygon::setShowA(float sx, float sy)
{
    if (regions::usableScale(sx) && regions::usableScale(sy)) {
        scaleX = sx;
        scaleY = sy;
    }
}

void RePolygon::setImageRect()
{
    imagePoints_.resize(points_.size());
    for (size_t i = 0; i < points_.size(); ++i)
        imagePoints_[i] = QPoint(regions::toImage(points_[i].x(), scaleX), regions::toImage(points_[i].y(), scaleY));
    BoundingRect();
}

namespace {

// Floor of a / b for b > 0.
long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

} // namespace

// Row by row, with the same decisions as cv::pointPolygonTest on integer
// vertices without distance: a pixel is inside when an odd number of edges
// that straddle its row cross it to the right, and never when it lies on a
// vertex, on a horizontal edge or exactly on a crossing edge. This costs one
// pass over the edges per row instead of one per pixel.
cv::Mat RePolygon::UpdateMask() const
{
    const int rows = imageBox.bottom() - imageBox.top() + 1;
    const int cols = imageBox.right() - imageBox.left() + 1;
    if (rows <= 0 || cols <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    cv::Mat mask(rows, cols, CV_8UC1, cv::Scalar(0));
    const size_t n = imagePoints_.size();
    if (n == 0)
        return mask;

    const int left = imageBox.left();
    std::vector<unsigned char> flip(static_cast<size_t>(cols) + 1);
    std::vector<unsigned char> onEdge(static_cast<size_t>(cols));
    for (int y = 0; y < rows; ++y) {
        const long long py = imageBox.top() + y;
        std::fill(flip.begin(), flip.end(), 0);
        std::fill(onEdge.begin(), onEdge.end(), 0);
        auto markEdge = [&](long long x) {
            if (x >= left && x < left + cols)
                onEdge[static_cast<size_t>(x - left)] = 1;
        };
        QPoint v = imagePoints_[n - 1];
        for (size_t i = 0; i < n; ++i) {
            const QPoint v0 = v;
            v = imagePoints_[i];
            const bool below0 = v0.y() <= py;
            const bool below1 = v.y() <= py;
            if (below0 == below1) {
                // Not crossing this row: only a vertex on it or a horizontal
                // edge along it matters (both make their pixels outline).
                if (v.y() == py) {
                    markEdge(v.x());
                    if (v0.y() == py) {
                        const long long a = std::max<long long>(std::min(v0.x(), v.x()), left);
                        const long long b = std::min<long long>(std::max(v0.x(), v.x()), left + cols - 1);
                        for (long long x = a; x <= b; ++x)
                            onEdge[static_cast<size_t>(x - left)] = 1;
                    }
                }
                continue;
            }
            // The edge crosses at xc = v0.x + num / den; pixels left of xc
            // count the crossing, a pixel exactly at xc lies on the outline.
            long long num = (py - v0.y()) * static_cast<long long>(v.x() - v0.x());
            long long den = v.y() - v0.y();
            if (den < 0) {
                num = -num;
                den = -den;
            }
            const long long q = floorDiv(num, den);
            const bool exact = q * den == num;
            const long long lastCounted = v0.x() + (exact ? q - 1 : q);
            if (exact)
                markEdge(v0.x() + q);
            if (lastCounted >= left) {
                flip[0] ^= 1;
                const long long end = std::min<long long>(lastCounted - left + 1, cols);
                flip[static_cast<size_t>(end)] ^= 1;
            }
        }
        uchar* out = mask.ptr<uchar>(y);
        unsigned char parity = 0;
        for (int x = 0; x < cols; ++x) {
            parity ^= flip[static_cast<size_t>(x)];
            out[x] = (parity && !onEdge[static_cast<size_t>(x)]) ? 255 : 0;
        }
    }
    return mask;
}

void RePolygon::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    if (selected && !hand) {
        for (int i = 0; i < count(); ++i) {
            QPen p = pen;
            p.setColor(activeNode == i ? Qt::yellow : Qt::magenta);
            painter.setPen(p);
            const QPoint& v = points_[static_cast<size_t>(i)];
            painter.drawRect(regions::handleSquare(v.x(), v.y()));
        }
    }
    if (selected)
        pen.setColor(Qt::magenta);
    painter.setPen(pen);
    if (!points_.empty())
        painter.drawPolygon(points_.data(), count(), Qt::OddEvenFill);
    painter.restore();
}
