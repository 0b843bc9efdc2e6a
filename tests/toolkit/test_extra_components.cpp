// The spare toolkit components: address editor, small splash, simple message
// box, menu dialog, range row, jump slider and the folder listings.
#include "KeypadFixture.h"

#include "toolkit/ColorButton.h"
#include "toolkit/EditTempBox.h"
#include "toolkit/ExtraComponents.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

using moldtest::KeypadTest;

class ExtraTest : public KeypadTest {};

TEST_F(ExtraTest, IPAddressEditeReadsAndWritesAddresses)
{
    IPAddressEdite edit(nullptr);
    EXPECT_EQ(edit.getAddress(), "0.0.0.0");
    edit.setAddress("10.0.0.1");
    EXPECT_EQ(edit.getAddress(), "10.0.0.1");
    edit.setAddress("10.0.1");
    EXPECT_EQ(edit.getAddress(), "0.0.0.0");
    edit.setAddress("1..2.3.4");
    EXPECT_EQ(edit.getAddress(), "1.2.3.4");
    edit.octet(2)->clear();
    EXPECT_EQ(edit.getAddress(), "1.2..4");

    QSignalSpy changed(&edit, &IPAddressEdite::sigChangeStr);
    edit.octet(0)->setText("9");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "9.2..4");

    // The validator refuses letters and the '.', which moves the focus on.
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.octet(0)->clear();
    edit.octet(0)->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(edit.octet(0), "3a0");
    EXPECT_EQ(edit.octet(0)->text(), "30");
    QTest::keyClick(edit.octet(0), '.');
    EXPECT_TRUE(edit.octet(1)->hasFocus());
    EXPECT_EQ(edit.octet(0)->text(), "30");

    edit.setReadOnly(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(edit.octet(i)->isReadOnly());
}

TEST_F(ExtraTest, SplashFrameInitSteps)
{
    SplashFrameInit splash;
    EXPECT_EQ(splash.bar()->size(), QSize(300, 30));
    splash.flushstep(40);
    EXPECT_EQ(splash.step(), 40);
    splash.flushstep(20);
    EXPECT_EQ(splash.step(), 40) << "flushstep never goes back";
    splash.flushstep(250);
    EXPECT_EQ(splash.step(), 100);
    splash.flushstep_plus(-30);
    EXPECT_EQ(splash.step(), 70) << "a negative delta lowers the bar";
    EXPECT_EQ(splash.bar()->value(), 70);
    splash.flushstep_plus(50);
    EXPECT_EQ(splash.step(), 100);
}

TEST_F(ExtraTest, SimpleMessageBoxResults)
{
    struct Case { int button; int result; };
    const Case cases[] = {{0, QDialog::Rejected}, {1, QDialog::Accepted}, {2, -1}};
    for (const Case& c : cases) {
        CComp_SimpMsgBox box("text", nullptr);
        QPushButton* buttons[] = {box.cancelButton(), box.okButton(), box.closeButton()};
        EXPECT_EQ(box.cancelButton()->text(), QString::fromUtf8("取消"));
        EXPECT_EQ(box.okButton()->text(), QString::fromUtf8("确定"));
        EXPECT_EQ(box.closeButton()->geometry(), QRect(360, 0, 40, 40));
        QPushButton* b = buttons[c.button];
        QTimer::singleShot(50, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
        EXPECT_EQ(box.exec(), c.result) << c.button;
    }
}

TEST_F(ExtraTest, MoreDialogReportsTheChoice)
{
    CComp_MoreDialog dialog("Title", nullptr);
    EXPECT_EQ(dialog.width(), 500);
    dialog.addBtn("first");
    QPushButton* second = dialog.addBtn("second");
    EXPECT_EQ(second->size(), QSize(500, 40));
    QSignalSpy click(&dialog, &CComp_MoreDialog::sigClick);
    QTimer::singleShot(50, second, [second] { QTest::mouseClick(second, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(click.count(), 1);
    EXPECT_EQ(click.at(0).at(0).toString(), "second");
}

TEST_F(ExtraTest, SmallWidgets)
{
    MulCheckbox multi(nullptr);
    multi.addChkItem("a", true);
    multi.addChkItem("b", false);
    EXPECT_EQ(multi.listWidget()->count(), 2);
    EXPECT_EQ(multi.count(), 2);

    CComp_LabStatus status(nullptr);
    EXPECT_EQ(status.size(), QSize(35, 35));
    EXPECT_EQ(status.status(), CComp_LabStatus::STATUS_WAIT);
    status.setStatus(CComp_LabStatus::STATUS_ERROR);
    EXPECT_EQ(status.status(), CComp_LabStatus::STATUS_ERROR);

    CComp_ProgressDialog progress(nullptr);
    EXPECT_EQ(progress.minimum(), 0);
    EXPECT_EQ(progress.maximum(), 100);
    EXPECT_EQ(progress.labelText(), "please wait...");

    CComp_EditComboBox combo(nullptr);
    EXPECT_TRUE(combo.isEditable());
    QSignalSpy click(&combo, &CComp_EditComboBox::click);
    combo.resize(200, 44);
    combo.show();
    QApplication::processEvents();
    EXPECT_TRUE(combo.styleSheet().contains("width:40px;height:40px;"));
    QTest::mousePress(&combo, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_GE(click.count(), 1);
}

TEST_F(ExtraTest, RangeRowAndJumpSlider)
{
    EditTempBox row(0, 100, nullptr, "T", "", 0, 1);
    row.setValueRange(10, 20);
    row.setValue(15);
    EXPECT_TRUE(row.judgeValue());
    row.setValue(21);
    EXPECT_FALSE(row.judgeValue());
    EXPECT_EQ(row.valueLabel()->text(), "21");
    int lo = -1, hi = -1;
    row.valueRange(lo, hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);

    // Digits typed into the upper field build the bound; leaving clamps it.
    toolkit::setFocusEdit(row.upperField());
    row.upperField()->addValue("3", true);
    row.upperField()->addValue("5", false);
    row.upperField()->addValue("0", false);
    EXPECT_EQ(row.upperBound(), 350);
    emit row.upperField()->focusOut();
    EXPECT_EQ(row.upperBound(), 100);
    EXPECT_EQ(row.upperField()->text(), "100");

    C_Slider slider(nullptr);
    slider.setRange(0, 100);
    slider.resize(500, 30);
    QSignalSpy changed(&slider, &C_Slider::cChgValue);
    struct Case { int x; int value; };
    const Case cases[] = {{250, 50}, {495, 100}, {5, 0}, {100, 20}};
    for (const Case& c : cases) {
        sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(c.x, 15));
        EXPECT_EQ(slider.value(), c.value) << c.x;
        EXPECT_EQ(changed.last().at(0).toInt(), c.value);
    }
}

TEST_F(ExtraTest, FolderListings)
{
    QDir().mkpath("tree/b/inner");
    QDir().mkpath("tree/a");
    writeFile("tree/file.txt", "x");
    writeFile("tree/a/one", "1");
    writeFile("tree/weird;$(name)", "x");

    EXPECT_EQ(getProDirInfo(path("tree")), "a;b;");
    EXPECT_EQ(getProDirInfo(path("missing")), "");

    const QString json = getStrDirInfo(path("tree"));
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o.value(".").toString(), "\na\nb\nfile.txt\nweird;$(name)");
    EXPECT_EQ(o.value("./a").toString(), "\none");
    EXPECT_EQ(o.value("./b").toString(), "\ninner");
    EXPECT_EQ(o.value("./b/inner").toString(), "\n");
    EXPECT_EQ(getStrDirInfo(path("missing")), "");
}

} // namespace
