#pragma once
// The two on-screen keypads shared by the whole program: the numeric keypad
// NumberInput (gpNumPad) and the letter keypad NumCharInput (gpNumCharPad).
// They never take the focus and type into the recorded field
// (toolkit::focusEdit(), see Edit.h); a key pressed while no field is
// recorded does nothing.

#include <QVector>
#include <QWidget>

class ColorButton;
class QButtonGroup;

class NumberInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 427;
    static constexpr int kHeight = 230;
    static constexpr int kDigitKeys = 10;

    explicit NumberInput(QWidget* parent);
    // Clears gpNumPad when it points here.
    ~NumberInput() override;

    // Keys 0-9 are the digit keys, 10 is Confirm, 11 is BS.
    ColorButton* key(int i) const { return keys_[i]; }
    ColorButton* confirmKey() const { return keys_[10]; }
    ColorButton* bsKey() const { return keys_[11]; }

    // True until the next digit: the next digit replaces the field's text.
    bool firstKey = true;

signals:
    // Confirm while the login box is visible (the login box connects it to
    // its accept(); with nothing connected the keypad calls the box's
    // accept() itself).
    void chkpassword();

public slots:
    // Types the text of digit key id into the focused field.
    void setContent(int id);
    // BS on the focused field; a field that reports empty re-arms firstKey.
    void eraseContent();
    // Empties the focused field, cursor to 0, re-arms firstKey.
    void eraseAll();
    // Confirm: hides the keypad and repaints the main window; then either
    // answers the visible login box (chkpassword()) or ends the focused
    // field's input by clearing its focus.
    void HideUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Password fields get the digits in a new random order on every show.
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* group_;
    ColorButton* keys_[12];
};

class NumCharInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 785;
    static constexpr int kHeight = 295;
    static constexpr int kCharKeys = 37;

    explicit NumCharInput(QWidget* parent);
    // Clears gpNumCharPad when it points here.
    ~NumCharInput() override;

    // Keys 0-36 are the character keys, 37 the symbol key, 38 the case key,
    // 39 BS, 40 Confirm.
    ColorButton* key(int i) const { return keys_[i]; }
    ColorButton* symbolKey() const { return keys_[37]; }
    ColorButton* caseKey() const { return keys_[38]; }
    ColorButton* bsKey() const { return keys_[39]; }
    ColorButton* confirmKey() const { return keys_[40]; }

    // The character set shown; the symbol and case keys name the set they
    // switch to (their texts follow the mode).
    enum Mode { Lower, Upper, Symbols };
    Mode mode() const { return mode_; }

public slots:
    // Appends the character of key id to the focused field.
    void setContent(int id);
    // Drops the focused field's last character.
    void eraseContent();
    // Hides the keypad and repaints its parent.
    void HideUpdate();
    // Lower case <-> upper case; from symbols to upper case.
    void SlotCap();
    // Letters -> symbols; symbols -> lower case.
    void SlotChgChar_Punc();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Every showing starts in lower case.
    void showEvent(QShowEvent* event) override;

private:
    void setCharacterSet(const char* row1, const char* row2, const char* row3);

    QButtonGroup* group_;
    ColorButton* keys_[41];
    Mode mode_ = Lower;
};

// The digits 0 to 9, each once, in random order.
QVector<int> genRandomNumber();

// The shared keypads: made by the main window (or on first use by an Edit),
// re-parented into the widget of the touched field, null after their
// destruction until made again.
extern NumberInput* gpNumPad;
extern NumCharInput* gpNumCharPad;

namespace toolkit {
// Makes a parentless keypad for each global that is null. True when anything
// was made.
bool ensureKeypads();
} // namespace toolkit
