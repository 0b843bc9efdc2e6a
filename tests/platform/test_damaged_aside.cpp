// A damaged file kept aside: what is at the path is moved, a symbolic link
// as a link (the file it leads to is someone else's and stays), and only the
// newest few aside copies of one file are kept.

#include "platform/DamagedFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// Readable names in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What a link points at; empty when path is no link.
QString linkText(const QString& path)
{
    char to[512] = {};
    return ::readlink(QFile::encodeName(path).constData(), to, sizeof to - 1) > 0 ? QString::fromLocal8Bit(to)
                                                                                 : QString();
}

QStringList entries(const QString& folder)
{
    QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    out.sort();
    return out;
}

} // namespace

TEST(DamagedAsideTest, WhatIsAtThePathIsMovedALinkAsALink)
{
    struct Case {
        const char* name;
        const char* link;  // what cnt/count.ini points at; nullptr: a plain file
        bool targetExists; // data/count.ini
    };
    const Case cases[] = {
        {"plain file", nullptr, false},
        {"link to a file elsewhere", "../data/count.ini", true},
        {"link to a missing file", "../data/count.ini", false},
        {"link to itself", "count.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath("cnt") && dir.mkpath("data"));
        const QString path = dir.filePath("cnt/count.ini");
        if (c.targetExists)
            write(dir.filePath("data/count.ini"), "someone else's file");
        if (c.link)
            ASSERT_EQ(::symlink(c.link, QFile::encodeName(path).constData()), 0);
        else
            write(path, "garbage");

        QString error;
        const QString aside = damaged::keepAside(path, "20261213120000", &error);
        EXPECT_EQ(aside, "count.ini.bad-20261213120000") << error.toStdString();
        EXPECT_EQ(entries(dir.filePath("cnt")), QStringList{"count.ini.bad-20261213120000"});
        const QString moved = dir.filePath("cnt/" + aside);
        if (c.link) {
            EXPECT_EQ(linkText(moved), QString(c.link)) << "the link was not moved as a link";
        } else {
            EXPECT_EQ(read(moved), QByteArray("garbage"));
        }
        // The file a link leads to keeps its name and content.
        EXPECT_EQ(entries(dir.filePath("data")), c.targetExists ? QStringList{"count.ini"} : QStringList());
        if (c.targetExists) {
            EXPECT_EQ(read(dir.filePath("data/count.ini")), QByteArray("someone else's file"));
        }
    }
}

// Aside copies of one file beyond the newest kKeptAside go when another
// is kept aside; other files' copies, names that only look alike and the
// live file stay.
TEST(DamagedAsideTest, OnlyTheNewestAsideCopiesOfAFileAreKept)
{
    struct Case {
        const char* name;
        QStringList before;   // files in the folder before count.ini is kept aside
        QStringList removed;  // expected to be gone afterwards
    };
    const QStringList others = {"other.ini.bad-20200101000000", "count.ini.bad-old", "count.ini.bad-2020",
                                "xcount.ini.bad-20200101000000"};
    const Case cases[] = {
        {"fewer than kept", {"count.ini.bad-20250101000000"}, {}},
        {"exactly kept", {"count.ini.bad-20250101000000", "count.ini.bad-20250201000000"}, {}},
        {"older ones beyond",
         {"count.ini.bad-20250301000000", "count.ini.bad-20240101000000", "count.ini.bad-20250101000000",
          "count.ini.bad-20250201000000"},
         {"count.ini.bad-20250101000000", "count.ini.bad-20240101000000"}},
        {"taken names count by their number",
         {"count.ini.bad-20250101000000", "count.ini.bad-20250101000000-2", "count.ini.bad-20250101000000-3",
          "count.ini.bad-20250101000000-10"},
         {"count.ini.bad-20250101000000", "count.ini.bad-20250101000000-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        for (const QString& name : c.before + others)
            write(dir.filePath(name), name.toUtf8());
        write(dir.filePath("count.ini"), "garbage");

        ASSERT_EQ(damaged::keepAside(dir.filePath("count.ini"), "20261213120000"), "count.ini.bad-20261213120000");

        QStringList want = c.before + others + QStringList{"count.ini.bad-20261213120000"};
        for (const QString& name : c.removed)
            want.removeAll(name);
        want.sort();
        EXPECT_EQ(entries(root.path()), want);
        EXPECT_EQ(read(dir.filePath("count.ini.bad-20261213120000")), QByteArray("garbage"));
    }
}

// A database's aside copy goes with the journal that was kept beside it.
TEST(DamagedAsideTest, AnOldDatabaseCopyGoesWithItsJournal)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    const QStringList old = {"PARAM.db.bad-20250101000000", "PARAM.db.bad-20250101000000-journal",
                             "PARAM.db.bad-20250201000000", "PARAM.db.bad-20250301000000",
                             "PARAM.db.bad-20250301000000-journal", "PARAM.db.bad-20250401000000"};
    for (const QString& name : old)
        write(dir.filePath(name), "x");
    EXPECT_EQ(damaged::pruneAside(dir.filePath("PARAM.db")),
              (QStringList{"PARAM.db.bad-20250101000000", "PARAM.db.bad-20250101000000-journal"}));
    EXPECT_EQ(entries(root.path()),
              (QStringList{"PARAM.db.bad-20250201000000", "PARAM.db.bad-20250301000000",
                           "PARAM.db.bad-20250301000000-journal", "PARAM.db.bad-20250401000000"}));
}
