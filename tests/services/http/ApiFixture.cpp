#include "ApiFixture.h"

#include "app/io/ControlPort.h"
#include "cameraview/ResultSlots.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QTcpServer>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace apitest {

namespace {

// The fixed port 10100 is the machine's: where the system allows it, the
// test process (and every peer it starts) gets a network and IPC namespace
// of its own with the loopback up, so no other program on the host is
// reached or disturbed; otherwise the CTest port lock is all there is.
class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (::unshare(CLONE_NEWNET | CLONE_NEWIPC) != 0) {
            qInfo() << "no network namespace of our own:" << std::strerror(errno);
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr;
        std::memset(&ifr, 0, sizeof(ifr));
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
            qWarning() << "loopback flags unreadable";
        } else {
            ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
            if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
                qWarning() << "loopback cannot be brought up:" << std::strerror(errno);
        }
        if (fd >= 0)
            ::close(fd);
    }
};

const ::testing::Environment* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

} // namespace

QJsonObject Reply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool saveRequestsPending()
{
    QMutexLocker lock(pMutexSaveFail);
    for (int c = 0; c < kSlotCameras; ++c)
        for (int d = 0; d < kSlotDetections; ++d)
            if (gisSaveFail[c][d][0] || gisSaveFail[c][d][1])
                return true;
    return false;
}

void ApiTest::SetUp()
{
    CycleTest::SetUp();
    gDeviceID = QStringLiteral("SN-API-1");
    HttpApiServer::listenPort = 10100;
}

void ApiTest::TearDown()
{
    for (auto& p : children_) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }
    children_.clear();
    if (KXN_NETMN::__instance) {
        // The port is free again before the next case; the hub itself lives
        // for the process, as in the program.
        KXN_NETMN::__instance->httpApiServer->dropReactor();
        KXN_NETMN::__instance->setWorkTask(false, false, false);
        KXN_NETMN::__instance->lastDetectInfo.clear();
    }
    CycleTest::TearDown();
}

void ApiTest::setApi(bool on)
{
    writeFile("cnt_net/config.json",
              QStringLiteral(R"({"devicename":"M1","device_workapifunc":%1})").arg(on ? "true" : "false").toUtf8());
    KXN_NETMN::getInstance()->initStart();
}

void ApiTest::startMonitor(bool api)
{
    start(2);
    services::registerRemoteServices();
    setApi(api);
    ASSERT_TRUE(KXN_NETMN::getInstance()->httpApiServer->reactor->isRunning());
}

KXN_NETMN* ApiTest::hub() const
{
    return KXN_NETMN::getInstance();
}

ApiTest::Curl::Curl(ApiTest* test, const QString& route, const QByteArray& body, const QString& host, double delay)
    : test_(test)
    , process_(new QProcess())
{
    QStringList args{"-s", "-i", "--max-time", "15", "-w", "%{stderr}%{time_total}", "-X", "POST"};
    if (!body.isEmpty())
        args << "-H" << "Content-Type: application/json" << "--data-binary" << QString::fromUtf8(body);
    args << QStringLiteral("http://%1:10100/v18/http/%2").arg(host, route);
    // The shell waits, so that the delay runs while this thread is busy.
    process_->start(QStringLiteral("sh"),
                    QStringList{"-c", QStringLiteral("sleep %1; exec curl \"$@\"").arg(delay), "sh"} + args);
}

Reply ApiTest::Curl::wait(int ms)
{
    Reply r;
    if (!test_->waitFor([this] { return finished(); }, ms))
        return r;
    const QByteArray out = process_->readAllStandardOutput();
    r.seconds = process_->readAllStandardError().trimmed().toDouble();
    const int split = out.indexOf("\r\n\r\n");
    if (split < 0)
        return r;
    const QList<QByteArray> lines = out.left(split).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    r.status = start.size() > 1 ? start[1].toInt() : 0;
    r.startLine = QString::fromUtf8(lines.first().trimmed());
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(QString::fromUtf8(lines[i].left(colon)).trimmed().toLower(),
                             QString::fromUtf8(lines[i].mid(colon + 1)).trimmed());
    }
    r.body = out.mid(split + 4);
    return r;
}

Reply ApiTest::post(const QString& route, const QByteArray& body, const QString& host)
{
    return Curl(this, route, body, host).wait();
}

std::unique_ptr<ApiTest::Curl> ApiTest::postLater(const QString& route, const QByteArray& body, double delay)
{
    return std::make_unique<Curl>(this, route, body, QStringLiteral("127.0.0.1"), delay);
}

int ApiTest::startSubscriber(const QString& folder, const QStringList& options)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    auto p = std::make_shared<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral("python3"),
             QStringList{moldtest::sourceDir() + "/tools/api-subscriber/api-subscriber", "--port",
                         QString::number(port), "--out", path(folder)}
                 + options);
    children_ << p;
    const bool up = waitFor(
        [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(100);
        },
        10000);
    EXPECT_TRUE(up) << p->readAll().toStdString();
    return port;
}

QList<QJsonObject> ApiTest::pushes(const QString& folder) const
{
    QList<QJsonObject> list;
    for (int n = 1;; ++n) {
        QFile f(path(folder) + QStringLiteral("/%1.json").arg(n));
        if (!f.open(QIODevice::ReadOnly))
            break;
        list << QJsonDocument::fromJson(f.readAll()).object();
    }
    return list;
}

QByteArray ApiTest::pushedPicture(const QString& folder, int n) const
{
    return readFile(folder + QStringLiteral("/%1.jpg").arg(n));
}

void ApiTest::runCycle()
{
    ASSERT_TRUE(waitOut(OutClamp, false, 2000));
    setInput(InMoldOpen, true);
    const bool closed = waitFor(
        [&] {
            const KXN_NETMN::sAPI_LastDetect_Info info = hub()->lastDetectInfo.getValue();
            return !info.record.isEmpty() && out(OutClamp) == false && window()->uiState == 1;
        },
        5000);
    setInput(InMoldOpen, false);
    ASSERT_TRUE(closed);
    settle(50);
}

QByteArray ApiTest::runTool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QStringList ApiTest::recordRows(const QString& where)
{
    window()->FLushAll();
    const QString sql = QStringLiteral("SELECT remarks || '|' || recordtype FROM RECORD %1;").arg(where);
    return QString::fromUtf8(runTool("sqlite3", {path("RECORD.db"), sql})).split('\n', Qt::SkipEmptyParts);
}

} // namespace apitest
