#include "cameraview/ParamSlider.h"

#include "toolkit/Slider.h"

QAbstractSlider* makeParamSlider(int min, int max, int pageStep, int value, QWidget* parent,
                                 const QString& title)
{
    auto* slider = new Slider(min, max, pageStep, value, parent, title);
    slider->setObjectName(title);
    return slider;
}
