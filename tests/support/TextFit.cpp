#include "TextFit.h"

#include <QAbstractScrollArea>
#include <QChar>
#include <QBrush>
#include <QFontInfo>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>
#include <QWidget>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace moldtest {

namespace {

// Keeps the text runs a widget draws; everything else it paints is dropped.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    struct Run {
        QString text;
        QRectF rect; // widget coordinates, the glyphs' body (see drawTextItem)
        QRectF clip; // the painter's clip (widget coordinates), empty: none
        int pixelSize;
        QFont font;
    };
    QList<Run> runs;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    // The run's advance from its baseline point, and of its height the
    // glyphs' body: the fonts' ascent and descent hold room for accents
    // and line spacing that a CJK or Latin glyph does not fill.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        const qreal height = item.ascent() + item.descent();
        const qreal above = std::min<qreal>(item.ascent(), height * 0.78);
        const qreal below = std::min<qreal>(item.descent(), height * 0.14);
        const QRectF local(p.x(), p.y() - above, item.width(), above + below);
        QRectF clip;
        if (painter() && painter()->hasClipping())
            clip = transform().mapRect(painter()->clipBoundingRect());
        const QFont font = item.font();
        const int px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
        runs.push_back({text, transform().mapRect(local), clip, px, font});
    }

private:
    QTransform transform() const { return painter() ? painter()->combinedTransform() : QTransform(); }
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(const QWidget* widget) : widget_(widget) {}
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine_); }
    RecordingEngine& engine() { return engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return std::max(1, widget_->width());
        case PdmHeight:
            return std::max(1, widget_->height());
        case PdmWidthMM:
            return std::max(1, widget_->widthMM());
        case PdmHeightMM:
            return std::max(1, widget_->heightMM());
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return widget_->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return widget_->logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget* widget_;
    RecordingEngine engine_;
};

struct Painted {
    const QWidget* widget;
    QRect visible;
    int order;
};

// A widget's background is its own only when it fills it (or is a window):
// else what shows there is its parent's.
QWidget::RenderFlags backgroundFlags(const QWidget* w)
{
    return w->autoFillBackground() || w->isWindow() ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                                    : QWidget::RenderFlags();
}

bool isAncestor(const QWidget* maybe, const QWidget* of)
{
    for (const QWidget* w = of ? of->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == maybe)
            return true;
    return false;
}

bool insideScrollArea(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (area->viewport() == w)
                return true;
    return false;
}

QString describe(const DrawnText& t)
{
    return QStringLiteral("\"%1\" [%2,%3 %4x%5] in %6 [%7,%8 %9x%10]")
        .arg(t.text)
        .arg(t.rect.x(), 0, 'f', 0)
        .arg(t.rect.y(), 0, 'f', 0)
        .arg(t.rect.width(), 0, 'f', 0)
        .arg(t.rect.height(), 0, 'f', 0)
        .arg(widgetPath(t.widget))
        .arg(t.visible.x())
        .arg(t.visible.y())
        .arg(t.visible.width())
        .arg(t.visible.height());
}

} // namespace

QString widgetPath(const QWidget* widget)
{
    QStringList parts;
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return parts.join(QLatin1Char('/'));
}

FitReport checkTextFit(QWidget* window)
{
    FitReport report;
    QList<Painted> painted;
    std::function<void(QWidget*, QRect)> visit = [&](QWidget* w, QRect clip) {
        const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect visible = w == window ? QRect(QPoint(0, 0), w->size()) : (own & clip);
        if (visible.isEmpty())
            return;
        RecordingDevice device(w);
        w->render(&device, QPoint(), QRegion(), backgroundFlags(w));
        const int order = painted.size();
        painted.push_back({w, visible, order});
        const QPoint offset = w == window ? QPoint(0, 0) : own.topLeft();
        const bool scrolled = insideScrollArea(w, window);
        for (const RecordingEngine::Run& run : device.engine().runs)
            report.texts.push_back({run.text, run.rect.translated(offset), visible, w, order, scrolled,
                                    run.clip.isEmpty() ? QRectF() : run.clip.translated(offset), run.pixelSize,
                                    run.font});
        for (QObject* o : w->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (child && !child->isWindow() && !child->isHidden())
                visit(child, visible);
        }
    };
    visit(window, QRect(QPoint(0, 0), window->size()));

    // A widget's own pixels (children left out), rendered when first asked.
    QHash<const QWidget*, QImage> pixels;
    auto opaqueShare = [&](const Painted& p, const QRectF& area) {
        QImage& image = pixels[p.widget];
        if (image.isNull()) {
            image = QImage(p.widget->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            const_cast<QWidget*>(p.widget)->render(&image, QPoint(), QRegion(), backgroundFlags(p.widget));
        }
        const QRect local = (area.toAlignedRect() & p.visible).translated(-p.widget->mapTo(window, QPoint(0, 0)))
                            & image.rect();
        if (local.isEmpty())
            return 0.0;
        int covered = 0;
        for (int y = local.top(); y <= local.bottom(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = local.left(); x <= local.right(); ++x)
                covered += qAlpha(line[x]) >= 200 ? 1 : 0;
        }
        return covered / (area.width() * area.height());
    };
    // A text under a widget painted later: hidden with its whole widget
    // (a screen over another), or a fault where it runs under a widget
    // beside its own (a label into the next button).
    // A text's end that runs under a neighbour counts however small a share
    // of the whole text it is: where the two meet (two pixels or more, most
    // of the text's height), the neighbour's pixels there are mostly opaque.
    auto endsUnder = [&](const Painted& p, const DrawnText& t) {
        const QRectF meet = t.rect & QRectF(p.visible);
        return meet.width() >= 2 && meet.height() >= t.rect.height() / 2 && opaqueShare(p, meet) >= 0.5;
    };
    auto coveredBy = [&](const DrawnText& t) -> const Painted* {
        for (const Painted& p : painted)
            if (p.order > t.order && !isAncestor(p.widget, t.widget) && p.visible.intersects(t.rect.toAlignedRect())
                && (opaqueShare(p, t.rect) >= 0.15 || endsUnder(p, t)))
                return &p;
        return nullptr;
    };

    QList<const DrawnText*> shown;
    for (const DrawnText& t : report.texts) {
        if (t.scrolled && (t.rect.bottom() <= t.visible.top() || t.rect.top() >= t.visible.bottom()))
            continue; // scrolled out of sight
        if (const Painted* over = coveredBy(t)) {
            if (!over->visible.contains(t.visible))
                report.faults << QStringLiteral("runs under %1: ").arg(widgetPath(over->widget)) + describe(t);
            continue;
        }
        shown.push_back(&t);
        // A list or table cuts what its column cannot hold and marks the cut
        // with an ellipsis: the rest of the text is lost to the reader.
        if (t.scrolled && t.text.contains(QChar(0x2026))) {
            report.faults << QStringLiteral("elided: ") + describe(t);
            continue;
        }
        // Above and below, a quarter of the text's height may go: the body
        // taken for a glyph is a little taller than most glyphs' ink.
        const qreal v = t.scrolled ? 1e6 : std::max<qreal>(1.5, t.rect.height() / 4);
        const QRectF room = QRectF(t.visible).adjusted(-1.5, -v, 1.5, v);
        if (!room.contains(t.rect))
            report.faults << QStringLiteral("clipped: ") + describe(t);
        else if (!t.clip.isEmpty()
                 && !t.clip.adjusted(-1.5, -v, 1.5, v).contains(t.rect))
            report.faults << QStringLiteral("cut to its room [%1,%2 %3x%4]: ")
                                 .arg(t.clip.x(), 0, 'f', 0)
                                 .arg(t.clip.y(), 0, 'f', 0)
                                 .arg(t.clip.width(), 0, 'f', 0)
                                 .arg(t.clip.height(), 0, 'f', 0)
                             + describe(t);
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const DrawnText& a = *shown[i];
            const DrawnText& b = *shown[j];
            if (a.widget == b.widget && a.text == b.text && std::abs(a.rect.x() - b.rect.x()) <= 3
                && std::abs(a.rect.y() - b.rect.y()) <= 3)
                continue; // one text drawn twice (a shadow or an outline)
            const QRectF overlap = a.rect.adjusted(1, 1, -1, -1) & b.rect.adjusted(1, 1, -1, -1);
            if (overlap.width() > 0 && overlap.height() > 0)
                report.faults << QStringLiteral("overlap: ") + describe(a) + QStringLiteral(" and ") + describe(b);
        }
    }
    return report;
}

} // namespace moldtest
