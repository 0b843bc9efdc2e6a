// The USB mirror on a small stick (MirrorRoomFixture.h): what goes from a
// full stick for a picture, what is told of a stick that takes none, and what
// is never touched through a link or a mount. Root only, else skipped.

#include "MirrorRoomFixture.h"

namespace {

// The mount namespace is entered before the mirror's threads are made.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

using namespace mirrortest;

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

    // More than an old day's room in new pictures (each some 190 KiB), one
    // after the other.
    QStringList written;
    for (int i = 0; i < 30; ++i) {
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
    // Only the room the pictures needed: less than the biggest old picture
    // and the slack beside the last one.
    EXPECT_LT(stick_.freeBytes(), kMiB + storage::StickRoom::slack(4096) + biggest(written));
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
    // Only as many went as the new pictures needed: the last picture's
    // room, the slack, and at most one old picture more.
    QStringList kept;
    for (int i = firstKept; i < kPictures; ++i)
        kept << pictures(today) + "/" + name(i) + ".jpg";
    EXPECT_LT(stick_.freeBytes(), 2 * biggest(kept) + storage::StickRoom::slack(4096));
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

// What a folder holds, every file with its bytes (links not followed).
QMap<QString, QByteArray> treeOf(const QString& dir)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray what = info.isSymLink() ? "link to " + info.symLinkTarget().toUtf8() : QByteArray("folder");
        if (info.isFile() && !info.isSymLink()) {
            QFile file(it.filePath());
            what = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
        tree.insert(it.filePath().mid(dir.size()), what);
    }
    return tree;
}

// A stick whose folders link into the panel's own: the mirror neither removes
// nor writes anything there, also when the stick is short of room, and tells
// the link once a stick (a box and a record). The picture's temporary name
// as a link is removed, not written through.
TEST_F(MirrorRoomTest, ALinkOnTheStickIsNeitherRemovedNorWrittenThroughAndIsToldOnce)
{
    static const bool filled = FillLanguageTable();
    ASSERT_TRUE(filled);
    // The panel's own files: its result pictures, and a photo beside them.
    const QString panel = path("panel");
    writeFile("panel/camera1/detect1/NG/r0.jpg", "result 0");
    writeFile("panel/camera1/detect1/NG/r1.jpg", "result 1");
    writeFile("panel/photos/holiday.jpg", "holiday");
    writeFile("panel/20240301/camera1/detect1/NG/r2.jpg", "result 2");
    const QMap<QString, QByteArray> before = treeOf(panel);
    ASSERT_EQ(before.size(), 12);

    const QString today = monitor() + "/20240305";
    struct Case {
        const char* what;
        QString link;       // made on the stick
        QString target;     // in the panel's folder
        bool full;          // the stick short of room
        QString told;       // the folder told (empty: nothing told)
        bool written;       // the pictures are on the stick
        bool linkStays;     // the link is left as it is
    };
    const std::vector<Case> cases = {
        {"today's folder, stick full", today, panel, true, "monitor_1234-ABCD/20240305", false, true},
        {"today's folder, room left", today, panel, false, "monitor_1234-ABCD/20240305", false, true},
        {"today's folder, stick full, no earlier day", today, panel, true, "monitor_1234-ABCD/20240305", false, true},
        {"the monitor folder, stick full", monitor(), panel, true, "monitor_1234-ABCD", false, true},
        {"the camera's NG folder", pictures("20240305"), panel + "/camera1/detect1/NG", false,
         "monitor_1234-ABCD/20240305/camera1/detect1/NG", false, true},
        // The mirror's own temporary name: the link goes, not what it names.
        {"the picture's temporary name", pictures("20240305") + "/p0.jpg.part", panel + "/photos/holiday.jpg", false,
         "", true, false},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stick_.release();
        QFile::remove(monitor()); // a link of the case before: never followed
        QDir(monitor()).removeRecursively();
        // The stick's own pictures of an earlier day, the first to go
        // where room is made.
        const bool earlier = c.link != monitor() && !QByteArray(c.what).contains("no earlier day");
        if (earlier)
            fillDay("20240304", 256 * 1024, kMiB, "mine");
        QDir().mkpath(QFileInfo(c.link).path());
        ASSERT_TRUE(QFile::link(c.target, c.link));
        if (c.full) {
            ASSERT_TRUE(stick_.fill());
        }
        newMirror();
        QWidget window;
        QStringList records;
        MirrorNotice notice(mirror_.get(), &window, [&](const QString& text, const QString&) { records << text; });
        QSignalSpy cannot(mirror_.get(), &Copy2MoveDisk::mirrorCannotWrite);
        startOnStick();
        for (int i = 0; i < 3; ++i, ++seed)
            mirrorPicture(QString("p%1").arg(i), seed);

        EXPECT_EQ(treeOf(panel), before) << "the panel's folder was changed through the link";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(storagetest::decodes(pictures("20240305") + QString("/p%1.jpg").arg(i)), c.written) << i;
        if (c.told.isEmpty()) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(records.isEmpty()) << records.join("\n").toStdString();
        } else {
            ASSERT_TRUE(moldtest::waitFor([&] { return !records.isEmpty(); })) << "the link was not told";
            QCoreApplication::processEvents();
            EXPECT_EQ(records, QStringList{MirrorNotice::linkText(c.told)}) << "told once a stick";
            ASSERT_TRUE(notice.linkBox());
            EXPECT_TRUE(notice.linkBox()->isVisible());
            EXPECT_EQ(cannot.count(), 0) << "a link is no failing disk";
        }
        EXPECT_EQ(QFileInfo(c.link).isSymLink(), c.linkStays);
        if (earlier) {
            EXPECT_EQ(QDir(pictures("20240304")).entryList(QDir::Files).size(), 4) << "a picture went for none";
        }
    }
}

// A stick full of today's pictures: the new picture still goes on, OK
// pictures go before NG ones, and an NG picture gives way only to another NG
// picture; what went is logged once, not a line a picture.
TEST_F(MirrorRoomTest, TodaysNgPicturesOutlastItsOkOnesOnAFullStick)
{
    const QString today = "20240305";
    // The NG pictures are the oldest of the day, the OK ones younger.
    fillDay(today, 256 * 1024, 3 * kMiB, "ng");
    fillDay(today, 256 * 1024, kStickBytes, "ok", "OK");
    fillDay(today, 4096, kStickBytes, "tail", "OK");
    ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";
    const QStringList ng = QDir(pictures(today)).entryList({"ng*.jpg"}, QDir::Files);
    ASSERT_EQ(ng.size(), 12);
    const auto left = [&](const QString& kind, const QString& pattern) {
        return QDir(pictures(today, kind)).entryList({pattern}, QDir::Files).size();
    };
    moldtest::MessageCapture log;
    startOnStick();
    QSignalSpy cannot(mirror_.get(), &Copy2MoveDisk::mirrorCannotWrite);

    // OK pictures take the room of earlier OK pictures only.
    int seed = 0;
    for (int i = 0; i < 12; ++i, ++seed) {
        mirrorPicture(QString("newok%1").arg(i), seed, 480, 360, "OK");
        ASSERT_TRUE(QFile::exists(pictures(today, "OK") + QString("/newok%1.jpg").arg(i))) << i;
    }
    EXPECT_EQ(left("NG", "ng*.jpg"), 12) << "an NG picture went for an OK one";
    EXPECT_LT(left("OK", "ok*.jpg") + left("OK", "tail*.jpg"), QDir(pictures(today, "OK")).count())
        << "no OK picture went";
    // NG pictures take the room of the OK pictures first, then of the
    // oldest NG ones.
    int turnedAt = -1;
    for (int i = 0; i < 200 && (turnedAt < 0 || i < turnedAt + 5); ++i, ++seed) {
        const QString name = QString("newng%1").arg(i, 3, 10, QChar('0'));
        mirrorPicture(name, seed, 960, 540);
        ASSERT_TRUE(QFile::exists(pictures(today) + "/" + name + ".jpg")) << name.toStdString();
        if (left("NG", "ng*.jpg") < 12) {
            ASSERT_EQ(left("OK", "*.jpg"), 0) << "an NG picture went while OK ones were left: " << name.toStdString();
            if (turnedAt < 0)
                turnedAt = i;
        }
    }
    EXPECT_LT(left("NG", "ng*.jpg"), 12) << "the stick should have turned over to the NG pictures";
    EXPECT_FALSE(QFile::exists(pictures(today) + "/ng0.jpg")) << "the oldest NG picture goes first";

    // A stick holding only today's NG pictures takes no OK picture: the NG
    // ones stay, and the stick is not told as failing for it.
    fillDay(today, 4096, kStickBytes, "ngtail");
    ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";
    const int ngLeft = left("NG", "*.jpg");
    mirrorPicture("lateok", ++seed, 960, 540, "OK");
    EXPECT_FALSE(QFile::exists(pictures(today, "OK") + "/lateok.jpg"));
    EXPECT_EQ(left("NG", "*.jpg"), ngLeft);
    QCoreApplication::processEvents();
    EXPECT_EQ(cannot.count(), 0);
    // An NG picture still finds room, from the oldest NG picture.
    const QString oldestNg = QDir(pictures(today)).entryList({"ng*.jpg"}, QDir::Files, QDir::Time | QDir::Reversed).first();
    mirrorPicture("lateng", ++seed, 960, 540);
    EXPECT_TRUE(storagetest::decodes(pictures(today) + "/lateng.jpg"));
    EXPECT_FALSE(QFile::exists(pictures(today) + "/" + oldestNg)) << oldestNg.toStdString();

    // Scores of removals, one log line (at most one a minute) with its count.
    EXPECT_EQ(log.count("little room left on the disk"), 1) << log.lines().join("\n").toStdString();
    const QStringList lines = log.lines().filter("little room left on the disk");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QRegularExpression("\\b[1-9]\\d* of the oldest pictures removed")))
        << lines.first().toStdString();
}

// An earlier day gives its pictures oldest first, only as many as the room
// needs, not the whole day at once.
TEST_F(MirrorRoomTest, AnEarlierDayGivesItsPicturesOldestFirstNotAllAtOnce)
{
    fillDay("20240304", 256 * 1024, kStickBytes, "old");
    fillDay("20240304", 4096, kStickBytes, "tail");
    ASSERT_LT(stick_.freeBytes(), 64 * 1024) << "the stick was not filled";
    const int oldFiles = QDir(pictures("20240304")).entryList({"old*.jpg"}, QDir::Files).size();
    startOnStick();
    for (int i = 0; i < 3; ++i)
        mirrorPicture(QString("p%1").arg(i), i);

    ASSERT_TRUE(QDir(pictures("20240304")).exists()) << "the whole earlier day went";
    int first = 0;
    while (first < oldFiles && !QFile::exists(QString("%1/old%2.jpg").arg(pictures("20240304")).arg(first)))
        ++first;
    EXPECT_GT(first, 0) << "nothing went";
    for (int n = first; n < oldFiles; ++n)
        EXPECT_TRUE(QFile::exists(QString("%1/old%2.jpg").arg(pictures("20240304")).arg(n))) << "a younger one went: " << n;
    // The three pictures' room and a slack beside each, give or take the
    // last old picture that went: far from the whole day, and no share of
    // the stick kept.
    qint64 written = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(storagetest::decodes(pictures("20240305") + QString("/p%1.jpg").arg(i))) << i;
        written += QFileInfo(pictures("20240305") + QString("/p%1.jpg").arg(i)).size();
    }
    EXPECT_LE(qint64(first) * 256 * 1024, written + 3 * (storage::StickRoom::slack(4096) + 256 * 1024));
}

// A removal that gives the stick no room (the picture's bytes have another
// name on the stick) ends the dropping: the mirror does not empty the day in
// search of room it cannot get.
TEST_F(MirrorRoomTest, ARemovalThatGivesNoRoomEndsTheDropping)
{
    const QString today = "20240305";
    QDir().mkpath(pictures(today));
    QDir().mkpath(path("mnt/kept"));
    for (int n = 0; n < 20; ++n) {
        writeFile(QString("mnt/kept/k%1.jpg").arg(n), QByteArray(64 * 1024, 'k'));
        ASSERT_EQ(::link(QFile::encodeName(path(QString("mnt/kept/k%1.jpg").arg(n))).constData(),
                         QFile::encodeName(QString("%1/old%2.jpg").arg(pictures(today)).arg(n, 2, 10, QChar('0')))
                             .constData()),
                  0);
    }
    ASSERT_TRUE(stick_.fill());
    startOnStick();
    mirrorPicture("p0", 0);
    const int left = QDir(pictures(today)).entryList({"old*.jpg"}, QDir::Files).size();
    EXPECT_GE(left, 18) << "the mirror went on removing what gave no room";
    EXPECT_LT(left, 20) << "nothing was tried";
}

// A new day's first picture on a stick that an earlier day fills: the earlier
// day gives about the new picture's room, its OK pictures first (oldest
// first), its NG pictures only for an NG picture and only once no OK
// picture is left. Its NG pictures are its oldest here, as when a day's NG
// pictures were kept while its OK ones turned over.
TEST_F(MirrorRoomTest, ANewDaysFirstPictureTakesAboutItsRoomFromTheEarlierDayItsNgPicturesLast)
{
    constexpr qint64 kOld = 256 * 1024;
    const QString earlier = "20240304", today = "20240305";
    struct Case {
        const char* what;
        bool okLeft;      // the earlier day has OK pictures
        QString kind;     // of the new picture
        bool written;     // the new picture is on the stick
        bool ngGo;        // NG pictures of the earlier day go for it
    };
    const std::vector<Case> cases = {
        {"an OK picture, OK pictures left", true, "OK", true, false},
        {"an NG picture, OK pictures left", true, "NG", true, false},
        {"an OK picture, only NG pictures left", false, "OK", false, false},
        {"an NG picture, only NG pictures left", false, "NG", true, true},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stick_.release();
        QDir(monitor()).removeRecursively();
        fillDay(earlier, kOld, 4 * kMiB, "ng", "NG");
        if (c.okLeft)
            fillDay(earlier, kOld, kStickBytes, "ok", "OK");
        ASSERT_TRUE(stick_.fill());
        const QStringList ngBefore = namesIn(pictures(earlier, "NG")), okBefore = namesIn(pictures(earlier, "OK"));
        newMirror();
        startOnStick();

        mirrorPicture("first", ++seed, 480, 360, c.kind);
        const QString file = pictures(today, c.kind) + "/first.jpg";
        ASSERT_EQ(storagetest::decodes(file), c.written);
        const QStringList ngAfter = namesIn(pictures(earlier, "NG")), okAfter = namesIn(pictures(earlier, "OK"));
        const auto names = [](const QStringList& list) { return list.join(' ').toStdString(); };
        // The oldest went: what is left of each kind are its youngest.
        EXPECT_EQ(names(ngAfter), names(ngBefore.mid(ngBefore.size() - ngAfter.size())))
            << "a younger NG picture went first";
        EXPECT_EQ(names(okAfter), names(okBefore.mid(okBefore.size() - okAfter.size())))
            << "a younger OK picture went first";
        if (!c.ngGo) {
            EXPECT_EQ(names(ngAfter), names(ngBefore))
                << "an NG picture went while OK pictures were left, or for an OK picture";
        }
        if (!c.written) {
            EXPECT_EQ(okAfter.size() + ngAfter.size(), okBefore.size() + ngBefore.size()) << "a picture went for none";
            continue;
        }
        // About one picture's room: the picture, the slack, and less than
        // one old picture more.
        const qint64 removed = kOld * (okBefore.size() - okAfter.size() + ngBefore.size() - ngAfter.size());
        const qint64 bytes = QFileInfo(file).size();
        EXPECT_GE(removed, bytes);
        EXPECT_LT(removed, bytes + storage::StickRoom::slack(4096) + kOld)
            << removed / kOld << " pictures of " << kOld << " bytes went for one of " << bytes;
    }
}

// A file system mounted below a day folder on the stick is not the stick's:
// neither the making of room nor the day limit enters or empties it.
TEST_F(MirrorRoomTest, AFileSystemMountedBelowADayFolderIsNeitherEnteredNorEmptied)
{
    const QString earlier = "20240304";
    struct Case {
        const char* what;
        bool full; // the stick full (room is made), else over the day limit
    };
    const std::vector<Case> cases = {
        {"room made on a full stick", true},
        {"the oldest day over the day limit", false},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stick_.release();
        QDir(monitor()).removeRecursively();
        // An older day of the stick's own, then the day with the mount.
        if (c.full)
            fillDay("20240303", 256 * 1024, kMiB, "mine", "OK");
        moldtest::SmallFileSystem other;
        QString why;
        ASSERT_TRUE(other.mount(monitor() + "/" + earlier + "/camera1", kMiB, &why)) << why.toStdString();
        QDir().mkpath(other.dir() + "/detect1/NG");
        for (int n = 0; n < 5; ++n)
            writeFile(QString("mnt/monitor_1234-ABCD/%1/camera1/detect1/NG/x%2.jpg").arg(earlier).arg(n),
                      QByteArray(4096, char('a' + n)));
        const QMap<QString, QByteArray> before = treeOf(other.dir());
        ASSERT_EQ(before.size(), 7);
        if (c.full) {
            ASSERT_TRUE(stick_.fill());
        }
        newMirror();
        mirror_->setDays(c.full ? 31 : 1);
        startOnStick();
        for (int i = 0; i < 8; ++i, ++seed)
            mirrorPicture(QString("p%1").arg(i), seed, 480, 360, "OK");

        EXPECT_EQ(treeOf(other.dir()), before) << "the mounted file system was entered";
        if (c.full) {
            EXPECT_FALSE(QDir(monitor() + "/20240303").exists()) << "the stick's own older day should have gone";
        }
        other.unmount();
    }
}

} // namespace
