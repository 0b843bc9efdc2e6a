#pragma once
// Per-region shape access on a region model: the kind, the image box, the
// selection mark, the touch hit test and the screen/image refresh of the
// shape that a region uses. Shared by the view's painting and editing.

#include "regions/CammerSingleton.h"

#include <QPoint>
#include <QRect>

namespace regionshape {

inline bool isPolygon(int shape)
{
    return shape != ShapeRect && shape != ShapeCircle && (shape & 0xff) == ShapePolygon;
}

// Image box (inclusive) of region (g, r); false for shapes without one.
inline bool imageBox(const CammerSingleton& m, int g, int r, QRect* box)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        *box = m.rects[g][r].imageRect;
    else if (shape == ShapeCircle)
        *box = m.circles[g][r].imageRect;
    else if (isPolygon(shape))
        *box = m.polygons[g][r].imageBox;
    else
        return false;
    return true;
}

inline bool isSelected(const CammerSingleton& m, int g, int r)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        return m.rects[g][r].IsSelected();
    if (shape == ShapeCircle)
        return m.circles[g][r].IsSelected();
    return m.polygons[g][r].IsSelected();
}

inline void setSelected(CammerSingleton& m, int g, int r, bool on)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        m.rects[g][r].SetSelected(on);
    else if (shape == ShapeCircle)
        m.circles[g][r].SetSelected(on);
    else
        m.polygons[g][r].SetSelected(on);
}

// A handle (vertex) of the selected region (g, r) lies at p; the handle found,
// or -1, goes to *handle.
inline bool handleAt(CammerSingleton& m, int g, int r, QPoint p, int* handle)
{
    int h = -1;
    bool on = false;
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        on = m.rects[g][r].PtInCtrl(p, &h);
    else if (shape == ShapeCircle)
        on = m.circles[g][r].PtInCtrl(p, &h);
    else
        on = m.polygons[g][r].PtInCtrl(p, &h);
    if (handle)
        *handle = h;
    return on && h >= 0;
}

// The region contains p or has a handle (vertex) at p.
inline bool hit(CammerSingleton& m, int g, int r, QPoint p)
{
    if (handleAt(m, g, r, p, nullptr))
        return true;
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        return m.rects[g][r].Contains(p);
    if (shape == ShapeCircle)
        return m.circles[g][r].Contains(p);
    return m.polygons[g][r].Contains(p);
}

// Image coordinates from the screen shape with the view's scale, and the
// new mask over the image box.
inline cv::Mat refresh(CammerSingleton& m, int g, int r, float sx, float sy)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect) {
        m.rects[g][r].setShowA(sx, sy);
        m.rects[g][r].setImageRect();
        return m.rects[g][r].UpdateMask();
    }
    if (shape == ShapeCircle) {
        m.circles[g][r].setShowA(sx, sy);
        m.circles[g][r].setImageRect();
        return m.circles[g][r].UpdateMask();
    }
    m.polygons[g][r].setShowA(sx, sy);
    m.polygons[g][r].setImageRect();
    return m.polygons[g][r].UpdateMask();
}

// Copies the shape object that region (s, i) uses, with its kind, into
// region (t, j) of the same model.
inline void copyShape(CammerSingleton& m, int s, int i, int t, int j)
{
    const int shape = m.roiShape[s][i];
    if (shape == ShapeRect)
        m.rects[t][j] = m.rects[s][i];
    else if (shape == ShapeCircle)
        m.circles[t][j] = m.circles[s][i];
    else
        m.polygons[t][j] = m.polygons[s][i];
    m.roiShape[t][j] = shape;
}

} // namespace regionshape
