#include "toolkit/ColorButton.h"

#include "lang/LanguageTable.h"

#include <QFontMetrics>
#include <QStringList>
#include <QVariant>

ColorButton::ColorButton(const QString& text, QWidget* parent, int style)
    : QPushButton(parent), style_(style)
{
    setText(text);
    setStyleSheet(styleSheetFor(fontSizeFor(style, gLan)));
    setAttribute(Qt::WA_StyledBackground);
}

int ColorButton::fontSizeFor(int style, int language)
{
    switch (style) {
    case 3:
        return language == 0 ? 27 : 22;
    case 4:
        return language == 0 ? 33 : 30;
    default:
        return 25;
    }
}

QString ColorButton::styleSheetFor(int fontSize)
{
    return QStringLiteral(
               "QPushButton{outline:0px;border:none;font-size:%1px;color:white;"
               "background-color:#322f2f;border-radius: 8px;}"
               "QPushButton:checked{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, "
               "y2:1, stop:0 #ed9d11, stop:1 #ff9900);}"
               "QPushButton:pressed{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, "
               "y2:1, stop:0 #ed9d11, stop:1 #ff9900);}"
               "QPushButton:disabled {  background-color: gray;   color: white; }")
        .arg(fontSize);
}

void ColorButton::SetRepeat()
{
    setAutoRepeat(true);
    setAutoRepeatDelay(300);
    setAutoRepeatInterval(50);
}

void ColorButton::setPixmap(QPixmap pixmap) { pixmap_ = pixmap; }

void ColorButton::setTextInLanguage(const QString& text)
{
    setText(text);
    const int size = fontSizeFor(style_, gLan);
    if (property("fittedSize").toInt() != size) {
        setProperty("fittedSize", size);
        setStyleSheet(styleSheetFor(size));
    }
}

void ColorButton::fitText()
{
    // A text of words that stays too wide at the smallest size goes on two
    // lines where the button is tall enough, broken at its middle blank.
    const int floor = 14;
    if (!text().contains(QLatin1Char('\n')) && text().contains(QLatin1Char(' '))) {
        QFont smallest = font();
        smallest.setPixelSize(floor);
        const QFontMetrics fm(smallest);
        if (fm.horizontalAdvance(text()) > width() - 8 && 2 * fm.lineSpacing() <= height() - 4) {
            const QString t = text();
            int best = -1;
            for (int i = 0; i < t.size(); ++i)
                if (t.at(i) == QLatin1Char(' ') && (best < 0 || qAbs(i - t.size() / 2) < qAbs(best - t.size() / 2)))
                    best = i;
            setText(t.left(best) + QLatin1Char('\n') + t.mid(best + 1));
        }
    }
    int size = fontSizeFor(style_, gLan);
    QFont f = font();
    const QStringList lines = text().split(QLatin1Char('\n'));
    auto widest = [&lines](const QFontMetrics& fm) {
        int w = 0;
        for (const QString& line : lines)
            w = qMax(w, fm.horizontalAdvance(line));
        return w;
    };
    for (; size > floor; --size) {
        f.setPixelSize(size);
        if (widest(QFontMetrics(f)) <= width() - 8)
            break;
    }
    if (property("fittedSize").toInt() != size) {
        setProperty("fittedSize", size);
        setStyleSheet(styleSheetFor(size));
    }
}
