#pragma once
// Small numeric helpers shared by the region shapes.

#include <QPainter>
#include <QRect>

#include <cmath>

namespace regions {

// Touch tolerance of every shape hit test, in screen pixels.
constexpr int kHitTolerance = 20;

// Screen-to-image conversion: divided in single precision, rounded to the
// nearest integer with halves to even.
inline int toImage(int v, float scale)
{
    return static_cast<int>(std::nearbyint(static_cast<float>(v) / scale));
}

inline int roundHalfEven(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

inline bool usableScale(float s)
{
    return std::isfinite(s) && s > 0.0f;
}

// The 20 x 20 handle square around a point.
inline QRect handleSquare(int x, int y)
{
    return QRect(QPoint(x - 10, y - 10), QPoint(x + 9, y + 9));
}

} // namespace regions
