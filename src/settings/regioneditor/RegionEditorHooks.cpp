// The region editor's entries in the services' hooks.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/window/ServiceHooks.h"

#include <QPointer>

namespace {

// The panel made for the main window (one per window).
QPointer<DrawROIWidget> gPanel;

} // namespace

void registerRegionEditor()
{
    services::Hooks& hooks = services::hooks();
    hooks.makeRegionEditor = [](ZaZoDadada* win) -> QWidget* {
        gPanel = new DrawROIWidget(win);
        return gPanel.data();
    };
    hooks.openRegionEditor = [] {
        if (gPanel)
            gPanel->Reset(false);
    };
    hooks.regionEditorRestart = [] {
        if (gPanel)
            gPanel->Restart();
    };
    // The timed release of an NG alarm: a machine's answer.
    hooks.regionEditorSaveData = [] {
        if (gPanel)
            gPanel->saveForMachine();
    };
    hooks.regionEditorSetSource = [](int source) {
        if (gPanel)
            gPanel->setSource(source);
    };
    // The alarm answers of the machine inputs: the re-detect button and the
    // skip for every camera.
    hooks.regionEditorReDetect = [] {
        if (gPanel)
            gPanel->machineReCheck();
    };
    hooks.regionEditorSkipMold = [] {
        if (gPanel)
            gPanel->notCheckcur();
    };
    hooks.deleteExtraTemplates = [] {
        if (gPanel)
            gPanel->SlotTempDeleteAll();
    };
    hooks.regionEditorChangeDetectNum = [](int detections) {
        if (gPanel)
            gPanel->ChangeDetectNum(detections);
    };
}
