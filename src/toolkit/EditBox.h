#pragma once
// The labelled stepper row EditBox (title, -5 -1 [number] +1 +5) with its
// number field EditParam, and the styled check box CheckBox.
//
// Digits typed on the numeric keypad into the number field are collected as
// text and shown as typed; the value is clamped and applied once, when the
// keypad confirms (the field loses its focus). Leaving the field with nothing
// typed (or everything typed taken back with BS) keeps the previous value.

#include "toolkit/Edit.h"

#include <QCheckBox>
#include <QColor>
#include <QString>
#include <QWidget>

class ColorButton;
class EditBox;
class QHBoxLayout;
class QLabel;

class EditParam : public Edit {
    Q_OBJECT
public:
    // An Edit with these flags, parent box and style 1; a non-empty unit is
    // shown right after the digits.
    EditParam(int flags, QString unit, EditBox* box);

    EditBox* box;
    QLabel* unitLabel = nullptr;
    int unitFontSize = 27;

    // True while keypad digits are being collected.
    bool typing() const { return typing_; }
    // Ends the keypad entry. True, with the typed number in *value, when
    // digits were typed; false when nothing (or nothing left) was typed.
    bool takeTyped(int* value);

public slots:
    // Keeps the unit label right after the centred digits.
    void ChangeLabelP(QString text);
    // Keypad digit: first key starts a new number, later keys append.
    void addValue(QString keyText, bool firstKey) override;
    // Keypad BS: drops the last typed digit.
    void deleteValue(bool& empty) override;

private:
    void showTyped();

    QString typed_;
    bool typing_ = false;
};

class EditBox : public QWidget {
    Q_OBJECT
public:
    // type 0 shows the integer; type 2 shows value / divisor. The value is
    // the minimum until the creator sets one.
    EditBox(int min, int max, QWidget* parent, const QString& title, QString unit, int type,
            int divisor);

    // Compact row: title 120, +-1 buttons 90, field 100 wide; +-5 hidden.
    void setSampleMode();
    // 0 is accepted below the minimum.
    void setUse0(bool allow);

    EditParam* field() const { return field_; }
    ColorButton* addOneButton() const { return addOne_; }
    ColorButton* subOneButton() const { return subOne_; }
    ColorButton* addFiveButton() const { return addFive_; }
    ColorButton* subFiveButton() const { return subFive_; }
    QLabel* titleLabel() const { return title_; }
    int minimum() const { return minValue; }
    int maximum() const { return maxValue; }
    bool use0() const { return allowZero; }
    int divisorValue() const { return divisor; }

    // The display text of a stored value (type 2: value / divisor).
    QString displayText(int v) const;

signals:
    // Every CheckRange(), also when nothing changed.
    void valueChanged(int value);

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    int value() const;
    // Stores v without clamp, display or signal.
    void setInputValue(int v);
    // Stores v, then CheckRange().
    void setValue(int v);
    // Shows the stored value in the field.
    void setValue();
    // Clamps the value into the range (0 kept when allowed), shows it and
    // emits valueChanged.
    void CheckRange();
    void setText(const QString& title);
    int getType() const;
    // Hides the four step buttons.
    void setSampleShow();
    void setLabelColor(QColor color);

private slots:
    // The number field lost its focus: applies the typed number once, or
    // shows the kept value again.
    void finishInput();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void settlePendingInput();
    // One step button: a typed number counts first, then the step.
    void stepBy(int delta);

    EditParam* field_;
    ColorButton* addOne_;
    ColorButton* subOne_;
    ColorButton* addFive_;
    ColorButton* subFive_;
    QLabel* title_;
    QHBoxLayout* layout_;
    int minValue;
    int maxValue;
    int curValue;
    bool allowZero = false;
    int divisor;
    int displayType;
    QString titleText_;
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    // Yellow 28 px text and the program's 32 x 32 indicator.
    CheckBox(QWidget* parent, const QString& text);

    // 1 when checked, else 0.
    int value() const;
    // Non-zero checks the box, 0 unchecks it.
    void setValue(int v);
};
