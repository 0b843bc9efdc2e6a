// Confirm of the settings window: editors into the edit copy, the algorithm
// check, the question, the change record, the machine mode's IO set-up,
// commit and save, then everything that applies without a restart. Only the
// Confirm button itself ends the hold of factory parameters (the clamp held
// cut); the actions that commit first (language, power-off, exit, clock,
// group backup) save the edits without ending it.
//
// The Confirm's save runs in the parameter saver, so that the machine cycle
// (in this thread) never waits for the disk behind it; the window closes
// when the save is told back, and stays open with a box naming the reason
// in the operator's language when it failed. The actions that end the
// program save here and now.
//
// The change record is written once its set is on the disk: a set whose
// save failed is live but owed, and its record waits with it for the save
// that succeeds. While a parameter group switch the disk left half done
// waits for the restart, nothing is saved: a Confirm with changes is
// refused with a box before anything is recorded or committed.

#include "settings/window/WizardParaWidget.h"

#include "settings/window/ChangeLog.h"

#include "app/window/AppGlobals.h"
#include "app/window/IndexButton.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditBox.h"
#include "toolkit/MessageBoxes.h"

#include <QDebug>
#include <QSqlError>

#include <memory>

namespace {

// "The parameters could not be saved: %1 ..." (the reason).
constexpr int kSaveFailedText = 1782;

void notice(const QString& text)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

// Derives the IO set-up of the running machine mode on the edit copy, as
// loading does; a changed number of detections in the multi-detection mode
// first resets the per-detection cycle state.
void deriveIOSetup(WizardPara& bak, ZaZoDadada* win)
{
    if (bak.sysFun == SysFunMultiDetect && bak.detectCount != gDNum) {
        const int n = qBound(1, bak.detectCount, 8);
        const services::Hooks& hooks = services::hooks();
        if (hooks.statisticsCheckDetectCount)
            hooks.statisticsCheckDetectCount(n);
        else
            services::notAvailable("Statistics model");
        if (hooks.regionEditorChangeDetectNum)
            hooks.regionEditorChangeDetectNum(n);
        if (win) {
            for (int d = 0; d < n; ++d) {
                if (bak.detectRow[d] >= 0)
                    win->recheckCount[d] = 0;
                win->pendingInput[d] = false;
                for (int c = 0; c < qMin(numCamera, 8); ++c) {
                    if (win->cameraWidgets[c])
                        win->cameraWidgets[c]->detectDone[d] = false;
                    win->camDetState[c][d] = 0;
                }
            }
            for (int d = 0; d < 8; ++d)
                win->armedCameras[d] = 0;
            win->runDetect = n - 1;
        }
    }
    bak.DeriveModeAssignment(win ? &win->leftSide : nullptr);
    if (bak.sysFun == SysFunMultiDetect)
        bak.SetMultiDetectNames();
}

} // namespace

void WizardParaWidget::readEditorsBack()
{
    WizardPara& bak = *gpWParaBak;
    const bool multi = bak.sysFun == SysFunMultiDetect;
    for (const Binding& b : bindings_) {
        int& v = b.field(bak);
        if (auto* box = qobject_cast<EditBox*>(b.editor)) {
            // Delays of detections 3..8 only in the multi-detection mode.
            bool extraDelay = false;
            for (int k = 2; k < 8; ++k)
                extraDelay = extraDelay || box == delayBox[k];
            if (!extraDelay || multi)
                v = box->value();
        } else if (auto* check = qobject_cast<CheckBox*>(b.editor)) {
            v = check->value();
        } else if (auto* combo = qobject_cast<QComboBox*>(b.editor)) {
            if (combo->currentIndex() >= 0)
                v = combo->currentIndex();
        }
    }
    bak.motionCorrect = motionCheck->value() - 1;
    for (int i = 0; i < 9; ++i)
        if (contactCombo[i] && checkOutputNum(i) && contactCombo[i]->currentIndex() >= 0)
            bak.outContact[i] = contactCombo[i]->currentIndex();
    if (win_)
        win_->saveTestImages = testImagesCheck->value() != 0;
    if (bak.isSpotDetect || bak.isBlackArea || bak.isWhiteArea || bak.isWhiteCount || bak.isBlackCount) {
        showAllParaCheck->setValue(1);
        bak.isShowAllPara = 1;
    }
}

void WizardParaWidget::accept()
{
    // A second tap while the first Confirm's save runs waits for its outcome.
    if (confirmSave_.pending)
        return;
    commitEdits(true);
}

void WizardParaWidget::acceptBeforeAction() { commitEdits(false); }

void WizardParaWidget::commitEdits(bool confirmedByOperator)
{
    if (!gpWPara || !gpWParaBak)
        return;
    // 1. Login level.
    if (win_ && win_->loginLevel == 2)
        win_->setLoginLevel(gpWPara->isPswUsed ? 1 : 0);

    // 2. Editors into the edit copy.
    readEditorsBack();
    WizardPara& bak = *gpWParaBak;

    // 3. At least one detection algorithm.
    if (!bak.isDefectDetect && !bak.isSpotDetect && !bak.isWhiteArea && !bak.isWhiteCount && !bak.isBlackArea
        && !bak.isSimilarity && !bak.isBlackCount && !bak.isColorSpot) {
        notice(LanText(232));
        return;
    }

    // 4./5. Keep the live set, compare.
    const WizardPara before = *gpWPara;
    if (bak == before) {
        if (wdrOffPending && win_)
            win_->CameraSetSpeed();
        // Factory values that stood in for a damaged PARAM.db, confirmed
        // as they are: saved, they are the operator's now. So is a set
        // whose earlier save failed.
        if (confirmedByOperator && (ZaZoDadada::clampHeld() || saveOwed_)) {
            if (switchAwaitsRestart())
                return;
            saveConfirmed();
            closeWhenSaved();
            return;
        }
        closeAfterAccept();
        return;
    }
    // Nothing can be saved before the restart: the edits stay in the
    // window, nothing is recorded or made live.
    if (switchAwaitsRestart())
        return;
    gpChooseBox->setText(LanText(234));
    if (gpChooseBox->exec() != 1) {
        // 6. NO: the edits are dropped and the cameras put back.
        const WizardPara edited = bak;
        bak = *gpWPara;
        restoreCameras(edited);
        closeAfterAccept();
        return;
    }

    // 7.-9. Record, IO set-up, commit, save.
    unsavedRecords_ << settings::changeRecord(before, bak);
    deriveIOSetup(bak, win_);
    if (win_) {
        for (int& armed : win_->detectArmed)
            armed = 0;
    }
    *gpWPara = bak;
    if (confirmedByOperator) {
        saveConfirmed();
    } else if (!gpWPara->SaveDatatoFile()) {
        qWarning() << "settings: the parameters could not be saved to PARAM.db";
        saveOwed_ = true;
        notice(LanText(1280));
    } else {
        saveOwed_ = false;
        recordSavedChanges();
    }
    const WizardPara& now = *gpWPara;

    // 10.1 Trigger mode.
    const int cameras = qMin(numCamera, 8);
    auto view = [this](int c) -> CammerWidget* { return win_ ? win_->cameraWidgets[c] : nullptr; };
    if (before.sysUsage != now.sysUsage)
        for (int c = 0; c < cameras; ++c)
            if (view(c))
                view(c)->CameraChangeTrig(now.sysUsage != 0);
    // 10.2 Speed.
    if ((before.speed != now.speed || wdrOffPending) && win_)
        win_->CameraSetSpeed();

    // 10.3 Engines.
    const bool motionChanged = before.motionCorrect != now.motionCorrect || before.rotateAngle != now.rotateAngle;
    const bool locateChanged = motionChanged || before.maxOffset != now.maxOffset
                               || before.locateAccuracy != now.locateAccuracy
                               || before.pyramidLayers != now.pyramidLayers;
    const bool shapeChanged = before.moldSide != now.moldSide || before.maxOffset != now.maxOffset || motionChanged;
    const int detections = qBound(0, gDNum, 8);
    auto forEachEnabled = [&](const std::function<void(CammerWidget*, int)>& run) {
        for (int c = 0; c < cameras; ++c)
            if (CammerWidget* v = view(c))
                for (int d = 0; d < detections; ++d)
                    if (now.detectEnable[d] && v->engine)
                        run(v, d);
    };
    if (shapeChanged)
        forEachEnabled([](CammerWidget* v, int d) {
            v->engine->CreateShape(d);
            v->engine->CreateHomoShape(d);
        });
    if (before.isProductDetect != now.isProductDetect || before.isTwoSamePara != now.isTwoSamePara
        || before.moldSide != now.moldSide) {
        const bool mirror = now.isTwoSamePara
                            && ((now.sysFun == SysFunStandard && now.isProductDetect)
                                || now.sysFun == SysFunTwoColor || now.sysFun == SysFunTurntable);
        for (int c = 0; c < cameras; ++c)
            if (mirror && view(c)) {
                view(c)->CopyPara();
                // Stored by the parameter saver, after the set's own save.
                if (view(c)->liveModel) {
                    const auto model = std::make_shared<const CammerSingleton>(*view(c)->liveModel);
                    params::storeInBackground(
                        model->tableName(),
                        [model](QSqlDatabase db, QSqlError* error, int* changed) {
                            *changed = 0; // the store keeps the good copy itself
                            return model->SaveDatatoFile(db, error);
                        },
                        this, [table = model->tableName()](const params::SaveOutcome& outcome) {
                            if (!outcome.ok)
                                qWarning().noquote() << "settings: the mirrored regions of" << table
                                                     << "could not be saved:" << outcome.why;
                        });
                }
            }
        forEachEnabled([locateChanged](CammerWidget* v, int d) {
            if (!locateChanged)
                v->engine->CreateShape(d);
            v->engine->VarTrain(d);
        });
    } else if (before.diffAmplify != now.diffAmplify) {
        forEachEnabled([](CammerWidget* v, int d) { v->engine->VarTrain(d); });
    } else if (locateChanged) {
        forEachEnabled([](CammerWidget* v, int d) { v->engine->CreateShape(d); });
    }

    // 10.4 What needs a restart.
    if (before.tempNum != now.tempNum || before.picNumNG != now.picNumNG || before.picNumOK != now.picNumOK)
        notice(LanText(276));
    if (before.comPort != now.comPort || before.isColor != now.isColor || before.isGrayHue != now.isGrayHue
        || before.isNoLensOpt != now.isNoLensOpt)
        notice(LanText(309));
    if (before.sysFunCfg != now.sysFunCfg)
        notice(LanText(277));

    // 10.5 Menu column.
    if ((before.isShowSnapshot != now.isShowSnapshot || before.isProductDetect != now.isProductDetect) && win_
        && win_->indexButton)
        win_->indexButton->ShowHide(0);

    // 10.6/10.7 USB copier.
    const services::Hooks& hooks = services::hooks();
    if (before.days != now.days) {
        if (hooks.imageCopierSetDays)
            hooks.imageCopierSetDays(now.days);
        else
            services::notAvailable("USB image copier");
    }
    if (before.useDiskSaveImage != now.useDiskSaveImage) {
        if (now.useDiskSaveImage && hooks.startImageCopier)
            hooks.startImageCopier(now.days, true);
        else if (!now.useDiskSaveImage && hooks.imageCopierStop)
            hooks.imageCopierStop();
        else
            services::notAvailable("USB image copier");
    }

    // 11./12.
    if (confirmedByOperator)
        closeWhenSaved();
    else
        closeAfterAccept();
}

void WizardParaWidget::saveConfirmed()
{
    confirmSave_ = ConfirmSave();
    confirmSave_.pending = true;
    confirmSave_.inCommit = true;
    params::saveInBackground(*gpWPara, this, [this](const params::SaveOutcome& outcome) {
        confirmSave_.arrived = true;
        confirmSave_.ok = outcome.ok;
        confirmSave_.why = outcome.why;
        confirmSave_.fault = outcome.fault;
        if (!confirmSave_.inCommit)
            confirmedSaveDone();
    });
}

void WizardParaWidget::closeWhenSaved()
{
    confirmSave_.inCommit = false;
    if (confirmSave_.arrived)
        confirmedSaveDone();
}

void WizardParaWidget::confirmedSaveDone()
{
    confirmSave_.pending = false;
    if (!confirmSave_.ok) {
        // Nothing is confirmed that is not on the disk: the hold of factory
        // values (and its marker) stays, the window stays open for another
        // Confirm.
        qWarning().noquote() << "settings: the confirmed parameters could not be saved to PARAM.db:"
                             << confirmSave_.why;
        saveOwed_ = true;
        notice(saveFailedText(confirmSave_.fault));
        return;
    }
    saveOwed_ = false;
    recordSavedChanges();
    if (win_)
        win_->parametersConfirmed();
    closeAfterAccept();
}

QString WizardParaWidget::saveFailedText(params::SaveFault fault)
{
    return LanText(kSaveFailedText).arg(LanText(params::saveFaultText(fault)));
}

void WizardParaWidget::recordSavedChanges()
{
    if (win_)
        for (const QString& record : qAsConst(unsavedRecords_))
            win_->InsertRecord(record, QStringLiteral("set"));
    unsavedRecords_.clear();
}

void WizardParaWidget::closeAfterAccept()
{
    hideKeepingEdits();
    wdrOffPending = false;
    const services::Hooks& hooks = services::hooks();
    if (hooks.statisticsSetTimer)
        hooks.statisticsSetTimer(gpWPara->isStatistics != 0);
    else
        services::notAvailable("Statistics model");
    if (!win_)
        return;
    for (int c = 0; c < qMin(numCamera, 8); ++c)
        if (win_->cameraWidgets[c])
            win_->cameraWidgets[c]->update();
    win_->showhideMscale();
}
