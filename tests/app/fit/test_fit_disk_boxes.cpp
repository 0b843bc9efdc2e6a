// The boxes that tell of the disk, the USB stick, a parameter file and the
// IO board's outputs, in the language under test (MOLD_FIT_LANGUAGE), with a
// picture of each in MOLD_FIT_SHOTS: each is filled as the program fills it,
// fits its box, keeps clear of the box's edges and shows its lines where the
// text breaks them. A line the box had to wrap itself is a fault: Chinese and
// Japanese have no blanks, so such a wrap breaks inside a word ("サイク/ル").

#include "FitFixture.h"

#include "storage/images/MirrorNotice.h"
#include "toolkit/MessageBoxes.h"

#include <QStringList>

namespace {

using namespace fittest;

// The least room between a line and the box's left or right edge.
constexpr qreal kEdgeRoom = 30;

// "counts (n cycles), statistics, records" of a next start's box.
QString unsavedList(int cycles)
{
    const QString counts = LanText(cycles == 1 ? 1843 : 1674).arg(cycles);
    return QStringList{counts, LanText(1622), LanText(1623)}.join(LanText(1624));
}

TEST_F(TextFitTest, DiskStickAndHoldBoxesBreakWhereTheirTextsBreakAndKeepOffTheEdges)
{
    const int language = fitLanguage();
    make(language);
    windowtest::ModalAnswerer answerer;
    ASSERT_EQ(gLan, language);
    const QString folder = QStringLiteral("alarmimage/20261214");
    const QPair<QString, QString> boxes[] = {
        {"unsaved_full", LanText(1620).arg(unsavedList(12))},
        {"unsaved_readonly", LanText(1675).arg(unsavedList(12))},
        {"unsaved_readonly_one", LanText(1675).arg(unsavedList(1))},
        {"unsaved_failing", LanText(1676).arg(unsavedList(12))},
        {"switch_unfinished", LanText(1504)},
        {"switch_completed_restore", LanText(1965).arg(QStringLiteral("North_Line_2"))},
        {"switch_completed_backup", LanText(1966).arg(QStringLiteral("North_Line_2"))},
        {"param_unreplaced", LanText(1693)},
        {"param_factory_hold", LanText(1642)},
        {"param_hold_unset", LanText(1644)},
        {"board_outputs_refused", LanText(1660)},
        {"board_outputs_refused_again", ZaZoDadada::outputsRefusedAgainText(12)},
        {"board_outputs_refused_again_one", ZaZoDadada::outputsRefusedAgainText(1)},
        {"stick_link", MirrorNotice::linkText(folder)},
        {"stick_cannot_write0", MirrorNotice::text(0)},
        {"stick_cannot_write1", MirrorNotice::text(1)},
        {"stick_cannot_write2", MirrorNotice::text(2)},
        {"stick_keeps_ng", MirrorNotice::keepsNgText()},
        {"stick_pulled", LanText(1842)},
        {"disk_faults_again", LanText(1790).arg(9)},
    };
    QStringList faults;
    for (const auto& box : boxes) {
        gpWarnBox->setText(box.second);
        gpWarnBox->show();
        faults << check(box.first, gpWarnBox);
        faults << brokenElsewhere(box.first, gpWarnBox, box.second);
        for (const moldtest::DrawnText& t : lastReport_.texts) {
            if (t.widget != gpWarnBox)
                continue;
            if (t.rect.left() < kEdgeRoom || t.rect.right() > gpWarnBox->width() - kEdgeRoom)
                faults << box.first + QStringLiteral(": \"%1\" runs to the box's edge (%2 to %3 of %4)")
                                          .arg(t.text)
                                          .arg(t.rect.left())
                                          .arg(t.rect.right())
                                          .arg(gpWarnBox->width());
        }
        gpWarnBox->hide();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// The start after a run whose last cycle and statistics a read-only disk did
// not take tells it in its box: one cycle in the singular, lines whole.
TEST_F(TextFitTest, TheStartTellsOneUnstoredCycleInTheSingular)
{
    const int language = fitLanguage();
    writeFile("storage.reserve.unsaved", "count.ini:1 statistics disk:read-only ");
    ZaZoDadada* w = make(language);
    windowtest::ModalAnswerer answerer;
    ASSERT_TRUE(moldtest::waitFor([w] { return w->storageWarnBox && w->storageWarnBox->isVisible(); }));
    const QString text = w->storageWarnBox->text();
    const QString told[kLanCount] = {QStringLiteral("计数（1个周期）、统计"), QStringLiteral("counts (1 cycle), statistics"),
                                     QStringLiteral("計數（1個週期）、統計"), QStringLiteral("計数（1サイクル）、統計")};
    EXPECT_TRUE(text.endsWith(told[language])) << text.toStdString();
    QStringList faults = check("start_unsaved_one", w->storageWarnBox);
    faults << brokenElsewhere(QStringLiteral("start_unsaved_one"), w->storageWarnBox, text);
    w->storageWarnBox->hide();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

} // namespace
