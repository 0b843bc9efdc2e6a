#pragma once
// A horizontal slider that stands for a decimal value (position / scale),
// with a green value label, a button that hides and shows the slider, and an
// idle timer that moves the slider back to its minimum after 30 s unused.

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

class FloatSlider : public QWidget {
    Q_OBJECT
public:
    explicit FloatSlider(QWidget* parent);

    // Moves the slider to v x scale (truncated toward zero), shows v in the
    // label and keeps it as the current value.
    void setValue(float v);
    // setValue(slider minimum / scale).
    void setToMinValue();
    // Starts the idle timer again from 30 s.
    void startTimer();

    float value() const { return value_; }

    // Owners set the range directly.
    QSlider* slider = nullptr;
    // Slider positions per value unit; owners set it before the first move.
    float scale = 1.0f;

    QLabel* valueLabel() const { return label_; }
    QPushButton* toggleButton() const { return button_; }
    QTimer* idleTimer() const { return idleTimer_; }

    static QString sliderSheet();

signals:
    // Emitted whenever the slider position changes, with position / scale.
    void updateValue(float value);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void updateLabel(int intValue);

private:
    void toggleSlider();

    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    float value_ = 1.0f;
};
