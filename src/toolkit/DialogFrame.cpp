#include "toolkit/DialogFrame.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <QVBoxLayout>

// ------------------------------------------------------ CComp_DialogFrame

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent) : QDialog(parent)
{
    qInfo().noquote() << "open dialog:" + title;

    titleBar_ = new QWidget(this);
    titleBar_->setFixedHeight(60);
    titleBar_->setStyleSheet(
        QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));

    titleLabel_ = new QLabel(titleBar_);
    titleLabel_->setFixedHeight(60);
    titleLabel_->setText(title);

    // The same text in every language.
    okButton_ = new QPushButton(QStringLiteral("确定"), titleBar_);
    okButton_->setFixedSize(100, 50);
    okButton_->setStyleSheet(QStringLiteral(
        "outline:0px;border:none;font-size:32px;color:white;background-color:#8BC34A;"));
    // pressed(), not clicked(): the dialog reacts as soon as the button goes
    // down. acceptDialog() is virtual, so a derived dialog's override runs.
    connect(okButton_, SIGNAL(pressed()), this, SLOT(acceptDialog()));

    titleLayout_ = new QHBoxLayout(titleBar_);
    titleLayout_->addWidget(titleLabel_);
    titleLayout_->addStretch();
    titleLayout_->addWidget(okButton_);
    titleLayout_->setContentsMargins(8, 0, 8, 0);

    contentWidget = new QWidget(this);

    auto* root = new QVBoxLayout(this);
    root->addWidget(titleBar_);
    root->addWidget(contentWidget);
    root->setSpacing(5);
    root->setContentsMargins(0, 0, 0, 5);

    setMinimumSize(1000, 800);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
}

CComp_DialogFrame::~CComp_DialogFrame() = default;

void CComp_DialogFrame::addTitleWgt(QWidget* w)
{
    titleLayout_->insertWidget(titleLayout_->count() - 1, w);
}

void CComp_DialogFrame::setTitleText(QString text)
{
    titleLabel_->setText(text);
    titleLabel_->update();
}

void CComp_DialogFrame::acceptDialog() { accept(); }

void CComp_DialogFrame::mousePressEvent(QMouseEvent* event) { QDialog::mousePressEvent(event); }

void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
}

void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* event) { QDialog::mouseMoveEvent(event); }

QString CComp_DialogFrame::defaultSheet()
{
    static const char* const rules[][2] = {
        {"QDialog", "background-color:rgb(110,110,110);outline:0px;border:none;"},
        {"QTabWidget::pane", "border: 1px solid #BDBDBD;background-color:#616161;"},
        {"QTabWidget::tab-bar", "alignment:left;top:1px;"},
        {"QTabBar::tab",
         "color:white;border: 1px solid #BDBDBD;padding-left: 10px;padding-right: 10px;"},
        {"QTabBar::tab:selected",
         "height:50px;width:110px;color:white;font-size:26px;background-color:#616161;border: "
         "1px solid #BDBDBD;border-bottom: 1px solid #616161;"},
        {"QTabBar::tab:!selected",
         "height:40px;width:110px;font-size:22px;top:10px;background-color: rgb(110, 110, "
         "110);"},
        {"QPushButton",
         "outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;"},
        {"QLabel", "color:white;font-size:26px;"},
        {"QRadioButton,QCheckBox", "color:white;font-size:26px;"},
        {"QRadioButton::indicator", "width:32px;height:32px;"},
        {"QCheckBox::indicator", "width:32px;height:32px;"},
        {"QRadioButton::indicator::unchecked", "image: url(:/img/Resources/RadioBox1.png);"},
        {"QRadioButton::indicator::checked", "image: url(:/img/Resources/RadioBox2.png);"},
        {"QCheckBox::indicator::unchecked", "image: url(./images/CheckBox1.png);"},
        {"QCheckBox::indicator::checked", "image: url(./images/CheckBox2.png);"},
        {"QListWidget",
         "font-size:22px;color:white;background-color:#616161;alternate-background-color:#757575;"
         "border:1px solid #BDBDBD;"},
        {"QScrollArea", "background-color:rgb(80,80,80);"},
        {"QLineEdit",
         "color:white;font-size:20px;padding:0px 5px 0px 5px;border: 1px solid "
         "#959595;height:32px;"},
        {"QLineEdit:!focus", "border: 1px solid #959595;background:transparent;color:white;"},
        {"QLineEdit:focus", "background:white;color:black;"},
    };
    // Joined once; every dialog and page then shares the one string.
    static const QString sheet = [] {
        QString joined;
        for (const auto& rule : rules)
            joined += QString::fromUtf8(rule[0]) + "{" + QString::fromUtf8(rule[1]) + "}";
        return joined;
    }();
    return sheet;
}

QString CComp_DialogFrame::comboBoxSheet()
{
    return QStringLiteral(
        "QComboBox {color:white;font-size:22px;height:40px;border:1px solid "
        "#BDBDBD;background-color:#607D8B;combobox-popup:0;}"
        "QComboBox::drop-down{width:40px;height:40px;border-style:none;}"
        "QComboBox::down-arrow{width:30px;height:30px;image:url(:/img/Resources/"
        "RightTriangle.png);}"
        "QComboBox::down-arrow:open{image: url(:/img/Resources/DownTriangle.png);}"
        "QComboBox QAbstractItemView::item "
        "{outline:0px;color:black;min-height:45px;height:40px;background-color:white;}"
        "QComboBox QAbstractItemView::item:focus "
        "{color:white;min-height:50px;height:40px;background-color:#607D8B;}");
}

QString CComp_DialogFrame::lineEditSheet()
{
    return QStringLiteral(
        "QLineEdit{color:white;font-size:20px;border: 1px solid #959595;height:32px;}"
        "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
        "QLineEdit:focus{background:white;color:black;}");
}

QString CComp_DialogFrame::pushButtonSheet(const QString& colour, int fontSize)
{
    return QStringLiteral(
               "QPushButton{outline:0px;border:none;font-size:%2px;color:white;background-color:%"
               "1;}QPushButton:pressed{color:#ffffff;background:#f1c232;}")
        .arg(colour)
        .arg(fontSize);
}

void CComp_DialogFrame::setDefaultWgt(QWidget* w, const QString& extra)
{
    if (w)
        w->setStyleSheet(defaultSheet() + extra);
}

void CComp_DialogFrame::setStyleCombobox(QComboBox* box, QAbstractItemDelegate* delegate,
                                         const QString& extra)
{
    if (!box)
        return;
    if (delegate)
        box->setItemDelegate(delegate);
    box->setStyleSheet(comboBoxSheet() + extra);
}

void CComp_DialogFrame::setStyleLineEdit(QLineEdit* e, const QString& extra)
{
    if (e)
        e->setStyleSheet(lineEditSheet() + extra);
}

void CComp_DialogFrame::setStylePushButton(QPushButton* b, const QString& colour, int fontSize,
                                           const QString& extra)
{
    if (b)
        b->setStyleSheet(pushButtonSheet(colour, fontSize) + extra);
}

// ------------------------------------------------------------- C_Type_COM

namespace {

bool validColor(int c) { return c >= 0 && c <= 3; }

const char* const kFocusBorder[4] = {"#34495E", "#1ABC9C", "#3498DB", "#E74C3C"};
const char* const kSliderColour[4] = {"#191532", "#1ABC9C", "#3498DB", "#E74C3C"};
const char* const kButtonColours[4][6] = {
    {"#323232", "#FFFFFF", "#323232", "#FFFFFF", "#C8934A", "#FFFFFF"},
    {"#1ABC9C", "#E6F8F5", "#2EE1C1", "#FFFFFF", "#16A086", "#A7EEE6"},
    {"#3498DB", "#FFFFFF", "#5DACE4", "#E5FEFF", "#2483C7", "#A0DAFB"},
    {"#E74C3C", "#FFFFFF", "#EC7064", "#FFF5E7", "#DC2D1A", "#F5A996"},
};

} // namespace

C_Type_COM::C_Type_COM(QWidget* parent) : QWidget(parent) {}

void C_Type_COM::initForm() {}

QString C_Type_COM::getSlider()
{
    return QStringLiteral(
        "QWidget{background-color:rgb(110,110,110);border:0px;}"
        "QScrollBar:vertical{background:#FFFFFF;padding-top:0px;padding-bottom:0px;padding-left:"
        "0px;padding-right:0px;solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical "
        "{height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:"
        "margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}");
}

void C_Type_COM::setTxtQss(QLineEdit* edit, QString border, QString focusBorder)
{
    if (!edit)
        return;
    QStringList qss;
    qss << QStringLiteral(
               "QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid %1;}")
               .arg(border);
    qss << QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(focusBorder);
    edit->setStyleSheet(qss.join(QString()));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, C_Color color)
{
    if (!validColor(color))
        return;
    setTxtQss(edit, QStringLiteral("#DCE4EC"), QString::fromLatin1(kFocusBorder[color]));
}

void C_Type_COM::setBtnQss(QPushButton* button, QString normalBackground, QString normalText,
                           QString hoverBackground, QString hoverText, QString pressedBackground,
                           QString pressedText)
{
    if (!button)
        return;
    button->setFocusPolicy(Qt::NoFocus);
    QStringList qss;
    qss << QStringLiteral(
               "QPushButton{border-style:none;padding:3px;border-radius:5px;color:%1;background:%"
               "2;}")
               .arg(normalText, normalBackground);
    qss << QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText,
                                                                            hoverBackground);
    qss << QStringLiteral("QPushButton:pressed{color:%1;background:%2;}")
               .arg(pressedText, pressedBackground);
    button->setStyleSheet(qss.join(QString()));
}

void C_Type_COM::setBtnQss(QPushButton* button, C_Color color)
{
    if (!validColor(color))
        return;
    const char* const* c = kButtonColours[color];
    setBtnQss(button, QString::fromLatin1(c[0]), QString::fromLatin1(c[1]),
              QString::fromLatin1(c[2]), QString::fromLatin1(c[3]), QString::fromLatin1(c[4]),
              QString::fromLatin1(c[5]));
}

void C_Type_COM::setBarQss(QProgressBar* bar, QString barColour, QString chunkColour)
{
    if (!bar)
        return;
    QStringList qss;
    qss << QStringLiteral(
               "QProgressBar{font:9pt;height:%2px;background:%1;border-radius:%3px;text-align:"
               "center;border:1px solid %1;}")
               .arg(barColour)
               .arg(8)
               .arg(8);
    qss << QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}")
               .arg(chunkColour)
               .arg(8);
    bar->setStyleSheet(qss.join(QString()));
}

void C_Type_COM::setBarQss(QProgressBar*, C_Color) {}

void C_Type_COM::setSliderQss(QSlider* slider, QString groove, QString subPage, QString handle)
{
    if (!slider)
        return;
    QStringList qss;
    qss << QStringLiteral(
               "QSlider::groove:horizontal,QSlider::add-page:horizontal{height:%2px;border-radius:"
               "%3px;background:%1;}")
               .arg(groove)
               .arg(14)
               .arg(4);
    qss << QStringLiteral("QSlider::sub-page:horizontal{height:%2px;border-radius:%3px;background:"
                          "%1;}")
               .arg(subPage)
               .arg(14)
               .arg(4);
    qss << QStringLiteral(
               "QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;border-"
               "radius:%4px;background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,"
               "fy:0.5,stop:0.6 #FFFFFF,stop:0.8 %1);}")
               .arg(handle)
               .arg(16)
               .arg(3)
               .arg(6);
    qss << QStringLiteral(
        "QSlider {background:rgb(170,170,170);margin:5px;padding:2px;height:10px;border-radius:"
        "4px}");
    qss << QStringLiteral(
        "QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, "
        "y2:0, stop:1 rgba(50,50,50, 255), stop:0 blue)}");
    slider->setStyleSheet(qss.join(QString()));
}

void C_Type_COM::setSliderQss(QSlider* slider, C_Color color)
{
    if (!validColor(color))
        return;
    const QString c = QString::fromLatin1(kSliderColour[color]);
    setSliderQss(slider, QStringLiteral("#FFFBF0"), c, c);
}
