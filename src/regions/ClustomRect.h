#pragma once
// Rectangle region outline with eight drag handles.
//
// The outline is held in screen coordinates (a canvas the size of the whole
// screen onto which the camera image is stretched) and in image
// coordinates (screen divided by the view's scale). Corners are inclusive.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

class QPainter;

class ClustomRect {
public:
    // Handles: 0 top-left, 1 top edge, 2 top-right, 3 right edge,
    // 4 bottom-right, 5 bottom edge, 6 bottom-left, 7 left edge.
    ClustomRect();

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Hit test of a selected rectangle's handles with the 20-pixel tolerance;
    // writes the handle found (or -1) and keeps it as the active handle.
    bool PtInCtrl(QPoint p, int* handle);
    // p lies in the screen rectangle grown by 20 pixels on every side.
    bool Contains(QPoint p) const;
    // Moves the corner or edge of the handle by to - from. Neither normalises
    // nor clamps; the caller keeps the rectangle on screen.
    void Resize(int handle, QPoint from, QPoint to);

    // Screen pixels per image pixel (non-positive or non-finite values are
    // ignored, the previous scale stays).
    void setShowA(float sx, float sy);
    // Image rectangle from the screen rectangle and the stored scale.
    void setImageRect();
    // 8-bit mask over the image rectangle, all 255 (empty when the image
    // rectangle has no area).
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;
    void GetRectExt(QRect& out) const { out = rect; }

    // Same outline as stored in the region table (the screen rectangle).
    bool operator==(const ClustomRect& o) const { return rect == o.rect; }
    bool operator!=(const ClustomRect& o) const { return !(*this == o); }

    QRect rect;       // screen rectangle, corners inclusive
    QRect imageRect;  // image rectangle, corners inclusive
    bool selected = false;
    int moveX = 0;    // pointer movement of the last Resize
    int moveY = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int activeHandle = -1;
};
