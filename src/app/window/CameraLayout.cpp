#include "app/window/CameraLayout.h"

namespace layout {

CameraLayout cameraLayout(int count, int shown, int W, int H)
{
    CameraLayout out;
    if (count <= 0)
        return out;
    out.views.resize(count);
    if (count == 1) {
        out.views[0] = QRect(0, 0, W, H);
        out.cellW = W;
        out.cellH = H;
        return out;
    }
    if (shown >= 0 && shown < count) {
        out.views[shown] = QRect(0, 0, W, H);
        out.cellW = W;
        out.cellH = H;
        return out;
    }
    int cols = 2;
    int w = W / 2;
    int h = H;
    if (count <= 2) {
        cols = 2;
        w = W / 2;
        h = H;
    } else if (count <= 4) {
        cols = 2;
        w = W / 2;
        h = H / 2;
    } else if (count <= 6) {
        cols = 3;
        w = W / 3 + 1;
        h = H / 2;
    } else {
        cols = 4;
        w = W / 4;
        h = H / 2;
    }
    for (int i = 0; i < count && i < 8; ++i)
        out.views[i] = QRect((i % cols) * w, (i / cols) * h, w, h);
    out.cellW = w;
    out.cellH = h;
    return out;
}

double zoomPan(int p, double pan, double z, float f)
{
    const float q = float((double(p) - pan) / z);
    return double(float(p) - q * f);
}

} // namespace layout
