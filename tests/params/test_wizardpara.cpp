// The parameter record itself: defaults, copy and whole-record comparison.

#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

TEST(WizardParaTest, ConstructorDefaults)
{
    const WizardPara p;
    EXPECT_EQ(p.colorMaxArea, 1000);
    EXPECT_EQ(p.colorMinArea, 0);
    EXPECT_EQ(p.locateAccuracy, 5);
    EXPECT_EQ(p.pyramidLayers, 5);
    EXPECT_EQ(p.days, 31);
    EXPECT_EQ(p.detectCount, 2);
    EXPECT_EQ(p.detectEnable[0], 0);
    EXPECT_EQ(p.detectEnable[1], 1);
    EXPECT_EQ(p.groupName, "default");
    EXPECT_EQ(p.groupIndex, -1);
    EXPECT_STREQ(p.password, "");
    EXPECT_EQ(p.sysFun, 0);
    EXPECT_EQ(p.motionCorrect, 0);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(p.exposeTime[c], 0);
        EXPECT_EQ(p.trigInLine[c], 0);
        EXPECT_EQ(p.isVMirror[c], 0);
    }
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(p.inPolarity[k], 0);
        EXPECT_EQ(p.outContact[k], 0);
    }
}

// A copy compares equal; a change of any one field (first, middle and last
// element of arrays, scalars spread over the record, the password text, the
// group) makes the sets differ. The group folder alone does not count.
TEST(WizardParaTest, CopyAndWholeRecordComparison)
{
    const std::vector<std::pair<const char*, std::function<void(WizardPara&)>>> changes = {
        {"exposeTime[0]", [](WizardPara& p) { p.exposeTime[0] = 1; }},
        {"gamma[7]", [](WizardPara& p) { p.gamma[7] = 1; }},
        {"trigInLine[3]", [](WizardPara& p) { p.trigInLine[3] = -1; }},
        {"inPolarity[8]", [](WizardPara& p) { p.inPolarity[8] = 1; }},
        {"outContact[8]", [](WizardPara& p) { p.outContact[8] = 1; }},
        {"isSemiAuto", [](WizardPara& p) { p.isSemiAuto = 1; }},
        {"motionCorrect", [](WizardPara& p) { p.motionCorrect = -1; }},
        {"colorMinArea", [](WizardPara& p) { p.colorMinArea = 1; }},
        {"reserved1", [](WizardPara& p) { p.reserved1 = 1; }},
        {"templateIsNg[7]", [](WizardPara& p) { p.templateIsNg[7] = 1; }},
        {"isImageZoom", [](WizardPara& p) { p.isImageZoom = 1; }},
        {"sysFun", [](WizardPara& p) { p.sysFun = 3; }},
        {"sysFunCfg", [](WizardPara& p) { p.sysFunCfg = 3; }},
        {"fillValue", [](WizardPara& p) { p.fillValue = 1; }},
        {"password", [](WizardPara& p) { std::strcpy(p.password, "1"); }},
        {"days", [](WizardPara& p) { p.days = 1; }},
        {"detectRow[4]", [](WizardPara& p) { p.detectRow[4] = -1; }},
        {"detectRowLoaded[0]", [](WizardPara& p) { p.detectRowLoaded[0] = 1; }},
        {"outNameIndex[7]", [](WizardPara& p) { p.outNameIndex[7] = 1; }},
        {"ioRowCount", [](WizardPara& p) { p.ioRowCount = 4; }},
        {"reservedB[7]", [](WizardPara& p) { p.reservedB[7] = 1; }},
        {"isVMirror[7]", [](WizardPara& p) { p.isVMirror[7] = 1; }},
        {"groupName", [](WizardPara& p) { p.groupName = "B"; }},
        {"groupIndex", [](WizardPara& p) { p.groupIndex = 0; }},
        {"reserved6", [](WizardPara& p) { p.reserved6 = 1; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        WizardPara a;
        WizardPara b;
        b = a;
        EXPECT_TRUE(a == b);
        change.second(b);
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
        a = b; // copy assignment brings every field over
        EXPECT_TRUE(a == b);
    }

    // Bytes after the password's terminator do not count; the group folder
    // does not either.
    WizardPara a;
    WizardPara b;
    std::strcpy(a.password, "1234");
    std::strcpy(b.password, "1234");
    b.password[10] = 'x';
    b.groupDir = QDir("/tmp");
    EXPECT_TRUE(a == b);

    // Copying carries the group folder too.
    a = b;
    EXPECT_EQ(a.groupDir.path(), QStringLiteral("/tmp"));
}

TEST(WizardParaTest, SelectableIONameTables)
{
    EXPECT_EQ(InName(7, 0), QStringLiteral("复位键"));
    EXPECT_EQ(InName(7, 1), QStringLiteral("Res but"));
    EXPECT_EQ(InName(7, 2), QStringLiteral("復位鍵"));
    EXPECT_EQ(InName(7, 3), QStringLiteral("Res but"));
    EXPECT_EQ(InName(15, 1), QStringLiteral("Neu C O"));
    EXPECT_EQ(OutName(13, 0), QStringLiteral("机手动作"));
    EXPECT_EQ(OutName(8, 1), QStringLiteral("Al thread"));
    EXPECT_EQ(OutName(9, 2), QStringLiteral("允許旋轉"));
    // Outside the tables: the first name.
    EXPECT_EQ(InName(16, 1), QStringLiteral("Mol op"));
    EXPECT_EQ(OutName(-1, 1), QStringLiteral("Al clam"));
    EXPECT_EQ(OutName(0, 9), QStringLiteral("允许合模"));
    const int trig[8] = {1, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TriginNo[i], trig[i]);
}
