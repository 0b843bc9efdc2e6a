#pragma once
// Shared drawing state of the toolkit. The boxes centre themselves on the
// screen size gShowW x gShowH (Static/geometry.h, set by the main window) and
// draw the background picture that main loads.

#include "Static/geometry.h"

#include <QPixmap>

// ./images/background.png, loaded by main; null until then (the boxes then
// draw no background picture).
extern QPixmap* gpPixmapBG;

// Pictures of the labelled slider, loaded by main: ./images/edit.png (value
// box), ./images/sliderd.png (groove), ./images/slideru.png (filled bar) and
// ./images/slidert.png (handle). Null until then; a null picture is skipped.
extern QPixmap* gpPixmapEdit;
extern QPixmap* gpPixmapSliderd;
extern QPixmap* gpPixmapSlideru;
extern QPixmap* gpPixmapSlidert;

namespace toolkit {

// Font family of the boxes, steppers, check boxes and labelled slider.
extern const char* const kBoxFont;

} // namespace toolkit
