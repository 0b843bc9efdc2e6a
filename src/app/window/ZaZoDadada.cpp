// Construction of the main window: the window as the camera views and the
// toolkit see it, the databases, cameras, panels, screens and timers. The
// steps construction uses are in ZaZoDadadaSteps.cpp. Teardown, operation
// records, counters and events are in ZaZoDadadaEvents.cpp.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/PasswordBox.h"
#include "app/window/ServiceHooks.h"
#include "app/window/StartUp.h"
#include "params/ParamCheck.h"
#include "platform/DamagedFiles.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/RegionEditorPanel.h"
#include "cameraview/ResultSlots.h"
#include "detect/DetectGlobals.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "Static/imageconvert.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTimer>

#include <sys/time.h>

ZaZoDadada* gpWin = nullptr;

namespace {

// How long a parameter group switch's record may take to be stored.
constexpr int kSwitchRecordWaitMs = 10000;

// The window as the camera views see it.
class WindowViewHost : public ViewHost {
public:
    explicit WindowViewHost(ZaZoDadada* w)
        : w_(w)
    {
    }
    QWidget* hostWidget() override { return w_; }
    int imageSource() const override { return gSource; }
    int cameraCount() const override { return numCamera; }
    int cycleCount(int c) const override { return c >= 0 && c < 8 ? gAllCycleNum[c] : 0; }
    int failCycleCount(int c) const override { return c >= 0 && c < 8 ? gFailCycleNum[c] : 0; }
    QString templateTime() const override { return gTempTime; }
    int showCamera() const override { return w_->showCamera; }
    int uiState() const override { return w_->uiState; }
    int runState() const override { return w_->runState; }
    int cyclePhase() const override { return w_->cyclePhase; }
    int editDetect() const override { return w_->editDetect; }
    int runDetect() const override { return w_->runDetect; }
    int drawMode() const override { return w_->drawMode; }
    bool gestureMode() const override { return w_->gestureMode; }
    double panX() const override { return w_->panX; }
    double panY() const override { return w_->panY; }
    double zoom() const override { return w_->zoom; }
    int probeValue() const override { return w_->probeValue; }
    bool resultShowing() const override { return w_->showTimer && w_->showTimer->isActive(); }
    bool delayRunning(int d) const override
    {
        return d >= 0 && d < 8 && w_->countdownTimers[d] && w_->countdownTimers[d]->isActive();
    }
    float delayLeft(int d) const override { return d >= 0 && d < 8 ? w_->detectCountdown[d] : 0.0f; }
    bool settingsVisible() const override { return w_->wizardParaWidget && w_->wizardParaWidget->isVisible(); }
    int safeDoorRun() const override { return w_->safeDoorRun; }
    int camDetState(int c, int d) const override
    {
        return c >= 0 && c < 8 && d >= 0 && d < 8 ? w_->camDetState[c][d] : 0;
    }
    void setCamDetState(int c, int d, int state) override
    {
        if (c >= 0 && c < 8 && d >= 0 && d < 8)
            w_->camDetState[c][d] = state;
    }
    // The record pages belong to the region editor's side panel.
    QImage recordImage() const override { return panel() ? panel()->panelRecordImage() : QImage(); }
    QString recordName() const override { return panel() ? panel()->panelRecordName() : QString(); }
    int recordCamera() const override { return panel() ? panel()->panelRecordCamera() : 0; }
    int recordCount() const override { return panel() ? panel()->panelRecordCount() : 0; }
    int recordIndex() const override { return panel() ? panel()->panelRecordIndex() : 0; }
    void lostCamera() override { w_->LostCamera(); }
    void showCameraView(int c) override
    {
        w_->showCamera = c;
        w_->ChangeCammer();
    }
    void setDrawMode(int mode) override { w_->drawMode = mode; }
    bool copyMode() const override { return w_->copyMode; }
    void setCopyMode(bool on) override { w_->copyMode = on; }
    void setDragPoint(QPoint p) override { w_->dragPoint = p; }
    void setZoomCentre(QPoint p) override { w_->zoomCentre = p; }
    void setProbePoint(int x, int y) override
    {
        w_->probeX = x;
        w_->probeY = y;
    }
    void setProbeValue(int value) override { w_->probeValue = value; }
    void updateMScale(int x, int y) override { w_->updateMScale(x, y); }
    void restartMenuTimer() override
    {
        if (w_->indexButton)
            w_->indexButton->hideTimer->start(120000);
    }
    bool menuColumnVisible() const override { return w_->indexButton && w_->indexButton->isVisible(); }
    void checkMenuColumn() override
    {
        if (w_->indexButton)
            w_->indexButton->checkShowHide();
    }
    void showMenuColumn() override
    {
        if (w_->indexButton) {
            w_->indexButton->show();
            w_->indexButton->raise();
        }
        if (gpNumPad)
            gpNumPad->HideUpdate();
    }
    // The region editor's side panel, when one was made.
    void setPanelCamera(int c) override
    {
        if (RegionEditorPanel* p = panel())
            p->selectPanelCamera(c);
    }
    void startDrawPloygn() override
    {
        if (RegionEditorPanel* p = panel())
            p->startDrawPloygn();
    }
    void SlotDrawRect() override
    {
        if (RegionEditorPanel* p = panel())
            p->SlotDrawRect();
    }
    void SlotDrawCircle() override
    {
        if (RegionEditorPanel* p = panel())
            p->SlotDrawCircle();
    }
    void SlotDrawPloygn() override
    {
        if (RegionEditorPanel* p = panel())
            p->SlotDrawPloygn();
    }
    void SlotDrawHand() override
    {
        if (RegionEditorPanel* p = panel())
            p->SlotDrawHand();
    }

private:
    RegionEditorPanel* panel() const { return dynamic_cast<RegionEditorPanel*>(w_->drawRoiWidget); }
    ZaZoDadada* w_;
};

// The window as the toolkit's boxes see it.
class WindowToolkitHooks : public toolkit::MainWindowHooks {
public:
    explicit WindowToolkitHooks(ZaZoDadada* w)
        : w_(w)
    {
    }
    bool screenOff() const override { return w_->screenOff != 0; }
    void lcdOnOff(int on) override { LCDOnOff(on); }
    int screenOffTime() const override { return gpWPara ? gpWPara->screenOffTime : 0; }
    void restartScreenOffTimer(int ms) override
    {
        if (w_->lcdTimer)
            w_->lcdTimer->start(ms);
    }
    void ioSetOut(int channel, int on) override
    {
        if (channel == OutClamp)
            on = w_->clampOut(on);
        if (gpControlIO)
            gpControlIO->IOSetOut(channel, on);
    }
    void ioFlashOut() override
    {
        if (gpControlIO)
            gpControlIO->IOFlashOut();
    }
    void resetMoldOkCount() override
    {
        w_->moldOkCounter = 0;
        w_->moldOkReached = 0;
    }
    void stopWatchdog() override { StopWTD(); }
    void flushAll() override { w_->FLushAll(); }
    void updateWindow() override { w_->update(); }

private:
    ZaZoDadada* w_;
};

// Shows a message modally in the shared box.
void showNotice(const QString& text)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

} // namespace

qint64 ZaZoDadada::nowTenths()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return qint64(tv.tv_sec) * 10 + tv.tv_usec / 100000;
}

int ZaZoDadada::secondsToTimerMs(int seconds)
{
    if (seconds <= 0)
        return 0;
    const qint64 ms = qint64(seconds) * 1000;
    return ms > kMaxTimerMs ? kMaxTimerMs : int(ms);
}

QTimer* ZaZoDadada::makeTimer(const char* slot, bool singleShot)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(singleShot);
    if (slot)
        connect(timer, SIGNAL(timeout()), this, slot);
    return timer;
}

// A missing database file: notice in English (the language is not loaded
// yet), the default copy, "sync" and "reboot". Construction then stops.
bool ZaZoDadada::ensureDatabaseFile(const QString& file, int textEntry, const QString& copyCommand)
{
    if (QFileInfo::exists(file))
        return true;
    qWarning().noquote() << file << "is missing: restoring the default copy and rebooting";
    showNotice(LanText(textEntry, 1));
    platform::CommandRunner::system(copyCommand);
    platform::CommandRunner::system(QStringLiteral("sync"));
    platform::CommandRunner::system(QStringLiteral("reboot"));
    rebootPending_ = true;
    return false;
}

ZaZoDadada::ZaZoDadada(QWidget*)
    : QWidget(nullptr)
{
    // 1. Members hold their initial values (see the header).
    startup::splash(71, QStringLiteral("加载界面中..."));
    viewHost_.reset(new WindowViewHost(this));
    toolkitHooks_.reset(new WindowToolkitHooks(this));

    // 2. Global pointer, backlight, frameless screen-sized window.
    gpWin = this;
    gpScreenOff = &screenOff;
    toolkit::setMainWindowHooks(toolkitHooks_.get());
    LCDOnOff(1);
    setWindowFlags(Qt::CustomizeWindowHint);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        gShowW = screen->geometry().width();
        gShowH = screen->geometry().height();
    }
    setFixedSize(gShowW, gShowH);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x10, 0x14, 0x1a));
    setPalette(pal);

    // 3. Counter file.
    const QString countDir = QDir::currentPath() + QStringLiteral("/cnt_net/workspace/");
    QDir().mkpath(countDir);
    countSettings = new QSettings(countDir + QStringLiteral("count.ini"), QSettings::IniFormat, this);

    // 4. Login and backlight timers, input filters.
    gpWPara = nullptr;
    gisTempAlarm = false;
    logoutTimer = makeTimer(SLOT(TimerLogout()));
    lcdTimer = makeTimer(SLOT(TimerLCD()));
    for (int i = 0; i < 8; ++i) {
        inputFilterTimers[i] = makeTimer(nullptr);
        connect(inputFilterTimers[i], &QTimer::timeout, this, [this, i] {
            inputFilterTimers[i]->stop();
            CheckInput(i);
        });
    }

    // 5. Shared message box.
    startup::splash(75, QStringLiteral("加载数据..."));
    gpWarnBox = new WarnBox(nullptr);
    CammerSingleton::setWarnHandler([](const QString& text) {
        if (gpWarnBox) {
            gpWarnBox->setText(text);
            gpWarnBox->exec();
        }
    });
    CammerSingleton::setEditDetectSource([this] { return editDetect; });

    // 6.-8. The start's file steps, in this order (each relies on the ones
    // before it):
    //   a. the disk's reserve for the bookkeeping, before anything writes:
    //      on a full disk the steps below still find room to put a damaged
    //      file right;
    //   b. a parameter-group switch that a crash or a power cut cut short
    //      is finished or dropped before its files are read;
    //   c. PARAM.db is there (else the default copy and a reboot) and whole:
    //      a damaged one is never run on (its last good copy, or the factory
    //      values with the clamp held cut, params/ParamCheck.h);
    //   d. RECORD.db is there and whole, and the records open;
    //   e. the records' day (time.txt): RECORD.db is rotated when the day
    //      changed since the last run, so every record of this start goes
    //      into today's file;
    //   f. the parameter set is loaded;
    //   g. the start's records: what b and c found.
    // a.
    keepStorageReserve();
    // b.
    const params::SwitchRecovery groupRecovery = startup::recoverParameterGroups();
    // c. A missing PARAM.db comes back from its good copy when there is
    // one (checked first); without one, the factory file and a reboot.
    const QString stamp = startStamp();
    const params::StartCheck paramCheck = params::checkParamsAtStart(QStringLiteral("."), stamp);
    if (!ensureDatabaseFile(QStringLiteral("PARAM.db"), 160,
                            QStringLiteral("cp -f ./paraGroup/default/PARAM.db ./")))
        return;
    // A damaged PARAM.db that stays in place is not read: this run takes the
    // values of its good copy (or the factory file), read only.
    paramDb = paramCheck.runOn.isEmpty()
        ? params::openParamDatabase(QStringLiteral("PARAM.db"), QStringLiteral("dbIn"))
        : params::openParamDatabase(paramCheck.runOn, QStringLiteral("dbIn"), true);
    paramQuery = QSqlQuery(paramDb);

    // d.
    if (!ensureDatabaseFile(QStringLiteral("RECORD.db"), 135,
                            QStringLiteral("cp -f RECORDNULL.db RECORD.db")))
        return;
    QString recordAside;
    params::replaceIfDamaged(QStringLiteral("RECORD.db"), {}, QStringLiteral("RECORDNULL.db"), stamp, &recordAside);
    records_.reset(new OperationRecords(QStringLiteral(".")));
    OperationRecords::setCurrent(records_.get());
    // Called in the records' writer: the companion link is told in this thread.
    records_->setCompanionHook([this](const QJsonObject& row) {
        QMetaObject::invokeMethod(
            this,
            [row] {
                if (services::hooks().companionRecord)
                    services::hooks().companionRecord(row);
            },
            Qt::QueuedConnection);
    });
    records_->open();
    recordDb = QSqlDatabase::database(OperationRecords::connectionName(), false);

    // e.
    recordDir = QDir(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./RECORD"));
    loadRecordDate();
    SlotCheckDate();

    // f.
    gpWPara = new WizardPara();
    gpWPara->LoadDatafromFile(&leftSide);
    // Values read from elsewhere for a damaged PARAM.db speak the language
    // the operator last used.
    if (paramCheck.outcome == params::StartCheck::Outcome::Unreplaced && params::keptLanguage() >= 0)
        gLan = params::keptLanguage();
    params::keepLanguage(gLan); // for factory values put in for a damaged file
    gpWParaBak = new WizardPara();

    // g.
    // A switch's record is stored before the switch drops its marker (a
    // crash after it finds the record or the marker): it waits for the
    // records' writer.
    startup::finishParameterGroupRecovery(
        groupRecovery,
        [this](const QString& text, const QString& type) {
            InsertRecord(text, type);
            records_->waitWritten(kSwitchRecordWaitMs);
        },
        QStringLiteral("."), [this](const QString& box) { showAfterStart(box); });
    tellDamagedFiles(paramCheck, recordAside);
    // Damaged small files found from here on (count.ini, config.json, the
    // subscriptions, the statistics) are told by the window.
    damaged::setTeller([this](const QString& box, const QString& record) { tellDamagedFile(box, record); });

    // 9. Detection shown first.
    if (gpWPara->sysFun == SysFunMultiDetect) {
        runDetect = 0;
        curDetect = gDNum - 1;
    } else {
        runDetect = gpWPara->isProductDetect == 1 ? 0 : 1;
        if ((gpWPara->sysFun == SysFunTwoColor || gpWPara->sysFun == SysFunTurntable)
            && gpWPara->moldSide == 1)
            runDetect += 2;
    }
    manualTrigger = gDNum;

    // 10. Globals from the parameter set.
    gTempNum = gpWPara->tempNum;
    gPicNumNG = gpWPara->picNumNG;
    gPicNumOK = gpWPara->picNumOK;
    gisCOM = gpWPara->comPort;
    gisGrayHue = gpWPara->isGrayHue;
    gisColor = gpWPara->isColor;

    // 11. Cameras: plug-ins, saved order, cameras found and sorted.
    if (!CameraManager::_instance)
        CameraManager::_instance = new CameraManager();
    CameraManager* manager = CameraManager::_instance;
    CameraManager::setAskHandler([](CameraManager::Ask kind, int entry) {
        if (kind == CameraManager::Ask::Question && gpChooseBox) {
            gpChooseBox->setText(LanText(entry));
            return gpChooseBox->exec();
        }
        showNotice(LanText(entry));
        return 0;
    });
    CameraManager::setFlushHandler([this] { FLushAll(); });
    manager->loadPlugins();
    manager->loadCameraSN();
    manager->findCameras();
    manager->sortCamera();

    // 12. Choice box and keypads.
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);
    connect(gpNumPad, &QObject::destroyed, this, [] { gpNumPad = new NumberInput(nullptr); },
            Qt::DirectConnection);
    connect(gpNumCharPad, &QObject::destroyed, this, [] { gpNumCharPad = new NumCharInput(nullptr); },
            Qt::DirectConnection);

    // 13. IO object: the machine may not clamp until detection allows it.
    gpControlIO = new ControlPort();
    gpControlIO->IOSetOut(OutClamp, 1);
    gpControlIO->IOFlashOut();

    // 14. Grey table.
    startup::splash(80, LanText(649));
    grayTable = GrayColorTable();

    // 15./16. Camera views; without any, the plug-ins' simulated cameras.
    numCamera = 0;
    QVector<_cameraInfo> opened;
    makeCameraViews(manager->cameras, &opened);
    manager->cameras = opened;
    if (numCamera == 0) {
        manager->cameras.clear();
        manager->findSumulateCameras();
        makeCameraViews(manager->cameras, nullptr);
    }
    manager->checkCameraCount();

    // 17. Camera shown first.
    showCamera = numCamera == 1 ? 0 : numCamera;
    startup::splash(85, LanText(650));

    // 18. Modbus server.
    if (services::hooks().makeModbusServer)
        modbusServer = services::hooks().makeModbusServer(this);
    else
        services::notAvailable("Modbus server");
    startup::splash(90, LanText(650));

    // 19. Help button.
    helpButton = new ColorButton(QString(), this, 3);
    helpButton->setGeometry(5, 300, 70, 70);
    helpButton->setIcon(QIcon(QStringLiteral("./images/help.png")));
    helpButton->setIconSize(QSize(70, 70));
    connect(helpButton, SIGNAL(clicked()), this, SLOT(SlotHelp()));

    // 20. Version, mode and status labels.
    const QString labelStyle = QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;}");
    versionLabel = new QLabel(QStringLiteral("Ver:") + QString::fromLatin1(kMoldVersion), this);
    versionLabel->setGeometry(gShowW - 240, gShowH - 50, 240, 30);
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setStyleSheet(labelStyle);
    const int mode = gpWPara->sysFun;
    const QString modeName = mode == SysFunMultiDetect ? LanText(472) : LanText(384 + qBound(0, mode, 2));
    modeLabel = new QLabel(LanText(1000) + modeName, this);
    modeLabel->setGeometry(gShowW - 240, gShowH - 85, 240, 30);
    modeLabel->setAlignment(Qt::AlignCenter);
    modeLabel->setStyleSheet(labelStyle);
    statusLabel = new QLabel(this);
    statusLabel->setGeometry(gShowW - 240, gShowH - 120, 240, 30);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#ff9900;}"));

    // 21. Panels and screens.
    ioStatusWidget = new IOStatusWidget(this);
    indexButton = new IndexButton(this);
    const services::Hooks& hooks = services::hooks();
    auto makeScreen = [this](const std::function<QWidget*(ZaZoDadada*)>& make, const char* what) -> QWidget* {
        if (!make) {
            services::notAvailable(what);
            return nullptr;
        }
        QWidget* screen = make(this);
        if (screen)
            screen->hide();
        return screen;
    };
    drawRoiWidget = makeScreen(hooks.makeRegionEditor, "Region editor panel");
    wizardParaWidget = makeScreen(hooks.makeSettingsWindow, "Settings window");
    helpWidget = makeScreen(hooks.makeHelpScreen, "Help screen");
    changeCameraWidget = makeScreen(hooks.makeCameraOrderScreen, "Camera order screen");
    ioNameWidget = makeScreen(hooks.makeIONameScreen, "IO naming screen");
    zoom = 1.0;
    panX = panY = 0.0;
    zoomCentre = QPoint(0, 0);
    zoomSlider = new FloatSlider(this);
    zoomSlider->setGeometry((gShowW - 1000) / 2, gShowH - 125, 1000, 35);
    zoomSlider->scale = 100;
    zoomSlider->slider->setRange(100, 500);
    connect(zoomSlider, &FloatSlider::updateValue, this, [this](float v) { MScale(v); });
    // Shown only while image zoom is on (the layout below leaves a single
    // camera's slider as it finds it).
    showhideMscale();
    hardwareWidget = makeScreen(hooks.makeHardwareScreen, "Hardware list");
    gpPasswordBox = new PasswordBox(nullptr);
    ChangeCammer();

    // 22. Result, template and raw-frame folders for every camera and all
    // eight detections.
    makeResultFolders();

    // 23. Poller, no-input, draw-hint, long-period and countdown timers.
    runTimer = makeTimer(SLOT(Run()), true);
    noInputTimer = makeTimer(SLOT(InCheck()));
    drawHintTimer = makeTimer(SLOT(SlotDrawHint()));
    tempeTimer = makeTimer(SLOT(TimerTempe()));
    tempeCount = 0;
    tempeTimer->start(600000);
    tempe1Timer = makeTimer(SLOT(TimerTempe1()));
    tempe1Timer->start(10000);
    const char* const countdownSlots[8] = {SLOT(TimerUp0()), SLOT(TimerUp1()), SLOT(TimerUp2()),
                                           SLOT(TimerUp3()), SLOT(TimerUp4()), SLOT(TimerUp5()),
                                           SLOT(TimerUp6()), SLOT(TimerUp7())};
    for (int i = 0; i < 8; ++i)
        countdownTimers[i] = makeTimer(countdownSlots[i]);

    // 24. Result-picture slots and their writer thread.
    makeResultSlots();
    if (hooks.startWriterThread)
        hooks.startWriterThread();
    else
        services::notAvailable("Result-image writer thread");

    // 25. Result display, output pulses and temperature timers.
    showTimer = makeTimer(SLOT(TimerShow()));
    outNGTimer = makeTimer(SLOT(OutTimerOutNG()));
    clampPulseTimer = makeTimer(SLOT(OutTimerNotAllowClose()));
    reserveOutputTimer = makeTimer(SLOT(OutTimerReserveOutput()));
    thimblePulseTimer = makeTimer(SLOT(OutTimerNotAllowThimble()));
    checkTempTimer = makeTimer(SLOT(CheckTemp()));
    checkTempTimer->start(5000);
    resetAlarmTimer = makeTimer(SLOT(SlotResetAlarm()));

    // 26. The records' day check (the first ran with the file steps).
    checkDateTimer = makeTimer(SLOT(SlotCheckDate()));

    // 27. Statistics.
    if (hooks.setUpStatistics)
        hooks.setUpStatistics(this, gpWPara->getCurGroupName(), gDNum, gpWPara->isStatistics != 0,
                              statisticsNames());
    else
        services::notAvailable("Production statistics");

    // 28. Detection starts; the poller's first pass in 5 ms.
    StartDetect();
    for (bool& ng : ngOutputs)
        ng = false;
    triggerKind = 0;
    manualTrigger = gDNum;
    installEventFilter(this);
    gpWarnBox->hide();
    runTimer->start(5);

    // 29. Output changes re-run the poller at once (queued, after the call
    // chain that changed them).
    connect(gpControlIO, &ControlPort::sigIOChange, this, &ZaZoDadada::onIOChange, Qt::QueuedConnection);
    connectHealthReports();
    // What an input edge cuts before a pass has run (IOThread.h), published
    // with every word from here on.
    gpControlIO->setRiseCycleSource([this] { return riseCycle(); });
    gpControlIO->publishEdgeCut();

    // 30. Record date check and the first record.
    checkDateTimer->start(60000);
    InsertRecord(LanText(150).arg(numCamera), QStringLiteral("info"));

    // 31. Frame-rate timer, cycle time, counters, screen-off timer.
    fpsTimer = makeTimer(SLOT(SlotFPS()));
    fpsTimer->start(1000);
    cycleTime = 0;
    cycleStartTenths = nowTenths();
    CountRead();
    // What the last run could not store, judged by the counts just read.
    tellUnsavedLastRun();
    if (gpWPara->screenOffTime > 0)
        lcdTimer->start(secondsToTimerMs(gpWPara->screenOffTime));

    // 32. The shared boxes, the notices' boxes and the keypads become the
    // window's.
    gpWarnBox->setParent(this, gpWarnBox->windowFlags());
    toolkit::Notices::setParent(this);
    gpChooseBox->setParent(this, gpChooseBox->windowFlags() | Qt::CustomizeWindowHint
                                     | Qt::WindowStaysOnTopHint);
    if (gpNumPad)
        gpNumPad->setParent(this, gpNumPad->windowFlags());
    if (gpNumCharPad)
        gpNumCharPad->setParent(this, gpNumCharPad->windowFlags());
    gpPasswordBox->setParent(this, gpPasswordBox->windowFlags());
    gpLostCameraWarnBox = new LostCameraWarnBox(nullptr);
    gpProductAlarmWarnBox = new ProductAlarmWarnBox(this);
    gpProductAlarmWarnBox->hide();

    // 33. Remaining output timers.
    delayOutput3Timer = makeTimer(SLOT(SlotTimerDelayOutput3()));
    clearNGAlarmTimer = makeTimer(SLOT(SlotClearNGAlarm()), true);
    multiOutTimer = makeTimer(SLOT(OutTimerSysFunc4Output()));
    outputsOffTimer = makeTimer(SLOT(outputsOff()), true);

    // 34. Disk and export notifications: connected by the storage and
    // settings subsystems to onDiskState / onExportStart / onExportFinish.
}
