// The USB mirror with a folder as target disk and a mounts file of the
// test's own.

#include "StorageTestSupport.h"
#include "TempInstall.h"
#include "MessageCapture.h"

#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/StorageFiles.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using storagetest::decodes;

const QDate kDay(2024, 3, 5);

class MirrorTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
        QDir().mkpath(path("mnt"));
        setMounted(true);
        mirror_ = std::make_unique<Copy2MoveDisk>();
        mirror_->setMountsFile(path("mounts"));
        mirror_->setClock([this] { return QDateTime(day_, QTime(14, 22, 9)); });
        mirror_->setTurnMs(10);
    }
    void TearDown() override
    {
        mirror_.reset();
        TempInstallTest::TearDown();
    }
    void setMounted(bool on)
    {
        writeFile("mounts", "/dev/sda2 / ext4 rw 0 0\n" + (on ? "/dev/sdb1 " + path("mnt").toUtf8() + " vfat rw 0 0\n" : QByteArray()));
    }
    static UPanInfo disk(const QString& uuid, const QString& mount)
    {
        UPanInfo d;
        d.uuid = uuid;
        d.device = "/dev/sdb1";
        d.bus = "usb";
        d.mountPath = mount;
        return d;
    }
    static QImage picture(QRgb colour)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    QString monitor() const { return path("mnt/monitor_1234-ABCD"); }
    void queue(const QString& tail, const QString& name, QRgb colour = 0xff2080c0)
    {
        mirror_->add_map_actqueue(path("alarmimage/" + tail), name, picture(colour));
    }
    static bool waitFor(const QString& file)
    {
        return moldtest::waitFor([&] { return QFile::exists(file); });
    }
    bool waitIdle() { return storagetest::waitMirrorIdle(*mirror_); }
    void makeDays(const QStringList& days)
    {
        for (const QString& d : days)
            QDir().mkpath(monitor() + "/" + d + "/camera1/detect1/NG");
    }
    QStringList dayFolders() const { return QDir(monitor()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    QDate day_ = kDay;
    std::unique_ptr<Copy2MoveDisk> mirror_;
};

TEST_F(MirrorTest, PicturesLandInTheDayFolderOfTheTargetDisk)
{
    mirror_->diskInfoChange({disk("1234-ABCD", path("mnt"))});
    mirror_->start();
    queue("camera2/detect1/OK", "2024-03-05_14.22.09");
    const QString file = monitor() + "/20240305/camera2/detect1/OK/2024-03-05_14.22.09.jpg";
    ASSERT_TRUE(waitFor(file));
    EXPECT_TRUE(decodes(file));
    EXPECT_TRUE(QDir(path("mnt/monitor_1234-ABCD/20240305/camera2/detect1/OK")).entryList({"*.part"}, QDir::Files).isEmpty());

    // The same path twice before the loop takes it: one file, the later picture.
    mirror_->stop();
    queue("camera2/detect1/NG", "same", 0xffff0000);
    EXPECT_EQ(mirror_->queued(), 0); // stopped: nothing is queued
    mirror_->setTurnMs(200);
    mirror_->start();
    queue("camera2/detect1/NG", "same", 0xffff0000);
    queue("camera2/detect1/NG", "same", 0xff0000ff);
    EXPECT_EQ(mirror_->queued(), 1);
    const QString same = monitor() + "/20240305/camera2/detect1/NG/same.jpg";
    ASSERT_TRUE(waitFor(same));
    const QImage read(same);
    EXPECT_GT(qBlue(read.pixel(10, 10)), 200);
    EXPECT_LT(qRed(read.pixel(10, 10)), 50);
}

TEST_F(MirrorTest, ANewFolderPurgesTheOldestDayBeyondTheLimit)
{
    QStringList january;
    for (int d = 1; d <= 31; ++d)
        january << QString("202401%1").arg(d, 2, 10, QChar('0'));
    makeDays(january);
    QDir().mkpath(monitor() + "/notes");
    QDir().mkpath(path("outside/keep"));
    QFile::link(path("outside"), monitor() + "/20000101");

    mirror_->diskInfoChange({disk("1234-ABCD", path("mnt"))});
    mirror_->start();
    // 31 days and a new one: the oldest real day folder goes (a link that
    // sorts first is neither counted, followed nor removed; "notes" neither).
    queue("camera1/detect1/NG", "a");
    ASSERT_TRUE(waitIdle());
    QStringList days = dayFolders();
    EXPECT_TRUE(days.contains("20000101"));
    EXPECT_TRUE(QDir(path("outside/keep")).exists());
    EXPECT_EQ(days.size(), 33) << days.join(",").toStdString(); // link, notes, 31 days
    EXPECT_TRUE(days.contains("notes"));
    EXPECT_TRUE(days.contains("20240305"));
    QFile::remove(monitor() + "/20000101");

    struct Step {
        const char* what;
        int days;
        const char* tail;
        int expectedDays;
    };
    const Step steps[] = {
        {"second picture, same folder: nothing removed", 31, "camera1/detect1/NG", 31},
        {"new folder of the same day at the limit: nothing removed", 31, "camera1/detect1/OK", 31},
        {"limit lowered to 10: one day per new folder", 10, "camera1/detect2/NG", 30},
        {"and again", 10, "camera1/detect2/OK", 29},
        {"a limit below 1 counts as 31", 0, "camera2/detect1/NG", 29},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        mirror_->setDays(s.days);
        queue(s.tail, QString("p%1").arg(n++));
        ASSERT_TRUE(waitIdle());
        days = dayFolders();
        days.removeAll("notes");
        EXPECT_EQ(days.size(), s.expectedDays);
        EXPECT_FALSE(days.contains("20240101"));
        EXPECT_TRUE(days.contains("20240305"));
    }
}

// The loop holds the picture it took while it checks the mounts and writes:
// a mounts file that is a pipe keeps it there until the test lets go.
TEST_F(MirrorTest, IdleOnlyOnceThePictureTakenIsOnTheDisk)
{
    const QString pipe = path("mounts.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray mounts = "/dev/sdb1 " + path("mnt").toUtf8() + " vfat rw 0 0\n";
    // Lets the loop read the mounts (once it has opened the pipe).
    auto release = [&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, mounts.constData(), size_t(mounts.size())) == mounts.size();
        ::close(fd);
        return written;
    };
    // Whatever fails, the loop is not left blocked on the pipe.
    struct Unblock {
        std::function<void()> run;
        ~Unblock() { run(); }
    } unblock{[&] {
        mirror_->stop(0);
        moldtest::waitFor([&] { release(); return !mirror_->isRunning(); });
    }};
    mirror_->setMountsFile(pipe);
    mirror_->diskInfoChange({disk("1234-ABCD", path("mnt"))});
    mirror_->start();
    queue("camera1/detect2/NG", "held");
    const QString file = monitor() + "/20240305/camera1/detect2/NG/held.jpg";
    ASSERT_TRUE(moldtest::waitFor([&] { return mirror_->queued() == 0; }));
    EXPECT_FALSE(mirror_->idle()) << "taken from the queue, not yet written";
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(moldtest::waitFor(release)) << "the loop never opened the mounts";
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(decodes(file)) << "idle before the picture was written";
}

TEST_F(MirrorTest, TheQueueHoldsElevenAndALostDiskGetsNothing)
{
    mirror_->diskInfoChange({disk("1234-ABCD", path("mnt"))});
    // A long turn while the queue fills: on a busy machine a short one may
    // come between two pictures and take one, and twelve would fit.
    mirror_->setTurnMs(3000);
    mirror_->start();
    for (int i = 0; i < 12; ++i)
        queue("camera1/detect1/NG", QString("p%1").arg(i, 2, 10, QChar('0')));
    EXPECT_EQ(mirror_->queued(), Copy2MoveDisk::kQueueLimit);
    mirror_->setTurnMs(10);
    ASSERT_TRUE(waitIdle());
    const QStringList written = QDir(monitor() + "/20240305/camera1/detect1/NG").entryList({"*.jpg"}, QDir::Files);
    EXPECT_EQ(written.size(), 11);
    EXPECT_FALSE(written.contains("p11.jpg"));

    // The disk is no longer in the mounts file (pulled, report pending):
    // nothing is created under the bare mount point.
    QDir(monitor()).removeRecursively();
    setMounted(false);
    moldtest::MessageCapture capture;
    queue("camera1/detect1/OK", "lost");
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(QDir(monitor()).exists());
    EXPECT_EQ(capture.count("is not mounted"), 1);

    // The report empties the target: nothing more is queued.
    QSignalSpy state(mirror_.get(), &Copy2MoveDisk::diskStateChange);
    mirror_->diskInfoChange({});
    queue("camera1/detect1/OK", "later");
    EXPECT_EQ(mirror_->queued(), 0);
    ASSERT_EQ(state.count(), 1);
    EXPECT_FALSE(state.at(0).at(0).toBool());
}

TEST_F(MirrorTest, TargetDiskFollowsTheListsAndPresenceChangesAreSignalled)
{
    const UPanInfo a = disk("AAAA", "/mnt"), b = disk("BBBB", "/mnt0");
    UPanInfo aMoved = a;
    aMoved.mountPath = "/mnt2";
    struct Step {
        QVector<UPanInfo> list;
        QString uuid;
        QString path;
        QList<bool> signalled;
    };
    const Step steps[] = {
        {{a}, "AAAA", "/mnt", {true}},
        {{b, aMoved}, "AAAA", "/mnt", {}},  // a set target stays, path too
        {{b}, "BBBB", "/mnt0", {}},         // straight to another disk: no signal
        {{}, "", "", {false}},
        {{b}, "BBBB", "/mnt0", {true}},
    };
    mirror_->start();
    for (const Step& s : steps) {
        QSignalSpy state(mirror_.get(), &Copy2MoveDisk::diskStateChange);
        mirror_->diskInfoChange(s.list);
        EXPECT_EQ(mirror_->targetUuid(), s.uuid);
        EXPECT_EQ(mirror_->targetPath(), s.path);
        QList<bool> got;
        for (const auto& args : state)
            got << args.at(0).toBool();
        EXPECT_EQ(got, s.signalled);
    }
    // Stopped: the target is still chosen, nothing is signalled.
    mirror_->stop();
    QSignalSpy state(mirror_.get(), &Copy2MoveDisk::diskStateChange);
    mirror_->diskInfoChange({});
    mirror_->diskInfoChange({a});
    EXPECT_EQ(mirror_->targetUuid(), "AAAA");
    EXPECT_EQ(state.count(), 0);
}

TEST_F(MirrorTest, StopDoesNotWaitLongAndARestartNeverRunsTwoLoops)
{
    QThreadPool* pool = storage::workerPool();
    const int before = pool->activeThreadCount();
    // A long turn: the loop sleeps through the stop and the restart.
    mirror_->setTurnMs(2000);
    mirror_->start();
    mirror_->stop(0);
    EXPECT_TRUE(mirror_->isRunning()); // not waited for
    mirror_->start(); // the old loop has not ended yet: it just goes on
    EXPECT_TRUE(mirror_->isRunning());
    EXPECT_EQ(pool->activeThreadCount(), before + 1);
    mirror_->stop(moldtest::kWaitMs);
    EXPECT_FALSE(mirror_->isRunning());
    // The pool counts its thread free a moment after the loop returned.
    EXPECT_TRUE(moldtest::waitFor([&] { return pool->activeThreadCount() == before; }));
}

} // namespace
