#pragma once
// Font fitting for texts a widget paints itself: the font made smaller, down
// to a floor, until the text's widest line fits the room it is drawn into.

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace toolkit {

// `font` at the largest pixel size, from its own down to minPx, at which
// every line of `text` is at most `width` pixels wide (minPx when none is).
QFont fittedFont(QFont font, const QString& text, int width, int minPx = 12);

// Draws a message into its room (10 px kept free left and right) with the
// painter's font, up to a quarter smaller where that keeps its lines whole;
// else lines too wide are wrapped, and where the wrapped text is too tall
// the font gets smaller down to minPx.
void drawFittedText(QPainter& painter, const QRect& room, int flags, const QString& text, int minPx = 16);

} // namespace toolkit
