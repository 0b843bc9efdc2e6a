// The network dialog: tiles, card dialog, the options file and the services.

#include "NetFixture.h"

#include "app/window/ServiceHooks.h"
#include "platform/CommandRunner.h"
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkSettingDialog.h"
#include "toolkit/Edit.h"
#include "toolkit/EditIP.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/WaitDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

using nettest::NetFixture;

class NetDialogTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        services::hooks().setServiceSwitches = nullptr;
        services::hooks().startRemoteServices = nullptr;
        services::hooks().companionLinkState = nullptr;
    }
    void TearDown() override
    {
        dialog.reset();
        services::hooks().setServiceSwitches = nullptr;
        services::hooks().startRemoteServices = nullptr;
        services::hooks().companionLinkState = nullptr;
        NetFixture::TearDown();
    }

    // Cards eth0 (static) and eth1 (DHCP, priority) in the wired file.
    void twoCards()
    {
        writeFile("etc/netplan/netplan_prejson.txt",
                  R"({"netcard_info":[
                     {"name":"eth1","isdhcp":true,"ispriority":true,"describe":"LAN","describe_netplan":"eth1"},
                     {"name":"eth0","address":"192.0.2.10","netmask":"255.255.255.0","gateway":"192.0.2.1"}]})");
        writeProcNetDev({{"eth0", 0}, {"eth1", 0}});
    }

    void makeDialog()
    {
        dialog = std::make_unique<NetworkSettingDialog>(nullptr);
        gpNetDialog = dialog.get();
    }

    Network_CardItem* tile(const QString& name)
    {
        return static_cast<Network_CardItem*>(dialog->cardItems.value(name));
    }

    QJsonObject configFile() { return QJsonDocument::fromJson(readFile("cnt_net/config.json")).object(); }

    // Runs action once the next card dialog is up (e.g. accept or reject it).
    void onNextModal(std::function<void(QDialog*)> action)
    {
        auto* poll = new QTimer();
        QObject::connect(poll, &QTimer::timeout, [poll, action] {
            Network_CardItem_SetDia* modal = nullptr;
            // The card dialog lies inside the network dialog (no window bits).
            for (QWidget* w : QApplication::allWidgets())
                if (auto* d = qobject_cast<Network_CardItem_SetDia*>(w); d && !d->isHidden())
                    modal = d;
            if (!modal)
                return;
            poll->deleteLater();
            poll->stop();
            action(modal);
        });
        poll->start(20);
    }

    std::unique_ptr<NetworkSettingDialog> dialog;
};

TEST_F(NetDialogTest, TilesInNameOrderWithTheirRecords)
{
    twoCards();
    makeDialog();
    ASSERT_EQ(dialog->cardItems.keys(), QStringList({"eth0", "eth1"}));
    EXPECT_EQ(tile("eth0")->findChild<QLabel*>("labip")->text(), "192.0.2.10");
    EXPECT_EQ(tile("eth1")->findChild<QLabel*>("labtip")->text(), "LAN(eth1)");
    EXPECT_EQ(tile("eth1")->findChild<QLabel*>("labpriority")->text(), QString::fromUtf8("优先启用"));
    EXPECT_TRUE(tile("eth0")->findChild<QLabel*>("labpriority")->text().isEmpty());
    EXPECT_EQ(manager->priorityCard, "eth1");
    EXPECT_EQ(dialog->findChild<QWidget*>("cardColumn")->height(), 2 * (120 + 10));
    EXPECT_EQ(tile("eth0")->styleSheet(), kCardStoppedSheet);
}

TEST_F(NetDialogTest, WithoutCardsTheColumnIsEmpty)
{
    writeProcNetDev({});
    makeDialog();
    EXPECT_TRUE(dialog->cardItems.isEmpty());
    EXPECT_EQ(dialog->findChild<QWidget*>("cardColumn")->height(), 0);
}

TEST_F(NetDialogTest, LinkStateColoursTheTiles)
{
    twoCards();
    makeDialog();
    dialog->show();
    stu_speedinfo running;
    running.isrun = true;
    running.speedtext = "1.50mb/s";
    manager->speedMap.insert("eth0", running);
    manager->speedMap.insert("eth1", stu_speedinfo());
    manager->speedMap.insert("eth7", running);  // no tile: ignored
    dialog->slotTimeout_ChKState();
    EXPECT_EQ(tile("eth0")->styleSheet(), kCardRunningSheet);
    EXPECT_EQ(tile("eth0")->labSpeed->text(), "1.50mb/s");
    EXPECT_EQ(tile("eth1")->styleSheet(),
              "QWidget{border-style:solid;background-color:rgb(110,110,110);border: 0px;"
              "border-left: 10px solid red;}");
    EXPECT_EQ(tile("eth1")->labSpeed->text(), "0 kb/s");
}

TEST_F(NetDialogTest, OptionsSaveKeepsForeignKeysAndRestartsTheServices)
{
    writeFile("cnt_net/config.json",
              R"({"version":"v","camcount":2,"serverport":"1","workspace":"/w/","devicename":"M7","device_workvideo":true,"serveraddr":"198.51.100.4"})");
    QList<QList<bool>> switches;
    int restarts = 0;
    services::hooks().setServiceSwitches = [&](bool net, bool video, bool api) {
        switches << QList<bool>{net, video, api};
    };
    services::hooks().startRemoteServices = [&] { ++restarts; };
    makeDialog();
    EXPECT_EQ(dialog->editDeviceName->text(), "M7");
    EXPECT_TRUE(dialog->chkVideo->isChecked());
    EXPECT_EQ(dialog->editServerAddr->getAddress(), "198.51.100.4");

    dialog->chkApiFunc->setChecked(true);
    dialog->editDeviceName->setText("M8");
    dialog->findChild<QPushButton*>("refreshButton")->click();
    const QJsonObject saved = configFile();
    EXPECT_EQ(saved["serverport"], "10432");
    EXPECT_EQ(saved["workspace"], "/w/");
    EXPECT_EQ(saved["videoapp_dir"], "/root/bin-AOI/cnt_net/");
    EXPECT_EQ(saved["version"], "v");
    EXPECT_EQ(saved["camcount"], 2);
    EXPECT_EQ(saved["devicename"], "M8");
    EXPECT_EQ(saved["serveraddr"], "198.51.100.4");
    EXPECT_EQ(saved["device_workapifunc"], true);
    EXPECT_EQ(saved["device_worknetfunc"], false);
    EXPECT_EQ(saved["device_workvideo"], true);
    EXPECT_EQ(switches, QList<QList<bool>>({{false, true, true}}));
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(dialog->isHidden() || dialog->result() == 0);

    // The hooks unregistered: the file is still written, nothing restarted.
    services::hooks().setServiceSwitches = nullptr;
    services::hooks().startRemoteServices = nullptr;
    dialog->chkNetFunc->setChecked(true);
    dialog->slotUpdateKSQ();
    EXPECT_EQ(configFile()["device_worknetfunc"], true);
    EXPECT_EQ(restarts, 1);
}

// A Confirm whose options config.json does not take (its file aside cannot
// be made): the operator is told in a box of its own, the dialog stays open,
// the services keep what the file holds and the file stays as it was; the
// next Confirm that is stored switches them and closes the dialog. As the
// settings window runs it: accepted, then its accept hook.
TEST_F(NetDialogTest, AConfirmWhoseOptionsAreNotStoredKeepsTheDialogOpenAndSwitchesNothing)
{
    writeFile("cnt_net/config.json", R"({"version":"v","devicename":"M7","device_workapifunc":false})");
    QList<QList<bool>> switches;
    services::hooks().setServiceSwitches = [&](bool net, bool video, bool api) {
        switches << QList<bool>{net, video, api};
    };
    services::hooks().startRemoteServices = [] {};
    settings::registerNetworkHooks();
    makeDialog();
    WarnBox box(nullptr);
    WarnBox* const before = gpWarnBox;
    gpWarnBox = &box;
    QStringList asked;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* warn = qobject_cast<WarnBox*>(QApplication::activeModalWidget())) {
            asked << warn->text();
            warn->done(QDialog::Accepted);
        }
    });
    answerer.start(10);
    const auto confirm = [this] {
        dialog->setResult(QDialog::Rejected);
        dialog->acceptDialog();
        if (dialog->result() == QDialog::Accepted && services::hooks().networkDialogAccepted)
            services::hooks().networkDialogAccepted();
    };

    dialog->chkApiFunc->setChecked(true);
    writeFile("cnt_net/config.json.writing/in-the-way", "x");
    confirm();
    EXPECT_NE(dialog->result(), QDialog::Accepted) << "closed though nothing was stored";
    EXPECT_TRUE(switches.isEmpty()) << "the services switched to settings config.json does not hold";
    EXPECT_EQ(configFile()["device_workapifunc"], false);
    EXPECT_EQ(configFile()["devicename"], "M7");
    EXPECT_EQ(asked, QStringList{LanText(1925).arg(LanText(1926))});

    ASSERT_TRUE(QDir(path("cnt_net/config.json.writing")).removeRecursively());
    confirm();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(switches, QList<QList<bool>>({{false, false, true}})) << "switched once, as stored";
    EXPECT_EQ(configFile()["device_workapifunc"], true);
    EXPECT_EQ(configFile()["version"], "v");
    EXPECT_EQ(asked.size(), 1);
    gpWarnBox = before;
    services::hooks().networkDialog = nullptr;
    services::hooks().networkDialogAccepted = nullptr;
}

TEST_F(NetDialogTest, UnreadableOptionsFileIsKeptAsBackup)
{
    writeFile("cnt_net/config.json", "{\"version\": \"v\", broken");
    makeDialog();
    EXPECT_TRUE(dialog->editDeviceName->text().isEmpty());
    EXPECT_FALSE(dialog->chkVideo->isChecked());
    dialog->slotUpdateKSQ();
    EXPECT_EQ(readFile("cnt_net/config.json.bak"), "{\"version\": \"v\", broken");
    const QJsonObject saved = configFile();
    EXPECT_EQ(saved["workspace"], "/root/bin-AOI/cnt_net/workspace/");
    EXPECT_FALSE(saved.contains("version"));
}

TEST_F(NetDialogTest, CompanionLinkStateTexts)
{
    makeDialog();
    dialog->show();
    const struct {
        int state;
        int entry;
    } cases[] = {{-1, 605}, {-2, 603}, {-3, 604}, {-4, 606}, {1, 607}, {0, 607}};
    for (const auto& c : cases) {
        services::hooks().companionLinkState = [&c] { return c.state; };
        dialog->slotTimeout_KSQState();
        EXPECT_EQ(dialog->labShowState->text(), LanText(c.entry)) << c.state;
    }
    services::hooks().companionLinkState = nullptr;
    dialog->slotTimeout_KSQState();
    EXPECT_EQ(dialog->labShowState->text(), QString::fromUtf8("未启动联网程序"));
}

TEST_F(NetDialogTest, CardDialogReadsBackByObjectNames)
{
    const stu_netinfo card = staticCard("eth0");
    Network_CardItem_SetDia dia(card, nullptr);
    EXPECT_EQ(dia.findChild<QComboBox*>("QComboBox_pComTool")->currentIndex(), 0);
    EXPECT_EQ(dia.findChild<QComboBox*>("QComboBox_pComUse"), nullptr);
    EXPECT_EQ(dia.size(), QSize(800, 500));
    // DHCP chosen: the static fields are still read back as edited.
    dia.findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
    dia.findChild<EditIP*>("IPAddressEdite_IP")->setAddress("198.51.100.7");
    dia.findChild<EditIP*>("IPAddressEdite_Route")->setAddress("198.51.100.1");
    EXPECT_EQ(dia.findChild<EditIP*>("IPAddressEdite_Mask")->getAddress(), card.netmask);
    dia.findChild<QCheckBox*>("RouteMetric")->setChecked(true);
    const stu_netinfo out = dia.getNetINfo();
    EXPECT_TRUE(out.isdhcp);
    EXPECT_TRUE(out.ispriority);
    EXPECT_EQ(out.address, "198.51.100.7");
    EXPECT_EQ(out.gateway, "198.51.100.1");
    EXPECT_EQ(out.netmask, "255.255.255.0");
    EXPECT_EQ(out.dns, "0.0.0.0");
    EXPECT_EQ(out.mac, card.mac);
    EXPECT_EQ(out.describe, card.describe);
}

TEST_F(NetDialogTest, WirelessCardDialogOffersTheScanAndTheStoredNetwork)
{
    writeFile("fake/iwlist.txt", "  ESSID:\"plant\"\n  ESSID:\"office\"\n  ESSID:\"plant\"\n");
    stu_netinfo card;
    card.name = "wlan0";
    card.iswifi = true;
    card.use = false;
    card.hotname = "hall";
    card.passwd = "pw";
    Network_CardItem_SetDia dia(card, nullptr);
    auto* list = dia.findChild<QComboBox*>("QComboBox_pLabHotName");
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->itemText(i);
    EXPECT_EQ(names, QStringList({"plant", "office", "hall"}));
    EXPECT_EQ(list->currentText(), "hall");
    EXPECT_EQ(dia.findChild<QComboBox*>("QComboBox_pComUse")->currentIndex(), 1);
    EXPECT_EQ(dia.size(), QSize(800, 800));
    // Choosing a network copies its name into the field.
    emit list->textActivated("office");
    const stu_netinfo out = dia.getNetINfo();
    EXPECT_EQ(out.hotname, "office");
    EXPECT_EQ(out.passwd, "pw");
    EXPECT_FALSE(out.use);
}

TEST_F(NetDialogTest, CancelChangesNothingAndDropsTheKeypad)
{
    twoCards();
    makeDialog();
    gpNumPad = new NumberInput(nullptr);
    const QString before = readFile("etc/netplan/netplan_prejson.txt");
    onNextModal([](QDialog* d) {
        d->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
        d->reject();
    });
    tile("eth0")->slotChgCardInfo();
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_FALSE(tile("eth0")->netinfo.isdhcp);
    QTest::qWait(200);
    EXPECT_EQ(scriptRuns, 0);
    EXPECT_EQ(readFile("etc/netplan/netplan_prejson.txt"), before);
}

TEST_F(NetDialogTest, AcceptedCardDialogSavesEveryTileAndRunsTheScriptOnce)
{
    twoCards();
    makeDialog();
    onScript = [this] {
        // The script fills in the state of each card it applied.
        QJsonObject wired = QJsonDocument::fromJson(readFile("etc/netplan/netplan_prejson.txt")).object();
        QJsonArray cards;
        for (const QJsonValue& v : wired["netcard_info"].toArray()) {
            QJsonObject card = v.toObject();
            card["status"] = "applied";
            cards.append(card);
        }
        wired["netcard_info"] = cards;
        writeFile("etc/netplan/netplan_prejson.txt", QJsonDocument(wired).toJson());
    };
    onNextModal([](QDialog* d) {
        d->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("198.51.100.9");
        d->findChild<QCheckBox*>("RouteMetric")->setChecked(true);
        d->accept();
    });
    tile("eth0")->slotChgCardInfo();
    EXPECT_EQ(manager->priorityCard, "eth0");
    ASSERT_TRUE(waitUntil([this] { return scriptRuns > 0; }));
    QTest::qWait(200);
    EXPECT_EQ(scriptRuns, 1);
    const QJsonArray cards = QJsonDocument::fromJson(readFile("etc/netplan/netplan_prejson.txt"))
                                 .object()["netcard_info"].toArray();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].toObject()["name"], "eth0");
    EXPECT_EQ(cards[0].toObject()["ispriority"], true);
    EXPECT_EQ(cards[1].toObject()["name"], "eth1");
    EXPECT_EQ(cards[1].toObject()["ispriority"], false);  // the old priority card
    EXPECT_EQ(cards[1].toObject()["describe"], "LAN(eth1)");
    // The tiles show what the script left in the files.
    EXPECT_EQ(tile("eth0")->findChild<QLabel*>("labip")->text(), "198.51.100.9");
    EXPECT_EQ(tile("eth0")->netinfo.status, "applied");
    EXPECT_TRUE(tile("eth1")->findChild<QLabel*>("labpriority")->text().isEmpty());
}

TEST_F(NetDialogTest, PingTakesOnlyAnAddressOrHostName)
{
    for (const char* good : {"192.0.2.1", "2001:db8::1", "server-1.example"})
        EXPECT_TRUE(NetworkSettingDialog::pingTargetValid(good)) << good;
    for (const char* bad : {"", "-f", "-c1 192.0.2.1", "a;reboot", "$(reboot)", "a b"})
        EXPECT_FALSE(NetworkSettingDialog::pingTargetValid(bad)) << bad;

    makeDialog();
    dialog->show();
    dialog->editPingAddr->setText("-f");
    dialog->pingButton->click();
    EXPECT_TRUE(dialog->pingPopup->isVisible());
    EXPECT_TRUE(dialog->pingPopup->textBrowser->toPlainText().contains(LanText(1420)));
    EXPECT_EQ(dialog->pingProcess->state(), QProcess::NotRunning);
    // Editing the server address overwrites the ping address.
    dialog->editServerAddr->setAddress("198.51.100.4");
    emit dialog->editServerAddr->textchange("198.51.100.4");
    EXPECT_EQ(dialog->editPingAddr->text(), "198.51.100.4");
}

TEST_F(NetDialogTest, PingRunsUntilClosedAndNeverOutlivesTheScreen)
{
    writeTool("ping", "echo \"PING $1\"; while :; do echo \"64 bytes from $1\"; sleep 0.05; done");
    makeDialog();
    dialog->show();
    dialog->editPingAddr->setText("192.0.2.1");
    dialog->pingButton->click();
    ASSERT_EQ(dialog->pingProcess->state(), QProcess::Running);
    ASSERT_TRUE(waitUntil([this] {
        return dialog->pingPopup->textBrowser->toPlainText().contains("64 bytes from 192.0.2.1");
    }));
    EXPECT_TRUE(platform::CommandRunner::loggedCommands().join('\n').contains(" START ping 192.0.2.1"));
    const qint64 first = dialog->pingProcess->processId();
    dialog->pingButton->click();  // again: a new ping
    ASSERT_EQ(dialog->pingProcess->state(), QProcess::Running);
    EXPECT_NE(dialog->pingProcess->processId(), first);
    emit dialog->pingPopup->sigHideWidget();
    EXPECT_EQ(dialog->pingProcess->state(), QProcess::NotRunning);
    EXPECT_FALSE(dialog->pingTimer->isActive());

    dialog->pingButton->click();
    ASSERT_EQ(dialog->pingProcess->state(), QProcess::Running);
    dialog->hide();
    EXPECT_EQ(dialog->pingProcess->state(), QProcess::NotRunning);
    EXPECT_FALSE(dialog->pingPopup->isVisible());
}

TEST_F(NetDialogTest, JapaneseHidesTheDescriptionAndUnusedCardsShowTheMark)
{
    stu_netinfo card;
    card.name = "wlan0";
    card.iswifi = true;
    card.use = false;
    card.describe = "WLAN";
    gLan = 3;
    Network_CardItem japanese(card, nullptr);
    gLan = 1;
    Network_CardItem english(card, nullptr);
    gLan = 0;
    EXPECT_TRUE(japanese.findChild<QLabel*>("labtip")->isHidden());
    EXPECT_FALSE(english.findChild<QLabel*>("labtip")->isHidden());
    EXPECT_FALSE(english.findChild<QLabel*>("labuse")->isHidden());
    card.use = true;
    english.reload_information(card);
    EXPECT_TRUE(english.findChild<QLabel*>("labuse")->isHidden());
}
