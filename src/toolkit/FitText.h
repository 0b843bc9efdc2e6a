#pragma once
// Font fitting for texts a widget paints itself: the font made smaller, down
// to a floor, until the text's widest line fits the room it is drawn into.

#include <QFont>
#include <QString>

namespace toolkit {

// `font` at the largest pixel size, from its own down to minPx, at which
// every line of `text` is at most `width` pixels wide (minPx when none is).
QFont fittedFont(QFont font, const QString& text, int width, int minPx = 12);

} // namespace toolkit
