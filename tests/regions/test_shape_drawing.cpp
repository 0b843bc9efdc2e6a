// Each shape kind drawn offscreen, selected and not, saved as PNG and read
// back: outline in the caller's colour, selection in magenta, the active
// handle and the ring's inner circle in yellow.
#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

#include "TempInstall.h"

#include <QImage>
#include <QPainter>

#include <functional>

namespace {

const QColor kCaller = Qt::green;

class ShapeDrawingTest : public moldtest::TempInstallTest {
protected:
    // Draws on a black 400 x 300 canvas with the caller's green pen, saves
    // the PNG and returns it as read back from the file.
    QImage render(const QString& name, const std::function<void(QPainter&)>& draw)
    {
        QImage canvas(400, 300, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        {
            QPainter painter(&canvas);
            painter.setPen(QPen(kCaller, 1));
            painter.setBrush(Qt::NoBrush);
            draw(painter);
            // The shape leaves the painter as it found it.
            EXPECT_EQ(painter.pen().width(), 1);
            EXPECT_EQ(painter.pen().color(), kCaller);
        }
        const QString file = path(name + ".png");
        EXPECT_TRUE(canvas.save(file, "PNG"));
        // MOLD_REGIONS_PNG_DIR keeps a copy for a person to look at.
        const QString keep = qEnvironmentVariable("MOLD_REGIONS_PNG_DIR");
        if (!keep.isEmpty())
            canvas.save(keep + "/" + name + ".png", "PNG");
        QImage back(file);
        EXPECT_FALSE(back.isNull());
        return back.convertToFormat(QImage::Format_RGB32);
    }
};

// Rasterisation may place a curve one pixel off: look around the point.
bool near(const QImage& img, int x, int y, QColor colour, int reach = 2)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (img.valid(x + dx, y + dy) && img.pixelColor(x + dx, y + dy) == colour)
                return true;
    return false;
}

QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

TEST_F(ShapeDrawingTest, Rectangle)
{
    ClustomRect r;
    r.rect = QRect(QPoint(50, 50), QPoint(150, 120));
    const QImage plain = render("rect", [&](QPainter& p) { r.Draw(p); });
    EXPECT_EQ(at(plain, 100, 50), kCaller);
    EXPECT_EQ(at(plain, 100, 49), kCaller);  // width 3
    EXPECT_EQ(at(plain, 100, 51), kCaller);
    EXPECT_EQ(at(plain, 50, 85), kCaller);
    EXPECT_EQ(at(plain, 150, 85), kCaller);
    EXPECT_EQ(at(plain, 100, 85), QColor(Qt::black));
    EXPECT_EQ(at(plain, 45, 40), QColor(Qt::black));  // no handle squares

    r.SetSelected(true);
    r.activeHandle = 1;  // top edge
    const QImage top = render("rect-selected-top", [&](QPainter& p) { r.Draw(p); });
    EXPECT_EQ(at(top, 100, 50), QColor(Qt::yellow));
    EXPECT_EQ(at(top, 50, 85), QColor(Qt::magenta));
    EXPECT_EQ(at(top, 100, 120), QColor(Qt::magenta));
    EXPECT_EQ(at(top, 45, 40), QColor(Qt::magenta));   // top-left square, top side
    EXPECT_EQ(at(top, 40, 45), QColor(Qt::magenta));   // its left side
    EXPECT_EQ(at(top, 100, 85), QColor(Qt::black));

    r.activeHandle = 4;  // bottom-right corner
    const QImage corner = render("rect-selected-corner", [&](QPainter& p) { r.Draw(p); });
    EXPECT_EQ(at(corner, 145, 129), QColor(Qt::yellow));  // bottom side of its square
    EXPECT_EQ(at(corner, 45, 40), QColor(Qt::magenta));
    EXPECT_EQ(at(corner, 100, 50), QColor(Qt::magenta));
}

TEST_F(ShapeDrawingTest, Ring)
{
    Circle c;
    c.center = QPoint(200, 150);
    c.radius = 60;
    c.innerRadius = 20;
    c.UpdateRect();
    const QImage plain = render("ring", [&](QPainter& p) { c.Draw(p); });
    EXPECT_TRUE(near(plain, 140, 150, kCaller));
    EXPECT_TRUE(near(plain, 242, 108, kCaller));
    EXPECT_TRUE(near(plain, 180, 150, Qt::yellow));
    EXPECT_TRUE(near(plain, 200, 130, Qt::yellow));
    EXPECT_FALSE(near(plain, 242, 108, Qt::magenta));
    EXPECT_EQ(at(plain, 200, 150), QColor(Qt::black));
    EXPECT_EQ(at(plain, 200, 80), QColor(Qt::black));  // no handle squares

    c.SetSelected(true);
    c.activeHandle = 3;  // right
    const QImage sel = render("ring-selected", [&](QPainter& p) { c.Draw(p); });
    EXPECT_TRUE(near(sel, 242, 108, Qt::magenta));
    EXPECT_FALSE(near(sel, 242, 108, kCaller));
    EXPECT_EQ(at(sel, 268, 145), QColor(Qt::yellow));   // right square, right side
    EXPECT_EQ(at(sel, 195, 80), QColor(Qt::magenta));   // top square, top side
    EXPECT_EQ(at(sel, 130, 145), QColor(Qt::magenta));  // left square, left side
    EXPECT_TRUE(near(sel, 180, 150, Qt::yellow));       // inner circle
}

TEST_F(ShapeDrawingTest, Polygon)
{
    const QPoint pts[] = {{50, 200}, {150, 200}, {100, 280}};
    RePolygon poly(3, pts);
    const QImage plain = render("polygon", [&](QPainter& p) { poly.Draw(p); });
    EXPECT_EQ(at(plain, 100, 200), kCaller);
    EXPECT_TRUE(near(plain, 75, 240, kCaller));
    EXPECT_EQ(at(plain, 100, 230), QColor(Qt::black));
    EXPECT_EQ(at(plain, 45, 190), QColor(Qt::black));

    poly.SetSelected(true);
    poly.activeNode = 1;
    const QImage sel = render("polygon-selected", [&](QPainter& p) { poly.Draw(p); });
    EXPECT_EQ(at(sel, 100, 200), QColor(Qt::magenta));
    EXPECT_EQ(at(sel, 145, 190), QColor(Qt::yellow));   // active vertex square
    EXPECT_EQ(at(sel, 45, 190), QColor(Qt::magenta));   // other vertex square
    EXPECT_EQ(at(sel, 100, 230), QColor(Qt::black));

    poly.SetHand(true);
    const QImage hand = render("polygon-gesture-selected", [&](QPainter& p) { poly.Draw(p); });
    EXPECT_EQ(at(hand, 100, 200), QColor(Qt::magenta));
    EXPECT_EQ(at(hand, 45, 190), QColor(Qt::black));    // no vertex squares
    EXPECT_EQ(at(hand, 145, 190), QColor(Qt::black));
}

} // namespace
