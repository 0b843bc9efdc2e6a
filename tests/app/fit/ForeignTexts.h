#pragma once
// Whether what a screen shows is in the operator's language: the judge of a
// text against the text table, the texts a widget holds, and a fixture whose
// look() takes a screen's picture, judges its fit (FitFixture.h) and the
// language of every text it holds and draws.

#include "FitFixture.h"

#include "toolkit/MessageBoxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTabWidget>

namespace fittest {

inline bool isHan(uint c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF); }
inline bool isKana(uint c) { return c >= 0x3040 && c <= 0x30FF; }

// Judges a text shown in `language` against the text table: in English any
// Chinese character or kana is foreign; in traditional Chinese and Japanese
// a Chinese character that no text of that language uses (a simplified
// form), or a whole text that is the simplified Chinese of an entry
// translated otherwise, is. The languages' own names (entry 317, which the
// language selector lists) belong to every language.
class ForeignTexts {
public:
    explicit ForeignTexts(int language) : language_(language)
    {
        for (int l = 0; l < kLanCount; ++l)
            languageNames_.insert(LanText(kLanguageNamesText, l).trimmed());
        for (int e = 0; e < kLanEntries; ++e) {
            const QString own = LanText(e, language);
            for (uint c : own.toUcs4())
                chars_.insert(c);
            const QString zh = LanText(e, 0).trimmed();
            if (!zh.isEmpty() && zh != own.trimmed())
                untranslated_.insert(zh);
        }
    }
    bool foreign(const QString& text) const
    {
        if (language_ == 0 || languageNames_.contains(text.trimmed()))
            return false;
        const QVector<uint> ucs = text.toUcs4();
        bool han = false;
        for (uint c : ucs) {
            han = han || isHan(c);
            if (language_ == 1 && (isHan(c) || isKana(c)))
                return true;
            if (isHan(c) && !chars_.contains(c))
                return true;
        }
        return han && untranslated_.contains(text.trimmed());
    }

private:
    static constexpr int kLanguageNamesText = 317;
    int language_;
    QSet<uint> chars_;
    QSet<QString> untranslated_;
    QSet<QString> languageNames_;
};

// The texts a widget and its descendants hold: labels, buttons, combo box
// items, tab titles, list rows, the message of a box.
inline QStringList heldTexts(QWidget* root)
{
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        else if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                out << t->tabText(i);
        else if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text();
        if (auto* warn = qobject_cast<WarnBox*>(w))
            out << warn->text();
        else if (auto* choose = qobject_cast<ChooseBox*>(w))
            out << choose->text();
    }
    out.removeAll(QString());
    return out;
}

class LanguageFitTest : public TextFitTest {
protected:
    QStringList foreignIn(const QString& name, const QStringList& texts) const
    {
        QStringList out;
        const ForeignTexts judge(gLan);
        for (const QString& t : texts)
            if (judge.foreign(t))
                out << name + QStringLiteral(": \"%1\" is not in the operator's language").arg(t);
        out.removeDuplicates();
        return out;
    }
    // The picture and fit of a shown widget, and the language of what it
    // holds and draws.
    QStringList look(const QString& name, QWidget* widget)
    {
        QStringList faults = check(name, widget);
        QStringList texts = heldTexts(widget);
        for (const moldtest::DrawnText& t : lastReport_.texts)
            texts << t.text;
        return faults + foreignIn(name, texts);
    }
};

} // namespace fittest
