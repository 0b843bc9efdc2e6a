// Builds two namespaces joined by two veth pairs and runs the network dialog
// (netscreen_inner) inside the first. This machine's own addresses and
// routes must be the same afterwards.

#include "netns_lab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

namespace {

QByteArray hostIp(const QStringList& args)
{
    QProcess p;
    p.start("ip", QStringList{"-j"} + args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

TEST(NetscreenNetns, DialogOnVirtualCards)
{
    gvcptest::NetnsLab lab;
    QString why;
    if (!lab.available(&why))
        GTEST_SKIP() << "needs root and ip netns to build the test's own namespaces: "
                     << why.toStdString();
    const QByteArray addrBefore = hostIp({"addr"});
    const QByteArray routeBefore = hostIp({"route"});

    const QString card = lab.add("card");
    const QString peer = lab.add("peer");
    ASSERT_FALSE(card.isEmpty()) << lab.lastError().toStdString();
    ASSERT_FALSE(peer.isEmpty()) << lab.lastError().toStdString();
    ASSERT_TRUE(lab.link(card, "veth0", "192.0.2.20/24", "02:00:00:00:0a:01", peer, "peer0",
                         "192.0.2.1/24", ""))
        << lab.lastError().toStdString();
    ASSERT_TRUE(lab.link(card, "veth1", "198.51.100.2/24", "02:00:00:00:0a:02", peer, "peer1",
                         "198.51.100.1/24", ""))
        << lab.lastError().toStdString();

    QProcess* inner = lab.start(card, NETSCREEN_INNER, {}, QDir::tempPath(),
                                {"NETSCREEN_PEER_NS=" + peer, "NETSCREEN_SCRIPT=" NETSCREEN_SCRIPT});
    inner->setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(inner->waitForFinished(100000));
    const QString output = QString::fromLocal8Bit(inner->readAll());
    EXPECT_EQ(inner->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    EXPECT_EQ(hostIp({"addr"}), addrBefore);
    EXPECT_EQ(hostIp({"route"}), routeBefore);
}

} // namespace
