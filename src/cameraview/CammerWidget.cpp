#include "cameraview/CammerWidget.h"

#include "lang/LanguageTable.h"
#include "camera/CameraManager.h"
#include "cameraview/LiveSet.h"
#include "cameraview/ParamSlider.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "Static/geometry.h"

#include <QAbstractSlider>
#include <QDebug>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <new>

QMap<QString, CameraInterface*> cameraInterfaceMap;

// Construction, in this order:
//  1. identity from the descriptor, scale factors 1.0, empty drawing state;
//  2. mouse tracking, expanding size policy, hidden;
//  3. the camera object from the camera manager (made when missing);
//  4. CameraOpen: size, frame bytes, scales, settings sent;
//  5. a camera that did not open (or no camera object) ends the
//     construction here: the view has no buffers and the creator deletes it;
//  6. loss signal connected, software-trigger capability asked;
//  7. frame buffers; 8. the hidden parameter panel; 9. result mask and
//     verdict; 10-12. templates and NG ring of every detection set up;
//  13. ignore masks; 14. live and edit region models, the engine (trained);
//  15. region model to the camera, acquisition started, settings sent again;
//  16. alarm blink and frame-rate timers; 17. no region selected;
//  18. clicked(QPoint) to the double-tap check.
CammerWidget::CammerWidget(ViewHost* host, int cameraIndex, _cameraInfo info)
    : QWidget(host ? host->hostWidget() : nullptr)
    , host_(host)
{
    cameraNo = cameraIndex;
    pluginName = info.pluginName;
    std::memset(serialNumber, 0, sizeof(serialNumber));
    std::memcpy(serialNumber, info.serialNumber, sizeof(serialNumber) - 1);

    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();

    if (!CameraManager::_instance)
        CameraManager::_instance = new CameraManager();
    camera = CameraManager::_instance->createCamera(info);
    if (camera)
        CameraOpen();
    if (!isOpen)
        return;

    connect(camera, SIGNAL(sigCameraLost()), this, SLOT(SlotLoss()));
    softTrigger = camera->cameraKind() == 0;

    const WizardPara& para = viewLiveSet();
    detections_ = para.sysFun == SysFunMultiDetect ? kDetections : qBound(0, gDNum, int(kDetections));

    // Frame buffers. A camera whose frames do not fit in memory is dropped
    // like one that does not open.
    bool allocated = false;
    try {
        allocated = allocate(imageWidth, imageHeight, gisColor != 0, detections_, 0);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (allocated) {
        displayStore_ = ZeroBuffer(size_t(frameBytes));
        rgbStore_ = ZeroBuffer(size_t(pixelCount) * 4);
        allocated = displayStore_.data() && rgbStore_.data();
    }
    if (!allocated) {
        qWarning().noquote() << "camera NO" << cameraNo << "camera SN" << serialNumber
                             << ": no memory for frames of" << imageWidth << "x" << imageHeight;
        camera->stop();
        camera->close();
        isOpen = false;
        return;
    }
    displayFrame = displayStore_.data();
    rgbBuffer = reinterpret_cast<uint*>(rgbStore_.data());
    rgbImage = QImage(reinterpret_cast<uchar*>(rgbBuffer), imageWidth, imageHeight, imageWidth * 4,
                      QImage::Format_RGB32);
    lastSelectedRoi = -1;
    handleIndex = -1;
    touchState = 0;
    boxGesture = false;
    polygonCount = 0;
    polygonActive = touchDown = false;

    buildParamPanel();

    alarmBlink = 0;
    cameraOk = true;

    shownNgImage = 0;
    for (int d = 0; d < detections_; ++d) {
        templateSampling[d] = false;
        templates[d].assign(size_t(qMax(gTempNum, 0)), nullptr);
        templateUsed[d].assign(size_t(qMax(gTempNum, 0)), 0);
        templateStore_[d].clear();
        templateStore_[d].resize(size_t(qMax(gTempNum, 0)));
        templateCount[d] = 0;
        loadTemplates(d);
    }
    ringBytes_ = size_t(frameBytes);
    for (int d = 0; d < detections_; ++d) {
        ngRingCount[d] = 0;
        detectDone[d] = false;
        // Zeroed pages from the system: a ring entry costs memory only once
        // an NG frame is written into it.
        for (int i = 0; i < kRingSize; ++i)
            ngRing[d][i] = ZeroBuffer(ringBytes_).take();
    }

    LoadIgnorePoint();

    liveModel = new CammerSingleton(cameraNo);
    RegionView regionView;
    regionView.scaleX = fullScaleX;
    regionView.scaleY = fullScaleY;
    regionView.masks = &roiMasks[0][0];
    liveModel->LoadDatafromFile(regionView);
    editModelStore_ = new CammerSingleton(cameraNo);
    editModel = editModelStore_;
    CameraViewData::repaint = [this] { update(); };
    engine = new CammerRecong(liveModel, this);

    HotCameraUpdateROI();
    CameraStart();
    initSetting();

    alarmTimer = new QTimer(this);
    connect(alarmTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    fpsTimer->start(1000);

    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    retryTimer_->setInterval(1000);
    connect(retryTimer_, &QTimer::timeout, this, &CammerWidget::retryReconnect);

    showUpper = false;
    moveMode = 0;
    setCurRoi(-1);

    connect(this, &CammerWidget::clicked, this, &CammerWidget::SlotCheckDoubleClicked);
}

CammerWidget::~CammerWidget()
{
    // Only views whose camera did not open are destroyed while the system
    // runs; a built view (tools, tests) gives back everything it holds.
    delete engine;
    delete liveModel;
    delete editModelStore_;
    for (auto& ring : ngRing)
        for (uchar*& entry : ring) {
            ZeroBuffer::release(entry, ringBytes_);
            entry = nullptr;
        }
    if (camera && rawFrame) {
        camera->stop();
        camera->close();
        delete camera;
        camera = nullptr;
    }
}

void CammerWidget::buildParamPanel()
{
    const int H = gShowH;
    minWHSlider = makeParamSlider(0, 10, 1, 25, this, QString());
    connect(minWHSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotMinWH);
    sensitivitySlider = makeParamSlider(0, 100, 1, 25, this, QString());
    connect(sensitivitySlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotSensitivity);
    areaSlider = makeParamSlider(0, 1000, 1, 50, this, QString());
    connect(areaSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotArea);

    funcLabel = new QLabel(LanText(2), this);
    QFont labelFont(QStringLiteral("wqy-microhei"));
    labelFont.setPixelSize(30);
    funcLabel->setFont(labelFont);
    QPalette pal = funcLabel->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, Qt::green);
    funcLabel->setPalette(pal);

    funcButton = new ColorButton(QString(), this, 3);
    connect(funcButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeFunc);
    paraShowButton = new ColorButton(LanText(3), this, 3);
    connect(paraShowButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeParaShow);

    outputCombo = new ComboBox(this);
    for (int i = 0; i < 4; ++i)
        outputCombo->addItem(QStringLiteral("N%1").arg(i + 1), i);
    QFont comboFont(QStringLiteral("wqy-microhei"));
    comboFont.setPixelSize(20);
    outputCombo->setFont(comboFont);
    outputCombo->setItemHeight(50);
    connect(outputCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CammerWidget::SlotOutN);

    nextRoiButton = new ColorButton(LanText(4), this, 3);
    connect(nextRoiButton, &QPushButton::clicked, this, &CammerWidget::SlotNextROI);
    objectButton = new ColorButton(QString(), this, 3);
    connect(objectButton, &QPushButton::clicked, this, &CammerWidget::SlotChangeObject);

    add10Button = new ColorButton(QString(), this, 3);
    add1Button = new ColorButton(QString(), this, 3);
    sub1Button = new ColorButton(QString(), this, 3);
    sub10Button = new ColorButton(QString(), this, 3);
    for (ColorButton* b : {add10Button, add1Button, sub1Button, sub10Button})
        b->SetRepeat();
    connect(add10Button, &QPushButton::clicked, this, &CammerWidget::SlotAdd10);
    connect(add1Button, &QPushButton::clicked, this, &CammerWidget::SlotAdd1);
    connect(sub1Button, &QPushButton::clicked, this, &CammerWidget::SlotSub1);
    connect(sub10Button, &QPushButton::clicked, this, &CammerWidget::SlotSub10);

    syncParamButton = new ColorButton(LanText(1048), this, 4);
    syncParamButton->setGeometry(350, H - 80, 180, 75);
    connect(syncParamButton, &QPushButton::clicked, this, &CammerWidget::SlotSyncParam);

    moveToggleButton = new ColorButton(LanText(5), this, 4);
    moveToggleButton->setCheckable(true);
    moveToggleButton->setGeometry(540, H - 80, 110, 75);
    connect(moveToggleButton, &QPushButton::toggled, this, [this](bool b) {
        moveToggleButton->setChecked(b);
        ShowHideROIPara();
    });

    moveUpButton = new ColorButton(LanText(5), this, 4);
    moveUpButton->SetRepeat();
    moveUpButton->setGeometry(660, H - 80, 160, 75);
    connect(moveUpButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveT);
    moveDownButton = new ColorButton(LanText(6), this, 4);
    moveDownButton->SetRepeat();
    moveDownButton->setGeometry(830, H - 80, 160, 75);
    connect(moveDownButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveB);
    moveLeftButton = new ColorButton(LanText(7), this, 4);
    moveLeftButton->SetRepeat();
    moveLeftButton->setGeometry(1000, H - 80, 160, 75);
    connect(moveLeftButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveL);
    moveRightButton = new ColorButton(LanText(8), this, 4);
    moveRightButton->SetRepeat();
    moveRightButton->setGeometry(1170, H - 80, 160, 75);
    connect(moveRightButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveR);
    moveModeButton = new ColorButton(QString(), this, 4);
    moveModeButton->setGeometry(1340, H - 80, 180, 75);
    connect(moveModeButton, &QPushButton::clicked, this, &CammerWidget::SlotMoveAll);

    const QList<QWidget*> panel = {minWHSlider, sensitivitySlider, areaSlider, funcLabel, funcButton,
                                   paraShowButton, outputCombo, nextRoiButton, objectButton, add10Button,
                                   add1Button, sub1Button, sub10Button, syncParamButton, moveToggleButton,
                                   moveUpButton, moveDownButton, moveLeftButton, moveRightButton,
                                   moveModeButton};
    for (QWidget* w : panel)
        w->hide();
}

bool CammerWidget::UpdateImage()
{
    if (!camera || !rawFrame || !displayFrame)
        return false;
    const bool grabbed = camera->grabImage(rawFrame);
    const int source = host_ ? host_->imageSource() : -1;
    const WizardPara& para = viewLiveSet();
    const bool keepAlarmImage = para.isNoRefreshAfterAlarm != 0 && host_ && host_->uiState() == 2;
    // The template page of a detection without templates shows the live
    // picture in place of the default pattern.
    const bool liveForTemplate = source == 0 && host_ && showsStandIn(host_->editDetect());
    if ((source == -1 || source == 1 || liveForTemplate) && para.sysUsage == 0 && !keepAlarmImage) {
        std::memcpy(displayFrame, rawFrame, size_t(frameBytes));
        update();
    }
    return grabbed;
}

void CammerWidget::ManualUpdateImage()
{
    if (isOpen && softTrigger && camera)
        camera->softTrigger();
}

void CammerWidget::TimerFPS()
{
    if (camera)
        camera->getFPS(&fps);
}

void CammerWidget::TimerShowAlarm()
{
    if (cameraOk) {
        alarmBlink = 0;
        if (alarmTimer)
            alarmTimer->stop();
    } else if (alarmBlink == 0 || alarmBlink == 1) {
        alarmBlink = 1 - alarmBlink;
    }
    update();
}

void CammerWidget::DeleteAllFailImage() {}

void CammerWidget::setWinSW()
{
    winScaleX = gShowW > 0 ? float(width()) / float(gShowW) : 1.0f;
}

void CammerWidget::setWinSH()
{
    winScaleY = gShowH > 0 ? float(height()) / float(gShowH) : 1.0f;
}

void CammerWidget::setShowSW()
{
    if (imageWidth > 0)
        showScaleX = float(width()) / float(imageWidth);
}

void CammerWidget::setShowSH()
{
    if (imageHeight > 0)
        showScaleY = float(height()) / float(imageHeight);
}

void CammerWidget::resizeEvent(QResizeEvent* event)
{
    setWinSW();
    setWinSH();
    setShowSW();
    setShowSH();
    QWidget::resizeEvent(event);
}

// The display words are refilled before every use (each paint, each result
// picture), so a view that is not on the screen (one camera shown, another
// screen over the views) need not keep them: the pages go back to the
// system and come again with the next paint.
void CammerWidget::hideEvent(QHideEvent* event)
{
    ZeroBuffer::clear(rgbStore_.data(), rgbStore_.size());
    QWidget::hideEvent(event);
}

void CammerWidget::setCurRoi(int r)
{
    if (r == selectedRoi)
        return;
    selectedRoi = r;
    if (editModel)
        editModel->setSelectRoi(r);
}

QString CammerWidget::detectName(int g)
{
    const int mode = viewLiveSet().sysFun;
    if (mode == SysFunTwoColor || mode == SysFunTurntable)
        return LanText(372 + g);
    if (mode == SysFunMultiDetect)
        return LanText(477 + g);
    return LanText(263 + g);
}

const WizardPara& CammerWidget::currentSet() const
{
    if (host_ && host_->settingsVisible() && gpWParaBak)
        return *gpWParaBak;
    return viewLiveSet();
}
