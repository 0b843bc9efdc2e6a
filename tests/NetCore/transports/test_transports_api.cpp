// The programming interface of the UDP reactor and the WebSocket transport,
// in-process on 127.0.0.1: start and stop, liveness, the message helpers and
// answers given from inside the receive signal. The wire behaviour against
// foreign peers is covered by the python suites beside this file.

#include "NetCore/Core/udpreactor.h"
#include "NetCore/Core/webskt_core.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QWebSocket>

#include <atomic>
#include <functional>
#include "Wait.h"

namespace {

// Runs the event loop of the test thread until pred holds or ms pass.
bool waitFor(const std::function<bool()>& pred, int ms = moldtest::kWaitMs)
{
    return moldtest::waitFor(pred, ms);
}

QNetworkDatagram receiveOne(QUdpSocket& s)
{
    if (!waitFor([&]() { return s.hasPendingDatagrams(); }))
        return QNetworkDatagram();
    return s.receiveDatagram();
}

} // namespace

// ------------------------------------------------------------- UDP reactor

TEST(UdpReactorApi, SendStartsTheReactorAndHeartbeatTracksTheWorker)
{
    KXNC::UdpReactor reactor;
    EXPECT_FALSE(reactor.isRunning());
    EXPECT_FALSE(reactor.getTimerAlived());

    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Never started: the send starts it first.
    EXPECT_TRUE(reactor.sendMsg("ping", "127.0.0.1", peer.localPort(), false));
    EXPECT_TRUE(reactor.isRunning());
    EXPECT_TRUE(reactor.getTimerAlived());
    const QNetworkDatagram d = receiveOne(peer);
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.data(), QByteArray("ping"));

    EXPECT_FALSE(reactor.initialize()); // already running: untouched
    EXPECT_TRUE(reactor.isRunning());

    reactor.deinitialize();
    EXPECT_FALSE(reactor.isRunning());
    reactor.deinitialize(); // stopped: returns at once
    // The last stamp ages out within 2 s (plus the sweep of the tick).
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(waitFor([&]() { return !reactor.getTimerAlived(); }, 6000));
    EXPECT_GT(t.elapsed(), 900);
    EXPECT_TRUE(reactor.reAction());
    EXPECT_TRUE(reactor.getTimerAlived());
}

TEST(UdpReactorApi, PartialMessageContinuesAfterARestart)
{
    KXNC::UdpReactor reactor;
    QMutex mutex;
    QList<CTask_FormData> got;
    QObject::connect(&reactor, &KXNC::UdpReactor::sigRequest, &reactor,
                     [&](CTask_FormData t) {
                         QMutexLocker l(&mutex);
                         got.append(t);
                     },
                     Qt::DirectConnection);
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));

    reactor.sendMsg("hello", "127.0.0.1", peer.localPort(), false);
    QNetworkDatagram d = receiveOne(peer);
    ASSERT_TRUE(d.isValid());
    const QByteArray msg = "POST /kept HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"k\":\"v\"}";
    peer.writeDatagram(msg.left(msg.size() - 5), QHostAddress::LocalHost, quint16(d.senderPort()));
    ASSERT_TRUE(waitFor([&]() { return reactor.pendingSenders() == 1; }));

    // A restart gives a new socket (and port); the sender's partial message
    // is kept and completed by what it sends to the new port.
    reactor.sendMsg("again", "127.0.0.1", peer.localPort(), true);
    d = receiveOne(peer);
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.data(), QByteArray("again"));
    peer.writeDatagram(msg.right(5), QHostAddress::LocalHost, quint16(d.senderPort()));
    ASSERT_TRUE(waitFor([&]() {
        QMutexLocker l(&mutex);
        return !got.isEmpty();
    }));
    QMutexLocker l(&mutex);
    EXPECT_EQ(got.first().url, QString("/kept"));
    EXPECT_EQ(got.first().json.value("k").toString(), QString("v"));
    EXPECT_EQ(got.first().peerPort, int(peer.localPort()));
    EXPECT_EQ(got.first().sessionId, -1);
}

// ------------------------------------------------------- WebSocket helpers

TEST(WebSktApi, ParseAndSerialize)
{
    WebSkt_Server core(nullptr);
    struct Case {
        const char* text;
        bool valid;
        const char* url;
        const char* agent;
        const char* data; // compact JSON of the data member
    };
    const Case cases[] = {
        {R"({"url":"/a","user_agent":"u","data":{"x":[1,2]}})", true, "/a", "u", R"({"x":[1,2]})"},
        {R"({"url":5,"user_agent":"u","data":{}})", true, "", "u", "{}"},
        {R"({"url":"/a","user_agent":"u","data":[1]})", false, "/a", "u", "{}"},
        {R"({"url":"/a","user_agent":"u"})", false, "/a", "u", "{}"},
        {R"({"url":"/a","data":{}})", false, "", "", "{}"},
        {R"([1,2,3])", false, "", "", "{}"},
        {"no json", false, "", "", "{}"},
        {"", false, "", "", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CTask_FormData_WebSkt_Json r = core.analyseBuffer_Setup1_Json(QString::fromUtf8(c.text));
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.url, QString(c.url));
        EXPECT_EQ(r.user_agent, QString(c.agent));
        EXPECT_EQ(QJsonDocument(r.data).toJson(QJsonDocument::Compact), QByteArray(c.data));
        EXPECT_EQ(r.socket, nullptr);
    }

    CTask_FormData_WebSkt_Json m;
    m.url = "a";
    m.user_agent = "b";
    m.valid = true;
    EXPECT_EQ(core.serialize_Setup2_Json(m), QString(R"({"data":{},"url":"a","user_agent":"b"})"));
    m.data.insert("z", 1);
    m.data.insert("a", QString::fromUtf8("模具"));
    const QString text = core.serialize_Setup2_Json(m);
    EXPECT_EQ(text, QString::fromUtf8(R"({"data":{"a":"模具","z":1},"url":"a","user_agent":"b"})"));
    const CTask_FormData_WebSkt_Json back = core.analyseBuffer_Setup1_Json(text);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.data, m.data);
}

TEST(WebSktApi, ConnectUrl)
{
    EXPECT_EQ(WebSkt_Client::connectUrl(QHostAddress("127.0.0.1"), 8080), QString("ws://127.0.0.1:8080"));
    EXPECT_EQ(WebSkt_Client::connectUrl(QHostAddress("::ffff:127.0.0.1"), 1), QString("ws://127.0.0.1:1"));
    EXPECT_EQ(WebSkt_Client::connectUrl(QHostAddress("::1"), 9000), QString("ws://[::1]:9000"));
}

// The server answers from inside its receive signal (worker thread), to the
// socket the message came on; a second client gets nothing of it.
TEST(WebSktApi, AnswerFromTheReceiveSignalGoesToItsSender)
{
    WebSkt_Server server(nullptr);
    QObject::connect(&server, &WebSkt_Core::sig_recv_message, &server,
                     [&server](CTask_FormData_WebSkt_Json m) {
                         m.url = "re:" + m.url;
                         m.user_agent.clear();
                         server.sendTextMessage(m); // takes the clients lock again
                     },
                     Qt::DirectConnection);
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, 0));
    EXPECT_FALSE(server.initialize());
    EXPECT_EQ(server.isCnted(), 0);

    WebSkt_Client a(nullptr), b(nullptr);
    QMutex mutex;
    QList<CTask_FormData_WebSkt_Json> atA, atB;
    auto collect = [&mutex](QList<CTask_FormData_WebSkt_Json>& into) {
        return [&mutex, &into](CTask_FormData_WebSkt_Json m) {
            QMutexLocker l(&mutex);
            into.append(m);
        };
    };
    QObject::connect(&a, &WebSkt_Core::sig_recv_message, &a, collect(atA), Qt::DirectConnection);
    QObject::connect(&b, &WebSkt_Core::sig_recv_message, &b, collect(atB), Qt::DirectConnection);
    ASSERT_TRUE(a.reAction(QHostAddress::LocalHost, server.serverPort()));
    ASSERT_TRUE(b.reAction(QHostAddress("::ffff:127.0.0.1"), server.serverPort()));
    EXPECT_EQ(a.isCnted(), 1);
    EXPECT_TRUE(waitFor([&]() { return server.isCnted() == 2; }));

    CTask_FormData_WebSkt_Json m;
    m.url = "/q";
    m.user_agent = "from-a";
    m.data.insert("n", 1);
    a.sendTextMessage(m);
    ASSERT_TRUE(waitFor([&]() {
        QMutexLocker l(&mutex);
        return !atA.isEmpty();
    }));
    // Had the answer gone to b as well, it would reach b before this.
    CTask_FormData_WebSkt_Json all;
    all.url = "/all";
    server.sendTextMessage(all);
    ASSERT_TRUE(waitFor([&]() {
        QMutexLocker l(&mutex);
        return atA.size() == 2 && atB.size() == 1;
    }));
    QMutexLocker l(&mutex);
    EXPECT_EQ(atA[0].url, QString("re:/q"));
    EXPECT_TRUE(atA[0].user_agent.startsWith("sc_webskt#"));
    EXPECT_EQ(atA[0].user_agent.size(), 10 + 19);
    EXPECT_EQ(atA[0].data.value("n").toInt(), 1);
    EXPECT_NE(atA[0].socket, nullptr);
    EXPECT_EQ(atA[1].url, QString("/all"));
    EXPECT_EQ(atB[0].url, QString("/all"));
}

TEST(WebSktApi, StopAndDestroyWhileClientsAreConnected)
{
    auto server = std::make_unique<WebSkt_Server>(nullptr);
    server->deinitialize(); // never started: returns at once
    ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, 0));
    const quint16 port = server->serverPort();
    WebSkt_Client client(nullptr);
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([&]() { return server->isCnted() == 1; }));

    server->deinitialize();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->isCnted(), 0);
    EXPECT_EQ(server->serverPort(), 0);
    // A send with no worker goes nowhere.
    server->sendTextMessage(CTask_FormData_WebSkt_Json());

    // Started again on the same port, the client's restart finds it.
    ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, port));
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([&]() { return server->isCnted() == 1; }));
    server.reset(); // destruction of a running server stops it first
    EXPECT_TRUE(client.isRunning()); // the client is not stopped by its peer

    // Nothing listens now: the client's start fails within its wait.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.reAction(QHostAddress::LocalHost, port));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(client.isRunning());
    EXPECT_EQ(client.isCnted(), 0);
}
