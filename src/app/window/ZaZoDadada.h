#pragma once
// The main window and owner of the machine cycle.
//
// The constructor brings the system up in a fixed order: screen size,
// counter file, shared message box, PARAM.db and RECORD.db, parameter set,
// cameras and their views, IO object, panels and screens, result folders,
// timers, result slots and their writer thread, record date, statistics, the
// start of detection, the first operation record and the counters (see
// ZaZoDadada.cpp). The window lives for the whole run.
//
// Files: ZaZoDadada.cpp (construction, records, view host), ZaZoDadadaTimers.cpp
// (timer handlers and notifications), ZaZoDadadaSlots.cpp (menu and service
// slots, login checks, start/stop), ZaZoDadadaLayout.cpp (camera layout and
// zoom), ZaZoDadadaCycle.cpp (the machine cycle).

#include "app/io/Rises.h"
#include "camera/CameraInterface.h"
#include "cameraview/ViewHost.h"
#include "platform/StorageSpace.h"
#include "toolkit/MainWindowHooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class CammerWidget;
class ColorButton;
class Edit;
class FloatSlider;
class IOStatusWidget;
class IndexButton;
class OperationRecords;
class QLabel;
class QSettings;
class QTimer;
class WarnBox;
namespace params {
struct StartCheck;
}

class ZaZoDadada : public QWidget {
    Q_OBJECT
public:
    explicit ZaZoDadada(QWidget* parent = nullptr);
    ~ZaZoDadada() override;

    // True when construction stopped because a missing PARAM.db or RECORD.db
    // was replaced and "reboot" was issued: the program must end (main
    // returns at once; on the panel the reboot ends it anyway).
    bool rebootPending() const { return rebootPending_; }

    // True while the parameters in use are factory values put in place of a
    // damaged PARAM.db and not confirmed since: the clamp output stays cut
    // whatever the cycle asks (ZaZoDadadaParams.cpp).
    static bool clampHeld();
    // The clamp output (1 = cut) for what the cycle asks: the wish is kept
    // for the moment the hold ends, and 1 is given while it lasts.
    int clampOut(int asked);
    // The operator confirmed the parameters on their page of the settings
    // window (they are saved): the hold ends, the clamp output follows the
    // cycle at once, and a record says what the clamp does now.
    void parametersConfirmed();

    // ---------------- operation records ----------------
    void InsertRecord(QString text, QString type);
    void ClearRecord();
    void FLushAll();
    OperationRecords* records() const { return records_.get(); }
    // Sets loginLevel and the level the records are written with.
    void setLoginLevel(int level);

    // ---------------- counters ----------------
    // ./cnt_net/workspace/count.ini
public slots:
    void CountRead();
    void CountWrite();

public:
    // ---------------- service slots and login checks ----------------
    int CheckPassword();
    bool CheckRoot();
    void StartDetect();
    void SetStopDetect();
    void ResetRun();
    void LostCamera();
    bool CameraCheck();
    void CameraSetSpeed();
    void CameraRestart();
    void CheckInput(int i);
    // True while the settings window, the region editor, the camera-order
    // screen or the IO-naming screen is visible.
    bool blockingScreenOpen() const;

    // ---------------- layout and zoom ----------------
    void ChangeCammer();
    void updateMScale(int x, int y);
    void MScaleSetToMin();
    void showhideMscale();
    void showhideMscale(bool show);
    void showhideHelp(bool show);
    void showhideVersion(bool show);

    // ---------------- machine cycle (ZaZoDadadaCycle.cpp) ----------------
    // The poller (Run), the countdowns and runs, the verdict and the start/
    // stop hooks.
    void TimerUp(int detect);
    void RunAlgorithm(int camera, int detect);
    // RunAlgorithm of the given cameras at one moment: their engines run side
    // by side (detect/EngineRuns.h), everything else in camera order.
    void RunAlgorithms(const std::vector<int>& cameras, int detect);
    // Automatic re-detection of runDetect on the frames of the last grab.
    void ReCheck();
    // Verdict of the detection that just ran on every camera; `again`: a
    // re-evaluation (alarm answers, end of sampling) that counts nothing.
    void CheckNG(bool again);
    // Text of the "run" record of an alarm: the NG cameras, then the alarm
    // word ("1号相机、3号相机 报警", "Camera 1, Camera 3 Alarm").
    QString alarmRecordText() const;
    // Answers to a shown alarm (ZaZoDadadaAlarm.cpp): the region editor's
    // re-detect and skip-this-mold, done by the window itself when the
    // program has no region editor. askSkipMold asks the operator first
    // (only without the editor, whose panel has its own buttons).
    bool alarmPanelPresent() const;
    void alarmReDetect();
    void alarmSkipMold();
    void askSkipMold();
    // The answers themselves, without questions (the panel asks first):
    // re-detect the cameras of runDetect that have no result yet; skip this
    // mold for every camera, with the record of `recordType`.
    void reDetectNow();
    void skipMoldNow(const QString& recordType);
    void StopDetect();
    void BackTrain();
    void AddStatistics();
    // Regions of detection d generated on the shown camera from where its
    // first two templates differ (polygons over the differing areas).
    // Nothing calls it.
    void AutogenerationRegion(int d);
    // Result slot of detection d (0 product, 1 mold; the detection itself in
    // the multi-detection mode) and the detection that ends a cycle.
    int detectSlot(int d) const;
    int lastDetection() const;
    // Output released by detection d in the multi-detection mode.
    int multiOutput(int d) const;
    // The cycle as a rise of an input finds it now (Rises.h: which rise
    // counts, what it cuts). The IO thread cuts at the edge what it says
    // (ControlPort's rise-cycle source, published with every word), and the
    // poller judges each rise it takes by it.
    RiseCycle riseCycle();
    // Some countdown of the cycle's detections runs.
    bool countdownRunning() const;

    // ================= members =================
    // Children and screens.
    CammerWidget* cameraWidgets[8] = {};
    QWidget* drawRoiWidget = nullptr;      // region editor panel (DrawROIWidget)
    QWidget* wizardParaWidget = nullptr;   // settings window (WizardParaWidget)
    IOStatusWidget* ioStatusWidget = nullptr;
    IndexButton* indexButton = nullptr;
    QWidget* helpWidget = nullptr;         // HelpWidget
    QWidget* changeCameraWidget = nullptr; // WidgetChangeCamera
    QWidget* ioNameWidget = nullptr;       // CustomIONameWidget
    QWidget* hardwareWidget = nullptr;     // HardwareConfigurationWidget
    ColorButton* helpButton = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* modeLabel = nullptr;
    QLabel* statusLabel = nullptr;
    FloatSlider* zoomSlider = nullptr;
    std::shared_ptr<QObject> modbusServer;

    // Files and databases.
    QDir resultDirs[8][8][2];
    QDir recordDir;
    QString recordDate;
    QSqlDatabase recordDb;
    QSqlDatabase paramDb;
    QSqlQuery paramQuery;
    QSettings* countSettings = nullptr;
    // The disk's live box (what fails now; it goes when that is over). Past
    // faults (counted faults, the last run's losses) are notices of their
    // own. See ZaZoDadadaHealth.cpp.
    WarnBox* storageWarnBox = nullptr;
    platform::StorageSpace::Unsaved unsavedLastRun; // see keepStorageReserve()
    // Cycles the start took from the statistics over count.ini (CountRead).
    int cyclesTakenAtStart = 0;
    int clampAsked_ = 1;        // the cycle's clamp output, see clampOut()

    // View state.
    int showCamera = 0;
    double zoom = 1.0;
    double panX = 0.0;
    double panY = 0.0;
    QPoint zoomCentre;
    QPoint dragPoint;
    int screenOff = 0;
    QVector<QRgb> grayTable;
    // The field the keypads type into is kept by the toolkit as a guarded
    // pointer (toolkit::focusEdit()); this member stays null.
    Edit* focusEdit = nullptr;
    int drawMode = 0;
    int editDetect = 0;
    bool copyMode = false;
    bool gestureMode = false;
    int probeX = 0;
    int probeY = 0;
    int probeValue = 0;
    int loginLevel = 0;

    // Cycle state.
    int runState = 1;
    int uiState = 0;
    int cyclePhase = 3;
    int runDetect = 0;
    int curDetect = 0;
    int camDetState[8][8] = {};
    int armedCameras[8] = {};
    int detectArmed[8] = {};
    int recheckCount[8] = {};
    int recheckPending = 0;
    bool pendingInput[8] = {};
    // Inputs whose filter time passed with the input still active
    // (CheckInput): pending at the next pass that no countdown holds up
    // (while one runs, kept only when the running cycle waits for them).
    // Rises kept through a countdown are ControlPort's (riseKept).
    bool filterPassed[8] = {};
    int manualTrigger = 0;
    int forceDetect = -1;
    int retriggerInput = -1;
    int chainInput = -1;
    int doorTriggered = 0;
    int triggerKind = 0;
    int thimbleSkipCount = 0;
    int moldOkCounter = 0;
    int moldOkReached = 0;
    int leftSide = 1;
    bool camerasPresent = true;
    bool alarmCleared = false;
    // Counts the alarms started: a question about the alarm shown, answered
    // after that alarm has ended (a machine input answered it meanwhile),
    // does nothing to the next one.
    int alarmSerial = 0;
    // The argument of the last CheckNG; set by the alarm answers before their
    // CheckNG, which clears it (its temperature branch is skipped once).
    bool lastCheckManual = false;
    bool skipTempAlarmOnce = false;
    bool saveTestImages = false;
    bool noInputWarned = false;
    bool ngOutputs[4] = {};
    struct {
        int flag = 0;
        int output = -1;
    } multiOutPending;
    int frameCount[8] = {};
    // Multi-detection "Self delay" / "All delay" rows: when each released
    // output is cut again (monotonic ms, 0 none). Several detections may
    // wait at once; multiOutTimer fires at the earliest.
    qint64 multiRecutDue[9] = {};
    void scheduleMultiRecut();
    static qint64 monoMs();
    // Detection of the result shown last; camera had an NG in this cycle.
    int lastDetect = 0;
    bool cameraNgInCycle[8] = {};
    // Poller bookkeeping: passes since start-up or the last camera loss
    // (white balance at 50), cameras that delivered a frame in external-
    // trigger mode (bit per camera), delay of the detection started last in
    // the current scan (0.1 s).
    int passCount = 0;
    bool runPassActive = false;
    int trigImageBits = 0;
    int lastDelay = 0;
    float detectCountdown[8] = {};
    // When each running countdown is due (monotonic ms, ZaZoDadada::monoMs):
    // a countdown ends at its time however late its ticks come.
    qint64 countdownDueMs[8] = {};
    int safeDoorRun = 0;
    // Tenths of a second: duration of the last cycle and start of the
    // current one (64-bit, so the stamp cannot overflow).
    int cycleTime = 0;
    qint64 cycleStartTenths = 0;
    int tempeCount = 0;
    int fpsBlink = 0;

    // Timers (parent: the window).
    QTimer* runTimer = nullptr;
    QTimer* logoutTimer = nullptr;
    QTimer* lcdTimer = nullptr;
    QTimer* inputFilterTimers[8] = {};
    QTimer* countdownTimers[8] = {};
    QTimer* showTimer = nullptr;
    QTimer* noInputTimer = nullptr;
    QTimer* drawHintTimer = nullptr;
    QTimer* tempeTimer = nullptr;
    QTimer* tempe1Timer = nullptr;
    QTimer* checkTempTimer = nullptr;
    QTimer* resetAlarmTimer = nullptr;
    QTimer* clearNGAlarmTimer = nullptr;
    QTimer* outNGTimer = nullptr;
    QTimer* clampPulseTimer = nullptr;
    QTimer* thimblePulseTimer = nullptr;
    QTimer* reserveOutputTimer = nullptr;
    QTimer* multiOutTimer = nullptr;
    QTimer* outputsOffTimer = nullptr;
    QTimer* delayOutput3Timer = nullptr;
    QTimer* checkDateTimer = nullptr;
    QTimer* fpsTimer = nullptr;

    // Longest interval a timer may be started with (inputTimeout seconds are
    // capped to it, so the millisecond value cannot overflow).
    static constexpr int kMaxTimerMs = 24 * 3600 * 1000;
    static int secondsToTimerMs(int seconds);

    // Tenths of a second since the epoch (seconds x 10 + microseconds / 100000).
    static qint64 nowTenths();

signals:
    void sendRecord(int detect, int hour, QList<bool> okPerCamera, bool lastOfCycle);

public slots:
    // Menu and screens.
    void SlotSystemPara();
    void SlotAdjustArea();
    void CheckArea(bool);
    void SlotReTrain();
    void SlotReturn();
    void SlotHelp();
    void SlotManualTrig(int detect);
    void SlotManualTrig0();
    void SlotManualTrig1();
    void SlotMuliManualTrig();
    void SlotStartStop();
    void SlotNewUser();
    void SlotNewUserLastStep();
    void SlotShowAlarmImgae();
    void SlotShowStatistics();

    // Timers.
    void Run();
    void TimerUp0();
    void TimerUp1();
    void TimerUp2();
    void TimerUp3();
    void TimerUp4();
    void TimerUp5();
    void TimerUp6();
    void TimerUp7();
    void SlotClearNGAlarm();
    void TimerLogout();
    void TimerLCD();
    void TimerShow();
    void InCheck();
    void SlotDrawHint();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerSysFunc4Output();
    void OutTimerReserveOutput();
    void SlotTimerDelayOutput3();
    void CheckTemp();
    void SlotResetAlarm();
    void TimerTempe();
    void TimerTempe1();
    void SlotFPS();
    void SlotCheckDate();
    void TimerCheckInput0();
    void TimerCheckInput1();
    void TimerCheckInput2();
    void TimerCheckInput3();
    void TimerCheckInput4();
    void TimerCheckInput5();
    void TimerCheckInput6();
    void TimerCheckInput7();

    // Zoom slider.
    void MScale(float factor);

    // Notifications connected by the constructor.
    void onIOChange();
    void outputsOff();
    void onDiskState(bool present);
    // The IO board lost and back (ControlPort), the installation folder's
    // disk full and with room again (platform::StorageSpace); see
    // ZaZoDadadaHealth.cpp.
    void onBoardLost();
    void onBoardBack();
    // The board answers but does not apply the outputs, applies them again,
    // and `times` more episodes of it came and went untold since the last
    // warning (ControlPort).
    void onOutputsNotApplied();
    void onOutputsApplied();
    void onOutputsRefusedAgain(int times);
    void onDiskNews(const platform::DiskNews& news);
    // At start, before the first write of the bookkeeping: reads the note
    // of what the last run could not store and makes the disk's reserve.
    void keepStorageReserve();
    // Tells that note (a record and a box), once the records are open.
    void tellUnsavedLastRun();
    void onExportStart();
    void onExportFinish();
    void onExportProgress(int total, int done);

public:
    // The box and record that tell `times` episodes of outputs not applied
    // since the last warning (singular for one).
    static QString outputsRefusedAgainText(int times);
    // The window as seen by the camera views and the toolkit's boxes.
    ViewHost* viewHost() const { return viewHost_.get(); }
    toolkit::MainWindowHooks* toolkitHooks() const { return toolkitHooks_.get(); }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Construction steps.
    bool ensureDatabaseFile(const QString& file, int textEntry, const QString& copyCommand);
    // The start's time as it names the aside copies of damaged files.
    static QString startStamp();
    // Records (and a box once the window runs) for the damaged databases
    // the start found and replaced.
    void tellDamagedFiles(const params::StartCheck& param, const QString& recordAside);
    // The teller of damaged small files (platform/DamagedFiles.h): an "info"
    // record at once, the box once the window runs.
    void tellDamagedFile(const QString& box, const QString& record);
    // Shows box in the shared message box once the window is on the screen
    // and the splash is gone; several wait their turn.
    void showAfterStart(const QString& box);
    void makeCameraViews(const QVector<_cameraInfo>& list, QVector<_cameraInfo>* opened);
    void makeResultFolders();
    void makeResultSlots();
    // Connects the board and disk reports to the slots above.
    void connectHealthReports();
    void loadRecordDate();
    QTimer* makeTimer(const char* slot, bool singleShot = false);
    QStringList statisticsNames() const;
    void setOut(int channel, int on);
    void flashOut();
    // Machine-cycle steps (ZaZoDadadaCycle.cpp).
    // Whether a taken rise of `channel` starts a cycle, and what the start
    // cuts (on) and frees (off), as bits (modes other than multi-detection,
    // without OK/NG pulses; productArmed: some camera has the product
    // detection to run). Whether it arms the mold detection anew, and
    // whether that cuts the clamp.
    bool startsCycle(int channel) const;
    struct StartCuts {
        int on = 0;
        int off = 0;
    };
    StartCuts cycleStartCuts(int channel, bool productArmed) const;
    bool rearmsMold(int channel) const;
    bool rearmCutsClamp() const;
    // Whether a rise of `channel` starts detection `d` of the detection
    // loop by its trigger input (d: 0..gDNum-1 in the standard mode, the
    // slot 0 or 1 in the two-sided modes, the detection in multi-detection).
    bool triggeredBy(int d, int channel) const;
    // The channels a detection of the running cycle waits for: one that
    // has neither started nor been evaluated would start on their rise.
    int waitedChannels() const;
    void startCycle(int channel);
    bool scanChannel(int channel);
    bool startDetectLoop(int channel);
    bool multiDetectStep(int channel);
    bool startCountdown(int d, int delay);
    void cutMultiOutputs(int k, int channel);
    void startAlarm(int slot);
    // The region editor opened for editing (uiState 3, menu column and IO
    // strip hidden) on image source `source` (-1: the one it picks); false
    // when the program has no editor.
    bool openRegionEditorScreen(int source);
    bool ejectorCutWhileClamping() const;
    void showResult(bool ngLeds);
    void productNgPulse();
    void countDetection(int slot, bool ng);
    void markResultImages(int slot, bool ng);
    // The parts of RunAlgorithm before and after the engine (ZaZoDadadaRuns.cpp):
    // runBegin turns detect into the cycle's detection and handles template
    // sampling; false: the run ends there.
    int runDetection(int detect) const;
    bool runBegin(int camera, int& detect, int& slot);
    void runEnd(int camera, int detect, int slot);

    bool rebootPending_ = false;
    bool askingSkip_ = false;
    std::unique_ptr<OperationRecords> records_;
    std::unique_ptr<ViewHost> viewHost_;
    std::unique_ptr<toolkit::MainWindowHooks> toolkitHooks_;
};

// The main window; null until it is made.
extern ZaZoDadada* gpWin;
