#include "toolkit/FitText.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace toolkit {

QFont fittedFont(QFont font, const QString& text, int width, int minPx)
{
    int px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (; px > minPx; --px) {
        font.setPixelSize(px);
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& line : lines)
            widest = qMax(widest, metrics.horizontalAdvance(line));
        if (widest <= width)
            return font;
    }
    font.setPixelSize(minPx);
    return font;
}

void drawFittedText(QPainter& painter, const QRect& room, int flags, const QString& text, int minPx)
{
    const QRect inner = room.adjusted(10, 0, -10, 0);
    QFont font = painter.font();
    const int base = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    auto fits = [&](int px, int extra) {
        font.setPixelSize(px);
        const QRect need = QFontMetrics(font).boundingRect(inner, flags | extra, text);
        return need.width() <= inner.width() && need.height() <= room.height();
    };
    int wrap = 0;
    int px = base;
    while (px > std::max(minPx, base * 3 / 4) && !fits(px, 0))
        --px;
    if (!fits(px, 0)) {
        wrap = Qt::TextWordWrap;
        for (px = base; px > minPx && !fits(px, wrap); --px) {
        }
    }
    font.setPixelSize(px);
    painter.setFont(font);
    painter.drawText(inner, flags | wrap, text);
}

} // namespace toolkit
