// Writers whose own files fail while the disk has room, made to fail by the
// I/O error interposer (tools/io-errors, preloaded by the test's set-up;
// skipped without it). What the operator is told names what the failing file
// holds, for as long as it fails, and a save that failed is not called done:
//   - one NG picture of camera 2 that failed, then camera 2's OK pictures
//     written: told as camera 2's NG pictures alone, until one is written;
//   - no room for camera 2's pictures on a disk with room: its loss told as
//     its own, never as a full disk; camera 1's pictures written all along;
//   - the good copy of PARAM.db whose rename fails under a save: told until
//     it is written again, which the saver does when the disk watch asks.

#include "IoErrors.h"
#include "TempInstall.h"
#include "Wait.h"
#include "images/StorageTestSupport.h"

#include "app/window/DiskNewsText.h"
#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using platform::DiskNews;
using platform::StorageSpace;
using storagetest::WriterHarness;
using storagetest::jpgs;
using Kind = DiskNews::Kind;

// The I/O error interposer: steered before any thread runs; it fails
// nothing until a test says what.
const bool kInterposerSteered = moldtest::IoErrors::steer(
        QDir::tempPath(), QDir::tempPath() + QStringLiteral("/mold-failing-writers-%1").arg(::getpid()));

// "Kind names" of a news.
QString line(const DiskNews& n)
{
    static const char* const kNames[] = {"None",       "Full",       "Unstored",    "ReadOnly",
                                         "WriteFaults", "FaultsLeft", "LiveOver",    "Repeats",
                                         "SpaceBack",  "WritesBack", "HeldWritten", "FullAgain"};
    return QString("%1 %2").arg(kNames[int(n.kind)], n.names.join(',')).trimmed();
}

class FailingWritersTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        if (!moldtest::IoErrors::interposed())
            GTEST_SKIP() << "needs the I/O error interposer (LD_PRELOAD=libmold_io_errors.so, as ctest runs it)";
        moldtest::IoErrors::fail("");
        static const bool filled = FillLanguageTable();
        ASSERT_TRUE(filled);
        gLan = 1;
        space_ = StorageSpace::instance();
        space_->reset();
        space_->setFolder(path(""));
        space_->setCheckInterval(50);
        QObject::connect(space_, &StorageSpace::sigNews, &watch_, [this](const DiskNews& n) { news_ << n; });
        space_->deliverNews();
    }
    void TearDown() override
    {
        if (moldtest::IoErrors::interposed())
            moldtest::IoErrors::fail("");
        if (space_)
            space_->reset();
        gLan = 0;
        TempInstallTest::TearDown();
    }
    QStringList told() const
    {
        QStringList out;
        for (const DiskNews& n : news_)
            out << line(n);
        return out;
    }
    // One check of the disk watch, made here, and the news it gave.
    void check()
    {
        space_->checkNow();
        QCoreApplication::processEvents();
    }
    // Whether a news of `kind` has come.
    bool toldKind(Kind kind) const
    {
        return std::any_of(news_.begin(), news_.end(), [kind](const DiskNews& n) { return n.kind == kind; });
    }

    StorageSpace* space_ = nullptr;
    QObject watch_;
    QVector<DiskNews> news_;
};

} // namespace

// One NG picture of camera 2 failed; camera 2's OK pictures are written
// after it, pass after pass: the box and the record name camera 2's NG
// pictures, not all its pictures, and the fault lasts until an NG picture of
// camera 2 is written.
TEST_F(FailingWritersTest, AFailedNgPictureIsToldAsThatCamerasNgPicturesAloneUntilOneIsWritten)
{
    WriterHarness harness(path(""), 2, 1, 64, 48);
    auto writer = std::make_unique<SaveFialImageThread>(harness.settings());
    moldtest::IoErrors::fail("write-once:camera2/detect1/NG");
    harness.raise(1, 0, 0);
    writer->passOnce();
    EXPECT_TRUE(jpgs(harness.folder(1, 0, 0)).isEmpty()) << "camera 2's NG picture failed";
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WriteFaults); })) << told().join('\n').toStdString();
    // Camera 2's OK pictures, and camera 1's, while its NG folder's fault
    // lasts; the disk watch checks meanwhile.
    for (int pass = 0; pass < 6; ++pass) {
        harness.raise(0, 0, 1);
        harness.raise(1, 0, 1);
        writer->passOnce();
        check();
    }
    EXPECT_EQ(jpgs(harness.folder(1, 0, 1)).size(), 6) << "camera 2's OK pictures written";
    EXPECT_TRUE(space_->hasFault(StorageSpace::pictureWriter(2, harness.folder(1, 0, 0))));
    EXPECT_EQ(told(), QStringList{"WriteFaults result picture camera2/NG"});
    // (Not "pictures of camera 2": its OK pictures are stored.)
    const QStringList names = disknews::names(news_.first().names);
    EXPECT_EQ(names, QStringList{LanText(1916).arg(2)}) << names.join('|').toStdString();
    // Its next NG picture written: the fault is over, the box goes, the
    // return is recorded.
    harness.raise(1, 0, 0);
    writer->passOnce();
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WritesBack); })) << told().join('\n').toStdString();
    EXPECT_EQ(told(), (QStringList{"WriteFaults result picture camera2/NG", "LiveOver", "WritesBack"}));
    EXPECT_EQ(space_->state(), StorageSpace::State::Writing);
}

// No room for camera 2's pictures while the disk has room (a folder out of
// its quota, as the interposer makes it): camera 2's loss is told as its
// own, the disk is never said to be full, and camera 1's pictures are all
// written; camera 2's next picture written ends it.
TEST_F(FailingWritersTest, NoRoomForOneCamerasPicturesOnADiskWithRoomIsThatCamerasFaultNotAFullDisk)
{
    WriterHarness harness(path(""), 2, 1, 64, 48);
    auto writer = std::make_unique<SaveFialImageThread>(harness.settings());
    moldtest::IoErrors::fail("no-room:alarmimage/camera2/");
    const int passes = 8;
    for (int pass = 0; pass < passes; ++pass) {
        harness.raise(0, 0, 1);
        harness.raise(1, 0, 1);
        writer->passOnce();
        EXPECT_FALSE(space_->holdsEveryWriter()) << "pass " << pass << ": held as a full disk";
        check();
    }
    EXPECT_EQ(jpgs(harness.folder(0, 0, 1)).size(), passes) << "camera 1's pictures written";
    EXPECT_TRUE(jpgs(harness.folder(1, 0, 1)).isEmpty());
    EXPECT_EQ(space_->state(), StorageSpace::State::Failing);
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WriteFaults); })) << told().join('\n').toStdString();
    EXPECT_EQ(told(), QStringList{"WriteFaults result picture camera2/OK"});
    EXPECT_EQ(disknews::names(news_.first().names), QStringList{LanText(1918).arg(2)});
    moldtest::IoErrors::fail("");
    harness.raise(1, 0, 1);
    writer->passOnce();
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WritesBack); })) << told().join('\n').toStdString();
    EXPECT_FALSE(toldKind(Kind::Full));
    EXPECT_EQ(space_->state(), StorageSpace::State::Writing);
}

// The good copy of PARAM.db cannot be renamed into place under a save that
// changed the parameters: PARAM.db is saved, the good copy is told as not
// stored, and stays told while the disk takes new files (no return said);
// once renames work again the disk watch's ask has the saver write it, and
// only then is the return recorded.
TEST_F(FailingWritersTest, AGoodCopyThatWasNotWrittenIsToldUntilItIsWritten)
{
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/PARAM.db", path("PARAM.db")));
    ASSERT_TRUE(QFile::copy(path("PARAM.db"), params::goodCopyPath(path(""))));
    const QString connection = WizardPara::paramConnectionName();
    ASSERT_TRUE(params::openParamDatabase(path("PARAM.db"), connection).isOpen());
    const QByteArray oldCopy = readFile("PARAM.db.good");
    moldtest::IoErrors::fail("rename:PARAM.db.good");
    QObject context;
    bool saved = false;
    params::storeInBackground(
        QStringLiteral("sysparam"),
        [](QSqlDatabase db, QSqlError*, int* changed) {
            QSqlQuery query(db);
            *changed = 1;
            return query.exec(QStringLiteral(
                "update sysparam set value = value || ' 7' where rowid = (select min(rowid) from sysparam)"));
        },
        &context, [&](const params::SaveOutcome& outcome) { saved = outcome.ok; });
    ASSERT_TRUE(moldtest::waitFor([&] { return saved; })) << "PARAM.db saved";
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WriteFaults); })) << told().join('\n').toStdString();
    EXPECT_EQ(told(), QStringList{"WriteFaults PARAM.db.good"});
    EXPECT_EQ(disknews::names(news_.first().names), QStringList{LanText(1920)});
    // The disk takes new files all along (the checks' probe): the good copy
    // is asked again and fails again; nothing says the disk takes writes.
    int asked = 0;
    const QMetaObject::Connection asking =
            QObject::connect(space_, &StorageSpace::sigTryAgain, &watch_, [&] { ++asked; });
    // Checks until three of them asked (one may find the state changed
    // under it and leave the judging to the next).
    const bool askedThrice = moldtest::waitFor([&] {
        check();
        params::waitSaved();
        return asked >= 3;
    });
    QObject::disconnect(asking);
    QCoreApplication::processEvents();
    ASSERT_TRUE(askedThrice) << "the good copy was not asked again";
    EXPECT_EQ(told(), QStringList{"WriteFaults PARAM.db.good"});
    EXPECT_EQ(readFile("PARAM.db.good"), oldCopy);
    EXPECT_TRUE(space_->hasFault(QStringLiteral("PARAM.db.good")));
    moldtest::IoErrors::fail("");
    ASSERT_TRUE(moldtest::waitFor([&] { return toldKind(Kind::WritesBack); })) << told().join('\n').toStdString();
    EXPECT_EQ(told(), (QStringList{"WriteFaults PARAM.db.good", "LiveOver", "WritesBack"}));
    EXPECT_EQ(readFile("PARAM.db.good"), readFile("PARAM.db")) << "the good copy written again";
    params::waitSaved();
    params::closeParamDatabase(connection);
}
