// Hit tests, handles, resizing and coordinate conversion of the three
// region shapes.
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"
#include "ScreenSize.h"
#include "Static/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ShapeTest : public ::testing::Test {
protected:
    moldtest::ScreenSize screen_; // 1920 x 1080
};

QRect corners(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

ClustomRect makeRect(int x1, int y1, int x2, int y2)
{
    ClustomRect r;
    r.rect = corners(x1, y1, x2, y2);
    return r;
}

Circle makeRing(int cx, int cy, int radius, int inner = 0)
{
    Circle c;
    c.center = QPoint(cx, cy);
    c.radius = radius;
    c.innerRadius = inner;
    c.UpdateRect();
    return c;
}

TEST_F(ShapeTest, RectImageRectRoundsHalvesToEven)
{
    struct Case {
        QRect screen;
        float sx, sy;
        QRect image;
    } cases[] = {
        {corners(100, 100, 199, 149), 2.0f, 2.0f, corners(50, 50, 99, 74)},
        // 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4, width 3 / 2 = 1.5 -> 2
        {corners(5, 7, 7, 9), 2.0f, 2.0f, corners(2, 4, 3, 5)},
        {corners(0, 0, 1919, 1079), 1.5f, 1.5f, corners(0, 0, 1279, 719)},
        {corners(10, 10, 10, 10), 4.0f, 4.0f, corners(2, 2, 1, 1)},  // 2.5 -> 2, width 0.25 -> 0
    };
    for (const Case& c : cases) {
        ClustomRect r;
        r.rect = c.screen;
        r.setShowA(c.sx, c.sy);
        r.setImageRect();
        EXPECT_EQ(r.imageRect, c.image) << c.screen.left() << "," << c.screen.top();
    }
}

TEST_F(ShapeTest, RectMaskCoversImageRect)
{
    ClustomRect r = makeRect(100, 100, 199, 149);
    r.setShowA(2.0f, 2.0f);
    r.setImageRect();
    const cv::Mat m = r.UpdateMask();
    ASSERT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.rows, 25);
    EXPECT_EQ(m.cols, 50);
    EXPECT_EQ(cv::countNonZero(m == 255), 25 * 50);

    // A rectangle whose corners are swapped has no area and an empty mask
    // rather than a negative size.
    ClustomRect swapped = makeRect(199, 149, 100, 100);
    swapped.setImageRect();
    EXPECT_TRUE(swapped.UpdateMask().empty());
}

TEST_F(ShapeTest, RectHandles)
{
    // (100, 100)-(199, 149): edge tolerances tw = 25, th = 12.
    struct Case {
        QPoint p;
        int handle;
    } cases[] = {
        {{105, 104}, 0}, {{195, 95}, 2}, {{205, 155}, 4}, {{85, 160}, 6},
        {{120, 125}, 7}, {{175, 125}, 3}, {{150, 110}, 1}, {{150, 140}, 5},
        {{150, 112}, -1}, {{150, 125}, -1},
        {{120, 99}, 1},    // above the top edge, within th
        {{76, 125}, 7},    // left of the left edge, within tw
        {{75, 125}, -1},
        {{115, 95}, 0},    // the corner test comes before the top edge
        {{80, 160}, -1},   // |dx| 20 is not below the tolerance
    };
    for (const Case& c : cases) {
        ClustomRect r = makeRect(100, 100, 199, 149);
        r.SetSelected(true);
        int h = 99;
        EXPECT_EQ(r.PtInCtrl(c.p, &h), c.handle >= 0) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(h, c.handle) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(r.activeHandle, c.handle);
    }
}

TEST_F(ShapeTest, UnselectedShapesReportNoHandle)
{
    ClustomRect r = makeRect(100, 100, 199, 149);
    r.activeHandle = 3;
    int h = 5;
    EXPECT_FALSE(r.PtInCtrl({100, 100}, &h));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(r.activeHandle, -1);

    Circle c = makeRing(500, 300, 100);
    c.activeHandle = 2;
    EXPECT_FALSE(c.PtInCtrl({500, 200}, &h));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(c.activeHandle, -1);

    const QPoint pts[] = {{10, 10}, {100, 10}, {100, 100}};
    RePolygon poly(3, pts);
    poly.activeNode = 1;
    EXPECT_FALSE(poly.PtInCtrl({10, 10}, &h));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(poly.activeNode, -1);

    RePolygon empty;
    empty.SetSelected(true);
    EXPECT_FALSE(empty.PtInCtrl({0, 0}, &h));
}

TEST_F(ShapeTest, RectContainsGrowsByTwentyInclusive)
{
    const ClustomRect r = makeRect(100, 100, 199, 149);
    EXPECT_TRUE(r.Contains({80, 80}));
    EXPECT_TRUE(r.Contains({219, 169}));
    EXPECT_FALSE(r.Contains({79, 120}));
    EXPECT_FALSE(r.Contains({220, 120}));
    EXPECT_FALSE(r.Contains({150, 170}));
}

TEST_F(ShapeTest, RectResizeMovesTheHandlesSides)
{
    struct Case {
        int handle;
        QRect after;
        int moveX, moveY;
    } cases[] = {
        {0, corners(105, 97, 199, 149), 5, -3}, {1, corners(100, 97, 199, 149), 0, -3},
        {2, corners(100, 97, 204, 149), 5, -3}, {3, corners(100, 100, 204, 149), 5, 0},
        {4, corners(100, 100, 204, 146), 5, -3}, {5, corners(100, 100, 199, 146), 0, -3},
        {6, corners(105, 100, 199, 146), 5, -3}, {7, corners(105, 100, 199, 149), 5, 0},
        {8, corners(100, 100, 199, 149), 0, 0},  {-1, corners(100, 100, 199, 149), 0, 0},
    };
    for (const Case& c : cases) {
        ClustomRect r = makeRect(100, 100, 199, 149);
        r.Resize(c.handle, {10, 10}, {15, 7});
        EXPECT_EQ(r.rect, c.after) << "handle " << c.handle;
        EXPECT_EQ(r.moveX, c.moveX) << "handle " << c.handle;
        EXPECT_EQ(r.moveY, c.moveY) << "handle " << c.handle;
    }
    // Dragged past the opposite side the rectangle is left inverted for the
    // caller to normalise.
    ClustomRect r = makeRect(100, 100, 199, 149);
    r.Resize(7, {100, 120}, {260, 120});
    EXPECT_EQ(r.rect.left(), 260);
    EXPECT_EQ(r.rect.right(), 199);
}

TEST_F(ShapeTest, RingHandles)
{
    struct Case {
        QPoint p;
        int handle;
    } cases[] = {
        {{500, 215}, 1}, {{500, 385}, 5}, {{415, 300}, 7}, {{585, 300}, 3},
        {{429, 229}, 6}, {{571, 229}, 4}, {{571, 371}, 2}, {{429, 371}, 0},
        {{500, 300}, -1}, {{500, 179}, -1}, {{500, 180}, 1}, {{500, 220}, 1}, {{500, 221}, -1},
        {{519, 201}, 1}, {{520, 201}, 4},
    };
    for (const Case& c : cases) {
        Circle ring = makeRing(500, 300, 100);
        ring.SetSelected(true);
        int h = 99;
        EXPECT_EQ(ring.PtInCtrl(c.p, &h), c.handle >= 0) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(h, c.handle) << c.p.x() << "," << c.p.y();
    }
}

TEST_F(ShapeTest, RingBoxAndRadii)
{
    Circle c;
    EXPECT_EQ(c.radius, 0);
    EXPECT_EQ(c.center, QPoint(0, 0));
    EXPECT_EQ(c.activeHandle, -1);

    Circle ring = makeRing(500, 300, 100, 120);
    EXPECT_EQ(ring.innerRadius, 100);
    EXPECT_EQ(ring.rect, corners(400, 200, 599, 399));
    ring.innerRadius = -4;
    ring.UpdateRect();
    EXPECT_EQ(ring.innerRadius, 0);

    // UpdateAll fits the ring into the box: radius is half the shorter side.
    Circle fit;
    fit.rect = corners(10, 20, 110, 70);  // 101 x 51
    fit.innerRadius = 40;
    fit.UpdateAll();
    EXPECT_EQ(fit.radius, 25);
    EXPECT_EQ(fit.center, QPoint(35, 45));
    EXPECT_EQ(fit.innerRadius, 25);
    EXPECT_EQ(fit.rect, corners(10, 20, 59, 69));

    // Resize: the radius becomes the truncated distance, whatever the handle.
    Circle r = makeRing(500, 300, 100);
    r.Resize(3, {0, 0}, {503, 304});
    EXPECT_EQ(r.radius, 5);
    r.Resize(1, {0, 0}, {507, 307});  // 9.899 -> 9
    EXPECT_EQ(r.radius, 9);
    EXPECT_EQ(r.rect, corners(491, 291, 508, 308));

    EXPECT_TRUE(r.Contains({471, 300}));
    EXPECT_FALSE(r.Contains({470, 300}));
    EXPECT_TRUE(r.Contains({528, 328}));
    EXPECT_FALSE(r.Contains({529, 300}));
}

TEST_F(ShapeTest, RingImageValuesAndMask)
{
    Circle ring = makeRing(500, 300, 50, 20);
    ring.setShowA(2.0f, 2.0f);
    ring.setImageRect();
    EXPECT_EQ(ring.imageCenter, QPoint(250, 150));
    EXPECT_EQ(ring.imageRadius, 25);
    EXPECT_EQ(ring.imageInnerRadius, 10);
    EXPECT_EQ(ring.imageRect, corners(225, 125, 274, 174));

    const cv::Mat m = ring.UpdateMask();
    ASSERT_EQ(m.rows, 50);
    ASSERT_EQ(m.cols, 50);
    EXPECT_EQ(m.at<uchar>(25, 25), 0);   // centre: inside the inner radius
    EXPECT_EQ(m.at<uchar>(0, 0), 0);     // corner: outside the ring
    EXPECT_EQ(m.at<uchar>(49, 49), 0);
    EXPECT_EQ(m.at<uchar>(25, 35), 255); // d = 10: on the inner radius counts
    EXPECT_EQ(m.at<uchar>(25, 34), 0);   // d = 9
    EXPECT_EQ(m.at<uchar>(25, 1), 255);  // d = 24
    EXPECT_EQ(m.at<uchar>(25, 0), 0);    // d = 25: the outer radius does not
    EXPECT_EQ(m.at<uchar>(0, 25), 0);

    // The centre truncates, the radii round halves to even.
    Circle odd = makeRing(7, 7, 5, 3);
    odd.setShowA(2.0f, 2.0f);
    odd.setImageRect();
    EXPECT_EQ(odd.imageCenter, QPoint(3, 3));
    EXPECT_EQ(odd.imageRadius, 2);
    EXPECT_EQ(odd.imageInnerRadius, 2);  // 1.5 -> 2
    odd.setShowA(2.0f, 4.0f);
    odd.setImageRect();
    EXPECT_EQ(odd.imageCenter, QPoint(3, 1));
    EXPECT_EQ(odd.imageRadius, 2);       // (2.5 + 1.25) / 2 = 1.875
    EXPECT_EQ(odd.imageInnerRadius, 1);  // 1.125

    Circle empty;
    empty.setImageRect();
    EXPECT_TRUE(empty.UpdateMask().empty());
}

TEST_F(ShapeTest, RingKeepOnScreen)
{
    struct Case {
        QPoint centre;
        int radius, inner;
        QPoint expCentre;
        int expRadius;
    } cases[] = {
        {{500, 300}, 100, 10, {500, 300}, 100},   // inside: unchanged
        {{3, 3}, 0, 0, {3, 3}, 0},
        {{0, 5000}, 0, 0, {3, 1077}, 0},
        {{10, 300}, 50, 20, {31, 278}, 28},      // box clamped to x 3..59, ring refitted
        {{960, 540}, 65535, 300, {540, 540}, 537}, // whole screen height
    };
    for (const Case& c : cases) {
        Circle ring = makeRing(c.centre.x(), c.centre.y(), c.radius, c.inner);
        ring.KeepOnScreen();
        EXPECT_EQ(ring.center, c.expCentre) << c.centre.x() << "," << c.radius;
        EXPECT_EQ(ring.radius, c.expRadius) << c.centre.x() << "," << c.radius;
        EXPECT_LE(ring.innerRadius, ring.radius);
        if (ring.radius > 0) {
            EXPECT_GE(ring.rect.left(), 3);
            EXPECT_GE(ring.rect.top(), 3);
            EXPECT_LE(ring.rect.right(), gShowW - 3);
            EXPECT_LE(ring.rect.bottom(), gShowH - 3);
        }
    }
}

TEST_F(ShapeTest, PolygonVertexDragStaysOnScreen)
{
    const QPoint pts[] = {{10, 10}, {100, 10}, {100, 100}};
    struct Case {
        QPoint to;
        QPoint vertex;
    } cases[] = {
        {{2, 10}, {10, 10}},      // x = 2 leaves it in place
        {{3, 10}, {3, 10}},       // x = 3 moves it
        {{10, 2}, {10, 10}},
        {{1917, 1077}, {1917, 1077}},
        {{1918, 500}, {10, 10}},
        {{500, 1078}, {10, 10}},
    };
    for (const Case& c : cases) {
        RePolygon poly(3, pts);
        poly.setShowA(2.0f, 2.0f);
        poly.setImageRect();
        poly.Resize(0, {10, 10}, c.to, 3.0f, 3.0f);
        EXPECT_EQ(poly.point(0), c.vertex) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(poly.moveX, c.to.x() - 10);
        EXPECT_EQ(poly.moveY, c.to.y() - 10);
        // The moved vertex's image point uses the scale passed in.
        const QPoint img = c.vertex == QPoint(10, 10) ? QPoint(5, 5)
                                                      : QPoint(qRound(c.vertex.x() / 3.0), qRound(c.vertex.y() / 3.0));
        EXPECT_EQ(poly.imagePoint(0), img) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(poly.point(1), QPoint(100, 10));
    }
    RePolygon poly(3, pts);
    poly.Resize(7, {0, 0}, {5, 5}, 1.0f, 1.0f);  // no such vertex
    EXPECT_EQ(poly.moveX, 5);
    EXPECT_EQ(poly.count(), 3);
}

TEST_F(ShapeTest, PolygonBoxesAndContains)
{
    const QPoint one[] = {{10, 10}};
    RePolygon dot(1, one);
    dot.setImageRect();
    EXPECT_EQ(dot.box, corners(-10, -10, 9, 9));
    EXPECT_EQ(dot.imageBox, corners(10, 10, 9, 9));
    EXPECT_TRUE(dot.UpdateMask().empty());

    RePolygon none;
    none.setImageRect();
    EXPECT_EQ(none.box, corners(-20, -20, -1, -1));
    EXPECT_FALSE(none.Contains({0, 0}));

    // Spanning 59 pixels: the box test, so a point outside the triangle in
    // its box counts.
    const QPoint narrow[] = {{100, 100}, {159, 100}, {100, 300}};
    RePolygon n(3, narrow);
    n.setShowA(2.0f, 2.0f);
    n.setImageRect();
    EXPECT_EQ(n.box, corners(80, 80, 158, 299));
    EXPECT_EQ(n.imageBox, corners(50, 50, 79, 149));
    EXPECT_TRUE(n.Contains({150, 290}));
    EXPECT_TRUE(n.Contains({80, 80}));
    EXPECT_FALSE(n.Contains({159, 150}));

    // Spanning 60 pixels both ways: the outline test, strictly inside.
    const QPoint wide[] = {{100, 100}, {160, 100}, {100, 160}};
    RePolygon w(3, wide);
    w.setImageRect();
    EXPECT_TRUE(w.Contains({110, 110}));
    EXPECT_FALSE(w.Contains({150, 150}));
    EXPECT_FALSE(w.Contains({100, 130}));  // on the outline
    EXPECT_FALSE(w.Contains({85, 85}));    // in the box, outside the outline
}

TEST_F(ShapeTest, PolygonVertexHitPicksLowestIndex)
{
    const QPoint pts[] = {{100, 100}, {200, 100}, {110, 110}, {200, 200}};
    RePolygon poly(4, pts);
    poly.SetSelected(true);
    struct Case {
        QPoint p;
        int node;
    } cases[] = {{{105, 105}, 0}, {{125, 125}, 2}, {{219, 219}, 3}, {{220, 200}, -1}, {{150, 150}, -1}};
    for (const Case& c : cases) {
        int h = 99;
        EXPECT_EQ(poly.PtInCtrl(c.p, &h), c.node >= 0);
        EXPECT_EQ(h, c.node);
        EXPECT_EQ(poly.activeNode, c.node);
    }
}

TEST_F(ShapeTest, PolygonStorageIsSizedAndIndependent)
{
    std::vector<QPoint> many(RePolygon::kMaxPoints + 5, QPoint(7, 8));
    RePolygon big(static_cast<int>(many.size()), many.data());
    EXPECT_EQ(big.count(), RePolygon::kMaxPoints);
    EXPECT_EQ(big.imagePoints().size(), big.points().size());

    const QPoint pts[] = {{10, 10}, {100, 10}, {100, 100}};
    RePolygon a(3, pts);
    a.SetHand(true);
    RePolygon b = a;
    EXPECT_EQ(a, b);
    b.setPoint(1, {90, 10});
    EXPECT_EQ(a.point(1), QPoint(100, 10));
    EXPECT_NE(a, b);
    b = a;
    b.SetHand(false);
    EXPECT_NE(a, b);
    b = a;
    b.SetSelected(true);
    b.activeNode = 2;
    b.setShowA(3.0f, 3.0f);
    b.setImageRect();
    EXPECT_EQ(a, b);  // selection, handle and image values are not stored
}

} // namespace
