// Framed dialog and the style helpers.
#include "toolkit/DialogFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class CountingDialog : public CComp_DialogFrame {
public:
    using CComp_DialogFrame::CComp_DialogFrame;
    int accepts = 0;
    void acceptDialog() override { ++accepts; }
};

TEST(DialogFrame, BuildsTitleBarAndEmptyContentArea)
{
    CComp_DialogFrame dialog("Network", nullptr);
    EXPECT_EQ(dialog.titleLabel()->text(), "Network");
    EXPECT_EQ(dialog.titleLabel()->height(), 60);
    EXPECT_EQ(dialog.okButton()->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(dialog.okButton()->size(), QSize(100, 50));
    EXPECT_EQ(dialog.minimumSize(), QSize(1000, 800));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);

    ASSERT_NE(dialog.contentWidget, nullptr);
    EXPECT_EQ(dialog.contentWidget->layout(), nullptr);
    auto* root = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->count(), 2);
    EXPECT_EQ(root->itemAt(0)->widget(), dialog.titleLabel()->parentWidget());
    EXPECT_EQ(root->itemAt(1)->widget(), dialog.contentWidget);
    EXPECT_EQ(root->spacing(), 5);
    EXPECT_EQ(root->contentsMargins(), QMargins(0, 0, 0, 5));
    EXPECT_EQ(dialog.titleLabel()->parentWidget()->height(), 60);

    dialog.setTitleText("Card");
    EXPECT_EQ(dialog.titleLabel()->text(), "Card");
}

TEST(DialogFrame, OkPressAcceptsBeforeRelease)
{
    CComp_DialogFrame dialog("t", nullptr);
    QTimer::singleShot(50, &dialog, [&] { QTest::mousePress(dialog.okButton(), Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
    QTest::mouseRelease(dialog.okButton(), Qt::LeftButton);
}

TEST(DialogFrame, OkPressRunsOnlyTheDerivedOverride)
{
    CountingDialog dialog("t", nullptr);
    dialog.show();
    QTest::mousePress(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.accepts, 1);
    QTest::mouseRelease(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.accepts, 1);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(DialogFrame, TitleWidgetsStandInCallOrderBeforeOk)
{
    CComp_DialogFrame dialog("t", nullptr);
    auto* a = new QPushButton("a");
    auto* b = new QPushButton("b");
    dialog.addTitleWgt(a);
    dialog.addTitleWgt(b);
    QHBoxLayout* bar = dialog.titleLayout();
    ASSERT_EQ(bar->count(), 5);
    EXPECT_EQ(bar->itemAt(0)->widget(), dialog.titleLabel());
    EXPECT_NE(bar->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(bar->itemAt(2)->widget(), a);
    EXPECT_EQ(bar->itemAt(3)->widget(), b);
    EXPECT_EQ(bar->itemAt(4)->widget(), dialog.okButton());
}

TEST(DialogFrame, PressAndDragLeavesTheDialogWhereItWas)
{
    CComp_DialogFrame dialog("t", nullptr);
    dialog.setGeometry(100, 100, 1000, 800);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint before = dialog.pos();
    const QPoint start(500, 30);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 5; ++i) {
        const QPoint p = start + QPoint(40 * i, 30 * i);
        QMouseEvent move(QEvent::MouseMove, p, dialog.mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
    }
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, start + QPoint(200, 150));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.pos(), before);
}

TEST(DialogFrame, DefaultSheetAndExtras)
{
    const QString base = CComp_DialogFrame::defaultSheet();
    // Rule by rule, nothing between the rules.
    EXPECT_TRUE(base.contains("}QPushButton{outline:0px;border:none;font-size:32px;color:white;"
                              "background-color:#00BCD4;}QLabel{color:white;font-size:26px;}"
                              "QRadioButton,QCheckBox{color:white;font-size:26px;}"));
    EXPECT_TRUE(base.contains("QCheckBox::indicator::unchecked{image: url(./images/CheckBox1.png);}"));
    EXPECT_TRUE(base.startsWith(
        "QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}QTabWidget::pane{"));
    EXPECT_TRUE(base.endsWith("QLineEdit:focus{background:white;color:black;}"));

    QWidget w;
    CComp_DialogFrame::setDefaultWgt(&w, "");
    EXPECT_EQ(w.styleSheet(), base);
    CComp_DialogFrame::setDefaultWgt(&w, "QLabel{color:red;}");
    EXPECT_EQ(w.styleSheet(), base + "QLabel{color:red;}");

    // The extra rule comes last, so it wins over the base rule.
    QDialog dialog;
    auto* label = new QLabel("x", &dialog);
    CComp_DialogFrame::setDefaultWgt(&dialog, "QLabel{color:#ff0000;}");
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#ff0000"));

    QComboBox box;
    QStyledItemDelegate delegate;
    CComp_DialogFrame::setStyleCombobox(&box, &delegate, "X{}");
    EXPECT_EQ(box.itemDelegate(), &delegate);
    EXPECT_TRUE(box.styleSheet().startsWith("QComboBox {color:white;font-size:22px;"));
    EXPECT_TRUE(box.styleSheet().endsWith("background-color:#607D8B;}X{}"));

    QPushButton button;
    CComp_DialogFrame::setStylePushButton(&button, "#123456", 18, "");
    EXPECT_EQ(button.styleSheet().toStdString(),
              "QPushButton{outline:0px;border:none;font-size:18px;color:white;background-color:"
              "#123456;}QPushButton:pressed{color:#ffffff;background:#f1c232;}");

    QLineEdit edit;
    CComp_DialogFrame::setStyleLineEdit(&edit, "E{}");
    EXPECT_TRUE(edit.styleSheet().startsWith("QLineEdit{color:white;font-size:20px;"));
    EXPECT_TRUE(edit.styleSheet().endsWith("QLineEdit:focus{background:white;color:black;}E{}"));
}

TEST(TypeCom, LineEditSchemes)
{
    C_Type_COM com;
    const char* const focus[] = {"#34495E", "#1ABC9C", "#3498DB", "#E74C3C"};
    for (int c = 0; c < 4; ++c) {
        QLineEdit edit;
        com.setTxtQss(&edit, C_Type_COM::C_Color(c));
        EXPECT_EQ(edit.styleSheet().toStdString(),
                  std::string("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:"
                              "2px solid #DCE4EC;}QLineEdit:focus{border:2px solid ")
                      + focus[c] + ";}")
            << "scheme " << c;
    }
}

TEST(TypeCom, OutOfRangeSchemeAndBarSchemeLeaveStyleUnchanged)
{
    C_Type_COM com;
    QLineEdit edit;
    edit.setStyleSheet("keep");
    QPushButton button;
    button.setStyleSheet("keep");
    button.setFocusPolicy(Qt::StrongFocus);
    QSlider slider;
    slider.setStyleSheet("keep");
    QProgressBar bar;
    bar.setStyleSheet("keep");

    com.setTxtQss(&edit, C_Type_COM::C_Color(4));
    com.setBtnQss(&button, C_Type_COM::C_Color(7));
    com.setSliderQss(&slider, C_Type_COM::C_Color(-1));
    for (int c = 0; c < 5; ++c)
        com.setBarQss(&bar, C_Type_COM::C_Color(c));
    EXPECT_EQ(edit.styleSheet(), "keep");
    EXPECT_EQ(button.styleSheet(), "keep");
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(slider.styleSheet(), "keep");
    EXPECT_EQ(bar.styleSheet(), "keep");
}

TEST(TypeCom, ButtonSchemesTakeNoFocus)
{
    C_Type_COM com;
    QPushButton button;
    com.setBtnQss(&button, C_Type_COM::C_Blue);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.styleSheet().toStdString(),
              "QPushButton{border-style:none;padding:3px;border-radius:5px;color:#FFFFFF;"
              "background:#3498DB;}QPushButton:hover{color:#E5FEFF;background:#5DACE4;}"
              "QPushButton:pressed{color:#A0DAFB;background:#2483C7;}");
    com.setBtnQss(&button, C_Type_COM::C_Dark);
    EXPECT_TRUE(button.styleSheet().contains("QPushButton:pressed{color:#FFFFFF;background:#C8934A;}"));
}

TEST(TypeCom, SliderAndBarSheets)
{
    C_Type_COM com;
    QSlider slider;
    com.setSliderQss(&slider, C_Type_COM::C_Red);
    const QString s = slider.styleSheet();
    EXPECT_TRUE(s.startsWith("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:14px;"
                             "border-radius:4px;background:#FFFBF0;}QSlider::sub-page:horizontal{"
                             "height:14px;border-radius:4px;background:#E74C3C;}"))
        << s.toStdString();
    EXPECT_TRUE(s.contains("{width:16px;margin-top:-3px;margin-bottom:-3px;border-radius:6px;"));
    EXPECT_TRUE(s.contains("stop:0.8 #E74C3C);}QSlider {background:rgb(170,170,170);"));
    EXPECT_TRUE(s.endsWith("stop:0 blue)}"));

    QProgressBar bar;
    com.setBarQss(&bar, "#111111", "#222222");
    EXPECT_EQ(bar.styleSheet().toStdString(),
              "QProgressBar{font:9pt;height:8px;background:#111111;border-radius:8px;text-align:"
              "center;border:1px solid #111111;}QProgressBar:chunk{border-radius:8px;"
              "background-color:#222222;}");
    EXPECT_TRUE(C_Type_COM::getSlider().startsWith("QWidget{background-color:rgb(110,110,110);"));
    EXPECT_TRUE(C_Type_COM::getSlider().endsWith("{background-color:#FFC107;}"));
}

} // namespace
