#pragma once
// The camera order screen: for every screen position the found camera to
// show there. Confirm refuses duplicate choices, stores the order by serial
// number in SN.db (it takes effect at the next start) and hands over to the
// settings window's power-off question (SlotShutDown(), called by name).

#include <QVector>
#include <QWidget>

class ColorButton;
class ComboBox;
class ZaZoDadada;

class WidgetChangeCamera : public QWidget {
    Q_OBJECT
public:
    explicit WidgetChangeCamera(ZaZoDadada* parent);

    ComboBox* cameraCombo[8] = {};
    ColorButton* confirmButton = nullptr;
    // Element k: index (among the cameras found at start-up) of the camera
    // shown at screen position k.
    QVector<int> cameraOrder;

public slots:
    void SetCameraNO(int position, int index);
    void SetCameraNO0(int index);
    void SetCameraNO1(int index);
    void SetCameraNO2(int index);
    void SetCameraNO3(int index);
    void SetCameraNO4(int index);
    void SetCameraNO5(int index);
    void SetCameraNO6(int index);
    void SetCameraNO7(int index);
    void SlotOK();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZaZoDadada* window_;
};
