// The boxes that tell of the disk, the USB stick, a parameter file and the
// IO board's outputs, in the language under test (MOLD_FIT_LANGUAGE), with a
// picture of each in MOLD_FIT_SHOTS: each is filled as the program fills it,
// fits its box, keeps clear of the box's edges and shows its lines where the
// text breaks them; the disk's boxes (lists of what is not stored included)
// at the box font's full size. A line the box had to wrap itself is a fault: Chinese and
// Japanese have no blanks, so such a wrap breaks inside a word ("サイク/ル").

#include "FitFixture.h"

#include "app/window/DiskNewsText.h"
#include "platform/DiskTelling.h"
#include "storage/images/MirrorNotice.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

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

// The text the main window shows for a news of the disk watch.
QString diskText(platform::DiskNews::Kind kind, const QStringList& subjects = {}, int count = 0)
{
    platform::DiskNews news;
    news.kind = kind;
    news.names = subjects;
    news.count = count;
    return disknews::text(news);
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
        {"network_not_saved", LanText(1925).arg(LanText(1812))},
        {"network_not_saved_file", LanText(1925).arg(LanText(1926))},
    };
    using Kind = platform::DiskNews::Kind;
    // The disk's own boxes are drawn at the box font's full size too.
    const QPair<QString, QString> diskBoxes[] = {
        {"disk_full", diskText(Kind::Full)},
        {"disk_unstored", diskText(Kind::Unstored)},
        {"disk_readonly", diskText(Kind::ReadOnly)},
        {"disk_write_errors_counts", diskText(Kind::WriteFaults, {"count.ini"})},
        {"disk_write_errors_camera", diskText(Kind::WriteFaults, {"result picture camera2"})},
        {"disk_write_errors_ng_camera", diskText(Kind::WriteFaults, {"result picture camera2/NG"})},
        {"disk_write_errors_ok_cameras",
         diskText(Kind::WriteFaults, {"result picture camera2/OK", "result picture camera8/OK", "count.ini"})},
        {"disk_write_errors_good_copy", diskText(Kind::WriteFaults, {"PARAM.db.good"})},
        {"disk_full_again", diskText(Kind::FullAgain, {}, 12)},
        {"disk_full_again_once", diskText(Kind::FullAgain, {}, 1)},
        {"disk_write_errors_subscriptions", diskText(Kind::WriteFaults, {"subscriber.ini", "config.json"})},
        {"disk_write_errors_many",
         diskText(Kind::WriteFaults, {"result picture camera2", "count.ini", "statistics", "record",
                                      "result picture camera1"})},
        {"disk_faults_again", diskText(Kind::Repeats, {"count.ini"}, 9)},
        {"disk_faults_again_many", diskText(Kind::Repeats, {"count.ini", "statistics"}, 120)},
        {"disk_fault_again_once", diskText(Kind::Repeats, {"record", "result picture camera2"}, 1)},
    };
    // The height of a line the box draws at its full font: one short line.
    gpWarnBox->setText(QStringLiteral("OK"));
    gpWarnBox->show();
    check(QStringLiteral("full_size"), gpWarnBox);
    qreal fullHeight = 0;
    for (const moldtest::DrawnText& t : lastReport_.texts)
        if (t.widget == gpWarnBox)
            fullHeight = t.rect.height();
    gpWarnBox->hide();
    ASSERT_GT(fullHeight, 0);
    QList<QPair<QString, QString>> all(std::begin(boxes), std::end(boxes));
    const int firstDiskBox = all.size();
    all << QList<QPair<QString, QString>>(std::begin(diskBoxes), std::end(diskBoxes));
    QStringList faults;
    for (int i = 0; i < all.size(); ++i) {
        const auto& box = all[i];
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
            if (i >= firstDiskBox && t.rect.bottom() > gpWarnBox->confirmButton()->geometry().top())
                faults << box.first + QStringLiteral(": \"%1\" reaches the button (%2 below %3)")
                                          .arg(t.text)
                                          .arg(t.rect.bottom())
                                          .arg(gpWarnBox->confirmButton()->geometry().top());
            if (i >= firstDiskBox && t.rect.height() < fullHeight - 0.5)
                faults << box.first + QStringLiteral(": \"%1\" drawn smaller than the box font (%2 of %3 px)")
                                          .arg(t.text)
                                          .arg(t.rect.height())
                                          .arg(fullHeight);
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
    make(language);
    windowtest::ModalAnswerer answerer;
    // A box of the past: a notice of its own, which stays until answered.
    ASSERT_TRUE(moldtest::waitFor([] { return toolkit::Notices::top() != nullptr; }));
    WarnBox* box = toolkit::Notices::top();
    const QString text = box->text();
    const QString told[kLanCount] = {QStringLiteral("计数（1个周期）、统计"), QStringLiteral("counts (1 cycle), statistics"),
                                     QStringLiteral("計數（1個週期）、統計"), QStringLiteral("計数（1サイクル）、統計")};
    EXPECT_TRUE(text.endsWith(told[language])) << text.toStdString();
    QStringList faults = check("start_unsaved_one", box);
    faults << brokenElsewhere(QStringLiteral("start_unsaved_one"), box, text);
    toolkit::Notices::withdrawAll();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// A list of what is not stored that is cut short for its box ends, right
// after a whole name, with the table's words for the rest (not a bare mark
// that reads as more of the name before it: "pictures of cameras 1, 2, 8…"),
// for each box that lists, with and without the bookkeeping, one camera or
// several, and more and more of the files the operator's saves write.
TEST_F(TextFitTest, AListCutShortEndsWithWordsForTheRestAfterAWholeName)
{
    gLan = fitLanguage();
    using Kind = platform::DiskNews::Kind;
    const QStringList bookkeeping = {"count.ini", "statistics", "record"};
    const QStringList saves = {"PARAM.db", "config.json", "subscriber.ini", "resstatistics.json", "reserve"};
    const QList<QStringList> cameras = {{"result picture camera2"},
                                        {"result picture camera1", "result picture camera2", "result picture camera8"}};
    const QString rest = LanText(1956);
    QStringList faults;
    int cut = 0;
    for (const auto& kind : {qMakePair(Kind::WriteFaults, 0), qMakePair(Kind::Repeats, 1), qMakePair(Kind::Repeats, 120)})
        for (int kept = 0; kept <= bookkeeping.size(); ++kept)
            for (const QStringList& pictures : cameras)
                for (int files = 0; files <= saves.size(); ++files) {
                    const QStringList subjects = bookkeeping.mid(0, kept) + pictures + saves.mid(0, files);
                    const QStringList names = disknews::names(subjects);
                    const QString text = diskText(kind.first, subjects, kind.second);
                    if (text.contains(names.last()))
                        continue;
                    ++cut;
                    const bool endsWithRest = text.endsWith(rest);
                    const QString before = endsWithRest ? text.chopped(rest.size()) : text;
                    if (!endsWithRest || std::none_of(names.begin(), names.end(),
                                                      [&](const QString& n) { return before.endsWith(n); }))
                        faults << text;
                }
    EXPECT_GT(cut, 0) << "no list was cut short";
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " lists:\n" << faults.join("\n----\n").toStdString();
}

} // namespace
