#pragma once
// The program's touch push button: one style sheet in three font sizes and an
// optional auto-repeat for stepping keys.

#include <QPixmap>
#include <QPushButton>
#include <QString>

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    // style 3: 27 px text in simplified Chinese, 22 px otherwise; style 4:
    // 33 px / 30 px; any other style 25 px.
    ColorButton(const QString& text, QWidget* parent, int style);

    // Auto-repeat while held: first repeat after 300 ms, then every 50 ms.
    void SetRepeat();

    // Stores a pixmap; it is not drawn.
    void setPixmap(QPixmap pixmap);

    int style() const { return style_; }
    // The style's font size, made smaller (down to 14 px) where the text
    // (its widest line) would not fit the button's width.
    void fitText();
    // Takes `text` in the style's font size for the language shown now: a
    // button made before the language was read draws its text as every
    // other button of its style does.
    void setTextInLanguage(const QString& text);

    // The font size in pixels of a style in a language.
    static int fontSizeFor(int style, int language);
    // The button's style sheet for a font size.
    static QString styleSheetFor(int fontSize);

private:
    int style_;
    QPixmap pixmap_;
};
