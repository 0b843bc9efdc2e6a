#pragma once
// What a camera view needs of the main window: the run and display state it
// paints by, the image source and camera count, the counters of its status
// line, the record pages of the region editor's side panel, the settings
// window's visibility, the alarm-answer state of the result pictures and the
// reaction to a lost camera.
//
// The main window implements this interface (its members of the same
// meaning) and hands itself to every camera view it builds; tests and tools
// use a plain implementation.

#include <QImage>
#include <QPoint>
#include <QString>

class QWidget;

class ViewHost {
public:
    virtual ~ViewHost() = default;

    // The widget the views are children of (the main window).
    virtual QWidget* hostWidget() = 0;

    // ---- globals of the application ----
    // gSource: -1 running view, 0 template, 1 live image, 2 recent NG,
    // 3 OK records, 4 NG records.
    virtual int imageSource() const = 0;
    // numCamera: camera views in use.
    virtual int cameraCount() const = 0;
    // gAllCycleNum[c], gFailCycleNum[c]: machine cycles and NG cycles.
    virtual int cycleCount(int camera) const = 0;
    virtual int failCycleCount(int camera) const = 0;
    // gTempTime: file time of the template the side panel shows.
    virtual QString templateTime() const = 0;

    // ---- main-window state ----
    virtual int showCamera() const = 0;   // camera shown full screen; numCamera = all
    virtual int uiState() const = 0;      // 0 normal, 1 result shown, 2 alarm, 3 region editing
    virtual int runState() const = 0;     // 1 detecting, 3 stopped
    virtual int cyclePhase() const = 0;   // 1 detecting, 2 detected, 3 waiting
    virtual int editDetect() const = 0;   // detection the region editor shows
    virtual int runDetect() const = 0;    // detection being evaluated
    virtual int drawMode() const = 0;     // 0 none, 1 rectangle, 2 polygon, 4 ring
    virtual bool gestureMode() const = 0; // polygons drawn by gesture
    virtual double panX() const = 0;
    virtual double panY() const = 0;
    virtual double zoom() const = 0;      // 1.00 .. 5.00
    virtual int probeValue() const = 0;   // 0xRRGGBB under the colour probe
    // resultTimer is running (a result is being shown).
    virtual bool resultShowing() const = 0;
    // delayTimers[d] is running; delayLeft[d] in seconds.
    virtual bool delayRunning(int detect) const = 0;
    virtual float delayLeft(int detect) const = 0;
    // wizardParaWidget exists and is visible: camera setters read the edit copy.
    virtual bool settingsVisible() const = 0;
    // safeDoorRun: the running detection was started by the safety door.
    virtual int safeDoorRun() const = 0;
    // camDetState[camera][detect], read and written by the result pictures.
    virtual int camDetState(int camera, int detect) const = 0;
    virtual void setCamDetState(int camera, int detect, int state) = 0;

    // ---- record pages of the region editor's side panel ----
    virtual QImage recordImage() const = 0;
    virtual QString recordName() const = 0;
    virtual int recordCamera() const = 0;
    virtual int recordCount() const = 0;
    virtual int recordIndex() const = 0;

    // ---- actions ----
    // LostCamera(): cuts the clamp signal unless detection is stopped and
    // warns the operator.
    virtual void lostCamera() = 0;

    // ---- touch editing ----
    // showCamera := c, then ChangeCammer() (lays the views out anew).
    virtual void showCameraView(int c) = 0;
    virtual void setDrawMode(int mode) = 0;
    virtual bool copyMode() const = 0;
    virtual void setCopyMode(bool on) = 0;
    // dragPoint: start of a pan; zoomCentre: the point a zoom keeps in place.
    virtual void setDragPoint(QPoint p) = 0;
    virtual void setZoomCentre(QPoint p) = 0;
    // probeX, probeY (image pixel under the finger) and probeValue
    // (0xRRGGBB on colour cameras, the grey byte otherwise).
    virtual void setProbePoint(int x, int y) = 0;
    virtual void setProbeValue(int value) = 0;
    // Pan step of the zoomed view (nothing while not zoomed).
    virtual void updateMScale(int x, int y) = 0;
    // The menu column: IndexButton::hideTimer restarted with 120 000 ms; is
    // it visible; checkShowHide(); show it and dismiss the numeric keypad
    // (gpNumPad->HideUpdate()).
    virtual void restartMenuTimer() = 0;
    virtual bool menuColumnVisible() const = 0;
    virtual void checkMenuColumn() = 0;
    virtual void showMenuColumn() = 0;

    // ---- the region editor's side panel (nothing while it is missing) ----
    // Its camera selector shows camera c.
    virtual void setPanelCamera(int c) = 0;
    // Its polygon button reads "end current polygon".
    virtual void startDrawPloygn() = 0;
    // Its draw buttons: each ends its continuous drawing mode; the polygon
    // button closes the polygon being tapped (SavePolygon on the shown view)
    // and stays in polygon mode.
    virtual void SlotDrawRect() = 0;
    virtual void SlotDrawCircle() = 0;
    virtual void SlotDrawPloygn() = 0;
    virtual void SlotDrawHand() = 0;
};
