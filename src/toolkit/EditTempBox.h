#pragma once
// Spare members of the stepper family that the screens do not use at
// present: a range row with lower and upper bound fields (EditTempBox and its
// fields EditTempParam), a zoom-out / zoom-in row with a number field
// (EditAutoFocusBox), a clickable picture label (Label) and a styled slider
// that jumps to the released position (C_Slider).

#include "toolkit/Edit.h"

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

class ColorButton;
class EditTempBox;

class EditTempParam : public Edit {
    Q_OBJECT
public:
    // upper: the field holds the box's upper bound, else its lower bound.
    EditTempParam(int flags, QString unit, EditTempBox* box, bool upper);

    QLabel* unitLabel = nullptr;

public slots:
    // Keypad digits build the bound: the first key replaces it, later keys
    // append (bound x 10 + digit).
    void addValue(QString keyText, bool firstKey) override;
    void ChangeLabelP(QString text);

private:
    EditTempBox* box_;
    bool upper_;
};

class EditTempBox : public QWidget {
    Q_OBJECT
public:
    EditTempBox(int min, int max, QWidget* parent, const QString& title, QString unit, int type,
                int divisor);

    // Shows the value in the value label.
    void setValue(int v);
    int value() const { return value_; }
    void setValueRange(int lower, int upper);
    void setMinValue(int lower);
    void setMaxValue(int upper);
    // lower bound <= value <= upper bound.
    bool judgeValue() const;
    // The two bounds.
    void valueRange(int& lower, int& upper) const;

    EditTempParam* lowerField() const { return lowerField_; }
    EditTempParam* upperField() const { return upperField_; }
    QLabel* valueLabel() const { return valueLabel_; }
    int lowerBound() const { return lower_; }
    int upperBound() const { return upper_; }

private slots:
    // Leaving either field clamps both bounds into the row's range.
    void clampBounds();

private:
    QString displayText(int v) const;

    QLabel* title_;
    EditTempParam* lowerField_;
    QLabel* valueLabel_;
    EditTempParam* upperField_;
    int min_;
    int max_;
    int lower_;
    int upper_;
    int value_ = 0;
    int displayType_;
    int divisor_;
};

class EditAutoFocusBox : public QWidget {
    Q_OBJECT
public:
    EditAutoFocusBox(const QString& title, QWidget* parent);

    // Bit 0x1 relabels the zoom-out button, bit 0x2 the zoom-in button.
    void setBtnText(int flags, QString sub, QString add);

    Edit* field() const { return field_; }
    ColorButton* subButton() const { return sub_; }
    ColorButton* addButton() const { return add_; }

signals:
    // type -1 from zoom-out, 1 from zoom-in, 0 when the field loses focus;
    // value is the field's number.
    void ValueChange(int type, int value);

private:
    QLabel* title_;
    ColorButton* sub_;
    Edit* field_;
    ColorButton* add_;
};

class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class C_Slider : public QSlider {
    Q_OBJECT
public:
    explicit C_Slider(QWidget* parent);

signals:
    void cChgValue(int value);

protected:
    // The value jumps to the released x (the outer 2 % snap to the ends).
    void mouseReleaseEvent(QMouseEvent* event) override;
};
