// The interface query and the address check against real interfaces. They
// run in a network namespace made for the test (unshare -rn), so the route
// that the query installs never reaches the host's routing table.

#include "TempInstall.h"

#include "NetCore/Public/publictools.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString netnsId()
{
    char buf[128] = {0};
    const ssize_t n = readlink("/proc/self/ns/net", buf, sizeof(buf) - 1);
    return n > 0 ? QString::fromLatin1(buf, int(n)) : QString();
}

} // namespace

class PublicToolsNetnsTest : public moldtest::TempInstallTest {};

TEST_F(PublicToolsNetnsTest, RouteChangeAndAddressCheckInPrivateNamespace)
{
    if (QStandardPaths::findExecutable("unshare").isEmpty()
        || QStandardPaths::findExecutable("ip").isEmpty()
        || QStandardPaths::findExecutable("route").isEmpty())
        GTEST_SKIP() << "unshare, ip or route is not installed";
    const QString self = netnsId();
    ASSERT_FALSE(self.isEmpty());

    QProcess p;
    p.start("unshare", {"-rn", NETNS_HELPER, self});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QMap<QString, QString> v;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1));
    }
    if (!v.contains("started"))
        GTEST_SKIP() << "no private network namespace here: "
                     << p.readAllStandardError().toStdString();
    if (p.exitCode() == 77)
        GTEST_SKIP() << v.value("skip").toStdString();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    ASSERT_NE(v.value("started"), self);

    EXPECT_EQ(v.value("linklocal_found"), "0") << "169.254.x.x is no usable address";
    EXPECT_EQ(v.value("base_found"), "1");

    // No default route: the query installs one through the own address.
    EXPECT_EQ(v.value("route_before"), "");
    EXPECT_EQ(v.value("first_rc"), "0");
    EXPECT_EQ(v.value("first_addr"), "10.9.8.7");
    EXPECT_EQ(v.value("first_mask"), "255.255.255.0");
    EXPECT_EQ(v.value("first_gw"), "10.9.8.7");
    EXPECT_FALSE(v.value("ip_mac").isEmpty());
    EXPECT_EQ(v.value("first_mac"), v.value("ip_mac"));
    EXPECT_EQ(v.value("route_after"), "mt0 0708090A");

    // An existing default route is only read.
    EXPECT_EQ(v.value("second_rc"), "0");
    EXPECT_EQ(v.value("second_gw"), "10.9.8.1");

    if (v.contains("noaddr_rc")) {
        EXPECT_EQ(v.value("noaddr_rc"), "-4");
    }
}
