// The client reactor against a python3 HTTP server on loopback.
#include "NetCore/Core/httpmanager.h"

#include "BlackHolePort.h"
#include "http_test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>

using namespace nettest;

namespace {

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer.start("python3", {qEnvironmentVariable("MOLD_SOURCE_DIR") + "/tests/NetCore/Core/py_http_peer.py"});
        ASSERT_TRUE(peer.waitForStarted(5000));
        ASSERT_TRUE(peer.waitForReadyRead(10000));
        port = quint16(peer.readLine().trimmed().toUInt());
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        peer.kill();
        peer.waitForFinished(5000);
    }

    QProcess peer;
    quint16 port = 0;
};

CTask_FormData request(const QString& url, const QString& uuid, int n)
{
    CTask_FormData t;
    t.url = url;
    t.uuid = uuid;
    t.json.insert("n", n);
    return t;
}

} // namespace

TEST(ClientReactor, ConnectFailureReportsFalse)
{
    quint16 freePort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    HttpManager svc(KXNT_CLIENT);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(svc.startReactor(QHostAddress::LocalHost, freePort, 1));
    EXPECT_LT(t.elapsed(), 2000);
    auto* cli = static_cast<KXNC::TcpCliReactor*>(svc.reactor.get());
    EXPECT_FALSE(cli->hasSession());
    EXPECT_FALSE(cli->isRunning());
    CTask_FormData req = request("/echo", "x", 1), resp;
    EXPECT_FALSE(cli->post_sync(req, resp, 1000)); // no session: false at once
}

TEST_F(PeerTest, PostSyncMatchesAndTimesOut)
{
    HttpManager svc(KXNT_CLIENT);
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, port, 1));
    auto* cli = static_cast<KXNC::TcpCliReactor*>(svc.reactor.get());
    EXPECT_TRUE(cli->hasSession());
    EXPECT_EQ(cli->getAliveSession().size(), 1);

    CTask_FormData req = request("/echo", "sync-1", 7);
    CTask_FormData resp;
    ASSERT_TRUE(cli->post_sync(req, resp, 5000));
    EXPECT_EQ(resp.uuid, "sync-1");
    EXPECT_EQ(resp.json.value("result").toObject().value("echo").toObject().value("n").toInt(), 7);
    ASSERT_EQ(resp.taskInfos.size(), 1);
    EXPECT_EQ(resp.taskInfos.first().url, "/echo");

    struct Case {
        const char* url;
        int timeout;
        int minMs;
        int maxMs;
    };
    const Case cases[] = {
        {"/other", 300, 250, 1400}, // answered, but with another id
        {"/slow", 300, 250, 1400},  // answered too late
        {"/echo", 0, 0, 200},       // time-outs outside 1..60000 ms send nothing
        {"/echo", 60001, 0, 200},
    };
    for (const Case& c : cases) {
        CTask_FormData r = request(c.url, QString("t-%1-%2").arg(c.url).arg(c.timeout), 1);
        CTask_FormData out;
        out.msg = "untouched";
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(cli->post_sync(r, out, c.timeout)) << c.url;
        EXPECT_GE(t.elapsed(), c.minMs) << c.url;
        EXPECT_LT(t.elapsed(), c.maxMs) << c.url;
        EXPECT_EQ(out.msg, "untouched");
    }
    // The late /slow answer arrives afterwards and is not mistaken for the
    // next request's.
    CTask_FormData again = request("/echo", "sync-2", 9), got;
    ASSERT_TRUE(cli->post_sync(again, got, 5000));
    EXPECT_EQ(got.uuid, "sync-2");
    EXPECT_EQ(got.json.value("result").toObject().value("echo").toObject().value("n").toInt(), 9);
}

TEST_F(PeerTest, AsyncResponsesReachTheRouteOfTheirRequest)
{
    HttpManager svc(KXNT_CLIENT);
    QList<CTask_FormData*> got;
    svc.routes.insert("/echo", [&](CTask_FormData t) { got << new CTask_FormData(t); });
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, port, 1));
    svc.sendAsync(request("/echo", "a-1", 1));
    svc.sendAsync(request("/other", "a-2", 2)); // answer carries another id: not stashed, dropped
    svc.sendAsync(request("/echo", QString(), 3)); // the reactor makes the id
    ASSERT_TRUE(spinUntil([&] { return got.size() >= 2; }));
    spinFor(200);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0]->uuid, "a-1");
    EXPECT_TRUE(got[1]->uuid.startsWith("defalut#"));
    EXPECT_EQ(got[1]->json.value("result").toObject().value("echo").toObject().value("n").toInt(), 3);
    qDeleteAll(got);

    // The peer going away removes the session.
    auto* cli = static_cast<KXNC::TcpCliReactor*>(svc.reactor.get());
    peer.kill();
    peer.waitForFinished(5000);
    EXPECT_TRUE(spinUntil([&] { return !cli->hasSession(); }, 5000));
}

// Background connection: the start never waits for the peer; what is sent
// meanwhile goes out once the connection stands, or is dropped when it fails.
TEST_F(PeerTest, BackgroundConnectNeverWaitsForThePeer)
{
    quint16 refusedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        refusedPort = probe.serverPort();
    }
    moldtest::BlackHolePort hole;
    struct Case {
        const char* name;
        quint16 port;
        bool connects;
    };
    const Case cases[] = {
        {"listening peer", port, true},
        {"refusing port", refusedPort, false},
        {"black-holed peer", hole.port(), false},
    };
    for (const Case& c : cases) {
        HttpManager svc(KXNT_CLIENT);
        svc.setBackgroundConnect(true);
        QList<CTask_FormData*> got;
        svc.routes.insert("/echo", [&](CTask_FormData t) { got << new CTask_FormData(t); });
        QList<bool> done;
        QObject::connect(&svc, &HttpManager::clientConnectDone, &svc, [&](bool ok, quint64) { done << ok; },
                         Qt::QueuedConnection);
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, c.port, 1)) << c.name;
        auto* cli = static_cast<KXNC::TcpCliReactor*>(svc.reactor.get());
        if (c.port == hole.port()) { // nothing was decided while the start ran
            EXPECT_EQ(cli->connectState(), KXNC::TcpCliReactor::Connecting);
        }
        svc.sendAsync(request("/echo", QString("bg-%1").arg(c.port), 5));
        ASSERT_TRUE(spinUntil([&] { return !done.isEmpty(); }, 3000)) << c.name;
        EXPECT_EQ(done, QList<bool>{c.connects}) << c.name;
        EXPECT_EQ(cli->hasSession(), c.connects) << c.name;
        EXPECT_EQ(cli->connectState(),
                  c.connects ? KXNC::TcpCliReactor::Connected : KXNC::TcpCliReactor::ConnectFailed)
            << c.name;
        if (c.connects) {
            ASSERT_TRUE(spinUntil([&] { return got.size() == 1; })) << c.name;
            EXPECT_EQ(got[0]->json.value("result").toObject().value("echo").toObject().value("n").toInt(), 5);
        } else {
            spinFor(100);
            EXPECT_TRUE(got.isEmpty()) << c.name;
        }
        qDeleteAll(got);
    }
}
