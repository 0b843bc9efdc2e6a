// The durable writer and what it finds at the path: symbolic links that
// lead elsewhere, and a temporary file left by an earlier crash.

#include "platform/FileCopy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writePlain(const QString& path, const QByteArray& data, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

TEST(DurableWriterTest, WritesThroughSymbolicLinksToTheirTarget)
{
    struct Case {
        const char* name;
        QStringList links; // link name -> what it points at, in pairs (from the config folder)
        bool targetExists;
    };
    // config.json in "cnt" is a link; the data lives in "data".
    const Case cases[] = {
        {"absolute link", {"cnt/config.json", "@data/config.json"}, true},
        {"relative link", {"cnt/config.json", "../data/config.json"}, true},
        {"chain of links", {"cnt/config.json", "middle.json", "cnt/middle.json", "../data/config.json"}, true},
        {"link to a missing file", {"cnt/config.json", "../data/config.json"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath("cnt") && dir.mkpath("data"));
        const QString target = dir.filePath("data/config.json");
        if (c.targetExists)
            writePlain(target, "{\"old\": 1}", 0640);
        for (int i = 0; i + 1 < c.links.size(); i += 2) {
            QString to = c.links[i + 1];
            if (to.startsWith('@'))
                to = dir.filePath(to.mid(1));
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(),
                                QFile::encodeName(dir.filePath(c.links[i])).constData()),
                      0);
        }
        const QString link = dir.filePath("cnt/config.json");

        QString error;
        ASSERT_TRUE(filecopy::writeDurably(link, "{\"new\": 2}", &error)) << error.toStdString();

        EXPECT_TRUE(isLink(link)) << "the link was replaced by a plain file";
        EXPECT_EQ(readAll(target), QByteArray("{\"new\": 2}"));
        if (c.targetExists) {
            EXPECT_EQ(modeOf(target), mode_t(0640)) << "the target keeps its mode";
        }
        EXPECT_EQ(QDir(dir.filePath("cnt")).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".writing"),
                  QStringList());
        EXPECT_EQ(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden).filter(".writing"), QStringList());
    }
}

TEST(DurableWriterTest, TemporaryFileLeftByACrashDoesNotGiveItsMode)
{
    struct Case {
        const char* name;
        mode_t stale;       // mode of the <path>.writing a crash left
        bool existing;      // a file (mode 0640) is already at the path
        filecopy::Access access;
        mode_t want;
    };
    const Case cases[] = {
        {"new shared file", 0700, false, filecopy::Access::Shared, 0644},
        {"new shared file, stale unreadable", 0200, false, filecopy::Access::Shared, 0644},
        {"new private file", 0666, false, filecopy::Access::Private, 0600},
        {"replaced file", 0600, true, filecopy::Access::Shared, 0640},
    };
    const mode_t before = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = QDir(root.path()).filePath("subscriber.ini");
        if (c.existing)
            writePlain(path, "old", 0640);
        writePlain(path + ".writing", "half a file from before the crash", c.stale);

        QString error;
        ASSERT_TRUE(filecopy::writeDurably(path, "[General]\n", &error, c.access)) << error.toStdString();
        EXPECT_EQ(readAll(path), QByteArray("[General]\n"));
        EXPECT_EQ(modeOf(path), c.want) << std::oct << modeOf(path);
        EXPECT_FALSE(QFileInfo::exists(path + ".writing"));
    }
    ::umask(before);
}

// A loop of links leads to no file: the write is refused with ELOOP and
// every link stays as it was (none is replaced by a plain file).
TEST(DurableWriterTest, ALoopOfLinksIsRefused)
{
    struct Case {
        const char* name;
        QStringList links; // link name -> what it points at, in pairs
    };
    const Case cases[] = {
        {"link to itself", {"count.ini", "count.ini"}},
        {"two links to each other", {"count.ini", "other.ini", "other.ini", "count.ini"}},
        {"a chain ending in a loop", {"count.ini", "a", "a", "b", "b", "c", "c", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        for (int i = 0; i + 1 < c.links.size(); i += 2)
            ASSERT_EQ(::symlink(QFile::encodeName(c.links[i + 1]).constData(),
                                QFile::encodeName(dir.filePath(c.links[i])).constData()),
                      0);

        QString error;
        EXPECT_FALSE(filecopy::writeDurably(dir.filePath("count.ini"), "[General]\n", &error));
        EXPECT_EQ(filecopy::lastWriteError(), ELOOP);
        EXPECT_TRUE(error.contains("count.ini")) << error.toStdString();

        for (int i = 0; i + 1 < c.links.size(); i += 2) {
            const QString link = dir.filePath(c.links[i]);
            EXPECT_TRUE(isLink(link)) << c.links[i].toStdString() << " was replaced";
            char to[256] = {};
            ASSERT_GT(::readlink(QFile::encodeName(link).constData(), to, sizeof to - 1), 0);
            EXPECT_EQ(QString::fromLocal8Bit(to), c.links[i + 1]) << c.links[i].toStdString();
        }
        // Nothing left beside them (no temporary file).
        const QStringList left = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        EXPECT_EQ(left.size(), c.links.size() / 2) << left.join(' ').toStdString();
    }
}
