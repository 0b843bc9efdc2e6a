#include "settings/network/NetworkSettingDialog.h"

#include "Static/geometry.h"
#include "app/window/ServiceHooks.h"
#include "lang/LanguageTable.h"
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkManager.h"
#include "platform/CommandRunner.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"
#include "toolkit/Edit.h"
#include "toolkit/EditIP.h"
#include "toolkit/WaitDialog.h"
#include "toolkit/FitText.h"
#include "toolkit/MessageBoxes.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

NetworkSettingDialog* gpNetDialog = nullptr;

namespace {

// Text entry shown in the ping popup for an address that cannot be pinged.
constexpr int kBadPingTarget = 1420;
// "The network settings could not be saved: %1 ..." and its reasons.
constexpr int kNotSavedText = 1925;
constexpr int kDiskFullText = 1810;
constexpr int kDiskReadOnlyText = 1811;
constexpr int kDiskWriteErrorsText = 1812;
constexpr int kFileNotWrittenText = 1926;

} // namespace

NetworkSettingDialog::NetworkSettingDialog(QWidget* parent)
    : CComp_DialogFrame(LanText(328), parent)
{
    setGeometry(QRect(QPoint(gShowW / 2 - 640, gShowH / 2 - 480),
                      QPoint(gShowW / 2 + 639, gShowH / 2 + 479)));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setFixedSize(100, 50);
    cancel->setStyleSheet(
        "outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;");
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    addTitleWgt(cancel);

    auto* content = new QHBoxLayout(contentWidget);
    content->setSpacing(100);
    content->setContentsMargins(8, 20, 8, 0);

    NetworkManager* manager = NetworkManager::getInstance();
    manager->initnetcard(false);
    manager->NDSpeed_Touch(true, 500);

    auto* scroll = new QScrollArea(contentWidget);
    scroll->setMinimumWidth(700);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(C_Type_COM::getSlider());
    auto* tiles = new QWidget(scroll);
    tiles->setObjectName("cardColumn");
    auto* tileLayout = new QVBoxLayout(tiles);
    tileLayout->setSpacing(10);
    int height = 0;
    const QMap<QString, stu_netinfo> cards = manager->readNetInfo();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        auto* tile = new Network_CardItem(it.value(), tiles);
        tile->setObjectName("card_" + it.key());
        connect(tile, &Network_CardItem::sigUpdateAll, this, &NetworkSettingDialog::slotUpdateAll,
                Qt::QueuedConnection);
        tileLayout->addWidget(tile);
        cardItems.insert(it.key(), tile);
        height += tile->minimumHeight() + 10;
    }
    tileLayout->addStretch();
    tiles->setFixedSize(800, height);
    scroll->setWidget(tiles);
    content->addWidget(scroll);

    chkTimer = new QTimer(this);
    chkTimer->setInterval(1000);
    connect(chkTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_ChKState);
    chkTimer->start();

    ininconfig();

    auto* options = new QVBoxLayout();
    options->setSpacing(10);
    auto* stateRow = new QHBoxLayout();
    labShowState = new QLabel(contentWidget);
    labShowState->setObjectName("lab_showstate");
    labShowState->setStyleSheet("QLabel{outline:0px;border:none;font-size:20px;color:lightblue;}");
    stateRow->addWidget(labShowState);
    auto* refresh = new QPushButton(contentWidget);
    refresh->setObjectName("refreshButton");
    refresh->setIcon(QIcon("./images/Rotate.png"));
    refresh->setFixedSize(100, 50);
    refresh->setIconSize(QSize(60, 40));
    refresh->setStyleSheet(netscreen::kIconButtonSheet);
    connect(refresh, &QPushButton::clicked, this, &NetworkSettingDialog::slotUpdateKSQ);
    stateRow->addWidget(refresh);
    options->addLayout(stateRow);

    chkApiFunc = new QCheckBox(QStringLiteral("是否开启API接口功能"), contentWidget);
    chkApiFunc->setChecked(config.device_workapifunc);
    chkNetFunc = new QCheckBox(LanText(598), contentWidget);
    chkNetFunc->setChecked(config.device_worknetfunc);
    chkVideo = new QCheckBox(LanText(599), contentWidget);
    chkVideo->setChecked(config.device_workvideo);
    options->addWidget(chkApiFunc);
    options->addWidget(chkNetFunc);
    options->addWidget(chkVideo);

    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(LanText(600), contentWidget));
    editDeviceName = new Edit(6, contentWidget, 1);
    editDeviceName->setMaximumWidth(200);
    editDeviceName->setText(config.devicename);
    nameRow->addWidget(editDeviceName);
    nameRow->addStretch();
    options->addLayout(nameRow);

    editServerAddr = new EditIP(LanText(602), 0, contentWidget);
    // Longer titles (English) get a smaller font (the frame's style sheet
    // gives labels 26 px) so that they stay on one line of the row's fixed
    // title width; wrapped, their second line fell below the row.
    {
        QLabel* title = editServerAddr->titleLabel();
        title->setWordWrap(true);
        QFont font = title->font();
        font.setPixelSize(26);
        const int px = toolkit::fittedFont(font, title->text(), title->width() - 4, 16).pixelSize();
        title->setStyleSheet(QStringLiteral("font-size:%1px;").arg(px));
    }
    editServerAddr->setAddress(config.serveraddr);
    options->addWidget(editServerAddr);

    auto* pingRow = new QHBoxLayout();
    options->addLayout(pingRow);
    options->addStretch();
    content->addLayout(options);
    content->addStretch();

    linkTimer = new QTimer(this);
    linkTimer->setInterval(1000);
    connect(linkTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_KSQState);
    linkTimer->start();

    pingPopup = new TextShowWidget(this);
    pingPopup->hide();
    pingProcess = new QProcess(this);
    pingProcess->setProcessChannelMode(QProcess::MergedChannels);
    pingTimer = new QTimer(this);
    pingTimer->setInterval(100);

    editPingAddr = new Edit(6, contentWidget, 1);
    editPingAddr->setFixedSize(400, 50);
    editPingAddr->setText(editServerAddr->getAddress());
    connect(editServerAddr, &EditIP::textchange, this,
            [this] { editPingAddr->setText(editServerAddr->getAddress()); });
    connect(pingTimer, &QTimer::timeout, this, &NetworkSettingDialog::pollPing);
    connect(pingPopup, &TextShowWidget::sigHideWidget, this, &NetworkSettingDialog::stopPing);

    pingButton = new QPushButton(QStringLiteral("Ping"), contentWidget);
    pingButton->setFixedSize(150, 50);
    pingButton->setStyleSheet(
        "outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;");
    connect(pingButton, &QPushButton::clicked, this, &NetworkSettingDialog::startPing);
    pingRow->addWidget(pingButton);
    pingRow->addWidget(editPingAddr);

    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    CComp_DialogFrame::setDefaultWgt(this, QString());
}

NetworkSettingDialog::~NetworkSettingDialog()
{
    chkTimer->stop();
    linkTimer->stop();
    stopPing();
    NetworkManager::getInstance()->NDSpeed_Touch(false, 500);
    if (gpNetDialog == this)
        gpNetDialog = nullptr;
}

// ---- options ----

bool NetworkSettingDialog::ininconfig()
{
    QFile f(configPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject obj = doc.object();
    auto text = [&obj](const char* key, QString& field) { netscreen::takeText(obj, key, field); };
    auto flag = [&obj](const char* key, bool& field) { netscreen::takeFlag(obj, key, field); };
    text("devicename", config.devicename);
    text("serveraddr", config.serveraddr);
    flag("device_workapifunc", config.device_workapifunc);
    flag("device_worknetfunc", config.device_worknetfunc);
    flag("device_workvideo", config.device_workvideo);
    return true;
}

void NetworkSettingDialog::slotUpdateKSQ() { saveOptions(); }

void NetworkSettingDialog::acceptDialog()
{
    // Closed only when what the operator confirmed is stored and in force.
    if (saveOptions())
        accept();
}

bool NetworkSettingDialog::saveOptions()
{
    config.device_workapifunc = chkApiFunc->isChecked();
    config.device_worknetfunc = chkNetFunc->isChecked();
    config.device_workvideo = chkVideo->isChecked();
    config.devicename = editDeviceName->text();
    config.serveraddr = editServerAddr->getAddress();

    QJsonObject obj;
    QFile f(configPath());
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray old = f.readAll();
        f.close();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(old, &error);
        if (error.error == QJsonParseError::NoError) {
            obj = doc.object();
        } else {
            // Kept for whoever wrote the keys this save cannot read back.
            netscreen::writeFileWhole(configPath() + ".bak", old, false);
            qWarning() << "config.json unreadable (" << error.errorString()
                       << "), kept as config.json.bak and rewritten";
        }
    }
    obj.insert("device_workapifunc", config.device_workapifunc);
    obj.insert("device_worknetfunc", config.device_worknetfunc);
    obj.insert("device_workvideo", config.device_workvideo);
    obj.insert("devicename", config.devicename);
    obj.insert("serveraddr", config.serveraddr);
    obj.insert("serverport", config.serverport);
    if (!obj.contains("videoapp_dir"))
        obj.insert("videoapp_dir", QStringLiteral("/root/bin-AOI/cnt_net/"));
    if (!obj.contains("workspace"))
        obj.insert("workspace", QStringLiteral("/root/bin-AOI/cnt_net/workspace/"));
    platform::StorageSpace* space = platform::StorageSpace::instance();
    if (!netscreen::writeFileWhole(configPath(), QJsonDocument(obj).toJson(QJsonDocument::Indented),
                                   false)) {
        // Not stored: the services go on as config.json says (so does the
        // next start), and the window stays open for another Confirm. The
        // disk watch tells the disk's fault as for every writer; this box
        // answers the Confirm.
        const int error = filecopy::lastWriteError();
        const unsigned calls = filecopy::lastWriteCall();
        space->reportWriteFailure(QStringLiteral("config.json"), error, 0, -1, 0, calls);
        qWarning().noquote() << "network settings not saved: config.json could not be written; the network "
                                "services keep the settings it holds";
        int reason = kFileNotWrittenText;
        switch (space->state()) {
        case platform::StorageSpace::State::Full:
        case platform::StorageSpace::State::Unstored:
        case platform::StorageSpace::State::Recovering:
            reason = kDiskFullText;
            break;
        case platform::StorageSpace::State::ReadOnly:
            reason = kDiskReadOnlyText;
            break;
        default:
            if (space->hasFault(QStringLiteral("config.json")))
                reason = kDiskWriteErrorsText;
            break;
        }
        if (gpWarnBox) {
            gpWarnBox->setText(LanText(kNotSavedText).arg(LanText(reason)));
            gpWarnBox->exec();
        }
        return false;
    }
    // Its own write ends a fault of config.json.
    space->wrote(QStringLiteral("config.json"));

    const services::Hooks& hooks = services::hooks();
    if (hooks.setServiceSwitches && hooks.startRemoteServices) {
        hooks.setServiceSwitches(config.device_worknetfunc, config.device_workvideo,
                                 config.device_workapifunc);
        hooks.startRemoteServices();
    } else {
        services::notAvailable("Restart of the network services");
    }
    return true;
}

// ---- cards ----

void NetworkSettingDialog::slotUpdateAll()
{
    NetworkManager* manager = NetworkManager::getInstance();
    QList<stu_netinfo> cards;
    for (QWidget* w : qAsConst(cardItems))
        cards << static_cast<Network_CardItem*>(w)->netinfo;
    manager->writeCardFiles(cards);
    manager->initnetcard(true);
    const QMap<QString, stu_netinfo> fresh = manager->readNetInfo();
    for (auto it = cardItems.cbegin(); it != cardItems.cend(); ++it)
        if (fresh.contains(it.key()))
            static_cast<Network_CardItem*>(it.value())->reload_information(fresh.value(it.key()));
    repaint();
}

void NetworkSettingDialog::slotTimeout_ChKState()
{
    if (isHidden())
        return;
    const QMap<QString, stu_speedinfo> speeds = NetworkManager::getInstance()->speedMap;
    for (auto it = speeds.cbegin(); it != speeds.cend(); ++it) {
        auto* tile = static_cast<Network_CardItem*>(cardItems.value(it.key()));
        if (!tile)
            continue;
        tile->chgHardWare(it.value().isrun);
        tile->updateSpeed(it.value().speedtext);
    }
}

QString NetworkSettingDialog::linkStateText(int state)
{
    switch (state) {
    case -1: return LanText(605);
    case -2: return LanText(603);
    case -3: return LanText(604);
    case -4: return LanText(606);
    default: return LanText(607);
    }
}

void NetworkSettingDialog::slotTimeout_KSQState()
{
    if (isHidden())
        return;
    const services::Hooks& hooks = services::hooks();
    labShowState->setText(linkStateText(hooks.companionLinkState ? hooks.companionLinkState() : -1));
    repaint();
}

// ---- ping ----

bool NetworkSettingDialog::pingTargetValid(const QString& text)
{
    if (NetworkManager::chkIPformat(text))
        return true;
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]*$"));
    return host.match(text).hasMatch();
}

void NetworkSettingDialog::startPing()
{
    stopPing();
    pingPopup->move(pingButton->mapTo(this, QPoint(0, 0))
                    + QPoint(0, pingButton->height() + 70));
    pingPopup->show();
    pingPopup->raise();
    pingPopup->textBrowser->clear();
    const QString target = editPingAddr->text().trimmed();
    if (!pingTargetValid(target)) {
        pingPopup->textBrowser->append(LanText(kBadPingTarget) + " " + target);
        return;
    }
    platform::CommandRunner::startProcess(*pingProcess, QStringLiteral("ping"), {target});
    pingProcess->waitForStarted(30000);
    pingTimer->start();
}

void NetworkSettingDialog::stopPing()
{
    pingTimer->stop();
    if (pingProcess->state() != QProcess::NotRunning) {
        pingProcess->kill();
        pingProcess->waitForFinished(1000);
    }
    pingProcess->close();
}

void NetworkSettingDialog::pollPing()
{
    const QByteArray bytes = pingProcess->readAll();
    if (bytes.isEmpty())
        return;
    QString text = netscreen::textUntilNul(bytes);
    text.chop(1);
    pingPopup->textBrowser->append(text);
}

// ---- shown and hidden ----

void NetworkSettingDialog::showEvent(QShowEvent* event)
{
    CComp_DialogFrame::showEvent(event);
    chkTimer->start(1000);
    linkTimer->start(1000);
    NetworkManager::getInstance()->NDSpeed_Touch(true, 500);
}

void NetworkSettingDialog::hideEvent(QHideEvent* event)
{
    CComp_DialogFrame::hideEvent(event);
    chkTimer->stop();
    linkTimer->stop();
    pingPopup->hide();
    // A ping never outlives the screen it was started from.
    stopPing();
    pingPopup->textBrowser->clear();
    NetworkManager::getInstance()->NDSpeed_Touch(false, 500);
}

// ---- hooks ----

namespace settings {

void registerNetworkHooks()
{
    services::Hooks& hooks = services::hooks();
    hooks.networkDialog = []() -> QDialog* {
        if (!gpNetDialog) {
            gpNetDialog = new NetworkSettingDialog(nullptr);
            toolkit::setNetDialog(gpNetDialog);
        }
        return gpNetDialog;
    };
    // The options are saved by the dialog's own Confirm (acceptDialog): it
    // is accepted only once they are stored and in force.
    hooks.networkDialogAccepted = [] {};
}

} // namespace settings
