// Camera layout and zoom of the main window.

#include "app/window/ZaZoDadada.h"

#include "app/window/AppGlobals.h"
#include "app/window/CameraLayout.h"
#include "cameraview/CammerWidget.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/FloatSlider.h"

#include <QLabel>

void ZaZoDadada::ChangeCammer()
{
    panX = panY = 0.0;
    zoom = 1.0;
    if (numCamera <= 0)
        return;
    const int W = gShowW;
    const int H = gShowH;
    if (numCamera == 1) {
        showCamera = 0;
        if (cameraWidgets[0]) {
            cameraWidgets[0]->setGeometry(0, 0, W, H);
            cameraWidgets[0]->show();
        }
        return;
    }

    const layout::CameraLayout lay = layout::cameraLayout(numCamera, showCamera, W, H);
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        const QRect r = lay.views.value(c);
        if (r.isEmpty()) {
            view->hide();
            continue;
        }
        view->setGeometry(r);
        view->show();
        view->lower();
    }
    showhideMscale();
    if (zoomSlider)
        zoomSlider->setToMinValue();
    const int w = lay.cellW;
    const int h = lay.cellH;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        view->winScaleX = float(w) / float(W);
        view->winScaleY = float(h) / float(H);
        if (view->imageWidth > 0)
            view->showScaleX = float(w) / float(view->imageWidth);
        if (view->imageHeight > 0)
            view->showScaleY = float(h) / float(view->imageHeight);
    }
}

void ZaZoDadada::showhideMscale()
{
    if (!zoomSlider)
        return;
    const bool one = numCamera == 1 || (showCamera >= 0 && showCamera < numCamera);
    zoomSlider->setVisible(gpWPara && gpWPara->isImageZoom && one);
}

void ZaZoDadada::showhideMscale(bool show)
{
    if (zoomSlider)
        zoomSlider->setVisible(show);
}

void ZaZoDadada::MScale(float f)
{
    if (f == 1.0f) {
        panX = panY = 0.0;
    } else {
        panX = layout::zoomPan(zoomCentre.x(), panX, zoom, f);
        panY = layout::zoomPan(zoomCentre.y(), panY, zoom, f);
    }
    zoom = f;
    update();
    for (CammerWidget* view : cameraWidgets)
        if (view)
            view->update();
}

void ZaZoDadada::updateMScale(int x, int y)
{
    if (zoom <= 1.0)
        return;
    panX += x - dragPoint.x();
    panY += y - dragPoint.y();
    dragPoint = QPoint(x, y);
    update();
    for (CammerWidget* view : cameraWidgets)
        if (view)
            view->update();
    if (zoomSlider)
        zoomSlider->startTimer();
}

void ZaZoDadada::MScaleSetToMin()
{
    if (zoomSlider)
        zoomSlider->setToMinValue();
}

void ZaZoDadada::showhideHelp(bool show)
{
    if (helpButton)
        helpButton->setVisible(show);
}

void ZaZoDadada::showhideVersion(bool show)
{
    if (versionLabel)
        versionLabel->setVisible(show);
    if (modeLabel)
        modeLabel->setVisible(show);
}
