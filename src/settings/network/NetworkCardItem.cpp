#include "settings/network/NetworkCardItem.h"

#include "app/window/MApplication.h"
#include "lang/LanguageTable.h"
#include "settings/network/NetworkSettingDialog.h"
#include "toolkit/Edit.h"
#include "toolkit/EditIP.h"
#include "toolkit/FitText.h"
#include "toolkit/Keypads.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

const char* const kCardRunningSheet =
    "QWidget{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid green;}";
const char* const kCardStoppedSheet =
    "QWidget{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid red;}";

namespace {

const char* const kPlainLabel = "QLabel{outline:0px;border:none;font-size:15px;color:white;}";
const char* const kPriorityText = "优先启用";

} // namespace

QLabel* Network_CardItem::label(const QString& objectName, const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setObjectName(objectName);
    l->setStyleSheet(kPlainLabel);
    return l;
}

Network_CardItem::Network_CardItem(stu_netinfo info, QWidget* parent)
    : QWidget(parent)
    , netinfo(info)
{
    setFixedSize(680, 120);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 10, 0);
    outer->setSpacing(5);
    auto* inner = new QWidget(this);
    inner->setMinimumWidth(620);
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setSpacing(10);
    row->setContentsMargins(30, 0, 0, 0);

    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    column->addStretch();

    auto* first = new QHBoxLayout();
    first->setSpacing(20);
    if (netinfo.iswifi) {
        auto* wifi = new QLabel(this);
        wifi->setFixedSize(40, 40);
        wifi->setAlignment(Qt::AlignCenter);
        wifi->setPixmap(QPixmap("./images/wifi.png"));
        wifi->setStyleSheet(kPlainLabel);
        first->addWidget(wifi);
    }
    auto* name = new QLabel(netinfo.name, this);
    name->setMinimumWidth(300);
    name->setStyleSheet(
        "QLabel{outline:0px;border:none;font-weight:bold;font-size:30px;color:lightblue;}");
    first->addWidget(name);
    auto* mac = label(QString(), netinfo.mac);
    mac->setMaximumWidth(150);
    first->addWidget(mac);
    labSpeed = new QLabel(this);
    labSpeed->setMinimumWidth(80);
    labSpeed->setStyleSheet("QLabel{outline:0px;border:none;font-size:15px;color:lightblue;}");
    first->addWidget(labSpeed);
    first->addStretch();
    column->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(20);
    second->addWidget(label("labip", netinfo.address));
    second->addWidget(label("labmask", netinfo.netmask));
    second->addWidget(label("labroute", netinfo.gateway));
    second->addStretch();
    column->addLayout(second);

    auto* third = new QHBoxLayout();
    QLabel* tip = label("labtip", netinfo.describe);
    tip->setMaximumWidth(400);
    tip->setVisible(gLan != 3);
    third->addWidget(tip);
    third->addStretch();
    QLabel* priority =
        label("labpriority", netinfo.ispriority ? QString::fromUtf8(kPriorityText) : QString());
    priority->setFixedSize(80, 15);
    third->addWidget(priority);
    column->addLayout(third);
    column->addStretch();

    if (netinfo.ispriority)
        NetworkManager::getInstance()->priorityCard = netinfo.name;

    row->addLayout(column);
    row->addStretch();
    QLabel* use = label("labuse", QString());
    use->setFixedSize(60, 60);
    use->setAlignment(Qt::AlignCenter);
    use->setPixmap(QPixmap("./images/error.png"));
    use->setVisible(!netinfo.use);
    row->addWidget(use);

    auto* modify = new QPushButton(this);
    modify->setObjectName("modifyButton");
    modify->setIcon(QIcon("./images/modify.png"));
    modify->setFixedSize(60, 60);
    modify->setIconSize(QSize(40, 40));
    modify->setStyleSheet(netscreen::kIconButtonSheet);
    connect(modify, &QPushButton::released, this, &Network_CardItem::slotChgCardInfo,
            Qt::QueuedConnection);
    row->addWidget(modify);

    chgHardWare(false);
}

void Network_CardItem::chgHardWare(bool isrun)
{
    setStyleSheet(isrun ? kCardRunningSheet : kCardStoppedSheet);
    repaint();
}

void Network_CardItem::updateSpeed(const QString& text)
{
    labSpeed->setText(text);
    repaint();
}

void Network_CardItem::reload_information(stu_netinfo newinfo)
{
    netinfo = newinfo;
    findChild<QLabel*>("labip")->setText(netinfo.address);
    findChild<QLabel*>("labmask")->setText(netinfo.netmask);
    findChild<QLabel*>("labroute")->setText(netinfo.gateway);
    findChild<QLabel*>("labtip")->setText(netinfo.describe);
    findChild<QLabel*>("labuse")->setVisible(!netinfo.use);
    findChild<QLabel*>("labpriority")
        ->setText(netinfo.ispriority ? QString::fromUtf8(kPriorityText) : QString());
    repaint();
}

void Network_CardItem::slotChgCardInfo()
{
    QWidget* host = gpNetDialog;
    Network_CardItem_SetDia dialog(netinfo, host);
    if (host)
        dialog.move((host->width() - dialog.width()) / 2, (host->height() - dialog.height()) / 2);
    const int result = dialog.exec();
    if (gpNumPad) {
        gpNumPad->close();
        gpNumPad = nullptr;
    }
    if (result != QDialog::Accepted)
        return;
    netinfo = dialog.getNetINfo();
    if (netinfo.ispriority)
        NetworkManager::getInstance()->priorityCard = netinfo.name;
    QTimer::singleShot(100, this, &Network_CardItem::sigUpdateAll);
    if (MApplication::_instance)
        MApplication::_instance->manualStopTscTimeup();
}

// ---- the card dialog ----

Network_CardItem_SetDia::Network_CardItem_SetDia(stu_netinfo info, QWidget* parent)
    : CComp_DialogFrame(QStringLiteral("Net_Card Setting"), parent)
    , netinfo(info)
    , delegate_(new QStyledItemDelegate(this))
{
    setFixedSize(800, 500);
    auto* cancel = new QPushButton(tr("cancel"), this);
    cancel->setFixedSize(100, 50);
    QFont cancelFont = cancel->font();
    cancelFont.setPixelSize(32);
    cancel->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:%1px;color:white;background-color:#E91E63;")
            .arg(toolkit::fittedFont(cancelFont, cancel->text(), 92).pixelSize()));
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    addTitleWgt(cancel);

    auto* content = new QVBoxLayout(contentWidget);
    content->setContentsMargins(20, 50, 20, 50);
    content->setSpacing(10);

    auto combo = [this](const QString& objectName, const QStringList& items) {
        auto* box = new QComboBox(contentWidget);
        box->setObjectName(objectName);
        box->setMinimumWidth(300);
        box->addItems(items);
        CComp_DialogFrame::setStyleCombobox(box, delegate_, QString());
        return box;
    };

    if (netinfo.iswifi) {
        QStringList names = NetworkManager::getInstance()->getHotPoints(netinfo.name);
        auto* useRow = new QHBoxLayout();
        auto* useLabel = new QLabel(LanText(613), contentWidget);
        useLabel->setWordWrap(true);  // the longer translations take two lines
        useRow->addWidget(useLabel);
        QComboBox* use = combo("QComboBox_pComUse", {LanText(250), LanText(251)});
        use->setCurrentIndex(netinfo.use ? 0 : 1);
        useRow->addWidget(use);
        content->addLayout(useRow);

        auto* nameRow = new QHBoxLayout();
        nameRow->addWidget(new QLabel(QStringLiteral("wifi名称:"), contentWidget));
        auto* hotName = new Edit(6, contentWidget, 1);
        hotName->setObjectName("Edit_editHotName");
        hotName->setMaximumWidth(300);
        if (!netinfo.hotname.isEmpty()) {
            hotName->setText(netinfo.hotname);
            if (!names.contains(netinfo.hotname))
                names << netinfo.hotname;
        }
        nameRow->addWidget(hotName);
        QComboBox* list = combo("QComboBox_pLabHotName", names);
        if (!netinfo.hotname.isEmpty())
            list->setCurrentIndex(names.indexOf(netinfo.hotname));
        connect(list, &QComboBox::textActivated, hotName, &QLineEdit::setText);
        nameRow->addWidget(list);
        content->addLayout(nameRow);

        auto* passRow = new QHBoxLayout();
        passRow->addWidget(new QLabel(LanText(669), contentWidget));
        auto* passwd = new Edit(6, contentWidget, 1);
        passwd->setObjectName("Edit_editPasswd");
        passwd->setMaximumWidth(300);
        if (!netinfo.passwd.isEmpty())
            passwd->setText(netinfo.passwd);
        passRow->addWidget(passwd);
        content->addLayout(passRow);
        setFixedSize(800, 800);
    }

    auto* modeRow = new QHBoxLayout();
    auto* modeLabel = new QLabel(LanText(610), contentWidget);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modeRow->addWidget(modeLabel);
    QComboBox* mode = combo("QComboBox_pComTool", {LanText(608), LanText(609)});
    mode->setCurrentIndex(netinfo.isdhcp ? 1 : 0);
    modeRow->addWidget(mode);
    auto* priority = new QCheckBox(QStringLiteral("优先"), contentWidget);
    priority->setObjectName("RouteMetric");
    priority->setChecked(netinfo.ispriority);
    modeRow->addWidget(priority);
    content->addLayout(modeRow);

    const struct {
        QString title;
        const char* objectName;
        QString value;
    } rows[] = {
        {QStringLiteral("IP :"), "IPAddressEdite_IP", netinfo.address},
        {LanText(330), "IPAddressEdite_Mask", netinfo.netmask},
        {LanText(611), "IPAddressEdite_Route", netinfo.gateway},
        {LanText(612), "IPAddressEdite_DNS", netinfo.dns},
    };
    for (const auto& r : rows) {
        auto* edit = new EditIP(r.title, 1, contentWidget);
        edit->setObjectName(r.objectName);
        edit->setFixedWidth(550);
        edit->fitTitle(26); // the dialog's label size, smaller or on two lines where needed
        edit->setAddress(r.value);
        content->addWidget(edit);
    }

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    CComp_DialogFrame::setDefaultWgt(
        this, "QDialog{background-color:rgb(110,110,110);border: 1px solid #BDBDBD;}");
}

stu_netinfo Network_CardItem_SetDia::getNetINfo()
{
    stu_netinfo info = netinfo;
    if (auto* mode = findChild<QComboBox*>("QComboBox_pComTool"))
        info.isdhcp = mode->currentIndex() == 1;
    const struct {
        const char* objectName;
        QString* field;
    } addresses[] = {
        {"IPAddressEdite_IP", &info.address},
        {"IPAddressEdite_Mask", &info.netmask},
        {"IPAddressEdite_Route", &info.gateway},
        {"IPAddressEdite_DNS", &info.dns},
    };
    for (const auto& a : addresses)
        if (auto* edit = findChild<EditIP*>(a.objectName))
            *a.field = edit->getAddress();
    if (auto* use = findChild<QComboBox*>("QComboBox_pComUse"))
        info.use = use->currentIndex() == 0;
    if (auto* hot = findChild<Edit*>("Edit_editHotName"))
        info.hotname = hot->text();
    if (auto* pass = findChild<Edit*>("Edit_editPasswd"))
        info.passwd = pass->text();
    if (auto* priority = findChild<QCheckBox*>("RouteMetric"))
        info.ispriority = priority->isChecked();
    return info;
}
