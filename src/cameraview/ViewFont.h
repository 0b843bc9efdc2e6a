#pragma once
// The font of the texts the camera views paint (over the frame and into the
// template pictures).

#include <QFont>
#include <QString>

inline QFont viewFont(int pixelSize)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setWeight(QFont::Normal);
    font.setPixelSize(pixelSize);
    return font;
}
