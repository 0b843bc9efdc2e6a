#pragma once
// Screen-coordinate helpers: the clamp of coordinates and rectangles into the
// drawable area, and the touch hit tests of the region shapes.

#include <QPoint>
#include <QRect>

// The screen size. Coordinates are kept within 3..gShowW-3 horizontally and
// 3..gShowH-3 vertically. Set by the main window at start-up.
extern int gShowW;
extern int gShowH;

// Clamps *v in place: limit L = gShowW when horizontal is non-zero, else
// gShowH; v <= 2 becomes 3, otherwise v >= L - 2 becomes L - 3. The two
// trailing ints are not used.
void CheckInRange(int* v, int horizontal, int unused1, int unused2);
void CheckInRange(int* v, int horizontal);

// Keeps a rectangle (corners inclusive) on screen, in place. The corners are
// ordered first. move false: every corner coordinate is clamped (the
// rectangle may shrink); move true: the rectangle is shifted keeping its size
// (near edges first, then far edges). The two ints are not used.
void CheckInRange(QRect* r, int unused1, int unused2, bool move);
void CheckInRange(QRect* r, bool move);

// Tolerance tol clamped to 3..50 in all three tests.
// True when a and b differ by less than the tolerance in x and in y.
bool PointAround(QPoint a, QPoint b, int tol);
// True when a and b differ by less than the tolerance.
bool LineAround(int a, int b, int tol);
// True when a and b differ by less than the tolerance and lo <= v <= hi.
bool LineAround(int a, int b, int v, int lo, int hi, int tol);
