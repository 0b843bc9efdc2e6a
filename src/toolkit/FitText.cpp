#include "toolkit/FitText.h"

#include <QFontMetrics>
#include <QFontInfo>
#include <QStringList>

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

} // namespace toolkit
