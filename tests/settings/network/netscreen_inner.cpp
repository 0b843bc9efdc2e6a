// The network dialog on real (virtual) cards: started by test_netscreen_netns
// inside a network namespace it made, with veth0 and veth1 leading to a peer
// namespace (NETSCREEN_PEER_NS). Refuses to run anywhere else. The real
// "ifconfig", "ping", "ip" and the stand-in set-up script run here.

#include "TempInstall.h"
#include "netns_lab.h"

#include "lang/LanguageTable.h"
#include "platform/CommandRunner.h"
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkSettingDialog.h"
#include "toolkit/Edit.h"
#include "toolkit/EditIP.h"
#include "toolkit/WaitDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include "Wait.h"

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return moldtest::waitFor(done, timeoutMs);
}

QByteArray run(const QStringList& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(15000);
    return p.readAll();
}

// Runs action on the next card dialog shown inside the network dialog.
void onNextCardDialog(std::function<void(QDialog*)> action)
{
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<Network_CardItem_SetDia*>(w); d && !d->isHidden()) {
                poll->stop();
                poll->deleteLater();
                action(d);
                return;
            }
    });
    poll->start(20);
}

class NetnsDialogTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        ASSERT_TRUE(gvcptest::inPrivateNetns()) << "only inside a namespace the test made";
        platform::CommandRunner::setRecording(false);
        FillLanguageTable();
        peer = qEnvironmentVariable("NETSCREEN_PEER_NS");
        ASSERT_FALSE(peer.isEmpty());
        QDir().mkpath(path("cnt_net"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("NETSCREEN_SCRIPT"),
                                path("cnt_net/zelnet_upnetcard.py")));
        qputenv("MOLD_NET_ETC", path("etc").toLocal8Bit());
        manager = NetworkManager::getInstance();
        manager->setPaths(netscreen::NetPaths::forEtc(path("etc")));
        manager->setupScriptSeam = [this] {
            ++scriptRuns;
            platform::CommandRunner::run(QString::fromLatin1(netscreen::kSetupScript), 20000);
        };
    }

    Network_CardItem* tile(const QString& name)
    {
        return static_cast<Network_CardItem*>(dialog->cardItems.value(name));
    }

    void acceptVeth0Static()
    {
        onNextCardDialog([](QDialog* d) {
            d->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(0);
            d->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("192.0.2.10");
            d->findChild<EditIP*>("IPAddressEdite_Mask")->setAddress("255.255.255.0");
            d->findChild<EditIP*>("IPAddressEdite_Route")->setAddress("192.0.2.1");
            d->findChild<QCheckBox*>("RouteMetric")->setChecked(true);
            d->accept();
        });
        tile("veth0")->slotChgCardInfo();
    }

    QString peer;
    NetworkManager* manager = nullptr;
    NetworkSettingDialog* dialog = nullptr;
    int scriptRuns = 0;
};

TEST_F(NetnsDialogTest, CardsAppliedLinkStatePingAndVanishedCard)
{
    // No card files: the manager's first read had the script list the
    // namespace's cards.
    dialog = new NetworkSettingDialog(nullptr);
    gpNetDialog = dialog;
    ASSERT_EQ(dialog->cardItems.keys(), QStringList({"veth0", "veth1"}));
    EXPECT_TRUE(QFile::exists(path("etc/netplan/wifi_prejson.txt")));

    // veth0 static with the priority: files, one script run, address and route.
    scriptRuns = 0;
    acceptVeth0Static();
    ASSERT_TRUE(waitUntil([this] { return scriptRuns > 0 && !manager->readNetInfo().isEmpty()
                                          && tile("veth0")->findChild<QLabel*>("labip")->text()
                                                 == "192.0.2.10"; }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(scriptRuns, 1);
    const QJsonObject veth0 = QJsonDocument::fromJson(readFile("etc/netplan/netplan_prejson.txt"))
                                  .object()["netcard_info"].toArray()[0].toObject();
    EXPECT_EQ(veth0["name"], "veth0");
    EXPECT_EQ(veth0["address"], "192.0.2.10");
    EXPECT_EQ(veth0["ispriority"], true);
    EXPECT_EQ(veth0["describe"], "LAN(veth0)");
    const QString addr = run({"ip", "-j", "addr", "show", "dev", "veth0"});
    EXPECT_TRUE(addr.contains("\"local\":\"192.0.2.10\",\"prefixlen\":24")) << qPrintable(addr);
    const QString route = run({"ip", "-j", "route", "show", "default"});
    EXPECT_TRUE(route.contains("\"gateway\":\"192.0.2.1\",\"dev\":\"veth0\"")) << qPrintable(route);

    // Link state: traffic from the peer turns the tile green with a rate.
    dialog->show();
    QProcess traffic;
    traffic.start("ip", {"netns", "exec", peer, "ping", "-i", "0.1", "192.0.2.10"});
    auto green = [this] { return tile("veth0")->styleSheet() == QLatin1String(kCardRunningSheet); };
    EXPECT_TRUE(waitUntil(green, 15000));
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]{2}(b|kb|mb)/s$")
                    .match(tile("veth0")->labSpeed->text()).hasMatch())
        << qPrintable(tile("veth0")->labSpeed->text());
    // The peer end down: no carrier, red.
    run({"ip", "-n", peer, "link", "set", "peer0", "down"});
    EXPECT_TRUE(waitUntil([this] { return tile("veth0")->styleSheet()
                                          == QLatin1String(kCardStoppedSheet); }, 5000));
    run({"ip", "-n", peer, "link", "set", "peer0", "up"});
    EXPECT_TRUE(waitUntil(green, 15000));
    traffic.kill();
    traffic.waitForFinished(2000);

    // Ping from the dialog; it ends when the popup closes and when the dialog hides.
    dialog->editPingAddr->setText("192.0.2.1");
    dialog->pingButton->click();
    EXPECT_TRUE(waitUntil([this] {
        return dialog->pingPopup->textBrowser->toPlainText().contains("64 bytes from 192.0.2.1");
    }, 5000));
    qint64 pid = dialog->pingProcess->processId();
    emit dialog->pingPopup->sigHideWidget();
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(pid)));
    dialog->pingButton->click();
    pid = dialog->pingProcess->processId();
    ASSERT_GT(pid, 0);
    dialog->hide();
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(pid)));
    // No ping of ours left (other programs on the machine may ping).
    EXPECT_FALSE(run({"ps", "-o", "comm=", "--ppid", QString::number(QCoreApplication::applicationPid())})
                         .split('\n').contains("ping"));

    // veth1 gone, then a save: the read warns and the tile stays.
    run({"ip", "link", "del", "veth1"});
    acceptVeth0Static();
    ASSERT_TRUE(waitUntil([this] { return scriptRuns >= 2; }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(manager->errorText, "Warning: Number of nics Changed");
    EXPECT_TRUE(dialog->cardItems.contains("veth1"));
    delete dialog;
}

} // namespace
