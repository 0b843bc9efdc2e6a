// The machine mode's derived detection and trigger assignment.

#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Row8 = std::array<int, 8>;
constexpr int K = 77; // marks an element the mode must leave alone

struct ModeCase {
    std::string name;
    int sysFun;
    int isSemiAuto;
    int isProductDetect;
    int moldSide;
    int detectCount;
    Row8 detectRow;
    Row8 rowTrigger;
    // Expected:
    int dNum;
    int ioRows;
    Row8 enable;
    Row8 trig;
    int leftSide; // -1: unchanged (starts at 5)
    int moldSideAfter;
    int isSeparateSignal = 0;
};

const Row8 kNoRows = {-1, -1, -1, -1, -1, -1, -1, -1};
const Row8 kZeros = {0, 0, 0, 0, 0, 0, 0, 0};

std::vector<ModeCase> modeCases()
{
    return {
        {"standard", 0, 0, 1, 0, 2, kNoRows, kZeros, 2, 4, {1, 1, K, K, K, K, K, K}, {0, 0, K, K, K, K, K, K}, -1, 0},
        {"standard semi-auto, product off", 0, 1, 0, 0, 2, kNoRows, kZeros, 2, 4, {0, 1, K, K, K, K, K, K},
         {0, 2, K, K, K, K, K, K}, -1, 0},
        // Separate detection signals: the ejector back end starts the mold
        // detection whether semi-automatic or not; the other modes ignore it.
        {"standard separate signals", 0, 0, 1, 0, 2, kNoRows, kZeros, 2, 4, {1, 1, K, K, K, K, K, K},
         {0, 2, K, K, K, K, K, K}, -1, 0, 1},
        {"standard separate signals, semi-auto", 0, 1, 1, 0, 2, kNoRows, kZeros, 2, 4, {1, 1, K, K, K, K, K, K},
         {0, 2, K, K, K, K, K, K}, -1, 0, 1},
        {"turntable left, separate signals", 2, 0, 1, 0, 2, kNoRows, kZeros, 4, 4, {1, 1, 0, 0, K, K, K, K},
         {0, 0, K, K, K, K, K, K}, 1, 0, 1},
        {"two-colour left", 1, 1, 1, 0, 2, kNoRows, kZeros, 4, 4, {1, 1, 0, 0, K, K, K, K}, {0, 2, K, K, K, K, K, K},
         1, 0},
        {"two-colour right", 1, 0, 1, 1, 2, kNoRows, kZeros, 4, 4, {0, 0, 1, 1, K, K, K, K}, {0, 3, K, K, K, K, K, K},
         0, 1},
        {"two-colour right, product off", 1, 0, 0, 1, 2, kNoRows, kZeros, 4, 4, {0, 0, 0, 1, K, K, K, K},
         {0, 3, K, K, K, K, K, K}, 0, 1},
        {"two-colour both", 1, 0, 1, 2, 2, kNoRows, kZeros, 4, 4, {1, 1, 1, 1, K, K, K, K},
         {0, 255, K, K, K, K, K, K}, -1, 2},
        {"two-colour side 3 counts as both", 1, 1, 0, 3, 2, kNoRows, kZeros, 4, 4, {0, 1, 0, 1, K, K, K, K},
         {0, 255, K, K, K, K, K, K}, -1, 3},
        {"two-colour side 5 becomes left", 1, 0, 1, 5, 2, kNoRows, kZeros, 4, 4, {1, 1, 0, 0, K, K, K, K},
         {0, 2, K, K, K, K, K, K}, 1, 0},
        {"turntable left", 2, 0, 1, 0, 2, kNoRows, kZeros, 4, 4, {1, 1, 0, 0, K, K, K, K}, {0, 0, K, K, K, K, K, K},
         1, 0},
        {"turntable left semi-auto", 2, 1, 1, 0, 2, kNoRows, kZeros, 4, 4, {1, 1, 0, 0, K, K, K, K},
         {0, 2, K, K, K, K, K, K}, 1, 0},
        {"turntable right", 2, 0, 1, 1, 2, kNoRows, kZeros, 4, 4, {0, 0, 1, 1, K, K, K, K}, {3, 3, K, K, K, K, K, K},
         0, 1},
        {"turntable right semi-auto", 2, 1, 1, 1, 2, kNoRows, kZeros, 4, 4, {0, 0, 1, 1, K, K, K, K},
         {3, 2, K, K, K, K, K, K}, 0, 1},
        {"turntable both", 2, 0, 1, 2, 2, kNoRows, kZeros, 4, 4, {1, 1, 1, 1, K, K, K, K},
         {255, 255, K, K, K, K, K, K}, -1, 2},
        {"turntable both semi-auto", 2, 1, 1, 2, 2, kNoRows, kZeros, 4, 4, {1, 1, 1, 1, K, K, K, K},
         {255, 2, K, K, K, K, K, K}, -1, 2},
        // Detection 0 on row 2 (trigger choice 1 = input 3), detection 1
        // without row, detection 2 on row 0 (choice 0 = input 1).
        {"multi-detect example", 3, 0, 1, 0, 3, {2, -1, 0, 5, 5, 5, 5, 5}, {0, 9, 1, 0, 0, 0, 0, 0}, 3, 3,
         {1, 0, 1, 0, 0, 0, 0, 0}, {2, -1, 0, -1, -1, -1, -1, -1}, -1, 0},
        {"multi-detect eight rows", 3, 0, 0, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 8,
         {1, 1, 1, 1, 1, 1, 1, 1}, {0, 2, 3, 4, 5, 6, 7, 8}, -1, 0},
        // Values outside their tables: a row outside 0..7 is no row, a
        // trigger choice outside 0..7 is choice 0.
        {"multi-detect bad indices", 3, 0, 1, 0, 4, {8, -2, 1, 0, 0, 0, 0, 0}, {-5, 12345, 0, 0, 0, 0, 0, 0}, 4, 4,
         {0, 0, 1, 1, 0, 0, 0, 0}, {-1, -1, 0, 0, -1, -1, -1, -1}, -1, 0},
    };
}

} // namespace

TEST(MachineModeTest, DerivedAssignmentOfEveryMode)
{
    for (const ModeCase& c : modeCases()) {
        SCOPED_TRACE(c.name);
        WizardPara p;
        p.sysFun = c.sysFun;
        p.isSemiAuto = c.isSemiAuto;
        p.isSeparateSignal = c.isSeparateSignal;
        p.isProductDetect = c.isProductDetect;
        p.moldSide = c.moldSide;
        p.detectCount = c.detectCount;
        for (int i = 0; i < 8; ++i) {
            p.detectRow[i] = c.detectRow[i];
            p.rowTrigger[i] = c.rowTrigger[i];
            p.detectEnable[i] = K;
            p.trigInLine[i] = K;
        }
        gDNum = -9;
        int leftSide = 5;
        p.DeriveModeAssignment(&leftSide);

        EXPECT_EQ(gDNum, c.dNum);
        EXPECT_EQ(p.ioRowCount, c.ioRows);
        EXPECT_EQ(p.moldSide, c.moldSideAfter);
        EXPECT_EQ(leftSide, c.leftSide == -1 ? 5 : c.leftSide);
        for (int d = 0; d < 8; ++d) {
            EXPECT_EQ(p.detectEnable[d], c.enable[d]) << "detection " << d;
            EXPECT_EQ(p.trigInLine[d], c.trig[d]) << "detection " << d;
        }
    }
}

TEST(MachineModeTest, MultiDetectRecordsTheRowsInUse)
{
    WizardPara p;
    p.sysFun = SysFunMultiDetect;
    p.detectCount = 3;
    const int rows[8] = {2, -1, 9, 4, 4, 4, 4, 4};
    for (int i = 0; i < 8; ++i) {
        p.detectRow[i] = rows[i];
        p.detectRowLoaded[i] = 55;
    }
    p.DeriveModeAssignment();
    EXPECT_EQ(p.detectRowLoaded[0], 2);
    EXPECT_EQ(p.detectRowLoaded[1], -1);
    EXPECT_EQ(p.detectRowLoaded[2], -1); // no such row
    for (int d = 3; d < 8; ++d)
        EXPECT_EQ(p.detectRowLoaded[d], 55) << d; // beyond the count: left as it was
}

TEST(MachineModeTest, StandardModeSetsOutputContacts4To7FromNgEjectorPulse)
{
    for (int pulse : {0, 1}) {
        WizardPara p;
        p.sysFun = SysFunStandard;
        p.ngThimblePulse = pulse;
        for (int& c : p.outContact)
            c = 9;
        p.DeriveModeAssignment();
        for (int k = 0; k < 9; ++k) {
            const int want = (k >= 4 && k <= 7) ? (pulse ? 0 : 1) : 9;
            EXPECT_EQ(p.outContact[k], want) << "pulse " << pulse << " output " << k;
        }
    }
    // Other modes leave the contacts alone.
    WizardPara p;
    p.sysFun = SysFunTwoColor;
    p.outContact[5] = 9;
    p.DeriveModeAssignment();
    EXPECT_EQ(p.outContact[5], 9);
}

TEST(MachineModeTest, ChangingTheConfiguredModeChangesNothingUntilLoad)
{
    WizardPara p;
    p.DeriveModeAssignment();
    const WizardPara before = p;
    const int dNum = gDNum;
    p.sysFunCfg = SysFunMultiDetect;
    EXPECT_EQ(p.sysFun, SysFunStandard);
    EXPECT_EQ(gDNum, dNum);
    EXPECT_EQ(p.detectEnable[1], before.detectEnable[1]);
    EXPECT_FALSE(p == before); // but the set differs, so the settings ask to save
}
