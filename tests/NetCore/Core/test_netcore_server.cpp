// The server side over loopback: a service in mode 4 (pre-check in the
// reactor's thread, handlers in this thread) driven by raw sockets.
#include "NetCore/Core/httpmanager.h"

#include "http_test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <deque>

#include <opencv2/core.hpp>

using namespace nettest;

namespace {

QByteArray memoryBody(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + (i >> 13)) % 26);
    return b;
}

class TestService : public HttpManager {
public:
    TestService()
        : HttpManager(KXNT_SERVER)
    {
        routes.insert("/echo", [this](CTask_FormData req) {
            handled << "/echo";
            reply(req, [&](CTask_FormData& r) { r.json = req.json; });
        });
        routes.insert("/slow", [this](CTask_FormData req) {
            handled << "/slow";
            auto once = std::move(duringSlow);
            duringSlow = nullptr;
            if (once)
                once();
            reply(req, [&](CTask_FormData& r) { r.json.insert("slow", true); });
        });
        routes.insert("/file", [this](CTask_FormData req) {
            reply(req, [&](CTask_FormData& r) {
                r.files.insert(req.query.value("path"), QByteArray());
                r.contentType = "image/jpeg";
            });
        });
        routes.insert("/memory", [this](CTask_FormData req) {
            reply(req, [&](CTask_FormData& r) {
                r.files.insert(QString(), memoryBody(req.query.value("size").toInt()));
                r.contentType = "application/json";
            });
        });
        routes.insert("/img", [this](CTask_FormData req) {
            reply(req, [&](CTask_FormData& r) {
                for (auto it = req.images.constBegin(); it != req.images.constEnd(); ++it)
                    r.images.insert(QString(it.key()).remove("-info"), it.value().clone());
                r.fields.insert("count", QJsonObject{{"n", req.images.size()}});
            });
        });
        routes.insert("/silent", [this](CTask_FormData req) {
            handled << "/silent";
            sessionIds << req.sessionId;
        });
        routes.insert("/hold", [this](CTask_FormData req) { held.push_back(req); });
        routes.insert("/big", [this](CTask_FormData req) {
            handled << "/big";
            reply(req, [](CTask_FormData& r) { r.json.insert("pad", QString(256 * 1024, 'p')); });
        });
        routes.insert("/id", [this](CTask_FormData req) {
            sessionIds << req.sessionId;
            reply(req, [](CTask_FormData&) {});
        });
    }

    template <typename F>
    void reply(const CTask_FormData& req, F fill)
    {
        CTask_FormData r;
        r.uuid = req.uuid;
        r.sessionId = req.sessionId;
        fill(r);
        sendAsync(r);
    }

    quint16 port() const { return static_cast<KXNC::TcpServReactor*>(reactor.get())->serverPort(); }

    QStringList handled;
    QList<int> sessionIds;
    std::deque<CTask_FormData> held;
    std::function<void()> duringSlow;
};

class ServerTest : public ::testing::Test {
protected:
    void start(int mode = 4, HttpLimits limits = HttpLimits(), int maxSessions = 256)
    {
        svc = std::make_unique<TestService>();
        svc->setLimits(limits, maxSessions);
        ASSERT_TRUE(svc->startReactor(QHostAddress::LocalHost, 0, mode));
        ASSERT_NE(svc->port(), 0);
    }
    void TearDown() override { svc.reset(); }

    std::unique_ptr<TestService> svc;
};

} // namespace

TEST_F(ServerTest, SplitArrivalAndPipelinedRequestsAnsweredInOrder)
{
    start();
    RawConn c(svc->port());
    ASSERT_TRUE(c.connected());
    const QByteArray one = jsonPost("/echo", "{\"n\":1}", "ua-1");
    for (int i = 0; i < one.size(); i += 7) { // arrives in small pieces
        c.send(one.mid(i, 7));
        spinFor(2);
    }
    QList<Reply> r = c.replies(1);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r[0].header("User-Agent"), "ua-1");
    EXPECT_EQ(r[0].json().value("result").toObject().value("n").toInt(), 1);

    // slow (handled later in this thread), unknown (404 at once from the
    // reactor's thread), echo: the replies still leave in request order, also
    // when the requests carry one and the same id.
    c.send(get("/slow", "same") + get("/nope", "same") + jsonPost("/echo", "{\"n\":3}", "same"));
    r = c.replies(3);
    ASSERT_EQ(r.size(), 3);
    EXPECT_TRUE(r[0].json().value("result").toObject().value("slow").toBool());
    EXPECT_EQ(r[1].status, 404);
    EXPECT_EQ(r[1].json().value("code").toInt(), -1);
    EXPECT_EQ(r[2].json().value("result").toObject().value("n").toInt(), 3);
    EXPECT_FALSE(c.isClosed());
}

TEST_F(ServerTest, BoundsAreRefusedWithAReplyAndAClose)
{
    HttpLimits lim;
    lim.maxBodyBytes = 1000;
    start(4, lim);
    struct Case {
        QByteArray request;
        int status;
        QByteArray statusLine;
    };
    const Case cases[] = {
        {"GET /echo HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'h') + "\r\n\r\n", 431,
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", 413, "HTTP/1.1 413 Content Too Large"},
        {"BROKEN\r\n\r\n", 400, "HTTP/1.1 400 Bad Request"},
        {"GET /echo HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400, "HTTP/1.1 400 Bad Request"},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501,
         "HTTP/1.1 501 Not Implemented"},
    };
    for (const Case& cs : cases) {
        RawConn c(svc->port());
        c.send(cs.request);
        const QList<Reply> r = c.replies(1);
        ASSERT_EQ(r.size(), 1) << cs.status;
        EXPECT_EQ(r[0].status, cs.status);
        EXPECT_EQ(r[0].statusLine, cs.statusLine);
        EXPECT_EQ(r[0].json().value("code").toInt(), -1);
        EXPECT_TRUE(c.waitClosed()) << cs.status;
    }
    EXPECT_TRUE(svc->handled.isEmpty());
}

TEST_F(ServerTest, RefusalReachesAClientStillSendingItsBody)
{
    // The client writes its whole body before it reads anything, as most
    // HTTP clients do: it must get to send it all and then read the refusal
    // and the end of the connection, not meet a reset.
    struct Case {
        qint64 maxBody;
        qint64 budget;
        int status;
    };
    const Case cases[] = {
        {1000, 0, 413},                  // over the body limit
        {64LL << 20, 1000, 503},         // more than the body budget has left
    };
    const QByteArray body(8 << 20, 'b');
    for (const Case& cs : cases) {
        HttpLimits lim;
        lim.maxBodyBytes = cs.maxBody;
        lim.bodyBudgetBytes = cs.budget;
        start(4, lim);
        RawConn c(svc->port());
        ASSERT_TRUE(c.connected());
        const QByteArray head = "POST /echo HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n";
        EXPECT_TRUE(c.send(head + body)) << cs.status << ": the body could not be sent whole";
        const QList<Reply> r = c.replies(1, 20000);
        ASSERT_EQ(r.size(), 1) << cs.status;
        EXPECT_EQ(r[0].status, cs.status);
        EXPECT_TRUE(c.waitClosed(20000)) << cs.status;
        // The client's close ends the server's side as well.
        c.closeNow();
        EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 0; }, 20000)) << cs.status;
        EXPECT_TRUE(svc->handled.isEmpty());
        svc.reset();
    }
}

TEST_F(ServerTest, RefusedClientIsDrainedOnlyWithinBounds)
{
    const QByteArray head = "POST /echo HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n";
    const QByteArray chunk(64 * 1024, 'c');
    {
        // A client that never stops sending is cut after the drain time.
        HttpLimits lim;
        lim.maxBodyBytes = 1000;
        lim.refusalDrainMs = 1000;
        lim.refusalQuietMs = 60000;
        start(4, lim);
        RawConn c(svc->port());
        ASSERT_TRUE(c.send(head));
        QElapsedTimer hang;
        hang.start();
        while (c.send(chunk))
            ASSERT_LT(hang.elapsed(), 30000) << "the server went on reading";
        EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 0; }, 20000));
        svc.reset();
    }
    {
        // A client that goes silent halfway, without closing, is not waited
        // for beyond the quiet time: it reads the refusal, then the close.
        HttpLimits lim;
        lim.maxBodyBytes = 1000;
        lim.refusalDrainMs = 60000;
        lim.refusalQuietMs = 300;
        start(4, lim);
        RawConn c(svc->port());
        ASSERT_TRUE(c.send(head + chunk));
        const QList<Reply> r = c.replies(1, 20000);
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].status, 413);
        EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 0; }, 20000));
        EXPECT_TRUE(c.waitClosed(20000));
    }
}

TEST_F(ServerTest, DecodeFailureGets400AndTheConnectionGoesOn)
{
    start();
    RawConn c(svc->port());
    c.send(jsonPost("/echo", "{\"broken\":", "bad") + jsonPost("/echo", "{\"ok\":1}", "good"));
    const QList<Reply> r = c.replies(2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].status, 400);
    EXPECT_EQ(r[0].header("User-Agent"), "bad");
    EXPECT_EQ(r[0].json().value("code").toInt(), -1);
    EXPECT_EQ(r[1].status, 200);
    EXPECT_EQ(svc->handled, QStringList{"/echo"});

    // A bad body on a request that ends the connection: what follows it is
    // not handled, also while an earlier request still awaits its reply.
    RawConn d(svc->port());
    d.send(get("/hold", "held")
           + "POST /echo HTTP/1.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
             "Content-Length: 3\r\n\r\n{\"x" + get("/id", "after"));
    ASSERT_TRUE(spinUntil([&] { return svc->held.size() == 1; }));
    spinFor(200);
    EXPECT_TRUE(svc->sessionIds.isEmpty());
    svc->reply(svc->held.front(), [](CTask_FormData&) {});
    const QList<Reply> e = d.replies(3);
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].header("User-Agent"), "held");
    EXPECT_EQ(e[1].status, 400);
    EXPECT_TRUE(d.waitClosed());
    EXPECT_TRUE(svc->sessionIds.isEmpty());
}

TEST_F(ServerTest, Http10ClosesAndExpectContinue)
{
    start();
    {
        RawConn c(svc->port());
        c.send("GET /echo HTTP/1.0\r\n\r\n");
        const QList<Reply> r = c.replies(1);
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].status, 200);
        EXPECT_TRUE(c.waitClosed());
    }
    {
        RawConn c(svc->port());
        c.send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Type: application/json\r\n"
               "Content-Length: 7\r\n\r\n");
        QList<Reply> r = c.replies(1);
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].statusLine, "HTTP/1.1 100 Continue");
        c.send("{\"a\":5}");
        r = c.replies(1);
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].json().value("result").toObject().value("a").toInt(), 5);
    }
}

TEST_F(ServerTest, IdleTimeoutConnectionCapAndResetCleanup)
{
    HttpLimits lim;
    lim.idleTimeoutMs = 1500;
    start(4, lim, 2);
    RawConn a(svc->port());
    ASSERT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 1; }));
    spinFor(50);
    RawConn b(svc->port());
    ASSERT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 2; }));
    // Over the cap the connection idle the longest makes room.
    RawConn third(svc->port());
    EXPECT_TRUE(a.waitClosed(3000));
    third.send(get("/echo", "third"));
    EXPECT_EQ(third.replies(1).value(0).status, 200);
    EXPECT_EQ(svc->reactor->sessionCount(), 2);

    // A reset while a request is half sent removes the session at once.
    b.send("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\npartial");
    spinFor(50);
    b.reset();
    EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 1; }, 3000));

    // The quiet one is closed after the idle time.
    EXPECT_TRUE(third.waitClosed(4000));
    EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 0; }, 3000));
}

TEST_F(ServerTest, FullHouseSparesConnectionsWhoseRequestsAreInHand)
{
    start(4, HttpLimits(), 2);
    RawConn a(svc->port());
    a.send(get("/hold", "a"));
    ASSERT_TRUE(spinUntil([&] { return svc->held.size() == 1; }));
    RawConn b(svc->port());
    ASSERT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 2; }));
    // The idle one gives way, not the older one whose request is in hand.
    RawConn c(svc->port());
    EXPECT_TRUE(b.waitClosed(3000));
    c.send(get("/hold", "c"));
    ASSERT_TRUE(spinUntil([&] { return svc->held.size() == 2; }));
    // Both places hold requests in hand: a newcomer is refused.
    RawConn d(svc->port());
    EXPECT_TRUE(d.waitClosed(3000));
    for (const CTask_FormData& r : svc->held)
        svc->reply(r, [](CTask_FormData&) {});
    EXPECT_EQ(a.replies(1).value(0).header("User-Agent"), "a");
    EXPECT_EQ(c.replies(1).value(0).header("User-Agent"), "c");
}

TEST_F(ServerTest, Mode4BusyUrlAndBoundedQueue)
{
    start();
    svc->setMaxQueuedRequests(2);
    RawConn busy(svc->port());
    RawConn other(svc->port());
    RawConn many(svc->port());
    // While /slow runs in this thread, the reactor pre-checks what arrives.
    svc->duringSlow = [&]() {
        busy.send(get("/slow", "second-slow"));
        other.send(jsonPost("/echo", "{\"n\":1}", "queued-echo"));
        QByteArray burst;
        for (int i = 0; i < 4; ++i)
            burst += jsonPost("/echo", "{}", "burst" + QByteArray::number(i));
        many.send(burst);
        QThread::msleep(400);
    };
    RawConn first(svc->port());
    first.send(get("/slow", "first-slow"));

    QList<Reply> r = busy.replies(1);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(r[0].header("User-Agent"), "second-slow");
    EXPECT_EQ(r[0].json().value("code").toInt(), -1);
    EXPECT_EQ(first.replies(1).value(0).status, 200);
    EXPECT_EQ(other.replies(1).value(0).status, 200);
    // One queue place was left for the burst: the rest are refused, each
    // reply in its request's place.
    r = many.replies(4);
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].status, 200);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(r[i].status, 503) << i;
    EXPECT_EQ(svc->handled, (QStringList{"/slow", "/echo", "/echo"}));
}

TEST_F(ServerTest, DispatchModesZeroOneAndThree)
{
    start(0);
    RawConn c(svc->port());
    c.send(get("/echo"));
    EXPECT_TRUE(c.repliesWithin(1, 300).isEmpty());

    start(1);
    RawConn d(svc->port());
    d.send(get("/echo") + get("/nope"));
    const QList<Reply> r = d.replies(2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].status, 200);
    EXPECT_EQ(r[1].status, 404);

    // Mode 3: handled on the service's two pool workers.
    start(3);
    RawConn e(svc->port());
    e.send(jsonPost("/echo", "{\"n\":1}") + get("/nope") + jsonPost("/echo", "{\"n\":2}"));
    const QList<Reply> m = e.replies(3);
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].json().value("result").toObject().value("n").toInt(), 1);
    EXPECT_EQ(m[1].status, 404);
    EXPECT_EQ(m[2].json().value("result").toObject().value("n").toInt(), 2);
}

TEST_F(ServerTest, LargeFileAndCutTransfer)
{
    start();
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.bin";
    QByteArray content(3 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 + (i >> 11));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    RawConn c(svc->port());
    // The file reply and an echo behind it must not interleave.
    c.send(get("/file?path=" + path.toUtf8(), "f1") + jsonPost("/echo", "{\"after\":1}", "e1"));
    QList<Reply> r = c.replies(2, 10000);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].header("Content-Type"), "image/jpeg");
    EXPECT_TRUE(r[0].body == content);
    EXPECT_EQ(r[1].json().value("result").toObject().value("after").toInt(), 1);

    // A peer that stops reading and goes away cuts the transfer; the session
    // is removed and the server goes on.
    const QString huge = dir.path() + "/huge.bin";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 48; ++i)
            f.write(block);
    }
    {
        RawConn cut(svc->port());
        cut.send(get("/file?path=" + huge.toUtf8()));
        spinFor(200);
        cut.reset();
    }
    EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 1; }, 5000));
    c.send(jsonPost("/echo", "{}"));
    EXPECT_EQ(c.replies(1).value(0).status, 200);
}

// A body held in memory goes out whole whatever its size (a large one piece
// by piece), with its head, and the reply behind it follows it intact.
TEST_F(ServerTest, InMemoryBodiesOfAnySizeArriveWholeAndInOrder)
{
    start();
    RawConn c(svc->port());
    for (const int size : {1, 4 * 65536, 4 * 65536 + 1, 3 * 1024 * 1024 + 7}) {
        c.send(get("/memory?size=" + QByteArray::number(size), "m") + jsonPost("/echo", "{\"after\":1}", "e"));
        const QList<Reply> r = c.replies(2, 20000);
        ASSERT_EQ(r.size(), 2) << size;
        EXPECT_EQ(r[0].status, 200) << size;
        EXPECT_EQ(r[0].header("Content-Type"), "application/json") << size;
        EXPECT_EQ(r[0].header("Content-Length"), QByteArray::number(size)) << size;
        EXPECT_TRUE(r[0].body == memoryBody(size)) << size;
        EXPECT_EQ(r[1].json().value("result").toObject().value("after").toInt(), 1) << size;
    }
}

TEST_F(ServerTest, MultipartImagesRoundTrip)
{
    start();
    CTask_FormData req;
    req.url = "/img";
    req.uuid = "img-req";
    cv::Mat gray(5, 7, CV_8UC1);
    cv::Mat color(4, 3, CV_8UC3);
    cv::randu(gray, 0, 255);
    cv::randu(color, 0, 255);
    req.images.insert("g", gray);
    req.images.insert("c", color);
    SCI_ExecObj_Send w(req);
    RawConn c(svc->port());
    c.send(w.serialize("127.0.0.1", svc->port()).bytes);
    const QList<Reply> r = c.replies(1);
    ASSERT_EQ(r.size(), 1);
    ASSERT_EQ(r[0].status, 200);

    // Decode the multipart reply with the core's own parser.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + r[0].header("Content-Type") + "\r\nContent-Length: "
        + QByteArray::number(r[0].body.size());
    SCI_ExecObj_Recv back(head, 1);
    back.addBody(r[0].body);
    ASSERT_TRUE(back.analysisIntegrality());
    const CTask_FormData got = back.getFormData();
    ASSERT_EQ(got.images.size(), 2);
    EXPECT_EQ(cv::norm(got.images.value("g-info"), gray, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(got.images.value("c-info"), color, cv::NORM_INF), 0);
    EXPECT_EQ(got.fields.value("count").toJsonObject().value("n").toInt(), 2);
}

TEST_F(ServerTest, TaskTableAndSessionIds)
{
    start();
    // A request posted with no session to carry it still registers its task.
    CTask_FormData t;
    t.url = "/push";
    t.sessionId = 99999;
    EXPECT_TRUE(svc->reactor->post_async(t));
    EXPECT_EQ(svc->reactor->taskCount(), 1);
    spinFor(5);
    svc->reactor->sweepTasks(0);
    EXPECT_EQ(svc->reactor->taskCount(), 0);

    // Session ids count up across connections; received requests leave the
    // table before they are handed on.
    RawConn a(svc->port());
    a.send(get("/id"));
    ASSERT_EQ(a.replies(1).size(), 1);
    RawConn b(svc->port());
    b.send(get("/id"));
    ASSERT_EQ(b.replies(1).size(), 1);
    ASSERT_EQ(svc->sessionIds.size(), 2);
    EXPECT_GT(svc->sessionIds[0], 0);
    EXPECT_GT(svc->sessionIds[1], svc->sessionIds[0]);
    EXPECT_EQ(svc->reactor->taskCount(), 0);
}

TEST_F(ServerTest, OwnRequestsAreNotHeldUpByAnUnansweredOne)
{
    start();
    RawConn c(svc->port());
    c.send(get("/silent", "never") + jsonPost("/echo", "{\"n\":1}", "behind"));
    ASSERT_TRUE(spinUntil([&] { return svc->handled.size() == 2; }));
    // The echo reply waits for the silent request's place...
    EXPECT_TRUE(c.repliesWithin(1, 300).isEmpty());
    // ...but a request the service sends on that connection goes out.
    CTask_FormData push;
    push.url = "/push";
    push.uuid = "push-1";
    push.sessionId = svc->sessionIds.value(0);
    svc->sendAsync(push);
    const QList<Reply> r = c.replies(1);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].statusLine, "POST /push HTTP/1.1");
    EXPECT_EQ(r[0].header("User-Agent"), "push-1");
    EXPECT_EQ(svc->reactor->taskCount(), 1); // registered, awaiting an answer
}

TEST_F(ServerTest, OrderlyCloseRemovesTheSession)
{
    start();
    RawConn c(svc->port());
    c.send(get("/echo"));
    ASSERT_EQ(c.replies(1).size(), 1);
    EXPECT_EQ(svc->reactor->sessionCount(), 1);
    c.closeNow();
    EXPECT_TRUE(spinUntil([&] { return svc->reactor->sessionCount() == 0; }, 3000));
}

TEST_F(ServerTest, ReadingPausesWhileRepliesPileUpAndNothingIsLost)
{
    // Mode 1 (queued, no busy refusals): every request reaches its handler.
    // Replies waiting behind an unanswered request count towards the bound:
    // the rest of the pipelined requests stay unread until it is answered.
    HttpLimits lim;
    lim.maxPendingRequests = 8;
    start(1, lim);
    RawConn c(svc->port());
    QByteArray burst = get("/hold", "held");
    for (int i = 0; i < 30; ++i)
        burst += get("/id", "id" + QByteArray::number(i));
    ASSERT_TRUE(c.send(burst));
    ASSERT_TRUE(spinUntil([&] { return svc->held.size() == 1; }));
    spinFor(300);
    EXPECT_EQ(svc->sessionIds.size(), 7); // the held one and seven more fill the eight places
    svc->reply(svc->held.front(), [](CTask_FormData& r) { r.json.insert("held", true); });
    QList<Reply> r = c.replies(31);
    ASSERT_EQ(r.size(), 31);
    EXPECT_EQ(r[0].header("User-Agent"), "held");
    for (int i = 1; i < 31; ++i)
        EXPECT_EQ(r[i].header("User-Agent"), "id" + QByteArray::number(i - 1)) << i;
    EXPECT_EQ(svc->sessionIds.size(), 30);
    EXPECT_FALSE(c.isClosed());

    // A peer that sends requests but does not read the replies: once the
    // unsent bytes pass the bound, its further requests are not read (the
    // replies have all left the queue of waiting ones by then).
    lim = HttpLimits();
    lim.maxWriteBacklog = 64 * 1024;
    lim.maxPendingRequests = 10;
    start(1, lim);
    const int n = 100; // 100 replies of 256 KiB each
    RawConn slow(svc->port(), 64 * 1024);
    burst.clear();
    for (int i = 0; i < n; ++i)
        burst += get("/big");
    ASSERT_TRUE(slow.send(burst));
    spinFor(500);
    EXPECT_LT(svc->handled.count("/big"), n / 2);
    r = slow.replies(n, 20000);
    ASSERT_EQ(r.size(), n);
    for (const Reply& one : r)
        EXPECT_EQ(one.status, 200);
    EXPECT_EQ(svc->handled.count("/big"), n);
}
