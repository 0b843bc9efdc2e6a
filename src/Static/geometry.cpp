#include "Static/geometry.h"

#include <algorithm>
#include <cstdlib>

int gShowW = 1920;
int gShowH = 1080;

namespace {

int tolerance(int tol)
{
    return std::min(50, std::max(3, tol));
}

} // namespace

void CheckInRange(int* v, int horizontal)
{
    if (!v)
        return;
    const int limit = horizontal ? gShowW : gShowH;
    if (*v <= 2)
        *v = 3;
    else if (*v >= limit - 2)
        *v = limit - 3;
}

void CheckInRange(int* v, int horizontal, int, int)
{
    CheckInRange(v, horizontal);
}

void CheckInRange(QRect* r, bool move)
{
    if (!r)
        return;
    int x1 = r->left();
    int y1 = r->top();
    int x2 = r->right();
    int y2 = r->bottom();
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);

    if (!move) {
        CheckInRange(&x1, 1);
        CheckInRange(&x2, 1);
        CheckInRange(&y1, 0);
        CheckInRange(&y2, 0);
    } else {
        if (x1 <= 2) {
            x2 += 3 - x1;
            x1 = 3;
        }
        if (y1 <= 2) {
            y2 += 3 - y1;
            y1 = 3;
        }
        if (x2 >= gShowW - 2) {
            x1 -= x2 - (gShowW - 3);
            x2 = gShowW - 3;
        }
        if (y2 >= gShowH - 2) {
            y1 -= y2 - (gShowH - 3);
            y2 = gShowH - 3;
        }
    }
    r->setCoords(x1, y1, x2, y2);
}

void CheckInRange(QRect* r, int, int, bool move)
{
    CheckInRange(r, move);
}

bool PointAround(QPoint a, QPoint b, int tol)
{
    const int t = tolerance(tol);
    return std::abs(a.x() - b.x()) < t && std::abs(a.y() - b.y()) < t;
}

bool LineAround(int a, int b, int tol)
{
    return std::abs(a - b) < tolerance(tol);
}

bool LineAround(int a, int b, int v, int lo, int hi, int tol)
{
    return std::abs(a - b) < tolerance(tol) && lo <= v && v <= hi;
}
