// The one check the USB mirror makes before it writes into a folder of its
// disk or removes anything below one: every step from the mount point down
// must be a plain folder of the disk's own file system, and no link is ever
// followed, neither when judging nor when making missing folders. A tmpfs
// mounted below the disk (in a mount namespace of the test's own) stands in
// for a folder of another file system; without root that row is skipped.

#include "SmallFileSystem.h"
#include "TempInstall.h"

#include "storage/images/StickFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

using storage::StickFolder;

class StickFolderTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QDir().mkpath(path("stick/monitor_1234-ABCD/20240304"));
        QDir().mkpath(path("elsewhere/photos"));
        writeFile("elsewhere/photos/holiday.jpg", "holiday");
    }
    QString stick() const { return path("stick"); }
    QString monitor() const { return path("stick/monitor_1234-ABCD"); }
    static void link(const QString& target, const QString& at) { ASSERT_TRUE(QFile::link(target, at)) << at.toStdString(); }
    moldtest::SmallFileSystem other_;
};

TEST_F(StickFolderTest, OnlyPlainFoldersOfTheDiskAreTakenAndNothingIsMadeThroughALink)
{
    struct Case {
        const char* what;
        std::function<bool()> arrange; // false: the case cannot be set up here (skipped)
        QString folder;                // judged, below the stick
        StickFolder judged;            // without create
        StickFolder made;              // with create
        QString step;                  // the first step that is not plain
    };
    const QString today = monitor() + "/20240305";
    const QString pictures = today + "/camera1/detect1/NG";
    const std::vector<Case> cases = {
        {"plain folders", [] { return true; }, monitor() + "/20240304", StickFolder::Plain, StickFolder::Plain, ""},
        {"the mount point itself", [] { return true; }, stick(), StickFolder::Plain, StickFolder::Plain, ""},
        {"missing folders are made", [] { return true; }, pictures, StickFolder::Missing, StickFolder::Plain, today},
        {"today's folder links elsewhere",
         [&] { link(path("elsewhere"), today); return true; }, pictures, StickFolder::Link, StickFolder::Link, today},
        {"the monitor folder links elsewhere",
         [&] {
             QDir(monitor()).removeRecursively();
             link(path("elsewhere"), monitor());
             return true;
         },
         today, StickFolder::Link, StickFolder::Link, monitor()},
        {"a link to a folder of the disk itself",
         [&] { link(monitor() + "/20240304", today); return true; }, today, StickFolder::Link, StickFolder::Link, today},
        {"a link loop",
         [&] {
             link(monitor() + "/loop2", monitor() + "/loop1");
             link(monitor() + "/loop1", monitor() + "/loop2");
             return true;
         },
         monitor() + "/loop1/x", StickFolder::Link, StickFolder::Link, monitor() + "/loop1"},
        {"a link to itself", [&] { link(today, today); return true; }, pictures, StickFolder::Link, StickFolder::Link,
         today},
        {"a link to nothing", [&] { link(path("nowhere"), today); return true; }, pictures, StickFolder::Link,
         StickFolder::Link, today},
        {"a file where a folder should be",
         [&] { writeFile("stick/monitor_1234-ABCD/20240305", "x"); return true; }, pictures, StickFolder::NotFolder,
         StickFolder::NotFolder, today},
        {"a way out by ..", [] { return true; }, monitor() + "/../../elsewhere/photos", StickFolder::Outside,
         StickFolder::Outside, ""},
        {"a path beside the disk", [] { return true; }, path("elsewhere/photos"), StickFolder::Outside,
         StickFolder::Outside, ""},
        {"a folder of another file system",
         [&] { return kOwnMounts && other_.mount(today, 1024 * 1024); }, pictures, StickFolder::OtherFileSystem,
         StickFolder::OtherFileSystem, today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other_.unmount();
        QDir(path("stick")).removeRecursively();
        QFile::remove(monitor()); // a link left by the case before
        QDir().mkpath(monitor() + "/20240304");
        if (!c.arrange()) {
            std::cout << "skipped without a mount of our own: " << c.what << std::endl;
            continue;
        }
        QString step;
        EXPECT_EQ(storage::checkStickFolder(stick(), c.folder, false, &step), c.judged);
        if (c.judged != StickFolder::Plain && c.judged != StickFolder::Outside) {
            EXPECT_EQ(step, c.step);
        }
        EXPECT_EQ(storage::checkStickFolder(stick(), c.folder, true, &step), c.made);
        if (c.made != StickFolder::Plain && c.made != StickFolder::Outside) {
            EXPECT_EQ(step, c.step);
        }
        if (c.made == StickFolder::Plain) {
            EXPECT_TRUE(QFileInfo(c.folder).isDir());
        }
        // Nothing was made or changed beside the disk.
        EXPECT_EQ(QDir(path("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"photos"});
        EXPECT_EQ(QDir(path("elsewhere/photos")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"holiday.jpg"});
        EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
        EXPECT_FALSE(QFileInfo::exists(monitor() + "/20240304/camera1"));
    }
    other_.unmount();
}

// The walks below a folder the check passed keep its rule: listing and
// removing a day's tree neither follow a link nor enter a file system
// mounted below it.
TEST_F(StickFolderTest, ListingAndRemovingATreeKeepToItsOwnFileSystem)
{
    const QString day = monitor() + "/20240304";
    const QString ng = day + "/camera1/detect1/NG";
    struct Case {
        const char* what;
        std::function<bool()> arrange; // false: cannot be set up here (skipped)
        QStringList listed;            // names found below the day, sorted
        bool removedWhole;
    };
    const std::vector<Case> cases = {
        {"plain folders", [] { return true; }, {"a.jpg", "b.jpg"}, true},
        {"a folder linked elsewhere",
         [&] { link(path("elsewhere/photos"), day + "/camera2"); return true; }, {"a.jpg", "b.jpg"}, true},
        {"a picture linked elsewhere",
         [&] { link(path("elsewhere/photos/holiday.jpg"), ng + "/c.jpg"); return true; }, {"a.jpg", "b.jpg"}, true},
        {"a file system mounted below",
         [&] {
             if (!kOwnMounts || !other_.mount(day + "/camera2", 1024 * 1024))
                 return false;
             writeFile("stick/monitor_1234-ABCD/20240304/camera2/detect1/NG/x.jpg", "not the stick's");
             return true;
         },
         {"a.jpg", "b.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other_.unmount();
        QDir(path("stick")).removeRecursively();
        QDir().mkpath(ng);
        writeFile("stick/monitor_1234-ABCD/20240304/camera1/detect1/NG/a.jpg", "a");
        writeFile("stick/monitor_1234-ABCD/20240304/camera1/detect1/NG/b.jpg", "b");
        writeFile("stick/monitor_1234-ABCD/20240304/camera1/detect1/NG/notes.txt", "n");
        if (!c.arrange()) {
            std::cout << "skipped without a mount of our own: " << c.what << std::endl;
            continue;
        }
        QStringList listed;
        for (const storage::StickFile& file : storage::listStickFiles(day, {".jpg"})) {
            EXPECT_TRUE(file.path.startsWith(ng + "/")) << file.path.toStdString();
            EXPECT_EQ(file.bytes, 1);
            listed << QFileInfo(file.path).fileName();
        }
        listed.sort();
        EXPECT_EQ(listed, c.listed);
        EXPECT_TRUE(storage::hasStickFile(day, {".jpg"}));

        EXPECT_EQ(storage::removeStickTree(day), c.removedWhole);
        EXPECT_EQ(QFileInfo::exists(day), !c.removedWhole);
        EXPECT_FALSE(QFileInfo::exists(ng + "/a.jpg"));
        // Nothing beside the stick or on the other file system went.
        EXPECT_EQ(QDir(path("elsewhere/photos")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"holiday.jpg"});
        if (!c.removedWhole) {
            EXPECT_TRUE(QFileInfo::exists(day + "/camera2/detect1/NG/x.jpg"));
        }
    }
    other_.unmount();
}

} // namespace
