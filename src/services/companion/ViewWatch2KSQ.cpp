#include "services/companion/ViewWatch2KSQ.h"

#include "platform/CommandRunner.h"
#include "services/hub/KXN_NETMN.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

quint64 ViewWatch2KSQ::times_hb = 0;
quint16 ViewWatch2KSQ::companionPort = 10431;
int ViewWatch2KSQ::liveWindowMs = 8000;

namespace {

const char* const kHeartBeatUrl = "/inline/bymain/heartbeat";

} // namespace

ViewWatch2KSQ::ViewWatch2KSQ(KXN_NETMN* hub)
    : HttpManager(KXNT_CLIENT)
    , owner(hub)
{
    lastCycleStamp.store(KXN_NETMN::nowMs());
    setBackgroundConnect(true);
    routes.insert(QLatin1String(kHeartBeatUrl), [this](CTask_FormData t) { handle_HeartBeat(CTask_FormData(t)); });
    timerHB.setInterval(1000);
    timerRunningTime.setInterval(60000);
    connect(&timerHB, &QTimer::timeout, this, &ViewWatch2KSQ::SlotTimerHB);
    connect(&timerRunningTime, &QTimer::timeout, this, &ViewWatch2KSQ::update_running_time);
    connect(this, &HttpManager::clientConnectDone, this, [this](bool ok, quint64 start) {
        if (start != reactorStarts())
            return; // an older attempt
        readiness();
        // A link that came back announces itself at once.
        if (ok && lastAttemptFromTick_) {
            sndHeartBeat();
            sndVideoMeminfo();
        }
    }, Qt::QueuedConnection);
}

ViewWatch2KSQ::~ViewWatch2KSQ()
{
    if (videoThread)
        videoThread->idestory();
    videoThread.reset();
}

void ViewWatch2KSQ::init()
{
    if (!owner->device_worknetfunc) {
        platform::CommandRunner::system(QStringLiteral("killall -9 vorlink"));
        platform::CommandRunner::system(QStringLiteral("killall -9 strevid"));
        startVideo(false);
        destoryVideoShare();
        timerHB.stop();
        timerRunningTime.stop();
        readiness();
        return;
    }
    const QString config = QDir::currentPath() + QLatin1Char('/') + QStringLiteral("cnt_net/config.json");
    // The path is one shell word whatever it holds.
    const QString command = QStringLiteral("./cnt_net/vorlink/vorlink %1 > /dev/null 2>&1 &")
                                .arg(platform::CommandRunner::quote(config));
    platform::CommandRunner::system(QStringLiteral("killall -9 vorlink"));
    platform::CommandRunner::system(QStringLiteral("killall -9 strevid"));
    platform::CommandRunner::system(QString::fromLatin1(command.toLatin1()));
    connectCompanion(false);
    if (owner->device_workvideo) {
        // The old copier stops before the lock is set to 1 again, so that
        // its V cannot lift the value to 2.
        startVideo(false);
        createVideoShare(0, 1920, 1080);
        startVideo(true);
        sndVideoMeminfo();
    }
    if (!timerHB.isActive())
        timerHB.start();
    if (!timerRunningTime.isActive())
        timerRunningTime.start();
    readiness();
}

void ViewWatch2KSQ::connectCompanion(bool fromTick)
{
    lastAttemptFromTick_ = fromTick;
    startReactor(QHostAddress::LocalHost, companionPort, 1);
}

void ViewWatch2KSQ::SlotTimerHB()
{
    ++times_hb;
    if (times_hb % 1200 == 0) {
        qInfo() << "restart time up by 15min";
        init();
        return;
    }
    if (getSoftCnted()) {
        if (times_hb % 3 == 0)
            sndHeartBeat();
    } else {
        isCntServer.store(false);
        auto* client = static_cast<KXNC::TcpCliReactor*>(reactor.get());
        const auto state = client ? client->connectState() : KXNC::TcpCliReactor::NotStarted;
        if (state == KXNC::TcpCliReactor::Connecting) {
            // The attempt of the last tick is still under way.
        } else if (state == KXNC::TcpCliReactor::ConnectFailed && lastAttemptFromTick_) {
            // Not reachable even after a second: the companion is started
            // again (and connected once more).
            init();
        } else {
            connectCompanion(true);
        }
    }
    readiness();
}

bool ViewWatch2KSQ::getSoftCnted()
{
    auto* client = static_cast<KXNC::TcpCliReactor*>(reactor.get());
    return client && client->hasSession() && client->msSinceSoftCnted() <= liveWindowMs;
}

int ViewWatch2KSQ::readiness()
{
    int code = 1;
    if (!owner->device_worknetfunc || !reactor)
        code = -1;
    else if (!getSoftCnted())
        code = -2;
    else if (!isCntServer.load())
        code = -3;
    else if (!isRegister.load())
        code = -4;
    readyCache_.store(code);
    return code;
}

int ViewWatch2KSQ::isAllowSnd_2_VW()
{
    if (QThread::currentThread() == thread())
        return readiness();
    return readyCache_.load();
}

void ViewWatch2KSQ::handle_HeartBeat(CTask_FormData params)
{
    isCntServer.store(false);
    isRegister.store(false);
    isNeedOkImg.store(false);
    const QJsonValue result = params.json.value(QStringLiteral("result"));
    if (result.isObject()) {
        const QJsonObject o = result.toObject();
        auto flag = [&](const char* key, std::atomic<bool>& into) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isBool())
                into.store(v.toBool());
        };
        flag("cntserver", isCntServer);
        flag("register", isRegister);
        flag("needokimg", isNeedOkImg);
    }
    readiness();
}

void ViewWatch2KSQ::post(const QString& url, const QJsonObject& body, const QString& uuid)
{
    CTask_FormData task;
    task.url = url;
    task.json = body;
    task.uuid = uuid;
    sendAsync(task);
}

// ---------------------------------------------------------------- video share

void ViewWatch2KSQ::createVideoShare(int id, int width, int height)
{
    videoShares.clear();
    VideoShareInfo info;
    info.cameraid = id;
    info.width = width;
    info.height = height;
    info.size = width * height * 3 / 2;
    info.shmid = shmget(key_t(videoShareMemKey(id)), size_t(info.size), IPC_CREAT | 0666);
    if (info.shmid < 0) {
        qWarning() << "video share" << id << ": no shared memory of" << info.size << "bytes:" << strerror(errno);
        info.shmid = -1;
    } else if (attachments_.contains(info.shmid)) {
        info.shmaddr = attachments_.value(info.shmid); // one attachment per segment
    } else {
        shmid_ds stat{};
        if (shmctl(info.shmid, IPC_STAT, &stat) != 0 || stat.shm_segsz < size_t(info.size)) {
            qWarning() << "video share" << id << ": segment" << info.shmid << "is smaller than a frame; not used";
        } else {
            void* addr = shmat(info.shmid, nullptr, 0);
            if (addr == reinterpret_cast<void*>(-1)) {
                qWarning() << "video share" << id << ": segment" << info.shmid << "not attached:" << strerror(errno);
            } else {
                info.shmaddr = addr;
                attachments_.insert(info.shmid, addr);
            }
        }
    }
    info.semaphore = QSharedPointer<CNT_Semaphore>::create(videoShareSemKey(id));
    info.semid = info.semaphore->create_sem(1);
    if (info.semid < 0) {
        qWarning() << "video share" << id << ": no semaphore:" << strerror(errno);
        info.semid = -1;
    }
    info.fps = 20;
    videoShares.insert(id, info);
}

void ViewWatch2KSQ::startVideo(bool start)
{
    if (videoThread) {
        videoThread->idestory();
        videoThread.reset();
    }
    dropUnusedAttachments();
    if (start)
        videoThread = QSharedPointer<VideoThread>(new VideoThread(videoShares, this));
}

void ViewWatch2KSQ::dropUnusedAttachments()
{
    for (auto it = attachments_.begin(); it != attachments_.end();) {
        bool used = false;
        for (const VideoShareInfo& s : videoShares)
            used = used || s.shmid == it.key();
        if (used) {
            ++it;
            continue;
        }
        shmdt(it.value());
        it = attachments_.erase(it);
    }
}

void ViewWatch2KSQ::sndVideoMeminfo()
{
    QJsonArray list;
    for (const VideoShareInfo& s : videoShares)
        list.append(QJsonObject{{QStringLiteral("shmid"), s.shmid},
                                {QStringLiteral("semid"), s.semid},
                                {QStringLiteral("cameraid"), s.cameraid},
                                {QStringLiteral("size"), s.size},
                                {QStringLiteral("width"), s.width},
                                {QStringLiteral("height"), s.height},
                                {QStringLiteral("fps"), s.fps}});
    post(QStringLiteral("/inline/bymain/offervideomem"), QJsonObject{{QStringLiteral("memoryinfo"), list}});
}

void ViewWatch2KSQ::destoryVideoShare()
{
    // Only once no copier can write any more: detach, then remove the
    // program's own segment and semaphore.
    if (videoThread) {
        videoThread->idestory();
        videoThread.reset();
    }
    for (const VideoShareInfo& s : videoShares) {
        if (s.shmid >= 0)
            shmctl(s.shmid, IPC_RMID, nullptr);
        if (s.semid >= 0)
            semctl(s.semid, 0, IPC_RMID);
    }
    videoShares.clear();
    dropUnusedAttachments();
}

void ViewWatch2KSQ::shutdown()
{
    startVideo(false);
    destoryVideoShare();
    timerHB.stop();
    timerRunningTime.stop();
}
