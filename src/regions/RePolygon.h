#pragma once
// Polygon region, drawn by taps or as a free-hand outline (gesture), of up
// to kMaxPoints vertices, in screen and image coordinates.
//
// The vertices live in growable storage sized to the vertex count, so a
// polygon costs what it holds; copies are independent values.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

#include <vector>

class QPainter;

class RePolygon {
public:
    static constexpr int kMaxPoints = 8096;

    RePolygon();
    // The first n vertices of pts (n is limited to 0..kMaxPoints).
    RePolygon(int n, const QPoint* pts);

    int count() const { return static_cast<int>(points_.size()); }
    // Replaces the vertices (n limited to 0..kMaxPoints); the image vertices
    // become (0, 0) until the next setImageRect.
    void setPoints(int n, const QPoint* pts);
    // Vertex i, screen and image; (0, 0) for an index without vertex (so the
    // first vertex of an empty polygon reads as the origin).
    QPoint point(int i) const { return i >= 0 && i < count() ? points_[static_cast<size_t>(i)] : QPoint(0, 0); }
    QPoint imagePoint(int i) const
    {
        return i >= 0 && i < static_cast<int>(imagePoints_.size()) ? imagePoints_[static_cast<size_t>(i)] : QPoint(0, 0);
    }
    // Sets screen vertex i (ignored without such a vertex); image values are
    // not updated.
    void setPoint(int i, QPoint p)
    {
        if (i >= 0 && i < count())
            points_[static_cast<size_t>(i)] = p;
    }
    const std::vector<QPoint>& points() const { return points_; }
    const std::vector<QPoint>& imagePoints() const { return imagePoints_; }

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }
    void SetHand(bool on) { hand = on; }
    bool getHand() const { return hand; }
    void setNode(int i) { activeNode = i; }

    // The lowest-numbered vertex within 20 pixels of p on a selected polygon;
    // writes it (or -1) and keeps it as the active vertex.
    bool PtInCtrl(QPoint p, int* handle);
    // Narrow or low polygons (screen box side at most 78): p in the screen
    // box; otherwise p strictly inside the outline.
    bool Contains(const QPoint& p) const;
    // Moves vertex i by to - from when it stays inside the drawable screen
    // area, updating its image vertex with the scales given; the movement is
    // kept in moveX/moveY in any case. Boxes are not recomputed.
    void Resize(int i, QPoint from, QPoint to, float sx, float sy);
    // Image box and screen box from the vertices.
    void BoundingRect();

    void setShowA(float sx, float sy);
    // Image vertices from the screen vertices and the stored scale, then
    // BoundingRect.
    void setImageRect();
    // Mask over the image box: 255 strictly inside the outline of the image
    // vertices (even-odd), 0 outside and on the outline.
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    // Same outline as stored in the region table: the screen vertices and
    // the gesture mark.
    bool operator==(const RePolygon& o) const { return hand == o.hand && points_ == o.points_; }
    bool operator!=(const RePolygon& o) const { return !(*this == o); }

    QRect box;        // screen box for hit tests
    QRect imageBox;   // image box, the extent of the mask
    bool selected = false;
    bool hand = false;   // drawn by gesture
    int moveX = 0;       // pointer movement of the last Resize
    int moveY = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int activeNode = -1;

private:
    std::vector<QPoint> points_;       // screen vertices
    std::vector<QPoint> imagePoints_;  // image vertices, same count
};
