#include "services/companion/VideoShare.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "services/companion/ViewWatch2KSQ.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

QString gVideoShareKeyPath = QStringLiteral("/tmp");

namespace {

int shareKey(const char* prefix, int id)
{
    const int n = (QLatin1String(prefix) + QString::number(id)).toInt();
    return int(ftok(gVideoShareKeyPath.toLocal8Bit().constData(), n));
}

} // namespace

int videoShareMemKey(int id)
{
    return shareKey("100", id);
}

int videoShareSemKey(int id)
{
    return shareKey("200", id);
}

// ---------------------------------------------------------------- semaphore

CNT_Semaphore::CNT_Semaphore(int k)
    : key(k)
{
}

int CNT_Semaphore::create_sem(int nsems)
{
    const int id = semget(key_t(key), nsems, IPC_CREAT | 0666);
    if (id >= 0 && semctl(id, 0, SETVAL, 1) == 0)
        semid = id;
    return id;
}

int CNT_Semaphore::get_sem()
{
    const int id = semget(key_t(key), 0, 0);
    if (id >= 0)
        semid = id;
    return id;
}

bool CNT_Semaphore::P_sem(int timeoutMs)
{
    if (semid < 0)
        return false;
    sembuf op{0, -1, SEM_UNDO};
    timespec wait{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    while (semtimedop(semid, &op, 1, &wait) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void CNT_Semaphore::V_sem()
{
    if (semid < 0)
        return;
    sembuf op{0, 1, SEM_UNDO};
    semop(semid, &op, 1);
}

// ---------------------------------------------------------------- copier

std::function<QImage()>& VideoThread::grabSource()
{
    static std::function<QImage()> source;
    return source;
}

VideoThread::VideoThread(QMap<int, VideoShareInfo> table, ViewWatch2KSQ* link)
    : QThread(link)
    , owner(link)
    , shares(std::move(table))
{
    grabTimer = new QTimer(this);
    connect(grabTimer, &QTimer::timeout, this, &VideoThread::updateData_main2cache);
    grabTimer->start(80);
    start();
}

VideoThread::~VideoThread()
{
    idestory();
}

bool VideoThread::viewerWatching()
{
    const auto share = shares.constFind(0);
    if (share == shares.constEnd() || share->shmid < 0 || owner->isAllowSnd_2_VW() != 1)
        return false;
    shmid_ds stat{};
    if (shmctl(share->shmid, IPC_STAT, &stat) != 0)
        return false;
    // The link keeps one attachment of its own per segment.
    const shmatt_t own = share->shmaddr ? 1 : 0;
    return stat.shm_nattch > own;
}

void VideoThread::updateData_main2cache()
{
    if (!shares.contains(0) || !viewerWatching())
        return;
    grabs_.fetch_add(1);
    const QImage picture = grabSource() ? grabSource()() : (gpWin ? gpWin->grab().toImage() : QImage());
    if (picture.isNull())
        return; // the previous frame stays
    QMutexLocker lock(&frameMutex);
    frameCache[0] = picture;
    ++cached_;
}

void VideoThread::run()
{
    // A frame for the companion may wait; the machine's threads (the IO
    // link, the cycle) may not wait behind its conversion and copy.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kLoweredNice);
    QElapsedTimer pass;
    quint64 copied = 0;
    while (running.load()) {
        pass.start();
        if (owner->isAllowSnd_2_VW() != 1) {
            msleep(50);
            continue;
        }
        QList<int> ids;
        {
            QMutexLocker lock(&frameMutex);
            // Only a picture not copied yet: the same one again is work for
            // nobody (no grab while nobody watches).
            if (cached_ != copied)
                ids = frameCache.keys();
            copied = cached_;
        }
        for (int id : ids) {
            QImage copy;
            {
                QMutexLocker lock(&frameMutex);
                copy = frameCache.value(id);
            }
            if (!running.load())
                break;
            UpdateMemory(id, copy);
        }
        const qint64 used = pass.nsecsElapsed() / 1000;
        if (used < 80000 && running.load())
            usleep(80000 - used);
    }
}

bool VideoThread::UpdateMemory(int id, const QImage& picture)
{
    if (picture.isNull() || !shares.contains(id))
        return false;
    const VideoShareInfo& share = shares[id];
    if (share.shmid == -1 || share.semid == -1 || !share.shmaddr || !share.semaphore)
        return false;
    if (share.width <= 0 || share.height <= 0 || share.width % 2 || share.height % 2)
        return false;
    // The picture is brought to the share's size and to 4 bytes per pixel
    // (B, G, R, A in memory) first, so the conversion never reads past it.
    QImage frame = picture;
    if (frame.width() != share.width || frame.height() != share.height)
        frame = frame.scaled(share.width, share.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgra(share.height, share.width, CV_8UC4, const_cast<uchar*>(frame.constBits()),
                       size_t(frame.bytesPerLine()));
    cv::Mat yuv;
    cv::cvtColor(bgra, yuv, cv::COLOR_BGRA2YUV_I420);
    if (!yuv.isContinuous() || yuv.total() * yuv.elemSize() != size_t(share.size))
        return false;
    if (!share.semaphore->P_sem(200))
        return false; // the companion holds the frame: this one is skipped
    std::memcpy(share.shmaddr, yuv.data, size_t(share.size));
    share.semaphore->V_sem();
    written_.fetch_add(1);
    return true;
}

void VideoThread::idestory()
{
    if (grabTimer)
        grabTimer->stop();
    running.store(false);
    while (!wait(100)) {
    }
}
