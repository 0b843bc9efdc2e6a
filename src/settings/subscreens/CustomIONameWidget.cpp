#include "settings/subscreens/CustomIONameWidget.h"

#include "settings/subscreens/IOWidget.h"

#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ToolkitGlobals.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

const char* const gCustomInputName[8][4] = {
    {"输入 1", "Input 1", "輸入 1", "入力 1"}, {"输入 3", "Input 3", "輸入 3", "入力 3"},
    {"输入 4", "Input 4", "輸入 4", "入力 4"}, {"输入 5", "Input 5", "輸入 5", "入力 5"},
    {"输入 6", "Input 6", "輸入 6", "入力 6"}, {"输入 7", "Input 7", "輸入 7", "入力 7"},
    {"输入 8", "Input 8", "輸入 8", "入力 8"}, {"输入 9", "Input 9", "輸入 9", "入力 9"},
};
const char* const gCustomOutputName[8][4] = {
    {"输出 1", "Output 1", "輸出 1", "出力 1"}, {"输出 2", "Output 2", "輸出 2", "出力 2"},
    {"输出 4", "Output 4", "輸出 4", "出力 4"}, {"输出 5", "Output 5", "輸出 5", "出力 5"},
    {"输出 6", "Output 6", "輸出 6", "出力 6"}, {"输出 7", "Output 7", "輸出 7", "出力 7"},
    {"输出 8", "Output 8", "輸出 8", "出力 8"}, {"输出 9", "Output 9", "輸出 9", "出力 9"},
};

namespace {

int languageSlot() { return gLan >= 0 && gLan < 4 ? gLan : 0; }

} // namespace

CustomIONameWidget::CustomIONameWidget(ZaZoDadada* parent)
    : QWidget(parent, Qt::CustomizeWindowHint)
{
    settingsWindow = parent ? parent->wizardParaWidget : nullptr;
    ioWidget = settingsWindow ? settingsWindow->findChild<IOWidget*>() : nullptr;
    build();
}

CustomIONameWidget::CustomIONameWidget(QWidget* parent, QWidget* settings, IOWidget* io)
    : QWidget(parent, Qt::CustomizeWindowHint)
    , settingsWindow(settings)
    , ioWidget(io)
{
    build();
}

void CustomIONameWidget::build()
{
    layout = new QGridLayout(this);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(30);
    auto label = [&](const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setFixedSize(180, 60);
        l->setFont(font);
        l->setAlignment(Qt::AlignCenter);
        toolkit::setTextColour(l, Qt::yellow);
        return l;
    };
    auto list = [&](int count, QString (*name)(int, int)) {
        auto* c = new ComboBox(this);
        c->setFixedSize(180, 60);
        c->setFont(font);
        for (int k = 0; k < count; ++k)
            c->addItem(name(k, gLan));
        return c;
    };
    for (int i = 0; i < 8; ++i) {
        inputLabel[i] = label(gCustomInputName[i][languageSlot()]);
        inputCombo[i] = list(kInNameCount, InName);
        outputLabel[i] = label(gCustomOutputName[i][languageSlot()]);
        outputCombo[i] = list(kOutNameCount, OutName);
        layout->addWidget(inputLabel[i], 0, i);
        layout->addWidget(inputCombo[i], 1, i);
        layout->addWidget(outputLabel[i], 2, i);
        layout->addWidget(outputCombo[i], 3, i);
    }
    confirmButton = new ColorButton(LanText(121), this, 3);
    confirmButton->setFixedSize(180, 70);
    layout->addWidget(confirmButton, 4, 7);
    connect(confirmButton, SIGNAL(clicked()), this, SLOT(accept()));
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    show();
}

void CustomIONameWidget::init()
{
    if (!ioWidget)
        return;
    for (int i = 0; i < 8; ++i) {
        inputCombo[i]->setCurrentIndex(ioWidget->inNameIndex[i]);
        outputCombo[i]->setCurrentIndex(ioWidget->outNameIndex[i]);
    }
}

void CustomIONameWidget::accept()
{
    for (int i = 0; i < 8; ++i) {
        const int in = inputCombo[i]->currentIndex();
        const int out = outputCombo[i]->currentIndex();
        if (ioWidget) {
            ioWidget->inNameIndex[i] = in;
            ioWidget->outNameIndex[i] = out;
        }
        if (gpWParaBak) {
            gpWParaBak->inNameIndex[i] = in;
            gpWParaBak->outNameIndex[i] = out;
        }
    }
    hide();
    if (ioWidget)
        ioWidget->ResetIOName();
    if (settingsWindow)
        settingsWindow->show();
}

void CustomIONameWidget::showEvent(QShowEvent* event)
{
    // The lists show the edit copy: choices of an abandoned edit are gone.
    if (gpWParaBak)
        for (int i = 0; i < 8; ++i) {
            inputCombo[i]->setCurrentIndex(gpWParaBak->inNameIndex[i]);
            outputCombo[i]->setCurrentIndex(gpWParaBak->outNameIndex[i]);
        }
    const QWidget* frame = gpWin ? static_cast<QWidget*>(gpWin) : parentWidget();
    if (frame) {
        adjustSize();
        move((frame->width() - width()) / 2, (frame->height() - height()) / 2);
    }
    QWidget::showEvent(event);
}

void CustomIONameWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    QWidget::paintEvent(event);
}
