// The IO names screen: labels, Confirm into the IO screen and the edit copy,
// reload on show.

#include "IOFixture.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "settings/subscreens/CustomIONameWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace subscreenstest {
namespace {

TEST_F(IOScreenTest, NamesScreenLabelsOnlyTheConfigurableLines)
{
    make(1);
    CustomIONameWidget names(settings_.get(), settings_.get(), io_);
    QStringList inputs, outputs;
    for (int i = 0; i < 8; ++i) {
        inputs << names.inputLabel[i]->text();
        outputs << names.outputLabel[i]->text();
    }
    EXPECT_EQ(inputs, QStringList({"Input 1", "Input 3", "Input 4", "Input 5", "Input 6", "Input 7", "Input 8",
                                   "Input 9"}));
    EXPECT_EQ(outputs, QStringList({"Output 1", "Output 2", "Output 4", "Output 5", "Output 6", "Output 7",
                                    "Output 8", "Output 9"}));
    EXPECT_EQ(names.inputCombo[0]->count(), kInNameCount);
    EXPECT_EQ(names.outputCombo[0]->count(), kOutNameCount);
}

TEST_F(IOScreenTest, NamesReachTheIOScreenAtOnceAndTheEditCopy)
{
    gpWParaBak->detectCount = 3; // an edit holding three detections
    make();
    ASSERT_EQ(io_->detectCount, 3);
    io_->hide(); // the settings window shows the names screen instead
    CustomIONameWidget names(settings_.get(), settings_.get(), io_);
    names.init();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(names.inputCombo[i]->currentIndex(), gpWPara->inNameIndex[i]) << i;
    settings_->hide();
    names.inputCombo[0]->setCurrentIndex(7);
    names.outputCombo[2]->setCurrentIndex(12);
    names.accept();
    EXPECT_EQ(io_->outNameIndex[2], 12);
    EXPECT_EQ(gpWParaBak->outNameIndex[2], 12);
    EXPECT_FALSE(names.isVisible());
    EXPECT_TRUE(settings_->isVisible());
    EXPECT_EQ(io_->rows[0]->trigCombo->itemText(0), "复位键");
    EXPECT_EQ(io_->rows[0]->checkBoxes[1]->text(), "允许移模");
    io_->show(); // and the same after opening it again
    EXPECT_EQ(io_->rows[0]->trigCombo->itemText(0), "复位键");
    EXPECT_EQ(io_->rows[0]->checkBoxes[1]->text(), "允许移模");
    EXPECT_EQ(savedValues("system10", 1, 1), "7");
    EXPECT_EQ(savedValues("system10", 11, 1), "12");
}

TEST_F(IOScreenTest, NamesScreenShowsTheEditCopyOnEveryShow)
{
    make();
    CustomIONameWidget names(settings_.get(), settings_.get(), io_);
    names.inputCombo[3]->setCurrentIndex(15);
    names.hide(); // the settings edit was left without Confirm
    names.show();
    EXPECT_EQ(names.inputCombo[3]->currentIndex(), gpWParaBak->inNameIndex[3]);
    gpWParaBak->outNameIndex[5] = 9;
    names.hide();
    names.show();
    EXPECT_EQ(names.outputCombo[5]->currentIndex(), 9);
}

} // namespace
} // namespace subscreenstest
