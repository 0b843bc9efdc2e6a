#pragma once
// The touch line edit and its contract with the two shared on-screen keypads.
//
// Touching an Edit records it as the focused field (ZaZoDadada::focusEdit,
// kept here as a guarded pointer: see toolkit::focusEdit()) and pops up the
// numeric keypad gpNumPad or, for text fields, the letter keypad
// gpNumCharPad next to it. The keypads never take the focus: they type into
// the recorded field.

#include <QLineEdit>
#include <QPoint>
#include <QSize>
#include <QString>

class Edit;

namespace toolkit {

// The field the keypads type into (ZaZoDadada::focusEdit). Set by a field's
// focus-in, cleared by any field's focus-out; a destroyed field reads as null.
// The main window reads and clears its record through these two functions.
Edit* focusEdit();
void setFocusEdit(Edit* edit);

// LOGIN BOX HOOK: the login box (gpPasswordBox, made by the main window)
// registers itself here. While it is visible, the numeric keypad's Confirm
// emits chkpassword() instead of ending the focused field's input. The
// pointer is guarded; null when none is registered.
void setPasswordBox(QWidget* box);
QWidget* passwordBox();

// NETWORK DIALOG HOOK: the network settings dialog (gpNetDialog) registers
// itself here once it exists. Fields with flag 0x20 place their keypad inside
// it; without it they use their parent like a field without placement bits.
void setNetDialog(QWidget* dialog);
QWidget* netDialog();

} // namespace toolkit

class Edit : public QLineEdit {
    Q_OBJECT
public:
    // Bits of flags.
    enum : int {
        kNumeric = 0x1,        // numeric field (informational)
        kLetterPad = 0x2,      // uses the letter keypad, else the numeric one
        kPadInParent = 0x4,    // keypad inside the parent (the default anyway)
        kPadInGrandparent = 0x8,
        kPadInGreatGrandparent = 0x10,
        kPadInNetDialog = 0x20,
    };

    // style 1 gives the toolkit's line-edit sheet in colour scheme 2; other
    // styles leave the field unstyled. No validator is installed.
    Edit(int flags, QWidget* parent, int style);

    // The text as a base-10 integer, 0 when it is not one.
    int value() const;
    void setValue(int v);
    // 'g' format, 6 significant digits.
    void setValue(double v);
    double valueToDouble() const;
    // Stored now, applied from the next text change on. A bound of -1 means
    // no range.
    void setRange(int min, int max);
    void init();

    int flags;
    int rangeMin = -1;
    int rangeMax = -1;

    // Where a keypad of size pad pops up for this field: the widget it is
    // placed into (null when the field has no such ancestor: the keypad then
    // stays a window of its own and pos is in screen coordinates) and its
    // position there. Kept inside the target and inside the screen
    // gShowW x gShowH on every side.
    struct Placement {
        QWidget* target = nullptr;
        QPoint pos;
    };
    Placement keypadPlacement(QSize pad) const;

public slots:
    // Keypad digit: the first character of keyText (as Latin-1) replaces the
    // text when firstKey is true, else it is appended.
    virtual void addValue(QString keyText, bool firstKey);
    // Keypad BS: drops the last character; sets empty to true when the text
    // is then empty (never to false).
    virtual void deleteValue(bool& empty);
    // Clamps a base-10 integer text into the range (see setRange).
    void SlotRange(const QString& text);

signals:
    // Every loss of focus, before the line edit's own handling.
    void focusOut();
    // The key codes 46 ('.') and 13.
    void sig_Dot();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Pops up the keypad of this field (letter or numeric) at its place.
    void showKeypad();
};
