// The result-image writer on a harness of result slots (2 cameras x 2
// detections), in a temporary installation folder.

#include "StorageTestSupport.h"
#include "TempInstall.h"
#include "MessageCapture.h"

#include "platform/StorageSpace.h"
#include "storage/images/SaveFialImageThread.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <cerrno>

namespace {

using storagetest::WriterHarness;
using storagetest::jpgs;

const QDateTime kTime(QDate(2024, 3, 5), QTime(14, 22, 9));

class WriterTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        harness_ = std::make_unique<WriterHarness>(path(""), 2, 2, 64, 48);
    }
    void TearDown() override
    {
        harness_.reset();
        TempInstallTest::TearDown();
    }
    // A writer with a fixed clock.
    std::unique_ptr<SaveFialImageThread> writer(QDateTime time = kTime)
    {
        WriterSettings s = harness_->settings();
        s.clock = [time] { return time; };
        return std::make_unique<SaveFialImageThread>(s);
    }
    void makeOld(const QString& folder, const QStringList& names, int firstAgeS)
    {
        QDir().mkpath(folder);
        int age = firstAgeS;
        for (const QString& name : names) {
            QFile f(folder + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.flush();
            f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
            age += 10;
        }
    }
    std::unique_ptr<WriterHarness> harness_;
};

TEST_F(WriterTest, FolderNameReportAndFailIndexFollowTheRequest)
{
    struct Case {
        const char* what;
        bool ng, ok;
        int failIndex;
        const char* folderKind;
        const char* name;
        bool reportOk;
        int indexAfter;
    };
    const Case cases[] = {
        {"NG without failing region", true, false, 0, "NG", "2024-03-05_14.22.09.jpg", false, 0},
        {"NG with region 12", true, false, 12, "NG", "12_2024-03-05_14.22.09.jpg", false, 0},
        // An NG picture waits unasked in its slot (an alarm not answered
        // yet): the OK picture is not named by its region, nor resets it.
        {"OK only beside a waiting NG picture", false, true, 3, "OK", "2024-03-05_14.22.09.jpg", true, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        QDir(path("alarmimage")).removeRecursively();
        const int c = 1, d = 1;
        // The report names the cycle the picture was stamped with.
        const QString cycle = QStringLiteral("V18#M1@%1").arg(quintptr(&t), 0, 16);
        harness_->store(c, d, 0, 0xff102030, t.failIndex, cycle);
        if (t.ng)
            RequestResultPicture(c, d, 0);
        if (t.ok)
            harness_->raise(c, d, 1, 0xff405060, -1, cycle);
        writer()->passOnce();

        const QString folder = harness_->folder(c, d, QString(t.folderKind) == "NG" ? 0 : 1);
        EXPECT_EQ(jpgs(folder), QStringList{t.name});
        EXPECT_TRUE(storagetest::decodes(folder + "/" + t.name));
        EXPECT_TRUE(jpgs(harness_->folder(c, d, QString(t.folderKind) == "NG" ? 1 : 0)).isEmpty());
        const auto reports = harness_->takeReports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].camera, c);
        EXPECT_EQ(reports[0].detect, d);
        EXPECT_EQ(reports[0].ok, t.reportOk);
        EXPECT_EQ(reports[0].path, folder + "/" + t.name);
        EXPECT_EQ(reports[0].cycle, cycle);
        EXPECT_EQ(gFailIndex[c][d], t.indexAfter);
        EXPECT_FALSE(WriterHarness::raised(c, d, 0));
        EXPECT_FALSE(WriterHarness::raised(c, d, 1));
        ASSERT_FALSE(harness_->mirrored.isEmpty());
        EXPECT_EQ(harness_->mirrored.last() + ".jpg", folder + "/" + t.name);
        EXPECT_EQ(harness_->mirroredSize, QSize(64, 48));
    }
}

TEST_F(WriterTest, AlarmPairGoesIntoTheNgFolderASecondApartOnTheWriterThread)
{
    WriterSettings s = harness_->settings();
    s.pairPauseMs = 1000;
    SaveFialImageThread thread(s);
    harness_->raisePair(0, 1, 0xffff0000, 0xff00ff00, 7);
    thread.start();
    QElapsedTimer t;
    t.start();
    while (harness_->reportCount() < 2 && t.elapsed() < 5000)
        QTest::qWait(20);
    thread.stopAndWait();

    const auto reports = harness_->takeReports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].ok);
    EXPECT_TRUE(reports[1].ok);
    const QStringList names = jpgs(harness_->folder(0, 1, 0));
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith("7_") && names[1].startsWith("7_"));
    const auto stamp = [](const QString& name) {
        return QDateTime::fromString(name.mid(2, 19), "yyyy-MM-dd_hh.mm.ss");
    };
    const qint64 apart = stamp(names[0]).secsTo(stamp(names[1]));
    EXPECT_GE(apart, 1);
    EXPECT_LE(apart, 2);
    EXPECT_TRUE(jpgs(harness_->folder(0, 1, 1)).isEmpty());
    EXPECT_EQ(gFailIndex[0][1], 0);
}

// The writer lags behind the cycles (it pauses after every picture): the
// cycle after an OK picture is NG, and later an OK picture is drawn again
// while the previous one still waits, and the writer passes between the
// drawing and the cycle's asking for it. Every file is named, filed and
// reported by the cycle that drew it; the picture that was drawn over is
// counted and logged, and the new one is written once.
TEST_F(WriterTest, PicturesDrawnOverBeforeTheWriterTookThemAreCountedAndNeverMixedUp)
{
    WriterSettings s = harness_->settings();
    int second = 0;
    s.clock = [&second] { return kTime.addSecs(second++); };
    SaveFialImageThread w(s);
    moldtest::MessageCapture log;
    const quint64 replacedBefore = ReplacedPictureCount();
    const int c = 0, d = 1;

    harness_->raise(c, d, 1, 0xff00ff00, -1, "cycle-A");  // OK, waits
    harness_->raise(c, d, 0, 0xffff0000, 1, "cycle-B");   // NG (pulse mode: asked at once)
    w.passOnce();
    harness_->raise(c, d, 1, 0xff00ff00, -1, "cycle-C");  // OK, waits
    harness_->store(c, d, 1, 0xff00ee00, -1, "cycle-D");  // OK drawn over it...
    w.passOnce();                                         // ...the writer passes...
    RequestResultPicture(c, d, 1);                        // ...and cycle D asks for it
    w.passOnce();
    w.passOnce();

    struct Saved {
        QString cycle;
        bool ok;
        QString folder;
        QString name;
    };
    const Saved expected[] = {
        {"cycle-B", false, "NG", "1_2024-03-05_14.22.09.jpg"},
        {"cycle-A", true, "OK", "2024-03-05_14.22.10.jpg"},
        {"cycle-D", true, "OK", "2024-03-05_14.22.11.jpg"},
    };
    const auto reports = harness_->takeReports();
    ASSERT_EQ(reports.size(), int(std::size(expected)));
    for (int i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(expected[i].cycle.toStdString());
        EXPECT_EQ(reports[i].cycle, expected[i].cycle);
        EXPECT_EQ(reports[i].ok, expected[i].ok);
        EXPECT_EQ(reports[i].path, harness_->folder(c, d, expected[i].folder == "NG" ? 0 : 1) + "/" + expected[i].name);
        EXPECT_TRUE(QFileInfo::exists(reports[i].path));
    }
    EXPECT_EQ(jpgs(harness_->folder(c, d, 0)).size(), 1);
    EXPECT_EQ(jpgs(harness_->folder(c, d, 1)).size(), 2);
    EXPECT_EQ(ReplacedPictureCount() - replacedBefore, 1u);
    EXPECT_EQ(log.count(QStringLiteral("result picture replaced before it was written: camera 1 detection 2 OK of "
                                       "cycle \"cycle-C\" (%1 replaced since the start)")
                            .arg(replacedBefore + 1)),
              1)
        << log.lines().join("\n").toStdString();
}

// A picture replaced in its slot before the writer took it is told with its
// cycle, also where no record is kept for the cycle (the HTTP interface off):
// the first at once, the rest summed into one line a minute, and what is
// left at the stop in a last line.
TEST_F(WriterTest, ReplacedPicturesAreToldWithTheirCycleAndSummedOnceAMinute)
{
    std::atomic<qint64> ms{0};
    WriterSettings s = harness_->settings();
    s.clock = [] { return kTime; };
    s.monotonicMs = [&ms] { return ms.load(); };
    SaveFialImageThread w(s);
    moldtest::MessageCapture log;
    const quint64 before = ReplacedPictureCount();
    const QString line = QStringLiteral("result picture replaced before it was written:");
    auto lines = [&] {
        QStringList out;
        for (const QString& l : log.lines())
            if (l.contains(line))
                out << l;
        return out;
    };

    // A cycle's OK picture asked for, and the next cycle's drawn over it
    // before the writer came.
    const QVector<quint32> pixels(64 * 48, 0xff00ff00);
    auto lose = [&](const QString& record, const QDateTime& started, int c, int d) {
        StartResultCycle(record, started);
        StoreResultPicture(c, d, 1, reinterpret_cast<const uchar*>(pixels.constData()), size_t(pixels.size()) * 4);
        RequestResultPicture(c, d, 1);
        StartResultCycle(record.isEmpty() ? QString() : record + "-next", started.addMSecs(1600));
        StoreResultPicture(c, d, 1, reinterpret_cast<const uchar*>(pixels.constData()), size_t(pixels.size()) * 4);
    };
    const QDateTime started(QDate(2024, 3, 5), QTime(14, 22, 9, 350));

    // No record (the HTTP interface off): the cycle is named by its start.
    lose(QString(), started, 0, 0);
    w.passOnce();
    ASSERT_EQ(lines().join('\n').toStdString(),
              (line + QStringLiteral(" camera 1 detection 1 OK of cycle \"2024-03-05 14:22:09.350\" "
                                     "(%1 replaced since the start)")
                          .arg(before + 1))
                  .toStdString());

    // Within the minute the next ones are held...
    lose(QStringLiteral("V18#m@1"), started.addSecs(2), 1, 1);
    for (int i = 0; i < 3; ++i) {
        ms += 10000;
        w.passOnce();
        lose(QString(), started.addSecs(4 + 2 * i), i % 2, 0);
    }
    w.passOnce();
    EXPECT_EQ(lines().size(), 1) << lines().join('\n').toStdString();
    // ...and told in one line when it is over, with the first of them.
    ms = 60000;
    w.passOnce();
    ASSERT_EQ(lines().size(), 2);
    EXPECT_TRUE(QRegExp(QRegExp::escape(line) + " camera 2 detection 2 OK of cycle \"V18#m@1\" and 3 more since "
                        "\\d\\d:\\d\\d:\\d\\d \\(" + QString::number(before + 5) + " replaced since the start\\)")
                    .exactMatch(lines().last()))
        << lines().last().toStdString();

    // More than the notes hold between two passes: all of them are counted.
    for (int i = 0; i < kReplacedNotes + 6; ++i)
        lose(QString(), started.addSecs(100 + 2 * i), i % 2, i % 2);
    ms = 90000;
    w.passOnce();
    EXPECT_EQ(lines().size(), 2);
    ms = 120000;
    w.passOnce();
    ASSERT_EQ(lines().size(), 3);
    EXPECT_TRUE(lines().last().contains(QStringLiteral(" camera 1 detection 1 OK of cycle \"2024-03-05 14:23:49.350\" "
                                                       "and %1 more since ")
                                            .arg(kReplacedNotes + 5)))
        << lines().last().toStdString();
    EXPECT_TRUE(lines().last().endsWith(QStringLiteral("(%1 replaced since the start)").arg(before + 5 + kReplacedNotes + 6)));

    // Held ones are told at the stop.
    lose(QString(), started.addSecs(300), 0, 1);
    w.passOnce();
    EXPECT_EQ(lines().size(), 3);
    w.start();
    w.stopAndWait();
    ASSERT_EQ(lines().size(), 4);
    EXPECT_EQ(lines().last().toStdString(),
              (line + QStringLiteral(" camera 1 detection 2 OK of cycle \"2024-03-05 14:27:09.350\" "
                                     "(%1 replaced since the start)")
                          .arg(ReplacedPictureCount()))
                  .toStdString());
    EXPECT_EQ(ReplacedPictureCount() - before, quint64(5 + kReplacedNotes + 6 + 1));
}

TEST_F(WriterTest, TrimmingKeepsTheNewestPicturesBelowTheLimit)
{
    struct Case {
        int limit;
        int old;
        QStringList kept; // old pictures that stay (old0 is the newest)
    };
    const Case cases[] = {
        {1, 3, {}},
        {3, 5, {"old0.jpg", "old1.jpg"}},
        {10, 3, {"old0.jpg", "old1.jpg", "old2.jpg"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.limit);
        const QString folder = harness_->folder(0, 0, 0);
        QDir(folder).removeRecursively();
        QStringList old;
        for (int i = 0; i < t.old; ++i)
            old << QString("old%1.jpg").arg(i);
        makeOld(folder, old, 100);
        makeOld(folder, {"notes.txt", "picture.jpg.part"}, 5000);
        harness_->limitNG = t.limit;
        harness_->raise(0, 0, 0);
        writer()->passOnce();
        QStringList expected = t.kept;
        expected << "2024-03-05_14.22.09.jpg" << "notes.txt" << "picture.jpg.part";
        expected.sort();
        EXPECT_EQ(storagetest::entries(folder), expected);
    }
}

TEST_F(WriterTest, PicturesAddedOrRemovedBehindTheWritersBackCountAtTheNextSave)
{
    // One writer keeps its listing of the folder between saves.
    WriterSettings s = harness_->settings();
    int second = 0;
    s.clock = [&second] { return kTime.addSecs(second++); };
    SaveFialImageThread w(s);
    harness_->limitNG = 3;
    const QString folder = harness_->folder(0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        harness_->raise(0, 0, 0);
        w.passOnce();
    }
    ASSERT_EQ(jpgs(folder).size(), 2);

    // Someone adds two newer pictures: the writer's own two are the oldest.
    QTest::qWait(30);
    makeOld(folder, {"ext1.jpg", "ext2.jpg"}, -100);
    harness_->raise(0, 0, 0);
    w.passOnce();
    EXPECT_EQ(jpgs(folder), (QStringList{"2024-03-05_14.22.11.jpg", "ext1.jpg", "ext2.jpg"}));

    // Someone deletes them again: nothing more goes at the next save.
    QTest::qWait(30);
    QFile::remove(folder + "/ext1.jpg");
    QFile::remove(folder + "/ext2.jpg");
    harness_->raise(0, 0, 0);
    w.passOnce();
    EXPECT_EQ(jpgs(folder), (QStringList{"2024-03-05_14.22.11.jpg", "2024-03-05_14.22.12.jpg"}));
}

TEST_F(WriterTest, RequestsOutsideTheCamerasAndDetectionsInUseStayRaised)
{
    // Slots of a third camera and third detection exist but are not in use.
    AllocateResultSlots(2, 64 * 48);
    harness_->raise(2, 0, 0);
    harness_->raise(0, 2, 1);
    writer()->passOnce();
    EXPECT_TRUE(WriterHarness::raised(2, 0, 0));
    EXPECT_TRUE(WriterHarness::raised(0, 2, 1));
    EXPECT_EQ(harness_->reportCount(), 0);
    EXPECT_FALSE(QDir(path("alarmimage")).exists());
}

TEST_F(WriterTest, APassTakesABoundedNumberOfPicturesAndLeavesTheRestRaised)
{
    struct Case {
        const char* what;
        int perCamera;
        qint64 bytes;
        int firstPass;
    };
    const qint64 picture = 64 * 48 * 4;
    const Case cases[] = {
        {"two per camera", 2, qint64(256) << 20, 2},
        {"bytes for one", 2, picture, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        WriterSettings s = harness_->settings();
        s.picturesPerCamera = t.perCamera;
        s.maxQueueBytes = t.bytes;
        int second = 0;
        s.clock = [&second] { return kTime.addSecs(second++); };
        SaveFialImageThread w(s);
        harness_->raise(0, 0, 0);
        harness_->raise(0, 1, 0);
        harness_->raise(1, 1, 1);
        w.passOnce();
        const auto first = harness_->takeReports();
        EXPECT_EQ(first.size(), t.firstPass + 1); // camera 1's picture as well
        EXPECT_EQ(WriterHarness::raised(0, 1, 0), t.firstPass < 2);
        w.passOnce();
        w.passOnce();
        EXPECT_EQ(first.size() + harness_->takeReports().size(), 3);
        EXPECT_FALSE(WriterHarness::raised(0, 1, 0));
    }
}

TEST_F(WriterTest, FolderRemovedAtRunTimeIsMadeAgain)
{
    harness_->raise(1, 0, 1);
    writer()->passOnce();
    ASSERT_EQ(jpgs(harness_->folder(1, 0, 1)).size(), 1);
    QDir(path("alarmimage")).removeRecursively();
    harness_->raise(1, 0, 1);
    writer(kTime.addSecs(5))->passOnce();
    EXPECT_EQ(jpgs(harness_->folder(1, 0, 1)), QStringList{"2024-03-05_14.22.14.jpg"});
    EXPECT_EQ(harness_->takeReports().size(), 2);
}

TEST_F(WriterTest, UnwritableFolderWarnsOnceAMinuteReportsNothingAndStillMirrors)
{
    // A file where the folder should be: neither mkpath nor the write can
    // succeed, whoever runs the test.
    const QString folder = harness_->folder(0, 1, 0);
    QDir().mkpath(QFileInfo(folder).path());
    writeFile(QDir(path("")).relativeFilePath(folder), "not a folder");
    moldtest::MessageCapture capture;
    for (int i = 0; i < 2; ++i) {
        harness_->raise(0, 1, 0);
        writer(kTime.addSecs(i))->passOnce();
        EXPECT_FALSE(WriterHarness::raised(0, 1, 0));
    }
    EXPECT_EQ(capture.count("result picture not written in \"" + folder + "\""), 1) << capture.lines().join("\n").toStdString();
    EXPECT_EQ(harness_->reportCount(), 0);
    EXPECT_EQ(harness_->mirrored.size(), 2); // the USB disk still gets them
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

TEST_F(WriterTest, SameSecondTwiceGetsASuffixAndLimitZeroWritesNothing)
{
    for (int i = 0; i < 3; ++i) {
        harness_->raise(0, 0, 0, 0xff000000 + i, 4);
        writer()->passOnce();
    }
    EXPECT_EQ(jpgs(harness_->folder(0, 0, 0)),
              (QStringList{"4_2024-03-05_14.22.09.jpg", "4_2024-03-05_14.22.09_1.jpg", "4_2024-03-05_14.22.09_2.jpg"}));

    harness_->takeReports();
    harness_->limitNG = 0;
    harness_->raise(1, 0, 0);
    writer()->passOnce();
    EXPECT_FALSE(WriterHarness::raised(1, 0, 0));
    EXPECT_TRUE(jpgs(harness_->folder(1, 0, 0)).isEmpty());
    EXPECT_EQ(harness_->reportCount(), 0);
}

// A fault of one writer (count.ini, the statistics, one camera's folder)
// holds no picture of another: they are written, and the failing camera's
// own picture is tried (its write that works ends its fault). Only a full or
// read-only file system holds every picture.
TEST_F(WriterTest, OnlyAFullOrReadOnlyDiskHoldsPicturesAWritersOwnFaultNoOther)
{
    using platform::StorageSpace;
    StorageSpace* space = StorageSpace::instance();
    struct Case {
        const char* what;
        StorageSpace::Free free;
        const char* writer; // reports the failure (camera 2's NG folder: "camera2")
        int error;
        int written;    // of the two pictures, one per camera
        bool faultLeft; // the failing writer's fault after the pass
    };
    const StorageSpace::Free room{true, qint64(1) << 30, 1000, false};
    const Case cases[] = {
        {"count.ini's syncs fail", room, "count.ini", EIO, 2, true},
        {"the statistics fail", room, "statistics", EIO, 2, true},
        {"RECORD.db fails", room, "record", EIO, 2, true},
        {"subscriber.ini fails", room, "subscriber.ini", EIO, 2, true},
        {"camera 2's folder failed, now takes the picture", room, "camera2", EIO, 2, false},
        {"the disk is full", {true, 0, 1000, false}, "count.ini", ENOSPC, 0, false},
        {"the disk is read-only", {true, qint64(1) << 30, 1000, true}, "count.ini", EROFS, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        space->reset();
        space->setCheckInterval(100000);
        space->setMeasure([&c](const QString&) { return c.free; });
        const QString key = QString(c.writer) == "camera2" ? StorageSpace::pictureWriter(2, harness_->folder(1, 0, 0))
                                                            : QString(c.writer);
        space->reportWriteFailure(key, c.error);
        ASSERT_TRUE(space->inEpisode());
        harness_->takeReports();
        harness_->raise(0, 0, 0);
        harness_->raise(1, 0, 0);
        writer()->passOnce();
        EXPECT_EQ(harness_->reportCount(), c.written);
        EXPECT_EQ(space->hasFault(key), c.faultLeft);
        QDir(path("alarmimage")).removeRecursively();
    }
    space->reset();
}

// Within a pass the NG pictures of every camera go first, then the OK ones.
TEST_F(WriterTest, APassWritesTheNgPicturesOfEveryCameraBeforeTheOkPictures)
{
    harness_->raise(0, 0, 1);
    harness_->raise(1, 0, 1);
    harness_->raise(1, 1, 0);
    harness_->raisePair(0, 1, 0xffff0000, 0xff00ff00, 2);
    writer()->passOnce();
    QStringList order;
    for (const auto& r : harness_->takeReports())
        order << QString("c%1d%2%3").arg(r.camera + 1).arg(r.detect + 1).arg(r.path.contains("/NG/") ? "NG" : "OK");
    EXPECT_EQ(order.join(' ').toStdString(), "c1d2NG c1d2NG c2d2NG c1d1OK c2d1OK");
}

} // namespace
