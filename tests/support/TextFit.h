#pragma once
// Finds operator texts that do not fit on a screen: every shown widget of a
// window is painted alone into a recording device that keeps each text run
// the widget draws (labels, buttons, combo boxes, item views and the
// widgets that paint their own texts alike) with its font's extent. A text
// is a fault when it reaches past what can be seen of its widget (the
// widget's rectangle cut by its parents') or past the rectangle the widget
// drew it into, or when it overlaps another shown text, or when it runs
// under a widget painted later beside its own (opaque pixels over part of
// it); under a widget that covers its whole widget (a screen over another)
// it is hidden and not judged. A text that a list or table cut short with an
// ellipsis is a fault too.
// Wrapped texts are drawn line by line, so a label that wraps is judged by
// its lines.

#include <QFont>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

class QWidget;

namespace moldtest {

struct DrawnText {
    QString text;
    QRectF rect;        // in the window's coordinates
    QRect visible;      // what can be seen of the widget, same coordinates
    const QWidget* widget = nullptr;
    int order = 0;      // paint order of the widget on the window
    bool scrolled = false; // inside a scroll area's viewport
    QRectF clip;           // the room the painter gave the text (a text drawn
                           // into a rectangle it does not fit is clipped to
                           // it), same coordinates; empty: none
    int pixelSize = 0;     // the font's pixel size the text was drawn at
    QFont font;            // the font it was drawn in
};

struct FitReport {
    QList<DrawnText> texts;
    // One line per fault: "clipped: ..." or "overlap: ...".
    QStringList faults;
};

// Paints `window` and each of its shown descendants that is not a window of
// its own, and judges the texts they draw.
FitReport checkTextFit(QWidget* window);

// The widget's path of object or class names from the window down, for
// the fault lines.
QString widgetPath(const QWidget* widget);

} // namespace moldtest
