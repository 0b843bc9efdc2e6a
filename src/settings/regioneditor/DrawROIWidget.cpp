// The side panel's widgets, opening, pages, source, camera and detection
// switches, and closing.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"

#include <QFont>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>


namespace {

// The mold-detection notes are shown at most once per run, whichever first.
bool sisShowWarn = true;

const WizardPara& para()
{
    static const WizardPara fallback;
    return gpWPara ? *gpWPara : fallback;
}

bool twoSided(int mode)
{
    return mode == SysFunTwoColor || mode == SysFunTurntable;
}

QFont comboFont()
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(gLan == 3 ? 21 : 33);
    return font;
}

} // namespace

DrawROIWidget::DrawROIWidget(ZaZoDadada* win)
    : QWidget(win)
    , win_(win)
{
    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(1);
    mainLayout->setContentsMargins(0, 0, 0, 30);

    auto button = [this](const QString& text) {
        auto* b = new ColorButton(text, this, 4);
        b->setFixedSize(240, 76);
        return b;
    };
    auto combo = [this] {
        auto* c = new ComboBox(this);
        c->setFont(comboFont());
        c->setItemHeight(76);
        c->setFixedSize(240, 76);
        return c;
    };

    showHideButton = button(QString());
    showHideButton->setCheckable(true);
    showHideButton->setChecked(false);
    showHideButton->setStyleSheet(QStringLiteral(
        "QPushButton{background-image:url(./images/ShowHide.png);background-color:#322f2f;border-radius:8px;}"
        "QPushButton:checked{background-image:url(./images/ShowHideChecked.png);}"));

    sourceCombo = combo();
    for (int entry : {223, 224, 60, 207, 208})
        sourceCombo->addItem(LanText(entry), sourceCombo->count());

    cameraCombo = combo();
    for (int c = 0; c < numCamera; ++c)
        cameraCombo->addItem(LanText(43).arg(c + 1), c);
    if (numCamera > 1)
        cameraCombo->addItem(LanText(44), numCamera);

    detectCombo = combo();
    switch (para().sysFun) {
    case SysFunStandard:
        detectCombo->addItem(LanText(46).arg(LanText(263)), 0);
        detectCombo->addItem(LanText(46).arg(LanText(264)), 1);
        break;
    case SysFunTwoColor:
    case SysFunTurntable:
        for (int d = 0; d < 4; ++d)
            detectCombo->addItem(LanText(46).arg(LanText(372 + d)), d);
        break;
    case SysFunMultiDetect:
        ChangeDetectNum(para().detectCount);
        break;
    default:
        break;
    }

    endSetButton = button(LanText(42));
    skipMoldButton = button(LanText(47));
    addTempButton = button(LanText(48));
    liveTempButton = button(LanText(212));
    helpButton = button(LanText(111));
    rectButton = button(LanText(49));
    circleButton = button(LanText(51));
    polygonButton = button(LanText(53));
    gestureButton = button(LanText(104));
    copyButton = button(LanText(9));
    deleteRoiButton = button(LanText(55));
    deleteAllRoiButton = button(LanText(57));
    prevButton = button(LanText(59));
    nextButton = button(LanText(62));
    prevButton->setFixedSize(118, 76);
    nextButton->setFixedSize(118, 76);
    deleteTempButton = button(LanText(63));
    showIgnoreButton = button(LanText(64));
    ignoreAlarmButton = button(LanText(54));
    deleteIgnoreButton = button(LanText(56));
    reDetectButton = button(LanText(61));
    const int comboPx = gLan == 3 ? 21 : 33;
    reDetectButton->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-size:%1px;background-color:#ff0000;border-radius:8px;}"
                       "QPushButton:pressed{background-color:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                       "stop:0 #ed9d11,stop:1 #ff9900);}")
            .arg(comboPx));

    for (QWidget* w : std::initializer_list<QWidget*>{
             showHideButton, sourceCombo, cameraCombo, detectCombo, endSetButton, skipMoldButton, addTempButton,
             liveTempButton, helpButton, rectButton, circleButton, polygonButton, gestureButton, copyButton,
             deleteRoiButton, deleteAllRoiButton})
        mainLayout->addWidget(w);
    auto* steps = new QHBoxLayout();
    steps->setSpacing(4);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->addWidget(prevButton);
    steps->addWidget(nextButton);
    mainLayout->addLayout(steps);
    for (QWidget* w : std::initializer_list<QWidget*>{deleteTempButton, showIgnoreButton, ignoreAlarmButton,
                                                       deleteIgnoreButton})
        mainLayout->addWidget(w);
    mainLayout->addStretch();
    mainLayout->addWidget(reDetectButton);
    setFixedSize(240, gShowH);

    connect(showHideButton, &QPushButton::clicked, this, &DrawROIWidget::SlotShowHide);
    connect(sourceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeSource);
    connect(cameraCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeCamera);
    connect(detectCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeDetect);
    connect(endSetButton, &QPushButton::clicked, this, &DrawROIWidget::SlotReturn);
    connect(liveTempButton, &QPushButton::clicked, this, &DrawROIWidget::SlotAutoChange);
    connect(helpButton, &QPushButton::clicked, this, &DrawROIWidget::SlotHelp);
    connect(rectButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawRect);
    connect(circleButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawCircle);
    connect(polygonButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawPloygn);
    connect(gestureButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawHand);
    connect(copyButton, &QPushButton::clicked, this, &DrawROIWidget::SlotCopyArea);
    connect(deleteRoiButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteROI);
    connect(deleteAllRoiButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteAllROI);
    connect(prevButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempLast);
    connect(nextButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempNext);
    connect(skipMoldButton, &QPushButton::clicked, this, &DrawROIWidget::SlotNoCheckCur);
    connect(addTempButton, &QPushButton::clicked, this, &DrawROIWidget::SlotAddTemp);
    connect(deleteTempButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempDeleteCur);
    connect(showIgnoreButton, &QPushButton::clicked, this, &DrawROIWidget::SlotShowHideAlarmPoint);
    connect(ignoreAlarmButton, &QPushButton::clicked, this, &DrawROIWidget::SlotIgnoreAlarmPoint);
    connect(deleteIgnoreButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteIgnorePoint);
    connect(reDetectButton, &QPushButton::clicked, this, &DrawROIWidget::SlotReCheck);
    hide();
}

DrawROIWidget::~DrawROIWidget() = default;

void DrawROIWidget::resetNotes()
{
    sisShowWarn = true;
}

CammerWidget* DrawROIWidget::shownView() const
{
    const int c = win_->showCamera;
    if (c < 0 || c >= numCamera || c >= 8)
        return nullptr;
    return win_->cameraWidgets[c];
}

void DrawROIWidget::warn(const QString& text)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

bool DrawROIWidget::ask(const QString& text)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(text);
    return gpChooseBox->exec() == 1;
}

void DrawROIWidget::reloadEditCopies()
{
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* view = win_->cameraWidgets[c];
        if (!view || !view->liveModel || !view->editModel)
            continue;
        *view->editModel = *view->liveModel;
        view->BackMask();
        for (bool& clear : pendingMaskClear[c])
            clear = false;
    }
}

void DrawROIWidget::startEditCopiesOver()
{
    // An alarm opens the panel while the operator answers whether to save
    // (End Set), or while the answer's store is on its way: the edits stay
    // for that answer (Yes makes them live, No drops them).
    if (askingSave_ || storing())
        return;
    reloadEditCopies();
}

int DrawROIWidget::openingDetect() const
{
    int d = win_->runDetect;
    if (win_->uiState == 2)
        return d;
    const WizardPara& P = para();
    const bool first = P.detectEnable[0] != 0;
    const bool same = P.isTwoSamePara != 0;
    switch (P.sysFun) {
    case SysFunStandard:
        if (!first)
            d = 1;
        else if (same)
            d = 0;
        break;
    case SysFunTwoColor:
    case SysFunTurntable:
        if (d >= 2 && (same || P.moldSide == 0))
            d -= 2;
        if (P.moldSide == 1 && d <= 1)
            d = first ? 2 : 3;
        else if (d % 2 == 0 && !first)
            d += 1;
        if (d < 0 || d >= gDNum)
            d = 0;
        break;
    case SysFunMultiDetect:
        if (d == 0 && !first)
            d = 1;
        break;
    default:
        break;
    }
    return d;
}

void DrawROIWidget::Reset(bool again)
{
    panelLeft = false;
    reloadEditCopy = true;
    gDrawHint = 0;
    startEditCopiesOver();
    win_->editDetect = openingDetect();
    {
        QSignalBlocker block(detectCombo);
        detectCombo->setCurrentIndex(win_->editDetect);
    }
    setSource(win_->uiState == 2 ? 1 : 0);
    if (again)
        SlotChangePage();
    showHideButton->setChecked(false);
    show();
    raise();
}

void DrawROIWidget::setSource(int s)
{
    if (sourceCombo->currentIndex() == s)
        SlotChangeSource(s);
    else
        sourceCombo->setCurrentIndex(s);
}

void DrawROIWidget::ChangeDetectNum(int n)
{
    QSignalBlocker block(detectCombo);
    detectCombo->clear();
    for (int i = 0; i < n && i < 8; ++i)
        detectCombo->addItem(LanText(46).arg(LanText(477 + i)), 0);
}

void DrawROIWidget::SlotChangePage()
{
    const QList<QWidget*> all = {sourceCombo,  cameraCombo,        detectCombo,    endSetButton,    skipMoldButton,
                                 addTempButton, liveTempButton,    helpButton,     rectButton,      circleButton,
                                 polygonButton, gestureButton,     copyButton,     deleteRoiButton, deleteAllRoiButton,
                                 prevButton,    nextButton,        deleteTempButton, showIgnoreButton,
                                 ignoreAlarmButton, deleteIgnoreButton, reDetectButton};
    for (QWidget* w : all)
        w->hide();
    QList<QWidget*> shown;
    const bool alarm = win_->uiState == 2;
    const bool manyCameras = numCamera > 1;
    switch (gSource) {
    case 0:
        if (para().isContinuousDraw)
            win_->drawMode = 0;
        shown = {detectCombo, endSetButton, sourceCombo, rectButton, circleButton, polygonButton, gestureButton,
                 copyButton, deleteRoiButton, deleteAllRoiButton, prevButton, nextButton, deleteTempButton};
        if (alarm)
            shown << liveTempButton;
        break;
    case 1:
        if (alarm)
            shown = {sourceCombo, addTempButton, skipMoldButton, liveTempButton, reDetectButton};
        else
            shown = {sourceCombo, endSetButton};
        break;
    case 2:
    case 3:
    case 4:
        shown = {sourceCombo, detectCombo, endSetButton, prevButton, nextButton};
        if (gSource == 2)
            shown << addTempButton;
        break;
    default:
        break;
    }
    if (gSource >= 0 && gSource <= 4 && manyCameras)
        shown << cameraCombo;
    shown << showHideButton;
    // Rows are 76 px high while the column fits the screen, lower otherwise
    // (two cameras on the template page need more than 1080 px).
    int rows = 0;
    for (QWidget* w : shown)
        rows += w != nextButton;
    const int room = gShowH - 30 - (rows - 1) * mainLayout->spacing();
    const int height = qBound(40, rows > 0 ? room / rows : 76, 76);
    for (QWidget* w : shown) {
        w->setFixedHeight(height);
        w->show();
    }
    fitTexts();
    move(panelLeft ? 0 : gShowW - 240, 0);
    update();
}

void DrawROIWidget::fitTexts()
{
    // The toggle and the re-detect button keep their own style sheets.
    for (ColorButton* b : findChildren<ColorButton*>())
        if (b != showHideButton && b != reDetectButton)
            b->fitText();
}

void DrawROIWidget::SlotShowHide()
{
    panelLeft = !panelLeft;
    SlotChangePage();
}

void DrawROIWidget::SlotChangeOp()
{
    SlotChangePage();
}

void DrawROIWidget::SlotTimerAutoC() {}

void DrawROIWidget::SlotChangeSource(int s)
{
    // In the alarm the template page needs the password; refused, the page,
    // the combo and gSource stay as they were.
    if (win_->uiState == 2 && s == 0 && win_->CheckPassword() == 0) {
        QSignalBlocker block(sourceCombo);
        sourceCombo->setCurrentIndex(gSource >= 0 ? gSource : 1);
        return;
    }
    panelLeft = false;
    gSource = s;
    win_->copyMode = false;
    if (win_->uiState == 2) {
        if (s != 1 && gpControlIO) {
            gpControlIO->IOSetOut(OutAlarm, 0);
            gpControlIO->IOFlashOut();
        }
    }
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* view = win_->cameraWidgets[c]) {
            view->shownTemplate = 0;
            view->DeselectROI();
            view->ShowHideROIPara();
        }
    }
    const bool validCamera = s == 1 ? win_->showCamera >= 0 && win_->showCamera <= numCamera
                                    : win_->showCamera >= 0 && win_->showCamera < numCamera;
    if (!validCamera) {
        win_->showCamera = 0;
        win_->ChangeCammer();
    }
    selectPanelCamera(win_->showCamera);

    if (win_->ioStatusWidget)
        win_->ioStatusWidget->setVisible(s != 0);
    showHideButton->setChecked(false);
    prevButton->setText(LanText(59));
    nextButton->setText(LanText(62));
    win_->showhideHelp(false);
    win_->MScaleSetToMin();

    if (s == 0) {
        setDrawTexts();
        prevButton->setText(LanText(559));
        nextButton->setText(LanText(560));
        win_->drawMode = 0;
        setCheckable();
        if (reloadEditCopy) {
            reloadEditCopy = false;
            startEditCopiesOver();
        }
        showTemplate();
    } else {
        showSourcePicture(s);
    }
    SlotChangePage();
}

void DrawROIWidget::selectPanelCamera(int c)
{
    QSignalBlocker block(cameraCombo);
    cameraCombo->setCurrentIndex(c);
}

void DrawROIWidget::SlotChangeCamera(int a)
{
    if (a < 0)
        return;
    if (a >= numCamera)
        a = gSource == 1 ? numCamera : numCamera - 1;
    win_->showCamera = a;
    win_->ChangeCammer();
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotChangeDetect(int d)
{
    if (!shownView() || !(gSource == 0 || gSource == 2 || gSource == 3 || gSource == 4) || d < 0)
        return;
    win_->copyMode = false;
    const WizardPara& P = para();
    const int k = twoSided(P.sysFun) ? (d & 1) : d;
    const bool multi = P.sysFun == SysFunMultiDetect;
    if (k == 0 && !multi && !P.isProductDetect) {
        warn(LanText(118));
        detectCombo->setCurrentIndex(1);
        return;
    }
    const bool same = P.isTwoSamePara != 0;
    if (sisShowWarn && gSource == 0 && same) {
        if ((k != 0 || multi) && P.detectEnable[0] && P.sysFun == SysFunStandard) {
            sisShowWarn = false;
            warn(LanText(119));
        } else if (twoSided(P.sysFun) && d > 1) {
            sisShowWarn = false;
            warn(LanText(371));
        }
    }
    shownView()->DeselectROI();
    win_->drawMode = 0;
    win_->editDetect = d;
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotReturn()
{
    // A second End Set while the first one's store runs.
    if (storing())
        return;
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    win_->drawMode = 0;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* view = win_->cameraWidgets[c]) {
            view->shownTemplate = 0;
            view->DeselectROI();
            view->ShowHideROIPara();
            view->HotCameraUpdateROI();
        }
    }
    if (win_->ioStatusWidget)
        win_->ioStatusWidget->show();
    win_->MScaleSetToMin();
    // The panel closes once the edits are stored.
    SlotSaveData([this](bool stored) { finishReturn(stored); });
}

void DrawROIWidget::finishReturn(bool stored)
{
    if (!stored) {
        // The store was refused: the edits stay and the panel stays open.
        if (win_->ioStatusWidget && gSource == 0)
            win_->ioStatusWidget->hide();
        return;
    }
    if (win_->uiState == 2) {
        setSource(1);
        return;
    }
    panelLeft = false;
    win_->copyMode = false;
    gSource = -1;
    win_->showhideHelp(true);
    Restart();
    if (gFromTrain) {
        gFromTrain = 0;
        win_->BackTrain();
    }
}

void DrawROIWidget::Restart()
{
    win_->uiState = 0;
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* view = win_->cameraWidgets[c])
            view->DeselectROI();
    if (win_->indexButton)
        win_->indexButton->show();
    win_->showhideHelp(true);
    hide();
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* view = win_->cameraWidgets[c]) {
            view->ShowHideROIPara();
            view->update();
        }
    }
}

void DrawROIWidget::SlotAutoChange()
{
    if (win_->uiState != 2 || !(gSource == 0 || gSource == 1) || !shownView())
        return;
    if (gSource == 1) {
        setSource(0);
        return;
    }
    setSource(1);
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* view = win_->cameraWidgets[c];
        if (view && !view->cameraOk) {
            view->alarmBlink = 0;
            if (view->alarmTimer)
                view->alarmTimer->start(1000);
        }
    }
}

void DrawROIWidget::SlotHelp()
{
    gHelpC = 6;
    if (win_->helpWidget) {
        win_->helpWidget->show();
        win_->helpWidget->raise();
    }
}

void DrawROIWidget::showEvent(QShowEvent* event)
{
    win_->showhideVersion(false);
    QWidget::showEvent(event);
}

void DrawROIWidget::hideEvent(QHideEvent* event)
{
    win_->showhideVersion(true);
    QWidget::hideEvent(event);
}
