#include "cameraview/ParamSlider.h"

#include "toolkit/Slider.h"

#include <QSignalBlocker>

QAbstractSlider* makeParamSlider(int min, int max, int pageStep, int value, QWidget* parent,
                                 const QString& title)
{
    auto* slider = new Slider(min, max, pageStep, value, parent, title);
    slider->setObjectName(title);
    return slider;
}

void resetParamSlider(QAbstractSlider* slider, int min, int max, int value, const QString& title)
{
    auto* s = qobject_cast<Slider*>(slider);
    if (!s)
        return;
    const QSignalBlocker quiet(s);
    s->Reset(min, max, 1, value, title);
}

QString paramSliderTitle(const QAbstractSlider* slider)
{
    return slider ? slider->objectName() : QString();
}
