#pragma once
// A main-window stand-in for the tools that show camera views on their own
// (screenshots, benchmarks): plain fields for what they set, nothing for the
// window's actions. Header only; add tools/viewhost to the include path.

#include "cameraview/ViewHost.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class PlainViewHost : public ViewHost {
public:
    QWidget* hostWidget() override { return &window; }
    int imageSource() const override { return source; }
    int cameraCount() const override { return cameras; }
    int cycleCount(int) const override { return cycles; }
    int failCycleCount(int) const override { return failCycles; }
    QString templateTime() const override { return tempTime; }
    int showCamera() const override { return shown; }
    int uiState() const override { return ui; }
    int runState() const override { return run; }
    int cyclePhase() const override { return phase; }
    int editDetect() const override { return 0; }
    int runDetect() const override { return 0; }
    int drawMode() const override { return draw; }
    bool gestureMode() const override { return false; }
    double panX() const override { return 0; }
    double panY() const override { return 0; }
    double zoom() const override { return 1.0; }
    int probeValue() const override { return probe; }
    bool resultShowing() const override { return resultTimer; }
    bool delayRunning(int d) const override { return d == 1 && delay; }
    float delayLeft(int) const override { return delaySeconds; }
    bool settingsVisible() const override { return false; }
    int safeDoorRun() const override { return 0; }
    int camDetState(int, int) const override { return 0; }
    void setCamDetState(int, int, int) override {}
    QImage recordImage() const override { return QImage(); }
    QString recordName() const override { return QString(); }
    int recordCamera() const override { return 0; }
    int recordCount() const override { return 0; }
    int recordIndex() const override { return 0; }
    void lostCamera() override {}
    void showCameraView(int c) override { shown = c; }
    void setDrawMode(int mode) override { draw = mode; }
    bool copyMode() const override { return false; }
    void setCopyMode(bool) override {}
    void setDragPoint(QPoint) override {}
    void setZoomCentre(QPoint) override {}
    void setProbePoint(int, int) override {}
    void setProbeValue(int v) override { probe = v; }
    void updateMScale(int, int) override {}
    void restartMenuTimer() override {}
    bool menuColumnVisible() const override { return true; }
    void checkMenuColumn() override {}
    void showMenuColumn() override {}
    void setPanelCamera(int) override {}
    void startDrawPloygn() override {}
    void SlotDrawRect() override {}
    void SlotDrawCircle() override {}
    void SlotDrawPloygn() override {}
    void SlotDrawHand() override {}

    QWidget window;
    int source = -1;
    int cameras = 0;
    int cycles = 0;
    int failCycles = 0;
    QString tempTime;
    int shown = 0;
    int ui = 0;
    int run = 1;
    int phase = 3;
    int draw = 0;
    int probe = 0;
    bool resultTimer = false;
    bool delay = false;
    float delaySeconds = 0.0f;
};
