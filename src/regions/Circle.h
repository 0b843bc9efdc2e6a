#pragma once
// Ring region: an outer circle with an inner radius, in screen and image
// coordinates. The ring covers inner radius <= distance < outer radius.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

class QPainter;

class Circle {
public:
    // Handles near an axis: 1 top, 3 right, 5 bottom, 7 left; elsewhere on
    // the circle: 6 upper left, 4 upper right, 2 lower right, 0 lower left.
    Circle();

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Hit test of a selected ring within 20 pixels of its outer circle;
    // writes the handle found (or -1) and keeps it as the active handle.
    bool PtInCtrl(QPoint p, int* handle);
    // p lies in the bounding square grown by 20 pixels on every side.
    bool Contains(QPoint p) const;
    // The outer radius becomes the distance from the centre to `to`
    // (whatever the handle), then UpdateRect.
    void Resize(int handle, QPoint from, QPoint to);
    // Bounding square from centre and outer radius; the inner radius is
    // kept within 0..outer radius.
    void UpdateRect();
    // Fits the ring into its current bounding square (radius = half the
    // shorter side), then UpdateRect.
    void UpdateAll();
    // Keeps the ring inside the drawable screen area (3..gShowW-3,
    // 3..gShowH-3): the centre is clamped, then the bounding square's edges,
    // and the ring is fitted into what remains. A ring already inside stays
    // as it is.
    void KeepOnScreen();

    void setShowA(float sx, float sy);
    void setImageRect();
    // 2iR x 2iR mask, 255 where ir^2 <= d^2 < iR^2 (image radii).
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;
    void GetRectExt(QRect& out) const { out = rect; }

    // Same ring as stored in the region table (centre and both radii).
    bool operator==(const Circle& o) const
    {
        return center == o.center && radius == o.radius && innerRadius == o.innerRadius;
    }
    bool operator!=(const Circle& o) const { return !(*this == o); }

    QRect rect;        // bounding square of the outer circle, screen
    QRect imageRect;   // the same in image coordinates
    QPoint center;
    int radius = 0;        // outer radius, screen
    int innerRadius = 0;   // screen, within 0..radius
    QPoint imageCenter;
    int imageRadius = 0;
    int imageInnerRadius = 0;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int activeHandle = -1;
};
