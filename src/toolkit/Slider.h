#pragma once
// The labelled touch slider: a title, a value box, a pixmap groove with a
// filled bar and a handle, and "- 1" / "+ 1" buttons. The value is dragged,
// stepped, or typed on the numeric keypad (a touch on the value box opens
// it). Typed digits are shown in the value box and applied once, clamped,
// when the keypad closes; closing it with nothing typed keeps the value.
// Users connect the base class's valueChanged(int).

#include <QAbstractSlider>
#include <QPointer>
#include <QString>

class ColorButton;
class Edit;

class Slider : public QAbstractSlider {
    Q_OBJECT
public:
    Slider(int min, int max, int pageStep, int value, QWidget* parent, const QString& name);

    // Title, range, page step and value (in that order); cancels a drag and
    // any keypad entry.
    void Reset(int min, int max, int pageStep, int value, const QString& name);

    ColorButton* addButton() const { return addButton_; }
    ColorButton* subButton() const { return subButton_; }
    Edit* valueField() const { return field_; }
    bool typing() const { return typing_; }

    // Geometry set on resize and paint.
    int grooveLength = 0;
    int fillOffset = 0;
    int fillSpan = 0;
    int handleX = 0;
    int handleY = 3;
    int handleW = 10;
    int handleH = 0;
    // Drag origin, -1 when no drag is under way.
    int dragX = -1;
    int dragY = -1;

public slots:
    void Add();
    void Sub();
    // value = text as an unsigned base-10 integer (0 when it is not one),
    // clamped to the range.
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Watches the numeric keypad while a value is typed: its hiding ends the
    // entry.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openKeypad();
    // Ends a keypad entry: applies the typed number, or keeps the value when
    // nothing was typed.
    void finishTyping();
    void cancelTyping();
    // Stops watching the keypad; false when no typing was going on.
    bool endTyping();
    // x of the handle for the current value.
    int computeHandleX() const;

    ColorButton* addButton_;
    ColorButton* subButton_;
    Edit* field_;
    bool typing_ = false;
    QPointer<QWidget> watchedPad_;
};
