#pragma once
// Small pieces the toolkit's boxes share: the box font, the label text
// colour, the unit label that sits right after the digits of a number field,
// and the text of a value shown whole or divided.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace toolkit {

// The box font (kBoxFont) at px pixels.
QFont boxFont(int px);

// Sets the text colour of a label-like widget (its WindowText role).
void setTextColour(QWidget* w, const QColor& colour);

// Adds a unit label of px pixel font at the right edge of the field, keeps the
// digits clear of it and returns it; nullptr (and nothing added) for an empty
// unit. The caller connects textChanged to its placement slot.
QLabel* attachUnitLabel(QLineEdit* field, const QString& unit, int px);

// Moves the unit label right after the centred digits of text.
void placeUnitLabel(QLineEdit* field, QLabel* unitLabel, const QString& text);

// type 2 shows v / divisor (up to six significant digits); any other type
// shows the integer.
QString scaledValueText(int v, int type, int divisor);

} // namespace toolkit
