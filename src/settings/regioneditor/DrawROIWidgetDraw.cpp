// The side panel's draw, copy and delete buttons. Each acts on the template
// page with a single camera shown, on the shown view's edit copy.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"

namespace {

// Labels of the buttons while their continuous mode runs.
constexpr int kEndRectText = 1082;
constexpr int kEndCircleText = 1083;
constexpr int kEndGestureText = 1084;
constexpr int kEndCopyText = 1085;

bool continuousDraw()
{
    return gpWPara && gpWPara->isContinuousDraw != 0;
}

bool continuousCopy()
{
    return gpWPara && gpWPara->isContinuousCopy != 0;
}

} // namespace

void DrawROIWidget::setDrawTexts()
{
    rectButton->setText(LanText(49));
    circleButton->setText(LanText(51));
    polygonButton->setText(LanText(53));
    gestureButton->setText(LanText(104));
}

void DrawROIWidget::startDraw(int mode)
{
    win_->copyMode = false;
    if (CammerWidget* view = shownView()) {
        view->DeselectROI();
        view->ShowHideROIPara();
    }
    win_->drawMode = mode;
    polygonButton->setText(LanText(53));
}

void DrawROIWidget::setCheckable()
{
    const bool draw = continuousDraw();
    const bool copy = continuousCopy();
    for (ColorButton* b : {rectButton, circleButton, polygonButton, gestureButton}) {
        b->setCheckable(draw);
        b->setChecked(false);
    }
    copyButton->setCheckable(copy);
    copyButton->setChecked(false);
    const QList<ColorButton*> group = {rectButton, circleButton,    polygonButton,     gestureButton,
                                       copyButton, deleteRoiButton, deleteAllRoiButton};
    ColorButton* active = nullptr;
    if (draw && win_->drawMode != 0) {
        switch (win_->drawMode) {
        case 1:
            active = rectButton;
            break;
        case 4:
            active = circleButton;
            break;
        case 2:
            active = win_->gestureMode ? gestureButton : polygonButton;
            break;
        default:
            break;
        }
    } else if (copy && win_->copyMode) {
        active = copyButton;
    }
    // While a continuous drawing or copying runs, only the button that ends
    // it is active.
    for (ColorButton* b : group)
        b->setEnabled(active == nullptr);
    if (active) {
        active->setChecked(true);
        active->setEnabled(true);
    }
    fitTexts();
}

void DrawROIWidget::startDrawPloygn()
{
    polygonButton->setText(LanText(670));
    polygonButton->fitText();
}

void DrawROIWidget::pressShapeButton(int mode, ColorButton* own, int ownText, int endText)
{
    if (gSource != 0 || !shownView())
        return;
    if (!continuousDraw()) {
        startDraw(mode);
    } else if (win_->drawMode == mode) {
        win_->drawMode = 0;
        own->setText(LanText(ownText));
    } else {
        startDraw(mode);
        setDrawTexts();
        own->setText(LanText(endText));
    }
    setCheckable();
}

void DrawROIWidget::SlotDrawRect()
{
    pressShapeButton(1, rectButton, 49, kEndRectText);
}

void DrawROIWidget::SlotDrawCircle()
{
    pressShapeButton(4, circleButton, 51, kEndCircleText);
}

void DrawROIWidget::SlotDrawHand()
{
    CammerWidget* view = shownView();
    if (gSource != 0 || !view)
        return;
    if (!continuousDraw()) {
        win_->gestureMode = true;
        startDraw(2);
    } else if (win_->drawMode == 2 && win_->gestureMode) {
        win_->gestureMode = false;
        win_->drawMode = 0;
        gestureButton->setText(LanText(104));
    } else {
        win_->gestureMode = true;
        view->polygonCount = 0;
        startDraw(2);
        gestureButton->setText(LanText(kEndGestureText));
        circleButton->setText(LanText(51));
        rectButton->setText(LanText(49));
    }
    setCheckable();
}

void DrawROIWidget::SlotDrawPloygn()
{
    CammerWidget* view = shownView();
    if (gSource != 0 || !view)
        return;
    win_->copyMode = false;
    if (!continuousDraw()) {
        win_->gestureMode = false;
        if (win_->drawMode != 2) {
            startDraw(2);
            polygonButton->setText(LanText(33));
        } else {
            view->SavePolygon();
            if (win_->drawMode == 0)
                polygonButton->setText(LanText(53));
            view->update();
        }
    } else if (win_->drawMode != 2 || win_->gestureMode) {
        win_->gestureMode = false;
        view->polygonCount = 0;
        startDraw(2);
        polygonButton->setText(LanText(33));
        rectButton->setText(LanText(49));
        circleButton->setText(LanText(51));
        gestureButton->setText(LanText(104));
    } else {
        const bool active = view->polygonActive;
        view->SavePolygon();
        if (active) {
            // A polygon was closed: the next one starts at once.
            view->polygonActive = false;
            view->touchState = 0;
            view->ShowHideROIPara();
            win_->drawMode = 2;
            polygonButton->setText(LanText(33));
        } else {
            win_->drawMode = 0;
            polygonButton->setText(LanText(53));
        }
        rectButton->setText(LanText(49));
        circleButton->setText(LanText(51));
        gestureButton->setText(LanText(104));
        view->update();
    }
    setCheckable();
}

void DrawROIWidget::SlotCopyArea()
{
    if (gSource != 0 || !shownView())
        return;
    if (continuousCopy() && win_->copyMode) {
        win_->copyMode = false;
        copyButton->setText(LanText(9));
    } else {
        win_->copyMode = true;
        win_->drawMode = 0;
        setDrawTexts();
        if (continuousCopy())
            copyButton->setText(LanText(kEndCopyText));
    }
    setCheckable();
}

void DrawROIWidget::SlotDeleteROI()
{
    CammerWidget* view = shownView();
    if (gSource != 0 || !view || !view->editModel)
        return;
    win_->copyMode = false;
    const int g = win_->editDetect;
    const int count = g >= 0 && g < CammerSingleton::kDetections ? view->editModel->roiCount[g] : 0;
    if (view->selectedRoi < 0 || view->selectedRoi >= count) {
        warn(LanText(65));
    } else if (ask(LanText(66))) {
        view->DeleteROI(view->selectedRoi);
        view->setCurRoi(-1);
        view->ShowHideROIPara();
    }
    view->update();
    win_->update();
}

void DrawROIWidget::SlotDeleteAllROI()
{
    CammerWidget* view = shownView();
    if (gSource != 0 || !view || !view->editModel)
        return;
    win_->copyMode = false;
    const int g = win_->editDetect;
    if (g >= 0 && g < CammerSingleton::kDetections && ask(LanText(67))) {
        view->editModel->roiCount[g] = 0;
        view->setCurRoi(-1);
        view->ShowHideROIPara();
        // The hand-painted ignore points go with the regions, when the
        // edits are saved.
        pendingMaskClear[win_->showCamera][g] = true;
    }
    view->update();
    win_->update();
}
