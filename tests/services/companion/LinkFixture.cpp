#include "LinkFixture.h"

#include "companion/HttpFrames.h"
#include "detect/DetectedRoiCache.h"
#include "services/http/HttpApiServer.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace linktest {

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

FakeCompanion::FakeCompanion()
{
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            sockets << s;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        }
    });
}

void FakeCompanion::read(QTcpSocket* s)
{
    QByteArray& buf = buffers[s];
    buf += s->readAll();
    HttpFrame f;
    while (takeHttpFrame(buf, f)) {
        Message m;
        m.agent = QString::fromUtf8(f.agent);
        m.body = f.body;
        if (f.isReply()) {
            m.status = QString::fromUtf8(f.startLine);
            replies << m;
            continue;
        }
        m.url = QString::fromUtf8(f.path());
        received << m;
        QByteArray reply = R"({"code":0,"msg":"OK","result":{}})";
        if (m.url == "/inline/bymain/heartbeat") {
            if (heartbeatReply.isEmpty())
                continue; // silence
            reply = heartbeatReply;
        }
        s->write("HTTP/1.1 200 OK\r\nUser-Agent: " + m.agent.toUtf8()
                 + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.size())
                 + "\r\n\r\n" + reply);
    }
}

QList<QByteArray> FakeCompanion::bodies(const QString& url) const
{
    QList<QByteArray> out;
    for (const Message& m : received)
        if (m.url == url)
            out << m.body;
    return out;
}

int FakeCompanion::count(const QString& url) const
{
    return bodies(url).size();
}

void FakeCompanion::sendToLink(const QByteArray& bytes)
{
    for (QTcpSocket* s : sockets)
        if (s->state() == QAbstractSocket::ConnectedState)
            s->write(bytes);
}

void FakeCompanion::dropConnections()
{
    for (QTcpSocket* s : sockets)
        s->abort();
}

void LinkTest::SetUp()
{
    TempInstallTest::SetUp();
    DetectedRoiCache::instance().clear();
    HttpApiServer::listenPort = 0;
    gVideoShareKeyPath = path(QString());
    fake = std::make_unique<FakeCompanion>();
    ViewWatch2KSQ::companionPort = fake->port();
    ViewWatch2KSQ::times_hb = 0;
    ViewWatch2KSQ::times = 0;
    ViewWatch2KSQ::cache_datetime.clear();
    ViewWatch2KSQ::liveWindowMs = 8000;
    ViewWatch2KSQ::windowFacts() = [this] { return facts; };
    KXN_NETMN::setClock([this] { return clock; });
    hub = std::make_unique<KXN_NETMN>();
    link = hub->viewWatch2KSQ;
}

void LinkTest::TearDown()
{
    if (link)
        link->shutdown();
    hub.reset();
    fake.reset();
    KXN_NETMN::setClock({});
    ViewWatch2KSQ::windowFacts() = {};
    DetectedRoiCache::instance().clear();
    removeLeftShares();
    TempInstallTest::TearDown();
}

int LinkTest::removeLeftShares()
{
    // The keys come from the test's folder, so whatever answers to them is
    // this test's own: a share a test let go of on purpose, or one a failed
    // assertion left, would otherwise outlive the run (3 MB a segment).
    int removed = 0;
    for (int id = 0; id < 8; ++id) {
        const int shmid = shmget(key_t(videoShareMemKey(id)), 0, 0);
        if (shmid >= 0 && shmctl(shmid, IPC_RMID, nullptr) == 0)
            ++removed;
        const int semid = semget(key_t(videoShareSemKey(id)), 0, 0);
        if (semid >= 0 && semctl(semid, 0, IPC_RMID) == 0)
            ++removed;
    }
    return removed;
}

void LinkTest::start()
{
    link->init();
    link->timerHB.stop();
    link->timerRunningTime.stop();
    auto* client = static_cast<KXNC::TcpCliReactor*>(link->reactor.get());
    if (client)
        spinUntil([&] { return client->connectState() != KXNC::TcpCliReactor::Connecting; });
    spinFor(20);
}

void LinkTest::bringUp(bool video)
{
    hub->setWorkTask(true, video, false);
    start();
    for (int i = 0; i < 4 && link->isAllowSnd_2_VW() != 1; ++i) {
        tick();
        spinUntil([&] { return link->isAllowSnd_2_VW() == 1; }, 300);
    }
    ASSERT_EQ(link->isAllowSnd_2_VW(), 1);
}

void LinkTest::bringUpUnregistered(bool video)
{
    fake->heartbeatReply = R"({"code":0,"msg":"OK","result":{"cntserver":true,"register":false}})";
    hub->setWorkTask(true, video, false);
    start();
    tick(3);
    ASSERT_TRUE(spinUntil([&] { return link->isAllowSnd_2_VW() == -4; }));
}

void LinkTest::tick(int n)
{
    for (int i = 0; i < n; ++i) {
        link->SlotTimerHB();
        spinFor(20);
    }
}

} // namespace linktest
