// The USB mirror on a small stick: a tmpfs of the test's own (in a mount
// namespace of its own) stands in for the disk. Root only, else skipped.

#include "MessageCapture.h"
#include "SmallFileSystem.h"
#include "StorageTestSupport.h"
#include "TempInstall.h"

#include "lang/LanguageTable.h"
#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/MirrorNotice.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QWidget>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mount namespace is entered before the mirror's threads are made.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kStickBytes = 16 * kMiB;

class MirrorRoomTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!stick_.mount(path("mnt"), kStickBytes, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        writeFile("mounts", "/dev/sdb1 " + path("mnt").toUtf8() + " vfat rw 0 0\n");
        mirror_ = std::make_unique<Copy2MoveDisk>();
        mirror_->setMountsFile(path("mounts"));
        mirror_->setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 22, 9)); });
        mirror_->setTurnMs(10);
    }
    void TearDown() override
    {
        mirror_.reset();
        stick_.unmount();
        TempInstallTest::TearDown();
    }
    QString monitor() const { return path("mnt/monitor_1234-ABCD"); }
    QString pictures(const QString& day) const { return monitor() + "/" + day + "/camera1/detect1/NG"; }
    // Writes files <prefix><n>.jpg of `chunk` bytes into the day's folder
    // until the stick takes no more or `limit` bytes are in; returns the
    // bytes written. Each file is a second younger than the one before, all
    // older than what the mirror writes.
    qint64 fillDay(const QString& day, qint64 chunk, qint64 limit, const QString& prefix = "old")
    {
        const QString folder = pictures(day);
        QDir().mkpath(folder);
        static char block[64 * 1024];
        qint64 total = 0;
        for (int n = 0; total < limit; ++n) {
            const QByteArray file = QFile::encodeName(QString("%1/%2%3.jpg").arg(folder, prefix).arg(n));
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return total;
            qint64 inFile = 0;
            while (inFile < chunk) {
                const ssize_t w = ::write(fd, block, size_t(qMin<qint64>(sizeof block, chunk - inFile)));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                inFile += w;
            }
            const struct timespec times[2] = {{filled_, 0}, {filled_, 0}};
            ++filled_;
            ::futimens(fd, times);
            ::close(fd);
            total += inFile;
            if (inFile < chunk)
                return total;
        }
        return total;
    }
    void startOnStick()
    {
        UPanInfo disk;
        disk.uuid = "1234-ABCD";
        disk.device = "/dev/sdb1";
        disk.bus = "usb";
        disk.mountPath = path("mnt");
        mirror_->diskInfoChange({disk});
        mirror_->start();
    }
    // Queues picture `name` and waits until the mirror has dealt with it.
    void mirrorPicture(const QString& name, int seed, int width = 480, int height = 360)
    {
        mirror_->add_map_actqueue(path("alarmimage/camera1/detect1/NG"), name, noise(seed, width, height));
        ASSERT_TRUE(storagetest::waitMirrorIdle(*mirror_));
    }
    static QImage noise(int seed, int width = 480, int height = 360)
    {
        // Noise: a JPEG of a few hundred KiB, like a camera's picture.
        QImage image(width, height, QImage::Format_RGB32);
        QRandomGenerator random(quint32(seed + 1));
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        return image;
    }

    moldtest::SmallFileSystem stick_;
    std::unique_ptr<Copy2MoveDisk> mirror_;
    time_t filled_ = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch();
};

TEST_F(MirrorRoomTest, AFullStickDropsItsOldestDaysAndKeepsTakingPictures)
{
    // Four earlier days fill the stick to the last byte; far fewer days than
    // the day limit, so only the room can make them go.
    const QStringList oldDays = {"20240301", "20240302", "20240303", "20240304"};
    for (const QString& day : oldDays)
        fillDay(day, kMiB, 4 * kMiB);
    fillDay(oldDays.last(), 4096, kStickBytes);
    ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";

    mirror_->setDays(31);
    startOnStick();

    // About a third of the stick in new pictures, one after the other.
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        const QString name = QString("p%1").arg(i, 2, 10, QChar('0'));
        mirrorPicture(name, i);
        const QString file = pictures("20240305") + "/" + name + ".jpg";
        ASSERT_TRUE(QFile::exists(file)) << "picture " << i << " found no room";
        written << file;
    }
    for (const QString& file : written)
        EXPECT_TRUE(storagetest::decodes(file)) << file.toStdString();

    // The oldest days went first, and only as many as the room needed.
    QStringList days = QDir(monitor()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.last(), "20240305");
    EXPECT_FALSE(days.contains("20240301"));
    days.removeLast();
    EXPECT_EQ(days, oldDays.mid(oldDays.size() - days.size())) << days.join(",").toStdString();
    EXPECT_FALSE(days.isEmpty()) << "every earlier day went: more than the room needed";
    EXPECT_GE(stick_.freeBytes(), Copy2MoveDisk::roomToKeep(kStickBytes) / 2);
}

TEST_F(MirrorRoomTest, AStickFilledByTodaysPicturesKeepsTakingTheNewest)
{
    // Today's earlier pictures fill the stick to the last byte: there is no
    // earlier day to drop.
    const QString today = "20240305";
    fillDay(today, 256 * 1024, kStickBytes);
    fillDay(today, 4096, kStickBytes, "tail");
    ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";
    const int oldFiles = QDir(pictures(today)).entryList({"old*.jpg"}, QDir::Files).size();
    startOnStick();

    // Several times the stick's room in new pictures: each is there as soon
    // as the mirror took it.
    constexpr int kPictures = 80;
    auto name = [](int i) { return QString("p%1").arg(i, 2, 10, QChar('0')); };
    for (int i = 0; i < kPictures; ++i) {
        mirrorPicture(name(i), i, 960, 540);
        ASSERT_TRUE(QFile::exists(pictures(today) + "/" + name(i) + ".jpg")) << "picture " << i << " found no room";
        if (i == 4) {
            // The oldest went first: what is left of the earlier pictures
            // are the youngest of them.
            int first = oldFiles;
            for (int n = oldFiles - 1; n >= 0 && QFile::exists(QString("%1/old%2.jpg").arg(pictures(today)).arg(n)); --n)
                first = n;
            EXPECT_EQ(QDir(pictures(today)).entryList({"old*.jpg"}, QDir::Files).size(), oldFiles - first)
                << "a younger picture went before an older one";
            EXPECT_GT(first, 0);
            EXPECT_LT(first, oldFiles) << "more went than the room needed";
        }
    }

    // Then the mirror's own pictures of the day went, oldest first: the
    // newest ones are all there and whole.
    const QStringList left = QDir(pictures(today)).entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(left.contains(name(0) + ".jpg")) << "the stick should have turned over";
    ASSERT_FALSE(left.isEmpty());
    const int firstKept = left.first().mid(1, 2).toInt();
    for (int i = firstKept; i < kPictures; ++i) {
        EXPECT_TRUE(left.contains(name(i) + ".jpg")) << "picture " << i << " is missing";
        EXPECT_TRUE(storagetest::decodes(pictures(today) + "/" + name(i) + ".jpg")) << i;
    }
    EXPECT_EQ(left.size(), kPictures - firstKept) << left.join(",").toStdString();
    // Only as many went as the new pictures needed: the room kept beside an
    // earlier day is given up for the pictures of the day.
    EXPECT_LT(stick_.freeBytes(), Copy2MoveDisk::roomToKeep(kStickBytes));
}

// A stick that takes no picture even after making room: the operator is told
// once per episode (box and record) with the cause, the log names the
// system's reason, and the return to writing is told too.
TEST_F(MirrorRoomTest, AStickThatTakesNoPictureIsToldOncePerEpisode)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    struct Case {
        const char* what;
        Copy2MoveDisk::Cause cause;
        int error;
        std::function<void(moldtest::SmallFileSystem&)> breakIt, mendIt;
    };
    // Full of what the mirror may not remove, with a little room left: less
    // than a picture, so a write takes part of it and then fails.
    const auto fillOthers = [](moldtest::SmallFileSystem& stick) {
        ASSERT_TRUE(stick.fill());
        QFile filler(QDir(stick.dir()).filePath("filler.bin"));
        ASSERT_TRUE(filler.resize(filler.size() - 96 * 1024));
    };
    const auto readOnly = [](moldtest::SmallFileSystem& stick) { ASSERT_TRUE(stick.setReadOnly(true)); };
    const std::vector<Case> cases = {
        {"full of other files", Copy2MoveDisk::NoRoom, ENOSPC, fillOthers,
         [](moldtest::SmallFileSystem& stick) { stick.release(); }},
        {"turned read-only", Copy2MoveDisk::ReadOnly, EROFS, readOnly,
         [](moldtest::SmallFileSystem& stick) { ASSERT_TRUE(stick.setReadOnly(false)); }},
    };
    startOnStick();
    QWidget window;
    QStringList records;
    MirrorNotice notice(mirror_.get(), &window, [&](const QString& text, const QString& type) {
        EXPECT_EQ(type, "info");
        records << text;
    });
    // No picture of the mirror's own on the stick yet that it could drop.
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.clear();
        moldtest::MessageCapture log;
        c.breakIt(stick_);
        for (int i = 0; i < 3; ++i, ++seed)
            mirrorPicture(QString("lost%1").arg(seed), seed);
        QCoreApplication::processEvents();
        ASSERT_TRUE(moldtest::waitFor([&] { return !records.isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(records, QStringList{MirrorNotice::text(c.cause)}) << "told once, with its cause";
        ASSERT_TRUE(notice.box());
        EXPECT_TRUE(notice.box()->isVisible());
        EXPECT_EQ(notice.box()->text(), MirrorNotice::text(c.cause));
        const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
        EXPECT_EQ(log.count("USB mirror: cannot write"), 1) << "a line a minute, not one a picture";
        EXPECT_EQ(log.count(reason), 1) << log.lines().join("\n").toStdString();
        EXPECT_EQ(log.count("Unknown error"), 0) << log.lines().join("\n").toStdString();

        c.mendIt(stick_);
        const QString back = QString("back%1").arg(++seed);
        mirrorPicture(back, seed);
        ASSERT_TRUE(moldtest::waitFor([&] { return records.size() == 2; }));
        EXPECT_EQ(records.last(), LanText(1744));
        EXPECT_FALSE(notice.box()->isVisible());
        EXPECT_TRUE(QFile::exists(pictures("20240305") + "/" + back + ".jpg"));
    }
}

} // namespace
