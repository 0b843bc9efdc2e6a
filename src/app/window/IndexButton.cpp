#include "app/window/IndexButton.h"

#include "lang/LanguageTable.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

IndexButton::IndexButton(ZaZoDadada* parent)
    : QWidget(parent)
{
    hideTimer = new QTimer(this);
    connect(hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);

    logoButton = new QPushButton(this);
    logoButton->setFixedSize(240, logoHeight);
    logoButton->setStyleSheet(QStringLiteral(
        "QPushButton {    border: none;    outline: none;    background: transparent;}"));
    const QString logoFile = QFile::exists(QStringLiteral("./images/logo2.png"))
                                 ? QStringLiteral("./images/logo2.png")
                                 : QStringLiteral("./images/logo2.bmp");
    const QPixmap logo(logoFile);
    if (!logo.isNull())
        logoButton->setIcon(QIcon(logo.scaled(logoButton->size(), Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation)));
    logoButton->setIconSize(logoButton->size());
    connect(logoButton, &QPushButton::clicked, this, [this] {
        expanded = !expanded;
        ShowHide(1);
    });

    auto makeButton = [this](const QString& text) {
        auto* b = new ColorButton(text, this, 4);
        b->setFixedSize(240, 76);
        return b;
    };
    multiScreenButton = makeButton(LanText(126));
    startStopButton = makeButton(LanText(127));
    sysParaButton = makeButton(LanText(215));
    reTrainButton = makeButton(LanText(129));
    areaButton = makeButton(LanText(130));
    statisticsButton = makeButton(LanText(541));
    moldSnapButton = makeButton(LanText(132));
    productSnapButton = makeButton(LanText(131));

    snapButton = new ColorButton(tr("抓拍"), this, 4);
    snapButton->setFixedSize(115, 76);
    trigCombo = new ComboBox(this);
    trigCombo->setFixedSize(125, 76);
    QFont comboFont(QStringLiteral("wqy-microhei"));
    comboFont.setPixelSize(33);
    trigCombo->setFont(comboFont);
    trigCombo->setItemHeight(66);

    if (parent) {
        connect(multiScreenButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotReturn);
        connect(startStopButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotStartStop);
        connect(sysParaButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotSystemPara);
        connect(reTrainButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotReTrain);
        connect(areaButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotAdjustArea);
        connect(statisticsButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotShowStatistics);
        connect(moldSnapButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotManualTrig1);
        connect(productSnapButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotManualTrig0);
        connect(snapButton, &QPushButton::clicked, parent, &ZaZoDadada::SlotMuliManualTrig);
    }

    auto* column = new QVBoxLayout(this);
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 60);
    column->addWidget(logoButton);
    column->addWidget(multiScreenButton);
    column->addWidget(startStopButton);
    column->addWidget(sysParaButton);
    column->addWidget(reTrainButton);
    column->addWidget(areaButton);
    column->addWidget(statisticsButton);
    column->addWidget(moldSnapButton);
    column->addWidget(productSnapButton);
    auto* snapRow = new QHBoxLayout();
    snapRow->setContentsMargins(0, 0, 0, 0);
    snapRow->setSpacing(0);
    snapRow->addWidget(snapButton);
    snapRow->addWidget(trigCombo);
    column->addLayout(snapRow);
    column->addStretch();

    setGeometry(gShowW - 240, 0, 240, gShowH);
    Reset();
}

void IndexButton::Reset()
{
    ShowHide(0);
    ResetComboChooseManualTrig();
}

void IndexButton::ResetComboChooseManualTrig()
{
    trigCombo->clear();
    if (!gpWPara)
        return;
    int first = 0;
    int count = 0;
    switch (gpWPara->sysFun) {
    case SysFunTwoColor:
    case SysFunTurntable:
        first = 372;
        count = gDNum;
        break;
    case SysFunMultiDetect:
        first = 477;
        count = gpWPara->detectCount;
        break;
    default:
        break;
    }
    for (int i = 0; i < qBound(0, count, 8); ++i)
        trigCombo->addItem(LanText(first + i));
}

int IndexButton::CurChooseTrig() const { return trigCombo->currentIndex(); }

void IndexButton::ShowHide(int mode)
{
    bool v = true;
    if (mode == 0) {
        hide();
    } else if (mode == 1) {
        v = expanded;
        setVisible(v);
    }
    reTrainButton->setVisible(v);
    startStopButton->setVisible(v);
    areaButton->setVisible(v);
    sysParaButton->setVisible(v);
    multiScreenButton->setVisible(v);

    const bool s = gpWPara && gpWPara->isShowSnapshot;
    const int m = gpWPara ? gpWPara->sysFun : SysFunStandard;
    productSnapButton->setVisible(s && m == SysFunStandard && gpWPara->isProductDetect);
    moldSnapButton->setVisible(s && m == SysFunStandard);
    snapButton->setVisible(s && m != SysFunStandard);
    trigCombo->setVisible(s && m != SysFunStandard);
    statisticsButton->setVisible(gpWPara && gpWPara->isStatistics);
}

void IndexButton::SlotShowHideTimeout()
{
    expanded = false;
    ShowHide(1);
    hideTimer->stop();
}

void IndexButton::checkShowHide()
{
    if (!expanded) {
        expanded = true;
        ShowHide(1);
    }
}

void IndexButton::paintEvent(QPaintEvent*) {}

void IndexButton::showEvent(QShowEvent* event)
{
    expanded = true;
    for (ColorButton* b : findChildren<ColorButton*>())
        b->fitText();
    // Applying the state shows the column, which is showing already: no
    // second show event follows.
    ShowHide(1);
    QWidget::showEvent(event);
}
