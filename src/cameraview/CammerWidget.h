#pragma once
// The view of one camera: one instance per camera in use (at most eight).
//
// It owns the plug-in camera object, every frame buffer the detection works
// on (through the engine's per-camera data, which it is), the template
// images and hand-painted ignore masks of each detection, a ring of the most
// recent NG frames, the live region model and the editor's copy, and the
// detection engine. On screen it shows the live frame or a stored image with
// the regions, results and alarm overlays.
//
// Frames are packed rows: one grey byte per pixel, or R,G,B,x bytes per
// pixel on colour cameras. What is shown goes through rgbBuffer, 32-bit
// Format_RGB32 words (0xffRRGGBB); the conversions live in Static/imageconvert.
//
// Everything runs in the GUI thread. Only the result-picture slots
// (cameraview/ResultSlots.h) are shared with the writer thread.

#include "cameraview/ViewHost.h"
#include "camera/CameraInterface.h"
#include "detect/CameraViewData.h"
#include "regions/Circle.h"
#include "regions/ClustomRect.h"

#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CammerRecong;
class CammerSingleton;
class ColorButton;
class ComboBox;
class QAbstractSlider;
class QLabel;
class QMouseEvent;
class QPainter;
class QTimer;
class WizardPara;

// Plug-in name -> plug-in object. Nothing fills it: camera objects are made
// by CameraManager::createCamera.
extern QMap<QString, CameraInterface*> cameraInterfaceMap;

class CammerWidget : public QWidget, public CameraViewData {
    Q_OBJECT
public:
    static constexpr int kRingSize = 10;
    static constexpr int kMaxPolygonPoints = 8096;

    // Builds the view (see the .cpp for the steps). The creator checks
    // isOpen afterwards and deletes a view whose camera did not open.
    CammerWidget(ViewHost* host, int camera, _cameraInfo info);
    ~CammerWidget() override;

    // ---- per-pass grab and display ----
    // Grabs into rawFrame; copies it to displayFrame and repaints when the
    // live image is shown. True when the camera delivered a new frame.
    bool UpdateImage();
    // Software trigger (open cameras of kind 0 only).
    void ManualUpdateImage();
    // Does nothing.
    void DeleteAllFailImage();
    void setWinSW();
    void setWinSH();
    void setShowSW();
    void setShowSH();

    // ---- camera control ----
    void CameraOpen();
    void initSetting();
    bool CameraStart();
    void CameraStop();
    void CameraClose();
    void SetExposeTime();
    void SetAdjustPlus();
    void SetSharp();
    void SetContrast();
    void SetGamma();
    void SetWDR();
    void SetHMirror();
    void SetVMirror();
    bool SetSpeed();
    void SetWB();
    void CameraChangeTrig(bool external);
    void RestoreDefaultSettings();
    void HotCameraUpdateROI();
    int HotCameraGetTemperature(int detect, int funcNo);
    CameraInterface* CreateCamera(_cameraInfo info);
    // The camera settings object built from the live set.
    QJsonObject cameraSettings() const;

    // ---- templates and ignore masks ----
    // Template slot k of detection d: templates[d][k] is a buffer of
    // frameBytes exactly while the slot holds a template (templateUsed 1);
    // empty slots have no buffer. Writers of a new template take the buffer
    // from templateBuffer(); deleting one sets templateUsed to 0 and may give
    // the buffer back with releaseTemplate().
    void LoadIgnorePoint();
    void SaveIgnorePoint(int detect);
    // Buffer of template slot k of detection d, allocated (zeroed) when the
    // slot has none yet; null when k is out of range or memory ran out.
    // Slots that hold no template have no buffer.
    uchar* templateBuffer(int d, int k);
    // Frees the buffer of an empty slot again (templateUsed must be 0).
    void releaseTemplate(int d, int k);
    // Writes `frame` (frameBytes) as template k of detection d: the file
    // first (replaced only when complete), then the slot's buffer, which
    // becomes used (and counted when it was not). False, with slot and file
    // as they were, when the file could not be written.
    bool saveTemplateFrame(int d, int k, const uchar* frame);
    // Templates of detection d that the operator sampled or added (the
    // default reference pattern not counted).
    int templatesOnFile(int d) const;
    // The template page of the editor shows detection d's default pattern:
    // the live picture stands in for it.
    bool showsStandIn(int d) const;
    // "./cammer<c+1><d+1>" and its file names.
    QString detectFolder(int d) const;
    QString templatePath(int d, int k) const;
    QString ignorePath(int d) const;
    // Detections set up by this view: 8 in the multi-detection mode, else gDNum.
    int detectionsSetUp() const { return detections_; }

    // ---- region editing (the side panel and touch editing) ----
    // Every edit acts on the edit copy, detection g = the host's editDetect;
    // a touch at view position (x, y) acts at touchPoint((x, y)), the point
    // with pan and zoom taken out.
    // Makes region r of the edited detection current and tells the edit copy.
    void setCurRoi(int r);
    // Ends drawing (unless drawing is continuous) and clears the selection.
    void DeselectROI();
    // The first region of g marked selected becomes current; false: none.
    bool GetSelectedRect();
    // The current region contains p or has a handle at p.
    bool PtInRegion(QPoint p);
    // Cyclic search from the current region (or 0): the first region that
    // contains p or has a handle there becomes current, hitPoint := p.
    bool PtInRect(QPoint p);
    // Some region of g contains p or has a handle there.
    bool PtInRectMove(QPoint p);
    // Pixel probe at view position (x, y) into the host's probe.
    void MUpdateXYV(int x, int y);
    // Deletes region r of g (nothing for r outside 0..count-1); the later
    // regions move down. The ignore points inside its box are cleared when
    // the edit is saved (pendingIgnoreClears).
    void DeleteROI(int r);
    // Edit masks := live masks (shared data); pending ignore clears dropped.
    void BackMask();
    // Live masks := edit masks, except the detections CopyPara fills.
    void RestorMask();
    // Image boxes (inside the frame) whose ignore points deletions cleared
    // since the editor opened, for detection g.
    const QVector<QRect>& pendingIgnoreClears(int g) const;
    // Clears detection g's pending boxes in its ignore mask and stores the
    // mask (the editor's save).
    void applyIgnoreClears(int g);
    QPoint touchPoint(QPoint viewPos) const;
    // Default A, B and C of a region function; false for an unknown function
    // (the defect defaults are given then).
    static bool GetFuncInitParam(int func, int& a, int& b, int& c);
    // Clock of the double-tap detector shared by all views (ms since the
    // epoch); null: the wall clock. forgetTaps(): the next press is a first one.
    static void setTapClock(std::function<qint64()> clock);
    static void forgetTaps();
    void ShowHideROIPara();
    // Centre of the bounding box of the polygon being drawn;
    // (499999, 499999) while it has no point.
    QPoint getPointsCenter() const;

    // Detection name of detection g in the current machine mode.
    static QString detectName(int g);

    ViewHost* host() const { return host_; }

    // ================= members =================
    // Identity and camera.
    char serialNumber[100];
    QString pluginName;
    CameraInterface* camera = nullptr;
    bool isOpen = false;
    bool softTrigger = false;
    bool cameraPresent = true;
    int lossCount = 0;
    int fps = 0;

    // Scale factors.
    float showScaleX = 1.0f;
    float showScaleY = 1.0f;
    float fullScaleX = 1.0f;
    float fullScaleY = 1.0f;
    float winScaleX = 1.0f;
    float winScaleY = 1.0f;

    // Shown frame and the rendering buffer (pixelCount words) with the image
    // over it.
    uchar* displayFrame = nullptr;
    uint* rgbBuffer = nullptr;
    QImage rgbImage;

    // Recent NG frames per detection (frameBytes each, zeroed; an entry is
    // null only when memory ran out at construction). The machine cycle
    // writes entry ngRingCount[d] % kRingSize with its time, then counts.
    uchar* ngRing[kDetections][kRingSize] = {};
    QString ngRingTimes[kDetections][kRingSize];
    int ngRingCount[kDetections] = {};
    int shownNgImage = 0;

    // Per-cycle state of each detection.
    bool detectDone[kDetections] = {};
    bool templateSampling[kDetections] = {};

    // Alarm overlay and timers.
    QTimer* alarmTimer = nullptr;
    int alarmBlink = 0;
    QTimer* fpsTimer = nullptr;

    // Region models and engine.
    CammerSingleton* liveModel = nullptr;
    CammerRecong* engine = nullptr;

    // Region editing state.
    int selectedRoi = 0;
    int lastSelectedRoi = -1;
    int touchState = 0;
    int handleIndex = -1;
    bool boxGesture = false;
    bool polygonActive = false;
    bool touchDown = false;
    bool clickPending = false;
    bool showUpper = false;
    int adjustTarget = 0;
    int moveMode = 0;
    QPoint prevPoint;
    QPoint curPoint;
    QPoint hitPoint;
    ClustomRect drawRect;
    Circle drawCircle;
    QPoint polygonPoints[kMaxPolygonPoints];
    int polygonCount = 0;

    // Region parameter panel (laid out and driven by region editing).
    QAbstractSlider* minWHSlider = nullptr;
    QAbstractSlider* sensitivitySlider = nullptr;
    QAbstractSlider* areaSlider = nullptr;
    QLabel* funcLabel = nullptr;
    ColorButton* funcButton = nullptr;
    ColorButton* paraShowButton = nullptr;
    ComboBox* outputCombo = nullptr;
    ColorButton* nextRoiButton = nullptr;
    ColorButton* objectButton = nullptr;
    ColorButton* add10Button = nullptr;
    ColorButton* add1Button = nullptr;
    ColorButton* sub1Button = nullptr;
    ColorButton* sub10Button = nullptr;
    ColorButton* syncParamButton = nullptr;
    ColorButton* moveToggleButton = nullptr;
    ColorButton* moveUpButton = nullptr;
    ColorButton* moveDownButton = nullptr;
    ColorButton* moveLeftButton = nullptr;
    ColorButton* moveRightButton = nullptr;
    ColorButton* moveModeButton = nullptr;

signals:
    void clicked(QPoint);

public slots:
    void SaveReTrainImage(int detect);
    void SaveFailImage(int detect, int ok);
    void UpdateFailImage(int detect, int ok);
    void SavePolygon();
    void SlotCopyArea(QPoint p2);
    void CopyPara();
    void TimerShowAlarm();
    void TimerFPS();
    void SlotMinWH(int v);
    void SlotSensitivity(int v);
    void SlotArea(int v);
    void SlotOutN(int n);
    void SlotChangeFunc();
    void SlotChangeParaShow();
    void SlotChangeObject();
    void SlotAdd10();
    void SlotAdd1();
    void SlotSub1();
    void SlotSub10();
    void SlotSize(int v);
    void SlotNextROI();
    void SlotSyncParam();
    void SlotMove(int dx, int dy);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotMoveAll();
    void SlotLoss();
    void SlotCheckDoubleClicked(QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Touch editing steps (CammerWidgetEditing.cpp, CammerWidgetRegions.cpp).
    // A notice (gpWarnBox) and a question (gpChooseBox, true for YES) with
    // text entry `entry`.
    static void warnOperator(int entry);
    static bool askOperator(int entry);
    // Room for one more region in g; the operator is told when there is none.
    bool roomForRegion();
    int editIndex() const;
    int editCount() const;
    bool validRoi(int r) const;
    void pressEditing(QPoint p);
    void moveEditing(QPoint p, QPoint viewPos, bool leftHeld);
    void releaseEditing();
    void addDraggedShape();
    // Parameters of new region n of g: copied from n-1, or the defaults of
    // the first function offered.
    void initNewRoi(int g, int n);
    // Region (g, r) on screen anew: image coordinates and edit mask.
    void refreshRoi(int g, int r);
    // Shifts region (g, r) by (dx, dy); polygons only when they stay inside
    // the view (false, unchanged, otherwise).
    bool polygonFits(int g, int r, int dx, int dy) const;
    void shiftRoi(int g, int r, int dx, int dy);
    // Parameter panel steps (CammerWidgetPanel.cpp).
    void placePanel(int g, int r, int visibleSliders);
    void fillSliders(int func);
    void runPreview();
    // Slider value v into A, B or C (which 0, 1, 2) of the selected region,
    // into the half the slider shows; then the preview.
    void writeSlider(int which, int v);

    void buildParamPanel();
    void loadTemplates(int d);
    void retryReconnect();
    // The parameter set the single setters read: the edit copy while the
    // settings window is visible, else the live set.
    const WizardPara& currentSet() const;

    // A frame (displayFrame, checkFrame) into rgbBuffer as display words.
    void fillRgb(const uchar* frame);

    // Painting steps.
    void paintRecordPage(QPainter& p);
    void paintNgPage(QPainter& p);
    void paintCameraPage(QPainter& p);
    void paintOverlays(int g, const CammerSingleton& model);
    void paintRois(QPainter& p, int g, const CammerSingleton& model, QString* selectedLabel);
    void paintStatus(QPainter& p, int g, const QString& selectedLabel);
    void paintDrawing(QPainter& p);

    ViewHost* host_ = nullptr;
    int detections_ = 0;
    // Template buffers owned by the view (slot -> buffer), kept in step with
    // CameraViewData::templates.
    std::vector<std::unique_ptr<uchar[]>> templateStore_[kDetections];
    ZeroBuffer displayStore_;
    size_t ringBytes_ = 0;  // size of each ngRing entry
    // Display words (pixelCount), refilled at every paint and result
    // picture: a hidden view gives their pages back (hideEvent).
    ZeroBuffer rgbStore_;
    // Loss handling: retry timer while the camera is lost.
    QTimer* retryTimer_ = nullptr;
    CammerSingleton* editModelStore_ = nullptr;
    // Touch editing.
    bool lastTapAdded_ = false;       // the previous press added a polygon point
    bool doubleTapSaved_ = false;     // the double tap of this press saved a polygon
    QVector<QRect> ignoreClears_[kDetections];
};
