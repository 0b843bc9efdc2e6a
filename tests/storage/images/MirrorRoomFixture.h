#pragma once
// The USB mirror on a small stick: a tmpfs of the test's own (in a mount
// namespace of its own, entered by each test program before the mirror's
// threads are made) stands in for the disk. Root only, else skipped.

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
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWidget>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirrortest {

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
        newMirror();
    }
    // A mirror of its own (as after a restart of the program).
    void newMirror()
    {
        mirror_.reset();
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
    QString pictures(const QString& day, const QString& kind = "NG") const
    {
        return monitor() + "/" + day + "/camera1/detect1/" + kind;
    }
    // Writes files <prefix><n>.jpg of `chunk` bytes into the day's folder
    // until the stick takes no more or `limit` bytes are in; returns the
    // bytes written. Each file is a second younger than the one before, all
    // older than what the mirror writes.
    qint64 fillDay(const QString& day, qint64 chunk, qint64 limit, const QString& prefix = "old",
                   const QString& kind = "NG")
    {
        const QString folder = pictures(day, kind);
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
    void mirrorPicture(const QString& name, int seed, int width = 480, int height = 360, const QString& kind = "NG")
    {
        mirror_->add_map_actqueue(path("alarmimage/camera1/detect1/" + kind), name, noise(seed, width, height));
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

    static qint64 biggest(const QStringList& files)
    {
        qint64 most = 0;
        for (const QString& file : files)
            most = qMax(most, QFileInfo(file).size());
        return most;
    }
    // The names of a folder's pictures, oldest first.
    static QStringList namesIn(const QString& folder, const QString& pattern = "*.jpg")
    {
        return QDir(folder).entryList({pattern}, QDir::Files, QDir::Time | QDir::Reversed);
    }

    moldtest::SmallFileSystem stick_;
    std::unique_ptr<Copy2MoveDisk> mirror_;
    time_t filled_ = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch();
};

} // namespace mirrortest
