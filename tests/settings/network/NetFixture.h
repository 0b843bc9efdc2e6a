#pragma once
// Network screen tests: a temporary installation folder with its own /etc
// stand-in (etc/), an injected /proc/net/dev (proc_net_dev) and fake
// "ifconfig", "iwconfig" and "iwlist" first on PATH, printing fake/*.txt.
// The recording switch stays on, so no interface is ever changed.

#include "Wait.h"
#include "TempInstall.h"

#include "lang/LanguageTable.h"
#include "settings/network/NetworkManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace nettest {

class NetFixture : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        static const bool filled = FillLanguageTable();
        (void)filled;
        gLan = 0;
        writeTool("ifconfig", "[ $# -eq 0 ] && cat \"$FAKE_NET_DIR/ifconfig.txt\"; exit 0");
        writeTool("iwconfig", "exit 0");
        writeTool("iwlist", "cat \"$FAKE_NET_DIR/iwlist.txt\"");
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", path("fake").toLocal8Bit() + ":" + oldPath_);
        qputenv("FAKE_NET_DIR", path("fake").toLocal8Bit());

        manager = NetworkManager::getInstance();
        netscreen::NetPaths paths = netscreen::NetPaths::forEtc(path("etc"));
        paths.procNetDev = path("proc_net_dev");
        paths.sysClassNet = path("sys_class_net");
        manager->setPaths(paths);
        manager->NDSpeed_Touch(false, 500);
        manager->netcardInfo = QJsonArray();
        manager->speedMap.clear();
        manager->priorityCard.clear();
        manager->hotPoints.clear();
        scriptRuns = 0;
        manager->setupScriptSeam = [this] {
            ++scriptRuns;
            if (onScript)
                onScript();
        };
    }

    void TearDown() override
    {
        manager->NDSpeed_Touch(false, 500);
        manager->setupScriptSeam = nullptr;
        onScript = nullptr;
        qputenv("PATH", oldPath_);
        TempInstallTest::TearDown();
    }

    void writeTool(const QString& name, const QByteArray& body)
    {
        writeFile("fake/" + name, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path("fake/" + name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // /proc/net/dev with the given interfaces and received-byte counts.
    void writeProcNetDev(const QList<QPair<QString, quint64>>& cards)
    {
        QByteArray text =
            "Inter-|   Receive                            |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
            "    lo:    1000      10    0    0    0     0          0         0     1000\n";
        for (const auto& c : cards)
            text += QString("%1: %2      10    0    0    0     0          0         0     500\n")
                        .arg(c.first, 6)
                        .arg(c.second)
                        .toUtf8();
        writeFile("proc_net_dev", text);
    }

    // A static wired card on the documentation network 192.0.2.0/24.
    static stu_netinfo staticCard(const QString& name)
    {
        stu_netinfo card;
        card.name = name;
        card.address = "192.0.2.10";
        card.netmask = "255.255.255.0";
        card.gateway = "192.0.2.1";
        card.mac = "02:00:00:00:00:01";
        card.describe = "LAN(" + name + ")";
        return card;
    }

    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = moldtest::kWaitMs)
    {
        return moldtest::waitFor(done, timeoutMs);
    }

    NetworkManager* manager = nullptr;
    int scriptRuns = 0;
    std::function<void()> onScript;

private:
    QByteArray oldPath_;
};

} // namespace nettest
