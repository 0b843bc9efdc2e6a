#include "SimPattern.h"

#include <QPainter>
#include <QPainterPath>

namespace simcam {

quint32 seedOf(const QString& text)
{
    quint32 h = 2166136261u;  // FNV-1a
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h ? h : 1;
}

namespace {

QColor tone(bool color, int r, int g, int b)
{
    if (color)
        return QColor(r, g, b);
    const int grey = (r * 299 + g * 587 + b * 114) / 1000;
    return QColor(grey, grey, grey);
}

// Adds a fine, deterministic grain to every pixel.
void addGrain(QImage& image, quint32 seed, int amplitude, int cell)
{
    if (amplitude <= 0)
        return;
    cell = qMax(1, cell);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // hash of the texture cell, so cells larger than a pixel stay flat
            quint32 state = seed ^ (quint32(x / cell) * 73856093u) ^ (quint32(y / cell) * 19349663u);
            state = state * 1664525u + 1013904223u;
            state ^= state >> 13;
            state *= 1274126177u;
            const int n = int((state >> 24) % unsigned(2 * amplitude + 1)) - amplitude;
            const QRgb p = line[x];
            const int r = qBound(0, qRed(p) + n, 255);
            const int g = qBound(0, qGreen(p) + n, 255);
            const int b = qBound(0, qBlue(p) + n, 255);
            line[x] = qRgb(r, g, b);
        }
    }
}

} // namespace

QImage makePattern(const PatternOptions& o)
{
    const int w = qMax(1, o.width);
    const int h = qMax(1, o.height);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(tone(o.color, 38, 40, 44));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);

    // ground: a coarse checker of slightly different tones (mold steel)
    const int cell = qMax(8, qMin(w, h) / 12);
    for (int y = 0; y < h; y += cell)
        for (int x = 0; x < w; x += cell)
            if (((x / cell) + (y / cell)) % 2)
                p.fillRect(x, y, cell, cell, tone(o.color, 46, 48, 52));

    const double cx = w / 2.0 + o.dx;
    const double cy = h / 2.0 + o.dy;
    const double pw = w * 0.6;
    const double ph = h * 0.55;
    const QRectF plate(cx - pw / 2, cy - ph / 2, pw, ph);
    const double m = qMin(pw, ph);

    // plate
    p.setBrush(tone(o.color, 70, 120, 200));
    p.drawRoundedRect(plate, m * 0.08, m * 0.08);

    // ribs on the left half
    p.setBrush(tone(o.color, 40, 80, 150));
    for (int i = 0; i < 5; ++i) {
        const double x = plate.left() + pw * (0.08 + 0.07 * i);
        p.drawRect(QRectF(x, plate.top() + ph * 0.15, pw * 0.025, ph * 0.7));
    }

    // boss with a ring
    const double r = m * 0.22;
    const QPointF boss(plate.left() + pw * 0.68, cy);
    p.setBrush(tone(o.color, 215, 70, 55));
    p.drawEllipse(boss, r, r);
    p.setBrush(tone(o.color, 240, 200, 60));
    p.drawEllipse(boss, r * 0.55, r * 0.55);
    p.setBrush(tone(o.color, 30, 30, 30));
    p.drawEllipse(boss, r * 0.2, r * 0.2);

    // four holes near the corners
    const double hr = m * 0.05;
    const QPointF holes[4] = {
        {plate.left() + pw * 0.08, plate.top() + ph * 0.1},
        {plate.right() - pw * 0.08, plate.top() + ph * 0.1},
        {plate.left() + pw * 0.08, plate.bottom() - ph * 0.1},
        {plate.right() - pw * 0.08, plate.bottom() - ph * 0.1},
    };
    p.setBrush(tone(o.color, 15, 15, 18));
    for (int i = 0; i < 4; ++i) {
        if (o.defect && i == 1)
            continue;  // short shot: this hole is closed
        p.drawEllipse(holes[i], hr, hr);
    }
    if (o.defect) {
        p.setBrush(tone(o.color, 10, 10, 10));
        p.drawEllipse(QPointF(plate.left() + pw * 0.45, plate.top() + ph * 0.3), hr * 0.9, hr * 0.6);
    }
    p.end();

    addGrain(image, o.seed, o.grain, o.grainSize);
    return image;
}

} // namespace simcam
