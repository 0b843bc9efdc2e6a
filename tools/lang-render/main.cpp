// mold_lang_render OUT.png [FONT-FAMILY] [ENTRY ...]
//
// Fills the text table and lays the given entries (by default a set of the
// longest, multi-line and symbol-bearing texts) out on a 1920x1080 panel:
// one row per entry, one column per language. Saves the picture to OUT.png
// and prints, per language, every character of the whole table that the
// chosen font lacks. Exit code
// 0 when every character is covered, 1 when some are missing, 2 on errors.

#include "lang/LanguageTable.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QRawFont>
#include <QSet>
#include <QTextStream>
#include <QWidget>

#include <cstdio>

namespace {

const int kDefaultEntries[] = {1, 77, 119, 134, 212, 309, 316, 371, 629, 653, 657, 668, 670};
const char* const kLanguageNames[kLanCount] = {"zh-Hans", "en", "zh-Hant", "ja"};

// A label breaks lines at line feeds; carriage returns (which come in front
// of them in some texts) would only show as blanks.
QString withoutCarriageReturns(QString s)
{
    return s.remove(QLatin1Char('\r'));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        err << "usage: mold_lang_render OUT.png [FONT-FAMILY] [ENTRY ...]\n";
        return 2;
    }
    const QString outPath = args.at(1);
    const QString family = args.size() > 2 ? args.at(2) : QStringLiteral("WenQuanYi Micro Hei");
    QList<int> entries;
    for (int i = 3; i < args.size(); ++i)
        entries << args.at(i).toInt();
    if (entries.isEmpty())
        for (int e : kDefaultEntries)
            entries << e;

    QString error;
    if (!FillLanguageTable(&error)) {
        err << "text table: " << error << "\n";
        return 2;
    }

    QFont font(family);
    font.setPixelSize(17);
    const QFontInfo info(font);
    out << "font asked: " << family << ", used: " << info.family() << "\n";
    if (!QFontDatabase().families().contains(family))
        err << "warning: font family \"" << family << "\" is not installed\n";
    const QRawFont raw = QRawFont::fromFont(font);

    QWidget panel;
    panel.setFixedSize(1920, 1080);
    panel.setStyleSheet(QStringLiteral("background: white; color: black;"));
    auto* grid = new QGridLayout(&panel);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int l = 0; l < kLanCount; ++l) {
        auto* head = new QLabel(QString::fromLatin1(kLanguageNames[l]) + QStringLiteral(" — ") + gaLanStr[317][l]);
        QFont bold = font;
        bold.setBold(true);
        head->setFont(bold);
        grid->addWidget(head, 0, l + 1);
        grid->setColumnStretch(l + 1, 1);
    }

    int missingTotal = 0;
    QSet<uint> missing[kLanCount];
    int row = 1;
    for (int e : entries) {
        auto* number = new QLabel(QString::number(e));
        number->setFont(font);
        grid->addWidget(number, row, 0, Qt::AlignTop);
        for (int l = 0; l < kLanCount; ++l) {
            const QString text = LanText(e, l);
            auto* label = new QLabel(withoutCarriageReturns(text));
            label->setFont(font);
            label->setWordWrap(true);
            label->setFrameShape(QFrame::Box);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(label, row, l + 1);
        }
        ++row;
    }
    // Font coverage is checked over the whole table, not just the texts shown.
    for (int e = 0; e < kLanEntries; ++e) {
        for (int l = 0; l < kLanCount; ++l) {
            const QVector<uint> ucs4 = gaLanStr[e][l].toUcs4();
            for (uint c : ucs4) {
                if (c == '\n' || c == '\r' || c == ' ')
                    continue;
                if (!raw.supportsCharacter(c))
                    missing[l].insert(c);
            }
        }
    }
    grid->setRowStretch(row, 1);

    panel.show();
    app.processEvents();
    const QPixmap shot = panel.grab();
    if (!shot.save(outPath, "PNG")) {
        err << "cannot write " << outPath << "\n";
        return 2;
    }
    out << "wrote " << outPath << " (" << shot.width() << "x" << shot.height() << ")\n";

    for (int l = 0; l < kLanCount; ++l) {
        QString list;
        for (uint c : missing[l])
            list += QString::fromUcs4(&c, 1) + QStringLiteral(" (U+%1) ").arg(c, 4, 16, QLatin1Char('0'));
        out << kLanguageNames[l] << ": " << (missing[l].isEmpty() ? QStringLiteral("all glyphs present") : QStringLiteral("missing ") + list) << "\n";
        missingTotal += missing[l].size();
    }
    return missingTotal == 0 ? 0 : 1;
}
