// The hourly histogram painted offscreen: bar heights and edges by pixel
// columns, the values of empty bars, and a chart without counts.

#include "storage/statistics/screens/Histogram.h"

#include "../../app/window/WindowTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

constexpr int kW = 1550;
constexpr int kH = 420;

QImage render(Histogram& h)
{
    h.setFixedSize(kW, kH);
    QImage image(kW, kH, QImage::Format_ARGB32);
    image.fill(Qt::white);
    h.render(&image);
    return image;
}

// The colour of a bar painted over white.
bool isGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 100 && qBlue(c) < 100; }
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100; }

// Height of the bar in column x: its pixels between the top of the Y axis
// and the X axis (the legend lies above).
int barHeight(const QImage& image, int x, bool (*colour)(QRgb))
{
    int n = 0;
    for (int y = 40; y <= kH - 21; ++y)
        n += colour(image.pixel(x, y));
    return n;
}

// First and last column of a colour in the row above the axis ticks, within
// [from, to).
std::pair<int, int> span(const QImage& image, int from, int to, bool (*colour)(QRgb))
{
    int first = -1, last = -1;
    for (int x = from; x < to; ++x)
        if (colour(image.pixel(x, kH - 32))) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

TEST(Histogram, BarsStandOnTheAxisWithTheirHeightsAndEdges)
{
    windowtest::fillTextTable();
    struct Case {
        QList<int> ok, ng;
    } cases[] = {
        {{10, 0, 5, 7}, {2, 10, 0, 1}},
        {{120, 118, 121, 119, 117, 122, 120, 118, 119, 121, 120, 100}, {0, 2, 0, 1, 3, 0, 0, 2, 1, 0, 0, 20}},
    };
    for (const Case& c : cases) {
        QList<int> x;
        for (int i = 0; i < c.ok.size(); ++i)
            x << 8 + i;
        Histogram h(nullptr, x, c.ok, c.ng);
        const QImage image = render(h);
        const int n = c.ok.size();
        const int maxY = std::max(*std::max_element(c.ok.begin(), c.ok.end()),
                                  *std::max_element(c.ng.begin(), c.ng.end()));
        const double s = double(kH - 60) / maxY;
        const int d = (kW - 40) / (n + 1);
        const int half = d / 2;
        for (int i = 0; i < n; ++i) {
            const int centre = (i + 1) * d + 20;
            const auto expectH = [&](int v) { return v * s; };
            const double okH = expectH(c.ok[i]);
            const double ngH = expectH(c.ng[i]);
            // A column inside each bar, clear of the value text's glyphs at
            // the bar's sides.
            EXPECT_NEAR(barHeight(image, centre - half + 2, isGreen), okH, okH > 0 ? 1.5 : 0.5) << "OK bar " << i;
            EXPECT_NEAR(barHeight(image, centre + 2, isRed), ngH, ngH > 0 ? 1.5 : 0.5) << "NG bar " << i;
            if (okH >= 13) {
                const auto g = span(image, centre - half - 3, centre + 1, isGreen);
                EXPECT_EQ(g.first, centre - half) << "OK bar " << i;
                EXPECT_EQ(g.second, centre - half + half - 1) << "OK bar " << i;
            }
            if (ngH >= 13) {
                const auto r = span(image, centre - 1, centre + half + 3, isRed);
                EXPECT_EQ(r.first, centre) << "NG bar " << i;
                EXPECT_EQ(r.second, centre + half - 1) << "NG bar " << i;
            }
        }
    }
}

TEST(Histogram, WithoutCountsOnlyAxesAndLegend)
{
    windowtest::fillTextTable();
    struct Case {
        QList<int> x, ok, ng;
        int bars;
    } cases[] = {
        {{}, {}, {}, 0},                                    // no hours at all
        {{8, 9, 10}, {0, 0, 0}, {0, 0, 0}, 3},              // hours, all counts 0
        {{20, 21}, {}, {}, 0},                              // an empty series
    };
    for (const Case& c : cases) {
        Histogram h(nullptr, c.x, c.ok, c.ng);
        EXPECT_EQ(h.barCount(), c.bars);
        EXPECT_EQ(h.maxY(), 0);
        const QImage image = render(h);
        // Bar colours only in the legend's swatches at the top.
        int coloured = 0;
        for (int y = 40; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                coloured += isGreen(image.pixel(x, y)) || isRed(image.pixel(x, y));
        EXPECT_EQ(coloured, 0) << c.bars << " bars";
        int swatch = 0;
        for (int x = kW - 400; x < kW; ++x)
            swatch += isGreen(image.pixel(x, 20)) + isRed(image.pixel(x, 20));
        EXPECT_GT(swatch, 0);
        // The axis line.
        EXPECT_EQ(qGray(image.pixel(kW / 2, kH - 20)), 0);
        if (c.bars == 3) {
            // The values "0" sit just above the axis: dark pixels in the
            // 20 px above it at each bar.
            const int d = (kW - 40) / 4;
            for (int i = 0; i < 3; ++i) {
                int dark = 0;
                for (int y = kH - 40; y < kH - 21; ++y)
                    for (int x = (i + 1) * d + 20 - d / 2; x < (i + 1) * d + 20; ++x)
                        dark += qGray(image.pixel(x, y)) < 128;
                EXPECT_GT(dark, 0) << "value of bar " << i;
            }
        }
    }
}

} // namespace
