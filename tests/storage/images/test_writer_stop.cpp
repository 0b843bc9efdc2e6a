// Stopping the result-image writer (the program's end): the pictures it had
// already taken out of their slots are written whole, nothing else is taken,
// and no partial file stays behind.

#include "StorageTestSupport.h"
#include "TempInstall.h"

#include "storage/images/SaveFialImageThread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTest>
#include "Wait.h"

namespace {

using storagetest::WriterHarness;

class WriterStopTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        harness_ = std::make_unique<WriterHarness>(path(""), 2, 2, 640, 480);
    }
    void TearDown() override
    {
        harness_.reset();
        TempInstallTest::TearDown();
    }
    std::unique_ptr<WriterHarness> harness_;
};

TEST_F(WriterStopTest, AStopBetweenThePicturesOfAnAlarmPairStillWritesTheTakenOne)
{
    WriterSettings s = harness_->settings();
    // The writer sits in this pause, between the pair's NG and OK picture,
    // when the stop comes; the stop cuts it short.
    s.pairPauseMs = 600000;
    SaveFialImageThread writer(s);
    harness_->raisePair(0, 1, 0xffff0000, 0xff00ff00, 4);
    harness_->raise(1, 0, 0, 0xff0000ff);
    writer.start();
    ASSERT_TRUE(moldtest::waitFor([&] { return harness_->reportCount() >= 1; }, 60000));
    writer.stopAndWait();
    EXPECT_TRUE(writer.isFinished());

    // Both pictures of the pair: the OK picture had left its slot with the
    // NG one.
    const auto reports = harness_->takeReports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].ok);
    EXPECT_TRUE(reports[1].ok);
    const QString ng = harness_->folder(0, 1, 0);
    const QStringList names = storagetest::jpgs(ng);
    ASSERT_EQ(names.size(), 2);
    for (const QString& name : names)
        EXPECT_TRUE(storagetest::decodes(ng + "/" + name)) << name.toStdString();
    // Camera 2's picture was never taken: its request is still up.
    EXPECT_TRUE(WriterHarness::raised(1, 0, 0));
    EXPECT_TRUE(storagetest::jpgs(harness_->folder(1, 0, 0)).isEmpty());
    // Nothing but whole pictures anywhere below alarmimage.
    QDirIterator it(path("alarmimage"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_TRUE(file.endsWith(".jpg")) << file.toStdString();
    }
}

} // namespace
