// The screen share under IPC keys made from the test's own folder: the
// segment and semaphore as announced, the I420 frame of a scaled picture
// written only while the link is ready, one attachment however often the
// link restarts, a companion holding the lock, a foreign segment too small
// for a frame, and removal when the link is switched off.

#include "LinkFixture.h"

#include "MessageCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

using namespace linktest;

namespace {

const int kFrame = 1920 * 1080 * 3 / 2;

// Left half red, right half blue, at any size.
QImage halves(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    return img;
}

// Y, U, V of one colour as OpenCV's I420 conversion gives them.
cv::Vec3b yuvOf(QRgb c)
{
    cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(qBlue(c), qGreen(c), qRed(c), 255));
    cv::Mat yuv;
    cv::cvtColor(bgra, yuv, cv::COLOR_BGRA2YUV_I420);
    return cv::Vec3b(yuv.at<uchar>(0, 0), yuv.data[4], yuv.data[5]);
}

int semValue(int semid)
{
    return semctl(semid, 0, GETVAL);
}

class VideoTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        VideoThread::grabSource() = [this] { return picture; };
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        VideoThread::grabSource() = {};
    }
    QJsonObject announced() const
    {
        const QList<QByteArray> b = fake->bodies("/inline/bymain/offervideomem");
        return QJsonDocument::fromJson(b.value(b.size() - 1)).object().value("memoryinfo").toArray().at(0).toObject();
    }
    const uchar* attach(int shmid)
    {
        void* a = shmat(shmid, nullptr, SHM_RDONLY);
        EXPECT_NE(a, reinterpret_cast<void*>(-1));
        mine << a;
        return static_cast<const uchar*>(a);
    }
    void detachAll()
    {
        for (void* a : mine)
            shmdt(a);
        mine.clear();
    }
    int mappingsOf(int key)
    {
        QFile maps("/proc/self/maps");
        maps.open(QIODevice::ReadOnly);
        const QByteArray tag = "SYSV" + QByteArray::number(uint(key), 16).rightJustified(8, '0');
        return maps.readAll().count(tag);
    }

    QImage picture = halves(1024, 768);
    QList<void*> mine;
};

} // namespace

TEST_F(VideoTest, ShareIsAnnouncedWithItsKeysAndAFreeLock)
{
    bringUp(true);
    ASSERT_TRUE(spinUntil([&] { return fake->count("/inline/bymain/offervideomem") == 1; }));
    const QJsonObject info = announced();
    const int memKey = videoShareMemKey(0);
    const int semKey = videoShareSemKey(0);
    EXPECT_EQ(memKey, int(ftok(path(QString()).toLocal8Bit().constData(), 1000)));
    EXPECT_EQ((uint(memKey) >> 24) & 0xff, 0xe8u);
    EXPECT_EQ((uint(semKey) >> 24) & 0xff, 0xd0u);
    const int shmid = shmget(key_t(memKey), 0, 0);
    const int semid = semget(key_t(semKey), 0, 0);
    EXPECT_EQ(info, (QJsonObject{{"cameraid", 0}, {"fps", 20}, {"height", 1080}, {"semid", semid},
                                 {"shmid", shmid}, {"size", 3110400}, {"width", 1920}}));
    shmid_ds seg{};
    ASSERT_EQ(shmctl(shmid, IPC_STAT, &seg), 0);
    EXPECT_EQ(seg.shm_segsz, size_t(3110400));
    EXPECT_EQ(seg.shm_perm.mode & 0777, 0666u);
    semid_ds sem{};
    {
        union {
            int val;
            semid_ds* buf;
        } arg;
        arg.buf = &sem;
        ASSERT_EQ(semctl(semid, 0, IPC_STAT, arg), 0);
    }
    EXPECT_EQ(sem.sem_nsems, 1u);
    EXPECT_EQ(sem.sem_perm.mode & 0777, 0666u);
    EXPECT_EQ(semValue(semid), 1);
}

TEST_F(VideoTest, FrameOfTheScaledPictureOnlyWhileReady)
{
    bringUpUnregistered(true);
    const int shmid = announced().value("shmid").toInt();
    const uchar* frame = attach(shmid);
    spinFor(600); // the grab timer runs, the copier idles
    EXPECT_EQ(link->videoThread->framesWritten(), 0);
    EXPECT_TRUE(std::all_of(frame, frame + kFrame, [](uchar b) { return b == 0; }));

    link->isRegister.store(true);
    link->isAllowSnd_2_VW(); // the GUI thread notes the change
    ASSERT_TRUE(spinUntil([&] { return link->videoThread->framesWritten() >= 2; }));
    const cv::Vec3b red = yuvOf(qRgb(255, 0, 0));
    const cv::Vec3b blue = yuvOf(qRgb(0, 0, 255));
    struct Probe {
        int x, y;
        cv::Vec3b want;
    };
    const Probe probes[] = {{10, 10, red}, {900, 1070, red}, {1000, 5, blue}, {1910, 1075, blue}};
    for (const Probe& p : probes) {
        EXPECT_NEAR(frame[p.y * 1920 + p.x], p.want[0], 1) << p.x << "," << p.y;
        EXPECT_NEAR(frame[2073600 + (p.y / 2) * 960 + p.x / 2], p.want[1], 1) << p.x << "," << p.y;
        EXPECT_NEAR(frame[2592000 + (p.y / 2) * 960 + p.x / 2], p.want[2], 1) << p.x << "," << p.y;
    }
    const int semid = announced().value("semid").toInt();
    EXPECT_LE(semValue(semid), 1);
    detachAll();
}

TEST_F(VideoTest, RestartsKeepOneAttachmentAndABinaryLock)
{
    bringUp(true);
    const int key = videoShareMemKey(0);
    for (int i = 0; i < 5; ++i) {
        link->init();
        link->timerHB.stop();
        link->timerRunningTime.stop();
        spinFor(30);
    }
    EXPECT_EQ(mappingsOf(key), 1);
    link->startVideo(false);
    const int semid = link->videoShares.value(0).semid;
    EXPECT_EQ(semValue(semid), 1);
    link->videoShares.clear(); // the table forgets the share: its mapping goes
    link->startVideo(false);
    EXPECT_EQ(mappingsOf(key), 0);
}

// The main window is grabbed (a paint of the whole window in the GUI
// thread) only while a viewer watches: the link ready and the share mapped
// by someone besides the link. The grab timer runs all along; its ticks are
// counted, so each "no grab" is judged over several of them.
TEST_F(VideoTest, TheScreenIsGrabbedOnlyWhileAViewerWatches)
{
    int grabs = 0;
    VideoThread::grabSource() = [&] {
        ++grabs;
        return picture;
    };
    bringUpUnregistered(true);
    QTimer* grabTimer = link->videoThread->findChild<QTimer*>();
    ASSERT_TRUE(grabTimer);
    int ticks = 0;
    QObject::connect(grabTimer, &QTimer::timeout, [&] { ++ticks; });
    const int shmid = announced().value("shmid").toInt();

    struct Step {
        const char* state;
        bool registered;
        bool attached;
        bool grabbed;
    };
    const Step steps[] = {
        {"link not ready, nobody attached", false, false, false},
        {"link not ready, a reader attached", false, true, false},
        {"ready, a reader attached", true, true, true},
        {"ready, the reader detached", true, false, false},
        {"ready, a reader attached again", true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        link->isRegister.store(step.registered);
        link->isAllowSnd_2_VW(); // the GUI thread notes the change
        if (step.attached && mine.isEmpty())
            attach(shmid);
        if (!step.attached)
            detachAll();
        const int before = grabs;
        ticks = 0;
        ASSERT_TRUE(spinUntil([&] { return ticks >= 5 && (!step.grabbed || grabs > before); }, 30000));
        if (step.grabbed)
            EXPECT_TRUE(spinUntil([&] { return link->videoThread->framesWritten() >= 1; }, 30000));
        else
            EXPECT_EQ(grabs, before) << "no grab in " << ticks << " ticks of the grab timer";
    }
    detachAll();
}

TEST_F(VideoTest, CompanionHoldingTheLockNeverBlocksTheCopier)
{
    bringUp(true);
    attach(announced().value("shmid").toInt()); // the companion reads the frames
    ASSERT_TRUE(spinUntil([&] { return link->videoThread->framesWritten() >= 1; }));
    const int semid = link->videoShares.value(0).semid;
    sembuf take{0, -1, 0}; // a reader that takes the lock and stalls
    ASSERT_EQ(semop(semid, &take, 1), 0);
    spinFor(300);
    const int written = link->videoThread->framesWritten();
    spinFor(600);
    EXPECT_EQ(link->videoThread->framesWritten(), written);
    tick(3); // the link goes on
    EXPECT_EQ(link->isAllowSnd_2_VW(), 1);
    hub->setWorkTask(false, false, false);
    link->init(); // switching off returns although the lock is held
    EXPECT_FALSE(link->videoThread);
    EXPECT_EQ(semValue(semid), -1); // removed
    detachAll();
}

TEST_F(VideoTest, ForeignSegmentTooSmallIsLeftAlone)
{
    const int foreign = shmget(key_t(videoShareMemKey(0)), 4096, IPC_CREAT | 0666);
    ASSERT_GE(foreign, 0);
    auto* bytes = static_cast<uchar*>(shmat(foreign, nullptr, 0));
    std::memset(bytes, 0x5a, 4096);
    moldtest::MessageCapture log;
    bringUp(true);
    ASSERT_TRUE(spinUntil([&] { return fake->count("/inline/bymain/offervideomem") == 1; }));
    EXPECT_EQ(announced().value("shmid").toInt(), -1);
    EXPECT_GE(log.count("video share 0"), 1);
    spinFor(300);
    EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](uchar b) { return b == 0x5a; }));
    link->shutdown();
    shmid_ds seg{};
    EXPECT_EQ(shmctl(foreign, IPC_STAT, &seg), 0); // not ours: still there
    shmdt(bytes);
    shmctl(foreign, IPC_RMID, nullptr);
}

TEST_F(VideoTest, SwitchingOffOrQuittingRemovesTheShare)
{
    struct Case {
        const char* how;
        bool quit;
    };
    for (const Case& c : {Case{"link switched off", false}, Case{"program quits", true}}) {
        bringUp(true);
        const int shmid = link->videoShares.value(0).shmid;
        const int semid = link->videoShares.value(0).semid;
        ASSERT_GE(shmid, 0) << c.how;
        if (c.quit) {
            link->shutdown();
        } else {
            hub->setWorkTask(false, false, false);
            link->init();
        }
        shmid_ds seg{};
        EXPECT_NE(shmctl(shmid, IPC_STAT, &seg), 0) << c.how;
        EXPECT_EQ(semValue(semid), -1) << c.how;
        EXPECT_EQ(mappingsOf(videoShareMemKey(0)), 0) << c.how;
        EXPECT_TRUE(link->videoShares.isEmpty()) << c.how;
    }
}
