#pragma once
// The region editor's side panel: a 240 px column of touch buttons and
// combo boxes at the right (or left) edge of the screen, over the camera
// views. Every opening edits the views' edit copies of their region models;
// End Set offers the edits for saving (with the change log) and closes.
//
// Files: DrawROIWidget.cpp (building, opening, pages, switching, closing),
// DrawROIWidgetDraw.cpp (draw, copy and delete buttons), DrawROIWidgetSave.cpp
// (saving the edits), DrawROIWidgetPictures.cpp (the pictures of each source,
// stepping, templates), DrawROIWidgetAlarm.cpp (answers to an alarm, ignore
// points), RegionChangeLog.cpp (the texts of the change records).
//
// Everything runs in the GUI thread, on the main window's members and the
// camera views' models.

#include "cameraview/RegionEditorPanel.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CammerWidget;
class ColorButton;
class ComboBox;
class QVBoxLayout;
class ZaZoDadada;


class DrawROIWidget : public QWidget, public RegionEditorPanel {
    Q_OBJECT
public:
    explicit DrawROIWidget(ZaZoDadada* win);
    ~DrawROIWidget() override;

    // Opens the panel on the detection and page the situation asks for.
    void Reset(bool again);
    // Closes the panel view (uiState 0, menu column and help button back).
    void Restart();
    // Selects source s in the source combo (which switches the page).
    void setSource(int s);
    // Refills the detection combo with n detections (multi-detection mode).
    void ChangeDetectNum(int n);
    // Offers the edits for saving, stores them through the parameter saver
    // (the GUI thread never waits for the disk), then makes them live,
    // writes the change records and retrains. `then` runs once that is over
    // (at once when nothing was stored), with false when a store was
    // refused (the edits stay in the edit copy, the operator was told).
    // Called while a store runs, it acts once that one is told back.
    void SlotSaveData(std::function<void(bool stored)> then = {});
    // The same for a machine's answer to the alarm (an input, the door, the
    // timed release), which never waits for an unrelated box: with the
    // panel's own question open (or a store running) `then` runs after it,
    // as SlotSaveData does; while another box waits for the operator the
    // edits are not offered now (they stay for the next save) and `then`
    // runs at once on the stored regions; otherwise as SlotSaveData.
    void saveForMachine(std::function<void(bool stored)> then = {});
    // True while stores of the region tables are with the saver.
    bool storing() const { return storesPending_ > 0; }
    // gTempTime := the file time of ./cammer<c+1><d+1>/template<k>.bmp.
    void GetTempTIme(int camera, int detection, int slot);
    // The record page's picture: the result folder of the camera and
    // detection combos' entries and of recordKindOk, listed anew ("*.jpg",
    // newest first); recordIndex clamped into it.
    void LoadPic();
    // Adds camera c's alarm picture (live page) or shown recent NG frame as
    // a template of detection d.
    void AddTemp(int camera, int detection);
    // Skips this mold for every camera without a question (machine input).
    void notCheckcur();
    // Re-detects for a machine input (the door, an input), without waiting
    // for an unrelated box (saveForMachine).
    void machineReCheck();
    // The mold-detection notes may be shown once more (as in a new run).
    static void resetNotes();

    // RegionEditorPanel.
    void selectPanelCamera(int c) override;
    void startDrawPloygn() override;
    QImage panelRecordImage() const override { return recordImage; }
    QString panelRecordName() const override { return recordName; }
    int panelRecordCamera() const override { return recordCamera; }
    int panelRecordCount() const override { return recordCount; }
    int panelRecordIndex() const override { return recordIndex; }

    // ================= members =================
    QVBoxLayout* mainLayout = nullptr;
    QString recordName;
    QImage recordImage;
    int recordCamera = 0;
    int recordDetection = 0;
    int recordCount = 0;
    bool recordKindOk = false;
    int recordIndex = 0;

    ColorButton* showHideButton = nullptr;
    ComboBox* sourceCombo = nullptr;
    ComboBox* cameraCombo = nullptr;
    ComboBox* detectCombo = nullptr;
    ColorButton* endSetButton = nullptr;
    ColorButton* skipMoldButton = nullptr;
    ColorButton* addTempButton = nullptr;
    ColorButton* liveTempButton = nullptr;
    ColorButton* helpButton = nullptr;
    ColorButton* rectButton = nullptr;
    ColorButton* circleButton = nullptr;
    ColorButton* polygonButton = nullptr;
    ColorButton* gestureButton = nullptr;
    ColorButton* copyButton = nullptr;
    ColorButton* deleteRoiButton = nullptr;
    ColorButton* deleteAllRoiButton = nullptr;
    ColorButton* prevButton = nullptr;
    ColorButton* nextButton = nullptr;
    ColorButton* deleteTempButton = nullptr;
    ColorButton* showIgnoreButton = nullptr;
    ColorButton* ignoreAlarmButton = nullptr;
    ColorButton* deleteIgnoreButton = nullptr;
    ColorButton* reDetectButton = nullptr;

    bool panelLeft = false;
    bool reloadEditCopy = false;
    bool retrainPending[8] = {};
    // Detections whose hand-painted ignore mask "delete all regions" cleared;
    // the mask is cleared and stored when the edits are saved.
    bool pendingMaskClear[8][8] = {};

public slots:
    void SlotShowHide();
    void SlotChangeSource(int s);
    void SlotChangeCamera(int a);
    void SlotChangeDetect(int d);
    void SlotChangePage();
    void SlotReturn();
    void SlotAutoChange();
    void SlotHelp();
    void SlotDrawRect() override;
    void SlotDrawCircle() override;
    void SlotDrawPloygn() override;
    void SlotDrawHand() override;
    void SlotCopyArea();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void SlotTempLast();
    void SlotTempNext();
    void SlotAddTemp();
    void SlotTempDeleteCur();
    // Deletes every template but slot 0 (the shown camera's only, with
    // separate sampling and one camera shown) and tells the companion.
    void SlotTempDeleteAll();
    // Alarm answers.
    void SlotReCheck();
    void SlotNoCheckCur();
    // Ignore points of the shown NG camera.
    void SlotShowHideAlarmPoint();
    void SlotIgnoreAlarmPoint();
    void SlotDeleteIgnorePoint();
    // Re-lays out the page.
    void SlotChangeOp();
    // Connected to nothing.
    void SlotTimerAutoC();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The view shown alone, or null while all cameras are shown or the
    // camera index is out of range.
    CammerWidget* shownView() const;
    // Live model over the edit copy and masks backed up, for every view.
    void reloadEditCopies();
    // The shown view's template slot shownTemplate of editDetect on screen.
    void showTemplate();
    // The picture of source s (1 live, 2 recent NG, 3 and 4 records).
    void showSourcePicture(int s);
    void stepPicture(int direction);
    void stepTemplate(int direction);
    void stepNgRing(CammerWidget* view, int direction);
    // Template slot for a new template of detection d of the view (deleting
    // a leftover file above the slot count); -1 when there is none.
    int newTemplateSlot(CammerWidget* view, int d);
    // The shown view when it is a single camera with an NG result, else the
    // warning of a camera to switch to and null.
    CammerWidget* alarmedShownView();
    // Detection chosen on opening, by machine mode.
    int openingDetect() const;
    // Start of a drawing: copyMode off, selection cleared, drawMode set.
    void startDraw(int mode);
    // The rectangle and circle buttons: start drawing `mode`, or with
    // continuous drawing end it when it runs (texts ownText / endText).
    void pressShapeButton(int mode, ColorButton* own, int ownText, int endText);
    // Button texts and the enabled group after every draw or copy press.
    void setCheckable();
    void setDrawTexts();
    // Button fonts made smaller where a text would not fit.
    void fitTexts();
    // Hands camera c's edits to the saver (see DrawROIWidgetSave.cpp);
    // storeTold takes the outcome.
    void saveCamera(int c);
    void storeTold(int c, bool ok, const std::shared_ptr<struct PendingStore>& store);
    // The stores handed over and not yet told, whether all succeeded, and
    // what waits for them.
    int storesPending_ = 0;
    bool storesOk_ = true;
    // The question whether to save waits for the operator.
    bool askingSave_ = false;
    // The live models over the edit copies, unless a question whether to
    // save them waits or they are being stored: the answer decides them.
    void startEditCopiesOver();
    std::vector<std::function<void(bool)>> afterStores_;
    void storesDone();
    // The second halves of End Set and of the re-detect answer, once their
    // stores are told.
    void finishReturn(bool stored);
    void reDetectAfterSave(int shownCamera);
    void warn(const QString& text);
    bool ask(const QString& text);

    ZaZoDadada* win_;
};

// Registers the region editor in the services' hooks (main calls it before
// the main window is built).
void registerRegionEditor();
