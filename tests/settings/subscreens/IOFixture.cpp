#include "IOFixture.h"

#include "../../app/window/WindowTestSupport.h"
#include "../../params/ParamTestUtil.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"
#include "toolkit/MessageBoxes.h"

#include <QApplication>

namespace subscreenstest {

void IOScreenTest::SetUp()
{
    TempInstallTest::SetUp();
    windowtest::fillTextTable();
    gLan = 0;
    paramtest::createFactoryDb();
    paramtest::sqlExec(QStringLiteral("update sysparam set value='3 0 0 0 0 0 0 0' where name='numFailDetect'"));
    if (!gpWPara)
        gpWPara = new WizardPara();
    if (!gpWParaBak)
        gpWParaBak = new WizardPara();
    gpWPara->LoadDatafromFile();
    ASSERT_EQ(gpWPara->sysFun, SysFunMultiDetect);
    *gpWParaBak = *gpWPara;
    if (!gpWarnBox)
        gpWarnBox = new WarnBox(nullptr);
}

void IOScreenTest::TearDown()
{
    settings_.reset();
    paramtest::closeDb();
    gLan = 0;
    TempInstallTest::TearDown();
}

IOWidget* IOScreenTest::make(int language)
{
    gLan = language;
    settings_ = std::make_unique<StubSettings>();
    settings_->resize(1920, 1080);
    io_ = new IOWidget(settings_.get());
    settings_->show();
    io_->show();
    return io_;
}

void IOScreenTest::setCount(int n) { io_->countCombo->setCurrentIndex(n - 2); }

void IOScreenTest::click(int row, int column) { io_->rows[row]->checkBoxes[column]->click(); }

Cells IOScreenTest::checked() const
{
    Cells out;
    for (int r = 0; r < io_->detectCount; ++r)
        for (int c = 0; c < io_->detectCount; ++c)
            if (io_->rows[r]->getCheckComboStatus(c))
                out.push_back({r, c});
    return out;
}

Cells IOScreenTest::disabled() const
{
    Cells out;
    for (int r = 0; r < io_->detectCount; ++r)
        for (int c = 0; c < io_->detectCount; ++c)
            if (!io_->rows[r]->checkBoxes[c]->isCheckable())
                out.push_back({r, c});
    return out;
}

std::vector<int> IOScreenTest::owners() const
{
    return std::vector<int>(io_->detectTrigRow, io_->detectTrigRow + io_->detectCount);
}

QString IOScreenTest::savedValues(const QString& row, int from, int count)
{
    *gpWPara = *gpWParaBak;
    EXPECT_TRUE(gpWPara->SaveDatatoFile());
    return paramtest::readRows().value(row).split(QLatin1Char(' ')).mid(from - 1, count).join(QLatin1Char(' '));
}

} // namespace subscreenstest
