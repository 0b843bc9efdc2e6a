// The USB mirror on a stick full of NG pictures (MirrorRoomFixture.h): OK
// pictures are held from it and the operator is asked to replace or empty
// it; the ask ends once OK pictures reach a stick again, the same one or
// another. Root only, else skipped.

#include "MirrorRoomFixture.h"

namespace {

// The mount namespace is entered before the mirror's threads are made.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

using namespace mirrortest;

class MirrorKeepsNgTest : public MirrorRoomTest {
protected:
    // Fills the stick with an earlier day's NG pictures, to the last byte.
    void fillWithNg()
    {
        fillDay("20240304", 256 * 1024, kStickBytes, "ng");
        fillDay("20240304", 4096, kStickBytes, "tail");
        ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";
    }
};

// A stick full of an earlier day's NG pictures takes no OK picture (an OK
// picture may not remove an NG one): told once (a box and a record) over
// 12 cycles of OK pictures, more than the queue holds at a time, and an NG
// picture written meanwhile ends nothing; when room comes back the first OK
// picture written is told by a record and the box goes; full again, told
// again. The stick is no failing disk for it.
TEST_F(MirrorKeepsNgTest, AStickFullOfNgPicturesIsToldOnceAndAgainOnceOkPicturesReachIt)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    fillWithNg();
    QWidget window;
    QStringList records;
    MirrorNotice notice(mirror_.get(), &window, [&](const QString& text, const QString&) { records << text; });
    QSignalSpy cannot(mirror_.get(), &Copy2MoveDisk::mirrorCannotWrite);
    startOnStick();
    const QString ok = path("alarmimage/camera1/detect1/OK");
    int seed = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
        for (int p = 0; p < 4; ++p, ++seed)
            mirror_->add_map_actqueue(ok, QString("c%1p%2").arg(cycle).arg(p), noise(seed));
        if (cycle % 3 == 2) {
            ASSERT_TRUE(storagetest::waitMirrorIdle(*mirror_));
        }
        if (cycle == 5)
            mirrorPicture("ng", ++seed);
    }
    EXPECT_TRUE(storagetest::decodes(pictures("20240305") + "/ng.jpg"));
    EXPECT_TRUE(namesIn(pictures("20240305", "OK")).isEmpty()) << "an NG picture went for an OK one";
    ASSERT_TRUE(moldtest::waitFor([&] { return !records.isEmpty(); })) << "the operator was not told";
    QCoreApplication::processEvents();
    EXPECT_EQ(records, QStringList{MirrorNotice::keepsNgText()}) << "told once";
    ASSERT_TRUE(notice.keepsNgBox());
    EXPECT_TRUE(notice.keepsNgBox()->isVisible());

    // Room comes back: the next OK picture reaches the stick.
    for (const QString& name : namesIn(pictures("20240304")).mid(0, 4))
        QFile::remove(pictures("20240304") + "/" + name);
    mirrorPicture("back", ++seed, 480, 360, "OK");
    EXPECT_TRUE(storagetest::decodes(pictures("20240305", "OK") + "/back.jpg"));
    ASSERT_TRUE(moldtest::waitFor([&] { return records.size() == 2; }));
    EXPECT_EQ(records.last(), MirrorNotice::takesOkAgainText());
    EXPECT_FALSE(notice.keepsNgBox()->isVisible());

    // Full again: told again.
    fillDay("20240304", 4096, kStickBytes, "again");
    for (int i = 0; i < 3; ++i)
        mirrorPicture(QString("late%1").arg(i), ++seed, 480, 360, "OK");
    ASSERT_TRUE(moldtest::waitFor([&] { return records.size() == 3; }));
    EXPECT_EQ(records.last(), MirrorNotice::keepsNgText());
    EXPECT_TRUE(notice.keepsNgBox()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(cannot.count(), 0);
}

// The operator does what box 1885 asks by putting another stick in: the
// first OK picture on it ends the box with one record of it (1886), whether
// the full stick was pulled first or the other one took its place at once;
// later OK pictures tell nothing more.
TEST_F(MirrorKeepsNgTest, AnotherStickTakingOkPicturesEndsTheAskOnce)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    struct Case {
        const char* what;
        bool pulledFirst; // the watcher reports no disk before the other one
    };
    const Case cases[] = {{"pulled, then another stick", true}, {"another stick in its place", false}};
    fillWithNg(); // the mirror writes nothing to it
    int seed = 0;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newMirror();
        moldtest::SmallFileSystem other;
        const QString otherMount = path(QString("other%1").arg(round++));
        QString why;
        ASSERT_TRUE(other.mount(otherMount, kStickBytes, &why)) << why.toStdString();
        writeFile("mounts", "/dev/sdb1 " + path("mnt").toUtf8() + " vfat rw 0 0\n/dev/sdc1 " +
                                otherMount.toUtf8() + " vfat rw 0 0\n");
        QWidget window;
        QStringList records;
        MirrorNotice notice(mirror_.get(), &window, [&](const QString& text, const QString&) { records << text; });
        startOnStick();
        for (int i = 0; i < 3; ++i)
            mirrorPicture(QString("held%1").arg(i), ++seed, 480, 360, "OK");
        ASSERT_TRUE(moldtest::waitFor([&] { return !records.isEmpty(); })) << "the operator was not told";
        ASSERT_EQ(records, QStringList{MirrorNotice::keepsNgText()});
        ASSERT_TRUE(notice.keepsNgBox() && notice.keepsNgBox()->isVisible());

        if (c.pulledFirst)
            mirror_->diskInfoChange({});
        UPanInfo disk;
        disk.uuid = "5678-EF01";
        disk.device = "/dev/sdc1";
        disk.bus = "usb";
        disk.mountPath = otherMount;
        mirror_->diskInfoChange({disk});
        ASSERT_EQ(mirror_->targetUuid(), QString("5678-EF01"));
        mirrorPicture("first", ++seed, 480, 360, "OK");
        EXPECT_TRUE(storagetest::decodes(otherMount + "/monitor_5678-EF01/20240305/camera1/detect1/OK/first.jpg"));
        ASSERT_TRUE(moldtest::waitFor([&] { return records.size() >= 2; })) << "the ask did not end";
        EXPECT_EQ(records.last(), MirrorNotice::takesOkAgainText());
        EXPECT_FALSE(notice.keepsNgBox()->isVisible());

        // More OK pictures on it: nothing more is told.
        for (int i = 0; i < 3; ++i)
            mirrorPicture(QString("more%1").arg(i), ++seed, 480, 360, "OK");
        QCoreApplication::processEvents();
        EXPECT_EQ(records, (QStringList{MirrorNotice::keepsNgText(), MirrorNotice::takesOkAgainText()}));
        EXPECT_FALSE(notice.keepsNgBox()->isVisible());
        mirror_.reset(); // before the other stick goes
    }
}

} // namespace
