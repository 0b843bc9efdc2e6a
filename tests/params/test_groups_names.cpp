// Parameter groups (./paraGroup, sysadd.txt) and the IO channel names.

#include "ParamTestUtil.h"
#include "TempInstall.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

class GroupsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        gLan = 0;
        paramtest::fillTexts();
        for (QString& name : gaName)
            name = QStringLiteral("untouched");
    }
    void TearDown() override
    {
        gLan = 0;
        TempInstallTest::TearDown();
    }
    void makeGroups(const QStringList& names)
    {
        for (const QString& n : names)
            ASSERT_TRUE(QDir().mkpath(path("paraGroup/" + n)));
    }
};

} // namespace

TEST_F(GroupsTest, GroupListIsCaseSensitiveAndIndexPicksTheName)
{
    makeGroups({"default", "a", "B"});
    writeFile("paraGroup/notAGroup.txt", "x");
    EXPECT_EQ(WizardPara::groupList(), QStringList({"B", "a", "default"}));

    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "B"}, {1, "a"}, {2, "default"}, {3, "default"}, {-1, "default"}, {-7, "default"}};
    for (const auto& c : cases) {
        WizardPara p;
        p.groupIndex = c.index;
        p.updateGroupName();
        EXPECT_EQ(p.getCurGroupName(), QString::fromLatin1(c.name)) << c.index;
        EXPECT_EQ(p.groupDir.path(), QStringLiteral("./paraGroup"));
    }
}

TEST_F(GroupsTest, MissingGroupFolderIsCreated)
{
    WizardPara p;
    p.groupIndex = 0;
    p.updateGroupName();
    EXPECT_TRUE(QDir(path("paraGroup")).exists());
    EXPECT_EQ(p.groupName, "default");
}

TEST_F(GroupsTest, SysaddFileIsReadCreatedAndWritten)
{
    makeGroups({"default", "a", "B"});

    // No file: created holding -1 without a line feed.
    WizardPara p;
    p.groupIndex = 5;
    p.ReadAddFile();
    EXPECT_EQ(p.groupIndex, -1);
    EXPECT_EQ(p.groupName, "default");
    EXPECT_EQ(readFile("sysadd.txt"), QByteArray("-1"));

    // SaveAddFile: the number and a line feed, then the name follows.
    p.groupIndex = 1;
    p.SaveAddFile();
    EXPECT_EQ(readFile("sysadd.txt"), QByteArray("1\n"));
    EXPECT_EQ(p.groupName, "a");

    const struct {
        QByteArray content;
        int index;
        const char* name;
    } cases[] = {{"0\n", 0, "B"}, {"2", 2, "default"}, {"  1  \n", 1, "a"}, {"", -1, "default"},
                 {"abc", -1, "default"}, {"7\n", 7, "default"},
                 // Decimal only, and no wrap-around into a valid index.
                 {"01\n", 1, "a"}, {"010", 10, "default"}, {"0x2", 0, "B"}, {"4294967297", -1, "default"}};
    for (const auto& c : cases) {
        writeFile("sysadd.txt", c.content);
        WizardPara q;
        q.ReadAddFile();
        EXPECT_EQ(q.groupIndex, c.index) << c.content.constData();
        EXPECT_EQ(q.groupName, QString::fromLatin1(c.name)) << c.content.constData();
        EXPECT_EQ(readFile("sysadd.txt"), c.content); // an existing file is only read
    }
}

TEST_F(GroupsTest, SaveAddFileThatCannotWriteKeepsTheName)
{
    makeGroups({"a", "b"});
    WizardPara p;
    p.groupIndex = 0;
    p.updateGroupName();
    ASSERT_TRUE(QDir().mkpath(path("sysadd.txt"))); // a folder cannot be opened for writing
    p.groupIndex = 1;
    p.SaveAddFile();
    EXPECT_EQ(p.groupName, "a");
}

// The current group is kept by name when the folder list changes.
TEST_F(GroupsTest, GroupListChangeKeepsTheCurrentGroupByName)
{
    makeGroups({"default", "a", "B"});
    WizardPara p;
    p.groupIndex = 1; // "a"
    p.SaveAddFile();
    ASSERT_EQ(p.groupName, "a");

    makeGroups({"A"}); // list now A, B, a, default
    p.GroupListChanged();
    EXPECT_EQ(p.groupIndex, 2);
    EXPECT_EQ(p.groupName, "a");
    EXPECT_EQ(readFile("sysadd.txt"), QByteArray("2\n"));

    ASSERT_TRUE(QDir(path("paraGroup/A")).removeRecursively());
    p.GroupListChanged();
    EXPECT_EQ(p.groupIndex, 1);
    EXPECT_EQ(p.groupName, "a");

    // The current group deleted: no group.
    ASSERT_TRUE(QDir(path("paraGroup/a")).removeRecursively());
    p.GroupListChanged();
    EXPECT_EQ(p.groupIndex, -1);
    EXPECT_EQ(p.groupName, "default");
    EXPECT_EQ(readFile("sysadd.txt"), QByteArray("-1\n"));

    // No group selected stays unselected even though a "default" folder exists.
    p.GroupListChanged();
    EXPECT_EQ(p.groupIndex, -1);
}

TEST_F(GroupsTest, NameFileGivesTheFirstEightNames)
{
    writeFile("name.txt", QString("开模\r\nSafety door\nBack").toUtf8());
    WizardPara p;
    p.sysFun = SysFunMultiDetect;
    p.SetIONames();
    EXPECT_EQ(gaName[0], QStringLiteral("开模"));
    EXPECT_EQ(gaName[1], QStringLiteral("Safety door"));
    EXPECT_EQ(gaName[2], QStringLiteral("Back"));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(gaName[i], QString()) << i;
    for (int i = 8; i < kIONameCount; ++i)
        EXPECT_EQ(gaName[i], QStringLiteral("untouched")) << i;
}

TEST_F(GroupsTest, ModeNamesFromTheTextTable)
{
    const struct {
        int sysFun;
        int lan;
        QStringList names;
    } cases[] = {
        {SysFunStandard, 0, {"开模终", "安全门", "托退终", "保留", "合模", "顶针", "警报", "保留"}},
        {SysFunStandard, 1, {"Open", "Safety", "Back", "RSV", "Clmp", "Thim", "Alrm", "RSV"}},
        {SysFunTwoColor, 1, {"Open", "Safety", "Left mold", "Right mold", "Clmp", "Transfer mold", "Alrm", "RSV"}},
        {SysFunTurntable, 1,
         {"Shift left", "Reset key", "Start key", "Shift right", "Transfer mold", "Thim", "Alrm", "RSV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sysFun);
        gLan = c.lan;
        WizardPara p;
        p.sysFun = c.sysFun;
        p.SetIONames();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gaName[i], c.names[i]) << i;
        for (int i = 8; i < kIONameCount; ++i)
            EXPECT_EQ(gaName[i], QStringLiteral("untouched")) << i;
    }
}

TEST_F(GroupsTest, MultiDetectNamesFromTheNameIndices)
{
    WizardPara p;
    p.sysFun = SysFunMultiDetect;
    const int in[8] = {7, 1, 2, 3, 4, 5, 6, 99};
    const int out[8] = {0, 1, 2, 3, 4, 5, 13, -3};
    for (int k = 0; k < 8; ++k) {
        p.inNameIndex[k] = in[k];
        p.outNameIndex[k] = out[k];
    }
    gLan = 1;
    p.SetIONames();
    const QStringList english = {"Res but", "Safety", "clo door", "op door", "Thim O",  "Thim I",
                                 "Mol val", "Manip",  "Mol op",   "Al clam", "Al thim", "Alrm",
                                 "Neu A I", "Neu A O", "Neu B I", "Neu B O", "Mac mov", "Al clam"};
    for (int i = 0; i < kIONameCount; ++i)
        EXPECT_EQ(gaName[i], english[i]) << i;

    gLan = 0;
    p.SetMultiDetectNames();
    EXPECT_EQ(gaName[0], QStringLiteral("复位键"));
    EXPECT_EQ(gaName[1], QStringLiteral("安全门"));
    EXPECT_EQ(gaName[11], QStringLiteral("警报"));
}
