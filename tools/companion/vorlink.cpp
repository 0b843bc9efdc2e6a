// vorlink: stand-in for the companion networking program.
//
//   vorlink <path of cnt_net/config.json>
//
// Serves HTTP/1.1 on 127.0.0.1:10431 (MOLD_VORLINK_PORT overrides the port)
// and exits with a message when the port is taken. Every message it gets
// goes as one JSON line {"url", "user_agent", "body", "ms"} into
// received.jsonl next to this program. "/inline/bymain/heartbeat" is
// answered with its User-Agent echoed and
//   {"code":0,"msg":"OK","result":{"cntserver":true,"register":true,"needokimg":false}}
// or, when flags.json (next to this program) holds an object, with that
// object as "result". Other messages get {"code":0,"msg":"OK","result":{}}.
// After "/inline/bymain/offervideomem" it checks the first share's segment
// size and then, every 2 s, reads the frame under the semaphore (P and V
// with SEM_UNDO) and writes it as frame.png. It keeps its pid in
// vorlink.pid and exits after 60 s without a monitor connected.

#include "HttpFrames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

namespace {

QString gDir;

QString here(const char* name)
{
    return gDir + QLatin1Char('/') + QLatin1String(name);
}

void note(const QString& text)
{
    QTextStream(stderr) << "vorlink: " << text << '\n';
}

struct Share {
    int shmid = -1;
    int semid = -1;
    int size = 0;
    int width = 0;
    int height = 0;
    void* addr = nullptr;
};

class Companion : public QObject {
public:
    Companion()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] { accept(); });
        connect(&frameTimer, &QTimer::timeout, this, [this] { readFrame(); });
        connect(&idleTimer, &QTimer::timeout, this, [this] { checkIdle(); });
        idleTimer.start(1000);
        lastSeen = QDateTime::currentMSecsSinceEpoch();
    }
    ~Companion() override
    {
        if (share.addr)
            shmdt(share.addr);
    }

    bool listen(quint16 port) { return server.listen(QHostAddress::LocalHost, port); }

private:
    void accept()
    {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++connected;
            lastSeen = QDateTime::currentMSecsSinceEpoch();
            connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                --connected;
                lastSeen = QDateTime::currentMSecsSinceEpoch();
                s->deleteLater();
            });
        }
    }

    void read(QTcpSocket* s)
    {
        QByteArray& buf = buffers[s];
        buf += s->readAll();
        HttpFrame f;
        while (takeHttpFrame(buf, f))
            handle(s, QString::fromUtf8(f.path()), f.agent, f.body);
    }

    void handle(QTcpSocket* s, const QString& url, const QByteArray& agent, const QByteArray& body)
    {
        lastSeen = QDateTime::currentMSecsSinceEpoch();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        QJsonObject line{{"url", url}, {"user_agent", QString::fromUtf8(agent)}, {"ms", double(lastSeen)}};
        line.insert("body", error.error == QJsonParseError::NoError ? QJsonValue(doc.object())
                                                                    : QJsonValue(QString::fromUtf8(body)));
        QFile log(here("received.jsonl"));
        if (log.open(QIODevice::Append))
            log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');

        QJsonObject result;
        if (url == QLatin1String("/inline/bymain/heartbeat")) {
            result = QJsonObject{{"cntserver", true}, {"register", true}, {"needokimg", false}};
            QFile flags(here("flags.json"));
            if (flags.open(QIODevice::ReadOnly)) {
                const QJsonDocument f = QJsonDocument::fromJson(flags.readAll());
                if (f.isObject())
                    result = f.object();
            }
        } else if (url == QLatin1String("/inline/bymain/offervideomem")) {
            offered(doc.object().value("memoryinfo").toArray());
        }
        const QByteArray reply =
            QJsonDocument(QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", result}}).toJson(QJsonDocument::Compact);
        s->write("HTTP/1.1 200 OK\r\nUser-Agent: " + agent + "\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    }

    void offered(const QJsonArray& list)
    {
        if (share.addr)
            shmdt(share.addr);
        share = Share();
        frameTimer.stop();
        if (list.isEmpty())
            return;
        const QJsonObject o = list.first().toObject();
        share.shmid = o.value("shmid").toInt(-1);
        share.semid = o.value("semid").toInt(-1);
        share.size = o.value("size").toInt();
        share.width = o.value("width").toInt();
        share.height = o.value("height").toInt();
        shmid_ds stat{};
        if (share.shmid < 0 || shmctl(share.shmid, IPC_STAT, &stat) != 0) {
            note(QStringLiteral("no segment %1: %2").arg(share.shmid).arg(strerror(errno)));
            return;
        }
        if (stat.shm_segsz < size_t(share.size) || share.size != share.width * share.height * 3 / 2) {
            note(QStringLiteral("segment %1 has %2 bytes, the frame %3").arg(share.shmid).arg(stat.shm_segsz).arg(share.size));
            return;
        }
        void* addr = shmat(share.shmid, nullptr, SHM_RDONLY);
        if (addr == reinterpret_cast<void*>(-1)) {
            note(QStringLiteral("segment %1 not attached: %2").arg(share.shmid).arg(strerror(errno)));
            return;
        }
        share.addr = addr;
        frameTimer.start(2000);
    }

    void readFrame()
    {
        if (!share.addr || share.semid < 0)
            return;
        cv::Mat yuv(share.height * 3 / 2, share.width, CV_8UC1);
        sembuf take{0, -1, SEM_UNDO};
        timespec wait{1, 0};
        if (semtimedop(share.semid, &take, 1, &wait) != 0)
            return;
        std::memcpy(yuv.data, share.addr, size_t(share.size));
        sembuf give{0, 1, SEM_UNDO};
        semop(share.semid, &give, 1);
        cv::Mat bgr;
        cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
        cv::imwrite(here("frame.png").toStdString(), bgr);
    }

    void checkIdle()
    {
        if (connected == 0 && QDateTime::currentMSecsSinceEpoch() - lastSeen > 60000) {
            note(QStringLiteral("no monitor for 60 s, exiting"));
            QCoreApplication::quit();
        }
    }

    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> buffers;
    QTimer frameTimer;
    QTimer idleTimer;
    Share share;
    int connected = 0;
    qint64 lastSeen = 0;
};

void onSignal(int)
{
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    gDir = QCoreApplication::applicationDirPath();
    if (argc < 2)
        note(QStringLiteral("started without the config path"));
    const quint16 port = quint16(qEnvironmentVariableIntValue("MOLD_VORLINK_PORT") ?: 10431);
    Companion companion;
    if (!companion.listen(port)) {
        note(QStringLiteral("127.0.0.1:%1 is taken, exiting").arg(port));
        return 1;
    }
    QFile pid(here("vorlink.pid"));
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pid.write(QByteArray::number(qint64(getpid())) + '\n');
    pid.close();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const int rc = app.exec();
    QFile::remove(here("vorlink.pid"));
    return rc;
}
