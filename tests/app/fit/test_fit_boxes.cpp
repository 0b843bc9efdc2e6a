// Every message and question box text of the program (BoxTexts.h), in the
// language under test (MOLD_FIT_LANGUAGE), with a picture of each in
// MOLD_FIT_SHOTS: drawn at the boxes' full font size (a text the box has to
// shrink reads smaller than every other box), in the lines the text breaks
// it into (a line the box wraps itself breaks inside a word in Chinese and
// Japanese), 30 pixels or more from the box's left and right edges, and
// above its buttons.

#include "BoxTexts.h"
#include "FitFixture.h"

#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <QFontMetricsF>
#include <QSet>
#include <QStringList>

namespace {

using namespace fittest;

// The boxes' font size, and the least room between a line and the box's
// left or right edge.
constexpr int kBoxFullPx = 40;
constexpr qreal kBoxEdgeRoom = 30;

// What of a drawn run can be seen: its blanks before and after left out.
QRectF inkOf(const moldtest::DrawnText& t)
{
    const QFontMetricsF metrics(t.font);
    const QString trimmed = t.text.trimmed();
    const int lead = t.text.indexOf(trimmed.isEmpty() ? t.text : trimmed);
    const qreal before = metrics.horizontalAdvance(t.text.left(lead));
    const qreal after = metrics.horizontalAdvance(t.text.mid(lead + trimmed.size()));
    return t.rect.adjusted(before, 0, -after, 0);
}

TEST_F(TextFitTest, EveryBoxTextIsDrawnAtFullSizeWithinTheMargins)
{
    const int language = fitLanguage();
    make(language);
    windowtest::ModalAnswerer answerer;
    ASSERT_EQ(gLan, language);
    const QList<BoxText> boxes = allBoxTexts();
    ASSERT_GT(boxes.size(), 100);
    QStringList faults;
    for (const BoxText& b : boxes) {
        QDialog* box = b.box == BoxText::Message ? static_cast<QDialog*>(gpWarnBox) : gpChooseBox;
        const QString unlisted = b.name.endsWith(QStringLiteral("_unlisted"))
                                     ? QStringLiteral(" (not listed in BoxTexts.cpp: checked as a message box; "
                                                      "a text never shown in a box belongs in neverInABox())")
                                     : QString();
        if (b.box == BoxText::Message)
            gpWarnBox->setText(b.text);
        else
            gpChooseBox->setText(b.text);
        box->show();
        QStringList found = check(b.name, box);
        found << brokenElsewhere(b.name, box, b.text);
        int smallest = kBoxFullPx;
        const int buttonsTop = b.box == BoxText::Message ? gpWarnBox->confirmButton()->geometry().top()
                                                          : gpChooseBox->yesButton()->geometry().top();
        for (const moldtest::DrawnText& t : lastReport_.texts) {
            if (t.widget != box)
                continue;
            smallest = std::min(smallest, t.pixelSize);
            if (t.rect.bottom() > buttonsTop)
                found << b.name + QStringLiteral(": \"%1\" reaches down to the box's buttons (%2, buttons from %3)")
                                      .arg(t.text.trimmed())
                                      .arg(t.rect.bottom(), 0, 'f', 0)
                                      .arg(buttonsTop);
            const QRectF ink = inkOf(t);
            if (ink.left() < kBoxEdgeRoom || ink.right() > box->width() - kBoxEdgeRoom)
                found << b.name + QStringLiteral(": \"%1\" runs to the box's edge (%2 to %3 of %4)")
                                      .arg(t.text.trimmed())
                                      .arg(ink.left(), 0, 'f', 0)
                                      .arg(ink.right(), 0, 'f', 0)
                                      .arg(box->width());
        }
        if (smallest < kBoxFullPx)
            found << b.name + QStringLiteral(": drawn at %1 px, not at the full %2 px").arg(smallest).arg(kBoxFullPx);
        box->hide();
        for (const QString& f : found)
            faults << f + unlisted;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// The list stays whole: each listed entry and part carries a text, none is
// both in a box and never in one.
TEST(BoxTextList, ListedEntriesCarryTextsAndAreListedOnce)
{
    windowtest::fillTextTable();
    const QSet<int> never = neverInABox();
    QStringList faults;
    for (const BoxText& b : listedBoxTexts()) {
        for (int e : QList<int>{b.entry} + b.parts) {
            if (LanText(e, 0).isEmpty())
                faults << QStringLiteral("%1: entry %2 carries no text").arg(b.name).arg(e);
            if (never.contains(e))
                faults << QStringLiteral("%1: entry %2 is also listed as never in a box").arg(b.name).arg(e);
        }
    }
    for (int e : never)
        if (LanText(e, 0).isEmpty())
            faults << QStringLiteral("entry %1, listed as never in a box, carries no text").arg(e);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

} // namespace
