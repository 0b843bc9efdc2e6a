// Whole files of the monitor on a full disk: a tmpfs of 1 MiB filled up (in
// a mount namespace of the test's own). The durable writer and every writer
// that replaces a whole file through it return the failure and leave the old
// file as it was, with no temporary file behind; with room they write the new
// content.

#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "Wait.h"

#include "app/window/Counters.h"
#include "app/window/StartUp.h"
#include "params/WizardPara.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"
#include "settings/network/NetworkManager.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

constexpr qint64 kFsBytes = qint64(1) << 20;

class DurableFilesTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!fs_.mount(path("fs"), kFsBytes, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        dir_ = fs_.dir();
        QDir().mkpath(fsPath("cnt_net/workspace"));
        // The writers with relative names write below the working folder.
        QDir::setCurrent(dir_);
        platform::StorageSpace::instance()->reset();
        platform::StorageSpace::instance()->setFolder(dir_);
    }
    void TearDown() override
    {
        platform::StorageSpace::instance()->reset();
        QDir::setCurrent(path(""));
        fs_.unmount();
        TempInstallTest::TearDown();
    }

    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }
    QByteArray fsRead(const QString& name) const
    {
        QFile f(fsPath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void fsWrite(const QString& name, const QByteArray& data) const
    {
        QFile f(fsPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    // Every file of the small file system but the filler, below any folder.
    QStringList files(const QString& folder = QString()) const
    {
        QStringList out;
        const QDir dir(fsPath(folder));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            if (name != QLatin1String("filler.bin"))
                out << (folder.isEmpty() ? name : folder + '/' + name);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out << files(folder.isEmpty() ? sub : folder + '/' + sub);
        out.sort();
        return out;
    }
    void fill() { ASSERT_TRUE(fs_.fill()) << fs_.freeBytes() << " bytes still free"; }
    // Fills the disk up to `pages` free pages: room for a small file, or for
    // the lock file QSettings makes, but not for both.
    void fillLeaving(int pages)
    {
        fs_.release();
        if (pages > 0)
            fsWrite("spare", QByteArray(pages * 4096, 's'));
        fill();
        QFile::remove(fsPath("spare"));
    }

    moldtest::SmallFileSystem fs_;
    QString dir_;
};

TEST_F(DurableFilesTest, WriterKeepsTheOldFileAndSaysWhyWhenTheDiskIsFull)
{
    const QByteArray old = "old content\n";
    const QByteArray data(8192, 'n');
    fsWrite("kept.txt", old);
    fill();
    struct Case {
        const char* file;
        QByteArray before; // "<missing>": no file yet
    };
    for (const Case& c : {Case{"kept.txt", old}, Case{"new.txt", "<missing>"}}) {
        QString error;
        EXPECT_FALSE(filecopy::writeDurably(fsPath(c.file), data, &error)) << c.file;
        EXPECT_TRUE(error.contains(fsPath(c.file))) << error.toStdString();
        EXPECT_EQ(fsRead(c.file), c.before) << c.file;
    }
    EXPECT_EQ(files(), (QStringList{"kept.txt"})) << "no temporary file left";

    fs_.release();
    for (const filecopy::Access access : {filecopy::Access::Shared, filecopy::Access::Private}) {
        QFile::remove(fsPath("kept.txt"));
        QString error;
        ASSERT_TRUE(filecopy::writeDurably(fsPath("kept.txt"), data, &error, access)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(fsRead("kept.txt"), data);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(fsPath("kept.txt")).constData(), &st), 0);
        if (access == filecopy::Access::Private)
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        else
            EXPECT_NE(st.st_mode & 0044, 0u) << "readable by others as the umask allows";
    }
    // A file replaced keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(fsPath("kept.txt")).constData(), 0640), 0);
    ASSERT_TRUE(filecopy::writeDurably(fsPath("kept.txt"), old));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fsPath("kept.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    QString error;
    EXPECT_FALSE(filecopy::writeDurably(fsPath("no/such/folder.txt"), data, &error));
    EXPECT_TRUE(error.contains("no/such/folder.txt")) << error.toStdString();
    EXPECT_EQ(files(), (QStringList{"kept.txt"}));
}

// Each writer of a whole file, once on the full disk and once with room.
TEST_F(DurableFilesTest, EveryWholeFileWriterKeepsTheOldFileOnAFullDisk)
{
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 0));
    struct Writer {
        const char* file;
        QByteArray old;
        std::function<bool()> write; // false: the writer says it failed
        std::function<bool(const QByteArray&)> written; // the new content
    };
    WizardPara para;
    ResStatisticsParam statistics;
    statistics.morningsStart = 6;
    QSettings counts(fsPath("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    const Writer writers[] = {
        {"cnt_net/config.json", R"({"devicename":"M1","device_workapifunc":true})",
         [] { return writeVersionToJson(QStringLiteral("./cnt_net/config.json"), 2); },
         [](const QByteArray& d) {
             const QJsonObject o = QJsonDocument::fromJson(d).object();
             return o.value("devicename").toString() == "M1" && o.value("camcount").toInt() == 2;
         }},
        {"resstatistics.json", R"({"time":"1772409600","morningsStart":7})",
         [&] { return statistics.saveConfig(); },
         [](const QByteArray& d) { return QJsonDocument::fromJson(d).object().value("morningsStart").toInt() == 6; }},
        {"time.txt", "2026-03-01",
         [&] {
             OperationRecords records(dir_, [&] { return day; });
             records.SlotCheckDate();
             return true;
         },
         [](const QByteArray& d) { return d == "2026-03-02"; }},
        {"sysadd.txt", "0\n",
         [&] {
             para.groupIndex = 3;
             para.SaveAddFile();
             return true;
         },
         [](const QByteArray& d) { return d == "3\n"; }},
        {"cnt_net/workspace/count.ini", "[General]\nlist_allcyclenum=4, 4, 0, 0, 0, 0, 0, 0\n",
         [&] {
             for (int c = 0; c < 8; ++c)
                 gAllCycleNum[c] = c == 0 ? 5 : 0;
             return counters::write(counts);
         },
         [](const QByteArray& d) { return d.contains("list_allcyclenum=5, 0, 0, 0, 0, 0, 0, 0\n"); }},
        {"netplan.txt", "{\"netcard_info\": []}\n",
         [&] { return netscreen::writeFileWhole(fsPath("netplan.txt"), "{\"netcard_info\": [1]}\n", true); },
         [](const QByteArray& d) { return d == "{\"netcard_info\": [1]}\n"; }},
    };
    // A disk with no page free, then one with one page free: whatever the
    // writer does meanwhile, the file holds its old content or all of the
    // new one, and the writer says which.
    for (const int pages : {0, 1}) {
        fs_.release();
        for (const Writer& w : writers)
            fsWrite(w.file, w.old);
        const QStringList before = files();
        for (const Writer& w : writers) {
            fillLeaving(pages);
            // A writer that returns nothing is judged by the file alone.
            const bool told = w.write();
            const QByteArray now = fsRead(w.file);
            const bool replaced = w.written(now);
            EXPECT_TRUE(now == w.old || replaced) << w.file << " cut with " << pages << " pages free: "
                                                  << now.toStdString();
            if (pages == 0) {
                EXPECT_FALSE(replaced) << w.file;
            }
            if (QByteArray(w.file) != "time.txt" && QByteArray(w.file) != "sysadd.txt") {
                EXPECT_EQ(told, replaced) << w.file << ": the caller learns whether it was written";
            }
        }
        EXPECT_EQ(files(), before) << "no temporary file left with " << pages << " pages free";
    }

    fs_.release();
    for (const Writer& w : writers) {
        fsWrite(w.file, w.old);
        EXPECT_TRUE(w.write()) << w.file;
        EXPECT_TRUE(w.written(fsRead(w.file))) << w.file << ": " << fsRead(w.file).toStdString();
    }
    QSettings again(fsPath("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    EXPECT_EQ(again.value("list_allcyclenum").toStringList().value(0), "5") << "QSettings reads the file back";
    for (int c = 0; c < 8; ++c)
        gAllCycleNum[c] = 0;
}

// subscriber.ini keeps the registrations it had when a new one cannot be
// stored, and QSettings reads the stored map back as it was.
TEST_F(DurableFilesTest, SubscriberFileKeepsItsRegistrationsOnAFullDisk)
{
    fsWrite("cnt_net/config.json", R"({"devicename":"M1","device_workapifunc":true})");
    HttpApiServer::listenPort = 0;
    qint64 now = 1700000000000;
    KXN_NETMN::setClock([&now] { return now; });
    auto hub = std::make_unique<KXN_NETMN>();
    hub->initStart();
    auto subscribe = [&](const QString& ip) {
        CTask_FormData request;
        request.json = QJsonObject{{"subscriber", QJsonArray{QJsonObject{
            {"subscriber_ip", ip}, {"subscriber_port", 9000}, {"subscriber_topic", "detected_info"}}}}};
        hub->httpApiServer->httpapi__subscriber_baseinfo(request);
        // Written by a thread of its own.
        hub->httpApiServer->subscriberWriter->waitWritten();
    };
    const QString file = fsPath("cnt_net/workspace/subscriber.ini");
    auto stored = [&] { return QSettings(file, QSettings::IniFormat).value("subscriber_groups").toMap(); };

    subscribe("10.0.0.1");
    subscribe("a;b=c, \"d\"\\#[e]");
    const QVariantMap two = stored();
    EXPECT_EQ(two.keys(), (QStringList{"10.0.0.1;9000;detected_info", "a;b=c, \"d\"\\#[e];9000;detected_info"}));
    EXPECT_EQ(two.value("10.0.0.1;9000;detected_info").toLongLong(), now);
    const QByteArray old = fsRead("cnt_net/workspace/subscriber.ini");

    // No page free, then one: room for QSettings' lock file but not for the
    // new content as well.
    for (const int pages : {0, 1}) {
        fillLeaving(pages);
        now += 1000;
        subscribe("10.0.0.2");
        const QVariantMap kept = stored();
        EXPECT_TRUE(kept == two || kept == hub->httpApiServer->subscriberGroups) << pages << " pages free";
        if (pages == 0) {
            EXPECT_EQ(fsRead("cnt_net/workspace/subscriber.ini"), old);
        }
        EXPECT_EQ(hub->httpApiServer->subscriberGroups.size(), 3) << "kept in memory";
    }

    fs_.release();
    subscribe("10.0.0.3");
    const QVariantMap four = stored();
    EXPECT_EQ(four.size(), 4);
    EXPECT_EQ(four.value("10.0.0.2;9000;detected_info").toLongLong(), now);
    EXPECT_EQ(four, hub->httpApiServer->subscriberGroups);
    hub.reset();
    KXN_NETMN::setClock({});
}

} // namespace
