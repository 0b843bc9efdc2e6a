#pragma once
// Where the camera views go: all cameras in a grid, or one camera over the
// whole screen, and the zoom arithmetic of a single view.

#include <QRect>
#include <QVector>

namespace layout {

struct CameraLayout {
    // One entry per camera; an empty rectangle = the view is hidden.
    QVector<QRect> views;
    // Cell size used for the views' scale factors.
    int cellW = 0;
    int cellH = 0;
};

// Layout of `count` cameras (1..8) on a W x H screen with `shown` the camera
// shown full screen (count = all cameras in the grid).
CameraLayout cameraLayout(int count, int shown, int W, int H);

// New pan for a change of the zoom factor from z to f, keeping the image
// point under (px, py) in place (the quotient in double, the rest in float).
double zoomPan(int p, double pan, double z, float f);

} // namespace layout
