// The USB mirror on a small stick: a tmpfs of the test's own (in a mount
// namespace of its own) stands in for the disk. Root only, else skipped.

#include "SmallFileSystem.h"
#include "StorageTestSupport.h"
#include "TempInstall.h"

#include "storage/images/Copy2MoveDisk.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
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
    // Writes files of `chunk` bytes into the day's folder until the stick
    // takes no more or `limit` bytes are in; returns the bytes written.
    qint64 fillDay(const QString& day, qint64 chunk, qint64 limit)
    {
        const QString folder = monitor() + "/" + day + "/camera1/detect1/NG";
        QDir().mkpath(folder);
        static char block[64 * 1024];
        qint64 total = 0;
        for (int n = 0; total < limit; ++n) {
            const QByteArray file = QFile::encodeName(QString("%1/old%2.jpg").arg(folder).arg(n));
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return total;
            qint64 inFile = 0;
            while (inFile < chunk) {
                const ssize_t w = ::write(fd, block, size_t(qMin<qint64>(sizeof block, chunk - inFile)));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ::close(fd);
                    return total + inFile;
                }
                inFile += w;
            }
            ::close(fd);
            total += inFile;
        }
        return total;
    }
    static QImage noise(int seed)
    {
        // Noise: a JPEG of a few hundred KiB, like a camera's picture.
        QImage image(480, 360, QImage::Format_RGB32);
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
    UPanInfo disk;
    disk.uuid = "1234-ABCD";
    disk.device = "/dev/sdb1";
    disk.bus = "usb";
    disk.mountPath = path("mnt");
    mirror_->diskInfoChange({disk});
    mirror_->start();

    // About a third of the stick in new pictures, one after the other.
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        const QString name = QString("p%1").arg(i, 2, 10, QChar('0'));
        mirror_->add_map_actqueue(path("alarmimage/camera1/detect1/NG"), name, noise(i));
        ASSERT_TRUE(storagetest::waitMirrorIdle(*mirror_));
        const QString file = monitor() + "/20240305/camera1/detect1/NG/" + name + ".jpg";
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

} // namespace
