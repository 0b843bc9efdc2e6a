#pragma once
// Shared fixture of the camera-view tests: a temporary installation folder
// with the real simulated-camera plug-in, a main-window stand-in (FakeHost),
// live and edit parameter sets, captured operation records and log messages,
// and helpers to build views on configured simulated cameras.

#include "TempInstall.h"

#include "cameraview/CammerWidget.h"
#include "cameraview/ViewHost.h"
#include "params/WizardPara.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class OperationRecords;
namespace moldtest {
class MessageCapture;
}

namespace viewtest {

// The main window as the view sees it: plain fields.
class FakeHost : public ViewHost {
public:
    QWidget* hostWidget() override { return &window; }
    int imageSource() const override { return source; }
    int cameraCount() const override { return cameras; }
    int cycleCount(int c) const override { return allCycles[c]; }
    int failCycleCount(int c) const override { return failCycles[c]; }
    QString templateTime() const override { return tempTime; }
    int showCamera() const override { return shownCamera; }
    int uiState() const override { return ui; }
    int runState() const override { return run; }
    int cyclePhase() const override { return phase; }
    int editDetect() const override { return edit; }
    int runDetect() const override { return runDet; }
    int drawMode() const override { return draw; }
    bool gestureMode() const override { return gesture; }
    double panX() const override { return px; }
    double panY() const override { return py; }
    double zoom() const override { return z; }
    int probeValue() const override { return probe; }
    bool resultShowing() const override { return resultTimer; }
    bool delayRunning(int d) const override { return delays[d]; }
    float delayLeft(int d) const override { return left[d]; }
    bool settingsVisible() const override { return settings; }
    int safeDoorRun() const override { return safeDoor; }
    int camDetState(int c, int d) const override { return states[c][d]; }
    void setCamDetState(int c, int d, int s) override { states[c][d] = s; }
    QImage recordImage() const override { return recImage; }
    QString recordName() const override { return recName; }
    int recordCamera() const override { return recCamera; }
    int recordCount() const override { return recCount; }
    int recordIndex() const override { return recIndex; }
    void lostCamera() override { ++lostCalls; }
    void showCameraView(int c) override
    {
        shownCamera = c;
        calls << QStringLiteral("ChangeCammer %1").arg(c);
    }
    void setDrawMode(int mode) override { draw = mode; }
    bool copyMode() const override { return copying; }
    void setCopyMode(bool on) override { copying = on; }
    void setDragPoint(QPoint p) override { dragPoint = p; }
    void setZoomCentre(QPoint p) override { zoomCentre = p; }
    void setProbePoint(int x, int y) override { probePoint = QPoint(x, y); }
    void setProbeValue(int value) override { probe = value; }
    void updateMScale(int x, int y) override { calls << QStringLiteral("updateMScale %1 %2").arg(x).arg(y); }
    void restartMenuTimer() override { calls << QStringLiteral("hideTimer 120000"); }
    bool menuColumnVisible() const override { return menuVisible; }
    void checkMenuColumn() override { calls << QStringLiteral("checkShowHide"); }
    void showMenuColumn() override
    {
        menuVisible = true;
        calls << QStringLiteral("show column, HideUpdate");
    }
    void setPanelCamera(int c) override { calls << QStringLiteral("panel camera %1").arg(c); }
    void startDrawPloygn() override { panel(QStringLiteral("startDrawPloygn")); }
    void SlotDrawRect() override { panel(QStringLiteral("SlotDrawRect")); }
    void SlotDrawCircle() override { panel(QStringLiteral("SlotDrawCircle")); }
    void SlotDrawPloygn() override { panel(QStringLiteral("SlotDrawPloygn")); }
    void SlotDrawHand() override { panel(QStringLiteral("SlotDrawHand")); }

    // A side-panel call: recorded, then handed to onPanel (which plays the
    // panel, e.g. SavePolygon on the view).
    void panel(const QString& call)
    {
        calls << call;
        if (onPanel)
            onPanel(call);
    }

    QWidget window;
    int source = -1;
    int cameras = 1;
    int allCycles[8] = {};
    int failCycles[8] = {};
    QString tempTime;
    int shownCamera = 0;
    int ui = 0;
    int run = 1;
    int phase = 0;
    int edit = 0;
    int runDet = 0;
    int draw = 0;
    bool gesture = false;
    double px = 0, py = 0, z = 1.0;
    int probe = 0;
    bool resultTimer = false;
    bool delays[8] = {};
    float left[8] = {};
    bool settings = false;
    int safeDoor = 0;
    int states[8][8] = {};
    QImage recImage;
    QString recName;
    int recCamera = 0, recCount = 0, recIndex = 0;
    int lostCalls = 0;
    bool copying = false;
    QPoint dragPoint, zoomCentre, probePoint;
    bool menuVisible = true;
    QStringList calls;
    std::function<void(const QString&)> onPanel;
};

class ViewFixture : public moldtest::TempInstallTest {
public:
    ViewFixture();
    ~ViewFixture() override;

protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the plug-in with these cameras (each an object of the
    // plug-in's configuration: serial, width, height, color, images, fps,
    // opens, kind, defaults) and lists them.
    void setCameras(const QJsonArray& cameras);
    // A simulated camera of one colour, w x h, a new frame at every grab.
    static QJsonObject plainCamera(const QString& serial, int w, int h, const QString& images = QString());
    // Builds the view of listed camera i (camera index = i); null when the
    // plug-in did not list it. Built views are deleted by the fixture.
    CammerWidget* makeView(int i);
    // Writes a one-colour picture (PNG) into the installation folder.
    void writePicture(const QString& relative, QColor colour, int w, int h);
    // Lines of the plug-in's log without time stamps ("<serial> <call> <args>").
    QStringList pluginLog() const;
    // The log lines of one camera from line `from` on, calls only.
    QStringList calls(const QString& serial, int from = 0) const;
    // Writes the plug-in's control file (atomically).
    void writeControl(const QJsonObject& control);
    // Runs the event loop until pred holds or ms passed; returns pred().
    bool waitFor(const std::function<bool()>& pred, int ms);
    // Messages of qInfo/qWarning since the case started.
    QStringList messages() const;

    FakeHost host;
    std::unique_ptr<WizardPara> live;
    std::unique_ptr<WizardPara> bak;
    QVector<QPair<QString, QString>> records;
    QVector<_cameraInfo> listed;

private:
    std::unique_ptr<OperationRecords> records_;
    std::unique_ptr<moldtest::MessageCapture> messages_;
    std::vector<std::unique_ptr<CammerWidget>> views_;
};

} // namespace viewtest
