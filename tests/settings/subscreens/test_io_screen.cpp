// The IO assignment screen: exclusion rule, chained trigger lists, names,
// Reset, Confirm into the edit copy, reload on show, neighbour rules.

#include "IOFixture.h"

#include "../../app/window/WindowTestSupport.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

namespace subscreenstest {
namespace {

// One step after Reset: a click on (row, column), or with row -1 a new
// detection count.
struct Step {
    int row;
    int value;
};

struct ExclusionCase {
    const char* what;
    int n;
    std::vector<Step> steps;
    Cells checked;
    Cells disabled;
    std::vector<int> owners;
};

Cells square(int n, const Cells& except = {})
{
    Cells out;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (std::find(except.begin(), except.end(), Cell{r, c}) == except.end())
                out.push_back({r, c});
    return out;
}

TEST_F(IOScreenTest, ExclusionKeepsTheRowsInAscendingOrder)
{
    const ExclusionCase cases[] = {
        {"one cell", 4, {{1, 2}}, {{1, 2}}, {{0, 2}, {0, 3}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}},
         {-1, -1, 1, -1}},
        {"checked and unchecked", 4, {{1, 2}, {1, 2}}, {}, {}, {-1, -1, -1, -1}},
        {"a cell stays checked", 4, {{0, 0}, {1, 2}, {1, 2}}, {{0, 0}}, {{1, 0}, {2, 0}, {3, 0}}, {0, -1, -1, -1}},
        {"diagonal", 3, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}, square(3, {{0, 0}, {1, 1}, {2, 2}}),
         {0, 1, 2}},
        {"two in a row", 3, {{0, 0}, {0, 1}, {1, 2}}, {{0, 0}, {0, 1}, {1, 2}},
         {{0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}}, {0, 0, 1}},
        {"count 6 to 4 to 6", 6, {{1, 1}, {4, 4}, {5, 5}, {-1, 4}, {-1, 6}}, {{1, 1}},
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}},
         {-1, 1, -1, -1, -1, -1}},
        {"count 6 to 4 drops a hidden row's cell", 6, {{4, 2}, {-1, 4}}, {}, {}, {-1, -1, -1, -1}},
    };
    make();
    for (const ExclusionCase& t : cases) {
        SCOPED_TRACE(t.what);
        io_->reset();
        setCount(t.n);
        for (const Step& s : t.steps) {
            if (s.row < 0)
                setCount(s.value);
            else
                click(s.row, s.value);
        }
        EXPECT_EQ(checked(), t.checked);
        EXPECT_EQ(disabled(), t.disabled);
        EXPECT_EQ(owners(), t.owners);
    }
}

TEST_F(IOScreenTest, TriggerListsAreChainedDownTheRows)
{
    make();
    io_->reset();
    setCount(5);
    auto offers = [this](int row) {
        QStringList items;
        for (int i = 0; i < io_->rows[row]->trigCombo->count(); ++i)
            items << io_->rows[row]->trigCombo->itemText(i);
        return items;
    };
    auto inputs = [](int from, int to) {
        QStringList names;
        for (int k = from; k <= to; ++k)
            names << InName(gpWPara->inNameIndex[k], 0);
        return names;
    };
    IOCheckComBO* const* rows = io_->rows;
    EXPECT_EQ(offers(0), inputs(0, 4));

    rows[0]->trigCombo->setCurrentIndex(3);
    EXPECT_EQ(offers(1), inputs(3, 4));
    EXPECT_EQ(rows[1]->trigIndex, 3);
    EXPECT_EQ(rows[1]->trigCombo->currentIndex(), 0);
    for (int r = 2; r < 8; ++r)
        EXPECT_EQ(rows[r]->trigFirst, 3) << r;

    rows[0]->trigCombo->setCurrentIndex(4);
    EXPECT_EQ(offers(1), inputs(4, 4));
    EXPECT_EQ(rows[1]->trigIndex, 4);

    // Row 1 is on input 4; row 0 going down to 2 offers more and keeps it.
    rows[0]->trigCombo->setCurrentIndex(2);
    EXPECT_EQ(offers(1), inputs(2, 4));
    EXPECT_EQ(rows[1]->trigIndex, 4);
    EXPECT_EQ(rows[1]->trigCombo->currentText(), inputs(4, 4).first());

    // Fewer detections pull every trigger into the remaining inputs.
    setCount(8);
    rows[0]->trigCombo->setCurrentIndex(6);
    setCount(3);
    EXPECT_EQ(offers(0), inputs(0, 2));
    EXPECT_EQ(rows[0]->trigIndex, 2);
    EXPECT_EQ(rows[0]->trigCombo->currentIndex(), 2);
    for (int r : {1, 2}) {
        EXPECT_EQ(offers(r), inputs(2, 2)) << r;
        EXPECT_EQ(rows[r]->trigIndex, 2) << r;
    }
}

TEST_F(IOScreenTest, ColumnsCarryTheOutputOfTheirDetection)
{
    make(1);
    setCount(2);
    EXPECT_EQ(io_->rows[0]->checkBoxes[0]->text(), "Al thim");
    EXPECT_EQ(io_->rows[0]->checkBoxes[1]->text(), "Al clam");
    EXPECT_EQ(io_->rows[0]->trigCombo->itemText(0), "Mol op");
    EXPECT_EQ(io_->rows[0]->trigCombo->itemText(1), "Thim O");
    EXPECT_TRUE(io_->rows[1]->isVisibleTo(io_));
    EXPECT_FALSE(io_->rows[2]->isVisibleTo(io_));
    EXPECT_FALSE(io_->rows[0]->checkBoxes[2]->isVisibleTo(io_));

    setCount(8);
    EXPECT_EQ(io_->rows[3]->checkBoxes[0]->text(), "Al thim");
    EXPECT_EQ(io_->rows[3]->checkBoxes[6]->text(), "Neu C O");
    EXPECT_EQ(io_->rows[3]->checkBoxes[7]->text(), "Al clam");
}

TEST_F(IOScreenTest, ResetClearsOnlyTheAssignments)
{
    make();
    setCount(4);
    io_->rows[1]->trigCombo->setCurrentIndex(2);
    io_->rows[1]->cutModeCombo->setCurrentIndex(3);
    io_->orderCheck->setChecked(true);
    io_->reset();
    click(0, 0);
    io_->reset();
    EXPECT_EQ(io_->detectCount, 4);
    EXPECT_EQ(io_->countCombo->currentIndex(), 2);
    EXPECT_EQ(io_->rows[1]->trigIndex, 2);
    EXPECT_EQ(io_->trigRowCutMode[1], 3);
    EXPECT_TRUE(io_->orderCheck->isChecked());
    EXPECT_TRUE(checked().empty());
    EXPECT_TRUE(disabled().empty());
    EXPECT_EQ(owners(), std::vector<int>(4, -1));
}

TEST_F(IOScreenTest, ConfirmNeedsTheLastDetectionAndWritesTheEditCopy)
{
    make();
    io_->reset();
    setCount(3);
    click(0, 0);
    const WizardPara before = *gpWParaBak;
    windowtest::ModalAnswerer answerer;
    io_->accept();
    EXPECT_EQ(answerer.texts, QStringList{LanText(512)});
    EXPECT_TRUE(*gpWParaBak == before);
    EXPECT_TRUE(io_->isVisible());
    EXPECT_TRUE(settings_->titles.isEmpty());

    click(0, 1);
    click(1, 2);
    io_->rows[1]->trigCombo->setCurrentIndex(2);
    io_->rows[1]->cutModeCombo->setCurrentIndex(3);
    io_->orderCheck->setChecked(true);
    io_->accept();
    EXPECT_EQ(answerer.texts.size(), 1);
    EXPECT_FALSE(io_->isVisible());
    EXPECT_EQ(settings_->titles, QStringList{"三次重检"});
    EXPECT_EQ(settings_->pageChanges, 1);
    EXPECT_EQ(savedValues("system8", 1, 17), "3 0 2 2 2 2 2 2 2 0 3 0 0 0 0 0 0");
    EXPECT_EQ(savedValues("system9", 1, 8), "0 0 1 -1 -1 -1 -1 -1");
    EXPECT_EQ(savedValues("system11", 17, 1), "0");

    // The title changes only when both sets are in the multi-detection mode.
    gpWParaBak->sysFun = SysFunStandard;
    io_->show();
    io_->accept();
    EXPECT_EQ(settings_->titles.size(), 1);
    EXPECT_EQ(settings_->pageChanges, 2);
}

TEST_F(IOScreenTest, EveryShowReloadsTheEditCopy)
{
    make();
    ASSERT_EQ(checked(), (Cells{{0, 0}, {1, 1}})); // factory assignment
    io_->reset();
    setCount(5);
    click(2, 3);
    io_->rows[0]->cutModeCombo->setCurrentIndex(4);
    io_->hide(); // left without Confirm
    io_->show();
    EXPECT_EQ(io_->detectCount, gpWParaBak->detectCount);
    EXPECT_EQ(checked(), (Cells{{0, 0}, {1, 1}}));
    EXPECT_EQ(owners(), (std::vector<int>{0, 1}));
    EXPECT_EQ(io_->trigRowCutMode[0], gpWParaBak->rowCutMode[0]);
    EXPECT_EQ(io_->rows[0]->cutModeCombo->currentIndex(), gpWParaBak->rowCutMode[0]);
}

TEST_F(IOScreenTest, NeighbourRulesStayInsideTheGrid)
{
    make();
    setCount(8);
    io_->reset();
    // Checking (0,0) on a grid of disabled cells opens its right and lower
    // neighbours.
    for (IOCheckComBO* row : io_->rows)
        row->setCheckdisables(false);
    io_->ChangeCheckStatus(0, 0, 2);
    EXPECT_EQ(square(8, disabled()), (Cells{{0, 1}, {1, 0}, {1, 1}}));
    // Corners reach outside the grid: nothing there is read or set.
    io_->ChangeCheckStatus(7, 7, 2);
    io_->ChangeCheckStatus(0, 7, 0);
    io_->ChangeCheckStatus(7, 0, 0);
    EXPECT_EQ(square(8, disabled()), (Cells{{0, 1}, {1, 0}, {1, 1}}));

    io_->reset();
    EXPECT_TRUE(io_->CheckStatus(0, 0));
    EXPECT_FALSE(io_->CheckStatus(0, 1));
    EXPECT_FALSE(io_->CheckStatus(7, 7));
    click(0, 0);
    EXPECT_TRUE(io_->CheckStatus(0, 1));
    click(0, 1);
    EXPECT_FALSE(io_->CheckStatus(1, 0)); // (0,1) holds the next detection
    EXPECT_TRUE(io_->CheckStatus(1, 2));
    click(7, 6);
    EXPECT_TRUE(io_->CheckStatus(7, 7)); // nothing read below or right of it
}

} // namespace
} // namespace subscreenstest
