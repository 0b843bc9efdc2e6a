#pragma once
// The three region-parameter sliders of the camera view's bottom row: the
// toolkit's labelled touch slider (title, value box, +1/-1 keys and keypad
// entry). The view keeps them as QAbstractSlider and listens to
// valueChanged(int).

#include <QString>

class QAbstractSlider;
class QWidget;

// A labelled slider with minimum, maximum, page step and value (clamped into
// the range) and the given title.
QAbstractSlider* makeParamSlider(int min, int max, int pageStep, int value, QWidget* parent,
                                 const QString& title);

// Sets a slider made by makeParamSlider anew (title, range, page step 1,
// value clamped into the range) without reporting the value: filling the
// panel never writes a region.
void resetParamSlider(QAbstractSlider* slider, int min, int max, int value, const QString& title);
// The slider's title.
QString paramSliderTitle(const QAbstractSlider* slider);
