#pragma once
// The synthetic picture of a simulated camera: a textured molded part (a
// plate with ribs, a round boss and four holes) on a dark textured ground.

#include <QImage>
#include <QtGlobal>

namespace simcam {

struct PatternOptions {
    int width = 800;
    int height = 600;
    bool color = true;   // false: grey picture
    quint32 seed = 1;    // texture seed (e.g. from the serial number)
    int dx = 0;          // shift of the part in pixels
    int dy = 0;
    bool defect = false; // one hole missing and a dark spot on the plate
    int grain = 6;       // texture strength (0 = none)
    int grainSize = 1;   // texture cell size in pixels
};

// Format_RGB32 picture of the given size.
QImage makePattern(const PatternOptions& options);

// A seed derived from a text.
quint32 seedOf(const QString& text);

} // namespace simcam
