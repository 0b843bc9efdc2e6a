// Saving the region edits: the question, the change records, the store in
// PARAM.db (one transaction per camera), the shared-parameter mirror, the
// rebuild of the alignment and positioning models and the retraining.
//
// Order per changed camera: the record texts are built against the live
// model; the new model (the edit copy, mirrored where parameters are shared)
// is handed to the parameter saver, which stores it in its own thread, in
// order with the Confirm's saves of the parameter set (the GUI thread runs
// the machine cycle and makes no sync); only when the store is told back
// as done does the model become live, with its masks, the pending
// ignore-point clears and its records. A refused store leaves the live
// model, PARAM.db, the masks and the files as they were and the edits in
// the edit copy.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "lang/LanguageTable.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"
#include "regions/CammerSingleton.h"
#include "settings/regioneditor/RegionChangeLog.h"
#include "toolkit/AnswerWait.h"

#include <QScopedValueRollback>
#include <QSqlError>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// "区域参数保存失败，修改没有生效！"
constexpr int kStoreFailedText = 1080;

struct Masks {
    cv::Mat m[CammerSingleton::kDetections][CammerSingleton::kMaxRois];
};

// Region content of detection g that a store keeps (the outputs are shared
// by all detections and not part of it).
bool sameDetection(const CammerSingleton& x, const CammerSingleton& y, int g)
{
    if (x.roiCount[g] != y.roiCount[g])
        return false;
    const int count = std::clamp(x.roiCount[g], 0, int(CammerSingleton::kMaxRois));
    for (int r = 0; r < count; ++r) {
        if (x.paramA[g][r] != y.paramA[g][r] || x.paramB[g][r] != y.paramB[g][r] || x.paramC[g][r] != y.paramC[g][r]
            || x.roiFunc[g][r] != y.roiFunc[g][r] || x.roiShape[g][r] != y.roiShape[g][r])
            return false;
        switch (x.roiShape[g][r]) {
        case ShapeRect:
            if (!(x.rects[g][r] == y.rects[g][r]))
                return false;
            break;
        case ShapeCircle:
            if (!(x.circles[g][r] == y.circles[g][r]))
                return false;
            break;
        default:
            if (!(x.polygons[g][r] == y.polygons[g][r]))
                return false;
            break;
        }
    }
    return true;
}

// Detection pairs (source, copy) whose parameters are shared, or none.
std::vector<std::pair<int, int>> sharedPairs()
{
    if (!gpWPara || gpWPara->isTwoSamePara == 0)
        return {};
    const WizardPara& P = *gpWPara;
    if (P.sysFun == SysFunStandard && P.detectEnable[0] != 0)
        return {{0, 1}};
    if (P.sysFun == SysFunTwoColor || P.sysFun == SysFunTurntable)
        return {{0, 2}, {1, 3}};
    return {};
}

// Where only the copy of a shared pair was edited, the copy's regions (and
// edit masks) go onto the source, so the mirror keeps the edits instead of
// overwriting them with the unchanged source.
void keepEditedCopies(CammerWidget* view, const std::vector<std::pair<int, int>>& pairs)
{
    CammerSingleton& live = *view->liveModel;
    CammerSingleton& edit = *view->editModel;
    for (const auto& [s, t] : pairs) {
        if (!sameDetection(edit, live, s) || sameDetection(edit, live, t))
            continue;
        const int count = std::clamp(edit.roiCount[t], 0, int(CammerSingleton::kMaxRois));
        edit.roiCount[s] = count;
        for (int r = 0; r < count; ++r) {
            edit.paramA[s][r] = edit.paramA[t][r];
            edit.paramB[s][r] = edit.paramB[t][r];
            edit.paramC[s][r] = edit.paramC[t][r];
            edit.roiFunc[s][r] = edit.roiFunc[t][r];
            edit.roiShape[s][r] = edit.roiShape[t][r];
            edit.rects[s][r] = edit.rects[t][r];
            edit.circles[s][r] = edit.circles[t][r];
            edit.polygons[s][r] = edit.polygons[t][r];
            view->editRoiMasks[s][r] = view->editRoiMasks[t][r];
        }
    }
}

void retrainEnabled(CammerWidget* view)
{
    if (!view->engine || !gpWPara)
        return;
    for (int j = 0; j < gDNum && j < CammerSingleton::kDetections; ++j)
        if (gpWPara->detectEnable[j])
            view->engine->VarTrain(j);
}

} // namespace

// One camera's store with the saver: the model that becomes live once it
// is on the disk, the masks that go with it, its records.
struct PendingStore {
    QStringList texts;
    std::vector<std::pair<int, int>> pairs;
    std::shared_ptr<const CammerSingleton> model;
    std::unique_ptr<Masks> masks = std::make_unique<Masks>();
};

void DrawROIWidget::SlotSaveData(std::function<void(bool stored)> then)
{
    if (storesPending_ > 0 || askingSave_) {
        // The edits being stored are not live yet: a comparison now would
        // offer them once more. Called again while the question waits for
        // the operator, it never asks again: the answer decides for both.
        afterStores_.push_back(std::move(then));
        return;
    }
    bool changed[8] = {};
    bool any = false;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* view = win_->cameraWidgets[c];
        if (!view || !view->liveModel || !view->editModel)
            continue;
        changed[c] = *view->editModel != *view->liveModel
            || std::any_of(std::begin(pendingMaskClear[c]), std::end(pendingMaskClear[c]), [](bool b) { return b; });
        any = any || changed[c];
    }

    afterStores_.push_back(std::move(then));
    storesOk_ = true;
    if (any) {
        bool yes = false;
        {
            const QScopedValueRollback<bool> asking(askingSave_, true);
            yes = ask(LanText(72));
        }
        if (yes) {
            for (int c = 0; c < numCamera && c < 8; ++c)
                if (changed[c])
                    saveCamera(c);
        } else {
            // Declined: the edits are dropped, so a later call finds nothing
            // to ask about.
            reloadEditCopies();
        }
    }
    if (storesPending_ == 0)
        storesDone();
}

void DrawROIWidget::saveForMachine(std::function<void(bool stored)> then)
{
    if (askingSave_)
        qInfo() << "region editor: the machine's answer to the alarm waits for the answer to the question"
                << "whether to save the region edits";
    if (storesPending_ > 0 || askingSave_ || !toolkit::answerAwaited()) {
        SlotSaveData(std::move(then));
        return;
    }
    qInfo() << "region editor: a machine answer runs on the stored regions while a box waits for the operator;"
            << "unsaved edits stay for the next save";
    if (then)
        then(true);
}

void DrawROIWidget::storesDone()
{
    const bool stored = storesOk_;
    storesOk_ = true;
    if (!stored)
        warn(LanText(kStoreFailedText));

    // Also after NO or without region changes: template changes take
    // effect here.
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (!retrainPending[c])
            continue;
        retrainPending[c] = false;
        if (CammerWidget* view = win_->cameraWidgets[c])
            retrainEnabled(view);
    }
    std::vector<std::function<void(bool)>> waiting;
    waiting.swap(afterStores_);
    for (auto& f : waiting)
        if (f)
            f(stored);
}

void DrawROIWidget::saveCamera(int c)
{
    CammerWidget* view = win_->cameraWidgets[c];
    CammerSingleton& live = *view->liveModel;
    CammerSingleton& edit = *view->editModel;
    auto store = std::make_shared<PendingStore>();
    store->texts = regionlog::changeRecords(c, live, edit, gDNum, &CammerWidget::detectName);

    store->pairs = sharedPairs();
    keepEditedCopies(view, store->pairs);

    // The new model and its masks are made as they will be live (the edit
    // copy, mirrored where parameters are shared); the live ones stay as
    // they are until the store is on the disk.
    const auto before = std::make_unique<CammerSingleton>(live);
    const auto beforeMasks = std::make_unique<Masks>();
    for (int g = 0; g < CammerSingleton::kDetections; ++g)
        std::copy(std::begin(view->roiMasks[g]), std::end(view->roiMasks[g]), std::begin(beforeMasks->m[g]));
    live = edit;
    view->RestorMask();
    if (!store->pairs.empty())
        view->CopyPara();
    store->model = std::make_shared<const CammerSingleton>(live);
    for (int g = 0; g < CammerSingleton::kDetections; ++g) {
        std::copy(std::begin(view->roiMasks[g]), std::end(view->roiMasks[g]), std::begin(store->masks->m[g]));
        std::copy(std::begin(beforeMasks->m[g]), std::end(beforeMasks->m[g]), std::begin(view->roiMasks[g]));
    }
    live = *before;

    ++storesPending_;
    const std::shared_ptr<const CammerSingleton> model = store->model;
    params::storeInBackground(
        model->tableName(),
        [model](QSqlDatabase db, QSqlError* error, int* changed) {
            *changed = 0; // the store keeps the good copy itself
            return model->SaveDatatoFile(db, error);
        },
        this, [this, c, store](const params::SaveOutcome& outcome) { storeTold(c, outcome.ok, store); });
}

void DrawROIWidget::storeTold(int c, bool ok, const std::shared_ptr<PendingStore>& store)
{
    --storesPending_;
    CammerWidget* view = win_->cameraWidgets[c];
    if (!ok || !view || !view->liveModel || !view->editModel) {
        // Refused: the live model, PARAM.db, the masks and the files stay
        // as they were, the edits in the edit copy.
        storesOk_ = false;
    } else {
        CammerSingleton& live = *view->liveModel;
        CammerSingleton& edit = *view->editModel;
        live = *store->model;
        for (int g = 0; g < CammerSingleton::kDetections; ++g)
            std::copy(std::begin(store->masks->m[g]), std::end(store->masks->m[g]), std::begin(view->roiMasks[g]));

        for (int g = 0; g < CammerSingleton::kDetections; ++g) {
            if (!pendingMaskClear[c][g])
                continue;
            pendingMaskClear[c][g] = false;
            if (view->ignoreMasks[g]) {
                ZeroBuffer::clear(view->ignoreMasks[g], size_t(view->pixelCount));
                view->SaveIgnorePoint(g);
            }
        }
        for (int g = 0; g < gDNum && g < CammerSingleton::kDetections; ++g)
            view->applyIgnoreClears(g);
        if (!store->pairs.empty()) {
            edit = live;
            view->BackMask();
        }
        if (OperationRecords* records = win_->records()) {
            records->setLoginLevel(win_->loginLevel);
            records->InsertRecords(store->texts, QStringLiteral("set"));
        }
        retrainPending[c] = true;

        // Regions moved, added or deleted change what alignment and
        // positioning search for.
        if (view->engine && gpWPara) {
            for (int i = 0; i < gDNum && i < CammerSingleton::kDetections; ++i) {
                if (!gpWPara->detectEnable[i])
                    continue;
                view->engine->CreateHomoShape(i);
                view->engine->CreateShape(i);
            }
        }
    }
    if (storesPending_ == 0)
        storesDone();
}
