// Storing and loading the parameter set in table "sysparam" of PARAM.db.

#include "ParamTestUtil.h"
#include "TempInstall.h"
#include "lang/LanguageTable.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace paramtest;

namespace {

class ParamRowsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        gLan = 0;
        fillTexts();
    }
    void TearDown() override
    {
        WizardPara::setSaveStepHook({});
        closeDb();
        gLan = 0;
        TempInstallTest::TearDown();
    }

    // Loads a set from ./PARAM.db (the connection is open).
    WizardPara load()
    {
        WizardPara set;
        set.LoadDatafromFile();
        return set;
    }
};

QString zeros(int n)
{
    QStringList z;
    for (int i = 0; i < n; ++i)
        z << QStringLiteral("0");
    return z.join(' ');
}

} // namespace

// A freshly constructed set saved into an empty table: every row is added,
// with exactly these texts.
TEST_F(ParamRowsTest, FreshSetSavesTheExactRowTexts)
{
    createDb();
    WizardPara fresh;
    fresh.SaveDatatoFile();

    const QMap<QString, QString> expected = {
        {"trigInDelay", zeros(8)},
        {"exposeTime", zeros(4)},
        {"sharp", zeros(4)},
        {"contrast", zeros(4)},
        {"adjustPlus", zeros(4)},
        {"numFailDetect", zeros(8)},
        {"numAllDetect", zeros(8)},
        {"isPswUsed", "0"},
        {"password", ""},
        {"system1", zeros(9)},
        {"system2", zeros(18)},
        {"system3", zeros(11)},
        {"system4", zeros(3)},
        {"system5", zeros(13)},
        {"system6", zeros(12)},
        {"system7", zeros(20)},
        {"system8", "2 " + zeros(19)},
        {"system9", zeros(8) + " 5 5 " + zeros(10)},
        {"system10", zeros(16) + " 31 0 0 0"},
        {"system11", zeros(20)},
        {"system12", zeros(20)},
        {"system13", zeros(20)},
        {"system14", zeros(20)},
    };
    EXPECT_EQ(toStd(readRows()), toStd(expected));
}

// Each stored field lands at its row and 1-based position, and nowhere else;
// fields that are not stored change no row.
TEST_F(ParamRowsTest, EachFieldIsStoredAtItsRowAndPosition)
{
    using Pos = std::pair<const char*, int>;
    struct Case {
        const char* field;
        std::function<void(WizardPara&)> set;
        std::vector<Pos> positions;
    };
#define F(expr, ...) Case{#expr, [](WizardPara& p) { p.expr = 7; }, {__VA_ARGS__}}
    std::vector<Case> cases = {
        F(trigInDelay[0], {"trigInDelay", 1}), F(trigInDelay[7], {"trigInDelay", 8}),
        F(exposeTime[0], {"exposeTime", 1}), F(exposeTime[3], {"exposeTime", 4}),
        F(exposeTime[4], {"system5", 1}), F(exposeTime[5], {"system5", 2}),
        F(exposeTime[6], {"system6", 1}), F(exposeTime[7], {"system6", 2}),
        F(adjustPlus[2], {"adjustPlus", 3}), F(adjustPlus[4], {"system5", 3}),
        F(adjustPlus[5], {"system5", 4}), F(adjustPlus[6], {"system6", 3}), F(adjustPlus[7], {"system6", 4}),
        F(sharp[0], {"sharp", 1}), F(sharp[3], {"sharp", 4}), F(sharp[4], {"system5", 5}),
        F(sharp[5], {"system5", 6}), F(sharp[6], {"system6", 5}), F(sharp[7], {"system6", 6}),
        F(contrast[1], {"contrast", 2}), F(contrast[4], {"system5", 7}), F(contrast[5], {"system5", 8}),
        F(contrast[6], {"system6", 7}), F(contrast[7], {"system6", 8}),
        F(gamma[0], {"numAllDetect", 1}), F(gamma[7], {"numAllDetect", 8}),
        F(sysFunCfg, {"numFailDetect", 1}), F(moldSide, {"numFailDetect", 2}), F(isWDR, {"numFailDetect", 4}),
        F(isColorSpot, {"numFailDetect", 5}), F(isBlackArea, {"numFailDetect", 6}),
        F(isWhiteArea, {"numFailDetect", 7}), F(isSimilarity, {"numFailDetect", 8}),
        F(isPswUsed, {"isPswUsed", 1}),
        F(isSemiAuto, {"system1", 1}), F(isProductDetect, {"system1", 2}), F(isTwoSamePara, {"system1", 3}),
        F(motionCorrect, {"system1", 4}), F(isStopNoClamp, {"system1", 5}), F(preCutClamp, {"system1", 6}),
        F(reCheckCount, {"system1", 7}), F(picNumOK, {"system1", 8}), F(isRectToQuad, {"system1", 9}),
        F(cutThimbleOnClamp, {"system2", 1}), F(tempNum, {"system2", 2}), F(minSpot, {"system2", 3}),
        F(picNumNG, {"system2", 4}), F(thimblePulse, {"system2", 5}), F(clampPulse, {"system2", 6}),
        F(ngThimblePulse, {"system2", 7}), F(cutClampAfterMoldOk, {"system2", 8}),
        F(isProductNoThimble, {"system2", 9}), F(isPswSkipMold, {"system2", 10}),
        F(isPswAddTemplate, {"system2", 11}), F(lostCameraBox, {"system2", 12}),
        F(spareOutSync, {"system2", 14}), F(maxOffset, {"system2", 15}), F(screenOffTime, {"system2", 16}),
        F(speed, {"system2", 17}), F(inputTimeout, {"system2", 18}),
        F(spareInSync, {"system3", 1}), F(isDoorClearsAlarm, {"system3", 2}), F(diffAmplify, {"system3", 3}),
        F(isDefectDetect, {"system3", 4}), F(isSpotDetect, {"system3", 5}), F(isIgnoreArea, {"system3", 6}),
        F(isManualLocate, {"system3", 7}), F(isShowAllPara, {"system3", 8}), F(logoutTime, {"system3", 9}),
        F(reserved1, {"system3", 10}), F(isDoorTrigger, {"system3", 11}),
        F(isTemplateAutoUpdate, {"system4", 1}), F(filterSize, {"system4", 2}), F(alarmArea, {"system4", 3}),
        F(isOkNgPulse, {"system5", 9}), F(rotateAngle, {"system5", 10}), F(isCutThimbleOnAlarm, {"system5", 11}),
        F(sysUsage, {"system5", 12}), F(isCutClampOnAlarm, {"system5", 13}),
        F(debounceTime, {"system6", 9}), F(isStatistics, {"system6", 10}), F(reserved2, {"system6", 11}),
        F(isPswStopDetect, {"system6", 12}),
        F(comPort, {"system7", 1}), F(isColor, {"system7", 2}), F(isGrayHue, {"system7", 3}),
        F(isShowSnapshot, {"system7", 4}), F(outContact[0], {"system7", 5}), F(outContact[1], {"system7", 6}),
        F(outContact[2], {"system7", 7}), F(isNoLensOpt, {"system7", 8}), F(outContact[3], {"system7", 9}),
        F(isShowFactoryPara, {"system7", 10}), F(reserved3, {"system7", 11}), F(reserved4, {"system7", 12}),
        F(isShowRoiLive, {"system7", 13}), F(sampleSeparately, {"system7", 14}),
        F(outContact[4], {"system7", 15}), F(outContact[8], {"system7", 19}), F(isWhiteCount, {"system7", 20}),
        F(detectCount, {"system8", 1}), F(rowTrigger[0], {"system8", 2}), F(rowTrigger[7], {"system8", 9}),
        F(rowCutMode[0], {"system8", 10}), F(rowCutMode[7], {"system8", 17}),
        F(cutThimbleAfterProdOk, {"system8", 18}), F(isLogOn, {"system8", 19}),
        F(isMatchBrightness, {"system8", 20}),
        F(detectRow[0], {"system9", 1}), F(detectRow[7], {"system9", 8}), F(locateAccuracy, {"system9", 9}),
        F(pyramidLayers, {"system9", 10}), F(isMoldNgTimedOutput, {"system9", 11}), F(out4Pulse, {"system9", 12}),
        F(isContinuousDraw, {"system9", 13}), F(isNoDetectSignalRelease, {"system9", 14}),
        F(isProductNgNoThimble, {"system9", 15}), F(isContinuousCopy, {"system9", 16}),
        F(reserved5, {"system9", 17}), F(isInputResetReCheck, {"system9", 18}), F(reserved6, {"system9", 19}),
        F(inNameIndex[0], {"system10", 1}), F(inNameIndex[7], {"system10", 8}),
        F(outNameIndex[0], {"system10", 9}), F(outNameIndex[7], {"system10", 16}), F(days, {"system10", 17}),
        F(lostUpanAlarm, {"system10", 18}), F(useDiskSaveImage, {"system10", 19}),
        F(reservedA[0], {"system11", 1}), F(reservedB[7], {"system11", 16}), F(isSequential, {"system11", 17}),
        F(templateIsNg[0], {"system11", 18}), F(templateIsNg[1], {"system11", 19}),
        F(isAngleCorrect, {"system12", 1}), F(isHMirror[0], {"system12", 2}), F(isHMirror[7], {"system12", 9}),
        F(isVMirror[0], {"system12", 10}), F(isVMirror[7], {"system12", 17}),
        F(isNoRefreshAfterAlarm, {"system12", 18}), F(isAddAllTemplates, {"system12", 19}),
        F(isSeparateSignal, {"system12", 20}),
        F(isBlackCount, {"system13", 17}), F(isProductNgDoorSkip, {"system13", 18}),
        F(shieldThimble, {"system13", 20}),
        F(ngClampPulse, {"system14", 1}), F(moldOkCount, {"system14", 3}), F(isImageZoom, {"system14", 4}),
        // Not stored.
        F(sysFun), F(trigInLine[0]), F(inPolarity[0]), F(detectEnable[0]), F(colorMinArea), F(colorMaxArea),
        F(detectRowLoaded[0]), F(ioRowCount), F(templateIsNg[2]), F(groupIndex),
    };
#undef F
    // The scratch value fills every position without a field.
    Case fill{"fillValue", [](WizardPara& p) { p.fillValue = 7; },
              {{"numFailDetect", 3}, {"system9", 20}, {"system10", 20}, {"system11", 20}, {"system13", 19},
               {"system14", 2}}};
    for (int i = 1; i <= 16; ++i)
        fill.positions.push_back({"system13", i});
    for (int i = 5; i <= 20; ++i)
        fill.positions.push_back({"system14", i});
    cases.push_back(fill);

    createDb();
    WizardPara fresh;
    fresh.SaveDatatoFile();
    const QMap<QString, QString> base = readRows();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        WizardPara changed;
        c.set(changed);
        changed.SaveDatatoFile();
        const QMap<QString, QString> rows = readRowsQt();
        ASSERT_EQ(rows.keys(), base.keys());
        for (const QString& row : base.keys()) {
            QStringList want = base.value(row).split(' ');
            for (const Pos& pos : c.positions)
                if (row == QLatin1String(pos.first))
                    want[pos.second - 1] = QStringLiteral("7");
            EXPECT_EQ(rows.value(row).toStdString(), want.join(' ').toStdString()) << "row " << row.toStdString();
        }
    }

    // The interface language is stored with the set.
    gLan = 3;
    fresh.SaveDatatoFile();
    EXPECT_EQ(readRows().value("system2").split(' ').at(12), QStringLiteral("3"));
}

// A changed set comes back whole from a save and a load, apart from what
// loading derives or resets.
TEST_F(ParamRowsTest, SaveThenLoadGivesTheSetBack)
{
    createFactoryDb();
    WizardPara a = load();
    for (int c = 0; c < 8; ++c) {
        a.exposeTime[c] = 11 + c;
        a.adjustPlus[c] = 21 + c;
        a.sharp[c] = 31 + c;
        a.contrast[c] = 41 + c;
        a.gamma[c] = 51 + c;
        a.trigInDelay[c] = 100 + c;
        a.isHMirror[c] = c % 2;
        a.isVMirror[c] = (c + 1) % 2;
        a.rowCutMode[c] = c % 6;
        a.reservedA[c] = 1000 + c;
        a.reservedB[c] = 2000 + c;
        a.outNameIndex[c] = 13 - c;
    }
    a.sysFunCfg = 2;
    a.moldSide = 1;
    a.motionCorrect = -1;
    a.screenOffTime = 0;
    a.maxOffset = 1234;
    a.isSimilarity = 1;
    a.isShowFactoryPara = 1;
    a.reserved6 = 66;
    a.templateIsNg[1] = 1;
    a.fillValue = 0;
    std::strcpy(a.password, "it's 42");
    gLan = 2;
    a.SaveDatatoFile();

    gLan = 0;
    WizardPara b = load();
    EXPECT_EQ(gLan, 2);
    // The stored mode becomes the active one at this load.
    EXPECT_EQ(b.sysFun, 2);
    EXPECT_EQ(b.sysFunCfg, 2);
    EXPECT_STREQ(b.password, "it's 42");

    // Align what loading derives or is not stored, then the sets match.
    a.sysFun = b.sysFun;
    std::memcpy(a.trigInLine, b.trigInLine, sizeof a.trigInLine);
    std::memcpy(a.detectEnable, b.detectEnable, sizeof a.detectEnable);
    std::memcpy(a.detectRowLoaded, b.detectRowLoaded, sizeof a.detectRowLoaded);
    a.ioRowCount = b.ioRowCount;
    EXPECT_TRUE(a == b);

    // A second save of the loaded set writes the same texts.
    const QMap<QString, QString> first = readRows();
    b.SaveDatatoFile();
    EXPECT_EQ(toStd(readRows()), toStd(first));
}

// Loading repairs what is out of range, reads missing and non-numeric values
// as 0 (and everything after a bad one), and ignores extra values.
TEST_F(ParamRowsTest, LoadRepairsStoredValues)
{
    struct Case {
        const char* row;
        QString value;
        std::function<void(const WizardPara&)> check;
    };
    const std::vector<Case> cases = {
        {"exposeTime", "-5 10001 0 10000",
         [](const WizardPara& p) {
             EXPECT_EQ(p.exposeTime[0], 30);
             EXPECT_EQ(p.exposeTime[1], 30);
             EXPECT_EQ(p.exposeTime[2], 0);
             EXPECT_EQ(p.exposeTime[3], 10000);
         }},
        {"adjustPlus", "-1 5", [](const WizardPara& p) { EXPECT_EQ(p.adjustPlus[0], 32); EXPECT_EQ(p.adjustPlus[1], 5); }},
        {"system6", "30 -1 -1 -1 -1 -1 -1 -1 0 1 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.exposeTime[7], 30);
             EXPECT_EQ(p.adjustPlus[6], 32);
             EXPECT_EQ(p.adjustPlus[7], 32);
             EXPECT_EQ(p.sharp[6], 0);
             EXPECT_EQ(p.contrast[7], 50);
         }},
        {"numAllDetect", "70 10001 -3", [](const WizardPara& p) {
             EXPECT_EQ(p.gamma[0], 70);
             EXPECT_EQ(p.gamma[1], 70);
             EXPECT_EQ(p.gamma[2], 70);
             EXPECT_EQ(p.gamma[3], 0); // missing value
         }},
        // A short system2: language and everything after it read as 0.
        {"system2", "1 10 3 100 10 10 0 0 0 0 0 1",
         [](const WizardPara& p) {
             EXPECT_EQ(p.lostCameraBox, 1);
             EXPECT_EQ(gLan, 0);
             EXPECT_EQ(p.spareOutSync, 0);
             EXPECT_EQ(p.maxOffset, 8000);
             EXPECT_EQ(p.screenOffTime, 0);
             EXPECT_EQ(p.speed, 0);
             EXPECT_EQ(p.inputTimeout, 0);
         }},
        {"system2", "0 0 0 -1 -1 -1 0 0 0 0 0 0 4 0 0 29 101 100000001",
         [](const WizardPara& p) {
             EXPECT_EQ(p.tempNum, 10);
             EXPECT_EQ(p.minSpot, 3);
             EXPECT_EQ(p.picNumNG, 0);
             EXPECT_EQ(p.thimblePulse, 0);
             EXPECT_EQ(p.clampPulse, 0);
             EXPECT_EQ(gLan, 0);
             EXPECT_EQ(p.maxOffset, 8000);
             EXPECT_EQ(p.screenOffTime, 600);
             EXPECT_EQ(p.speed, 12);
             EXPECT_EQ(p.inputTimeout, 60);
         }},
        {"system2", "0 100 100 20000 10000 10000 0 0 0 0 0 0 3 0 8000 9999 100 100000000",
         [](const WizardPara& p) {
             EXPECT_EQ(p.tempNum, 100);
             EXPECT_EQ(p.minSpot, 100);
             EXPECT_EQ(p.picNumNG, 20000);
             EXPECT_EQ(gLan, 3);
             EXPECT_EQ(p.maxOffset, 8000);
             EXPECT_EQ(p.screenOffTime, 9999);
             EXPECT_EQ(p.speed, 100);
             EXPECT_EQ(p.inputTimeout, 100000000);
         }},
        {"system2", "0 10 3 100 10 10 0 0 0 0 0 0 1 0 0 30", [](const WizardPara& p) {
             EXPECT_EQ(p.screenOffTime, 30);
             EXPECT_EQ(p.maxOffset, 8000);
             EXPECT_EQ(gLan, 1);
         }},
        // A non-number ends the row: it and every later field read as 0.
        {"trigInDelay", "1 2 x 4 5 6 7 8",
         [](const WizardPara& p) {
             EXPECT_EQ(p.trigInDelay[0], 1);
             EXPECT_EQ(p.trigInDelay[1], 2);
             for (int d = 2; d < 8; ++d)
                 EXPECT_EQ(p.trigInDelay[d], 0) << d;
         }},
        {"system4", "1 5 200 99 98",
         [](const WizardPara& p) {
             EXPECT_EQ(p.isTemplateAutoUpdate, 1);
             EXPECT_EQ(p.filterSize, 5);
             EXPECT_EQ(p.alarmArea, 200);
         }},
        {"system4", "0 0 0", [](const WizardPara& p) { EXPECT_EQ(p.filterSize, 3); EXPECT_EQ(p.alarmArea, 100); }},
        {"system4", "0 101 1001", [](const WizardPara& p) { EXPECT_EQ(p.filterSize, 3); EXPECT_EQ(p.alarmArea, 100); }},
        {"numFailDetect", "7 5 -4 1 1 0 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.sysFun, SysFunStandard);
             EXPECT_EQ(p.sysFunCfg, SysFunStandard);
             EXPECT_EQ(p.moldSide, 5); // kept as stored outside the two-side modes
             EXPECT_EQ(p.fillValue, 0);
             EXPECT_EQ(p.isWDR, 1);
             EXPECT_EQ(p.isColorSpot, 0);
         }},
        {"numFailDetect", "1 5 0 0 0 0 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.sysFun, SysFunTwoColor);
             EXPECT_EQ(p.sysFunCfg, SysFunTwoColor);
             EXPECT_EQ(p.moldSide, 0); // left side
             EXPECT_EQ(p.detectEnable[0], 1);
             EXPECT_EQ(p.detectEnable[2], 0);
         }},
        {"system1", "0 1 0 1 0 10001 -1 20001 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.motionCorrect, -1);
             EXPECT_EQ(p.preCutClamp, 0);
             EXPECT_EQ(p.reCheckCount, 0);
             EXPECT_EQ(p.picNumOK, 0);
         }},
        {"system1", "0 1 0 0 0 10000 10000 20000 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.motionCorrect, 0);
             EXPECT_EQ(p.preCutClamp, 10000);
             EXPECT_EQ(p.reCheckCount, 10000);
             EXPECT_EQ(p.picNumOK, 20000);
         }},
        {"system3", "0 0 5 0 0 1 0 0 10001 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.diffAmplify, 0);
             EXPECT_EQ(p.logoutTime, 0);
             EXPECT_EQ(p.isDefectDetect, 1); // no region algorithm was on
         }},
        {"system3", "0 0 4 0 1 1 0 0 10000 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.diffAmplify, 4);
             EXPECT_EQ(p.isDefectDetect, 0); // the spot algorithm is on
         }},
        {"system5", "30 30 32 32 0 0 50 50 0 181 0 0 0", [](const WizardPara& p) { EXPECT_EQ(p.rotateAngle, 0); }},
        {"system7", "101 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0", [](const WizardPara& p) { EXPECT_EQ(p.comPort, 0); }},
        {"system8", "9", [](const WizardPara& p) { EXPECT_EQ(p.detectCount, 2); }},
        {"system8", "8", [](const WizardPara& p) { EXPECT_EQ(p.detectCount, 8); }},
        {"system9", "0 1 -1 -1 -1 -1 -1 -1 11 -1 0 0 0 0 0 0 0 0 0 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.locateAccuracy, 5);
             EXPECT_EQ(p.pyramidLayers, 5);
         }},
        // The scratch value is read back from every position without a
        // field; system14 is read last.
        {"system14", zeros(19) + " 100000001", [](const WizardPara& p) { EXPECT_EQ(p.fillValue, 0); }},
        {"system14", zeros(19) + " 100000000", [](const WizardPara& p) { EXPECT_EQ(p.fillValue, 100000000); }},
        {"system10", "0 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 0 1 1 0",
         [](const WizardPara& p) {
             EXPECT_EQ(p.days, 31);
             EXPECT_EQ(p.lostUpanAlarm, 1);
             EXPECT_EQ(p.useDiskSaveImage, 1);
         }},
        {"password", QString(99, QChar('a')), [](const WizardPara& p) { EXPECT_EQ(std::strlen(p.password), 99u); }},
        {"password", QString(100, QChar('a')), [](const WizardPara& p) { EXPECT_STREQ(p.password, ""); }},
    };

    createFactoryDb();
    closeDb();
    ASSERT_TRUE(QFile::copy("PARAM.db", "factory.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = '%2'").arg(QLatin1String(c.row), c.value).toStdString());
        closeDb();
        QFile::remove("PARAM.db");
        ASSERT_TRUE(QFile::copy("factory.db", "PARAM.db"));
        params::openParamDatabase();
        QSqlQuery q(QSqlDatabase::database("dbIn"));
        q.prepare("update sysparam set value=? where name=?");
        q.addBindValue(c.value);
        q.addBindValue(QString::fromLatin1(c.row));
        ASSERT_TRUE(q.exec());
        gLan = 0;
        const WizardPara set = load();
        c.check(set);
        // Not stored: both colour areas start each run at 1000.
        EXPECT_EQ(set.colorMinArea, 1000);
        EXPECT_EQ(set.colorMaxArea, 1000);
    }
}

// A row the database lacks (an older database) holds the factory file's
// values in the run; PARAM.db itself is not written at start: the next save
// stores the rows with the values in use. Without a factory file the fields
// keep their values.
TEST_F(ParamRowsTest, MissingRowsTakeTheFactoryValuesWithoutWritingTheFile)
{
    createFactoryDb();
    closeDb();
    ASSERT_TRUE(QDir().mkpath("paraGroup/default"));
    ASSERT_TRUE(QFile::rename("PARAM.db", "paraGroup/default/PARAM.db"));
    const QMap<QString, QString> factory = factoryRows();
    QMap<QString, QString> rows = factory;
    rows["trigInDelay"] = "7 7 7 7 7 7 7 7";
    for (const char* name : {"exposeTime", "system5", "system7", "system10", "password"})
        rows.remove(name);
    createDb(rows);
    const QByteArray before = readFile("PARAM.db");

    WizardPara set = load();
    EXPECT_EQ(set.trigInDelay[0], 7); // its own rows stay its own
    EXPECT_EQ(set.exposeTime[0], 30);
    EXPECT_EQ(set.exposeTime[4], 30); // cameras 5 and 6: exposure and gain
    EXPECT_EQ(set.exposeTime[5], 30);
    EXPECT_EQ(set.adjustPlus[4], 32);
    EXPECT_EQ(set.adjustPlus[5], 32);
    EXPECT_EQ(set.contrast[4], 50);
    EXPECT_EQ(set.outContact[2], 1);
    EXPECT_EQ(set.outContact[4], 1);
    EXPECT_EQ(set.inNameIndex[1], 3);
    EXPECT_STREQ(set.password, "123456");
    EXPECT_EQ(readFile("PARAM.db"), before) << "PARAM.db was written at start";

    ASSERT_TRUE(set.SaveDatatoFile());
    const QMap<QString, QString> saved = readRows();
    for (const char* name : {"exposeTime", "system5", "system7", "system10", "password"})
        EXPECT_EQ(saved.value(name), factory.value(name)) << name;
    EXPECT_EQ(saved.value("trigInDelay"), "7 7 7 7 7 7 7 7");

    // No factory file: the fields keep their values, nothing is written.
    ASSERT_TRUE(QFile::remove("paraGroup/default/PARAM.db"));
    sqlExec("delete from sysparam where name in ('system5', 'system7')");
    const QByteArray without = readFile("PARAM.db");
    WizardPara kept;
    kept.exposeTime[4] = 44;
    kept.adjustPlus[5] = 55;
    kept.LoadDatafromFile();
    EXPECT_EQ(kept.exposeTime[4], 44);
    EXPECT_EQ(kept.adjustPlus[5], 55);
    EXPECT_EQ(kept.trigInDelay[0], 7);
    EXPECT_EQ(readFile("PARAM.db"), without);
}

// A database without the table, or no connection at all, leaves the fields
// at their values and repairs them.
TEST_F(ParamRowsTest, LoadWithoutTableRepairsConstructorValues)
{
    createDb();
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database("dbIn")).exec("DROP TABLE sysparam"));
    const WizardPara set = load();
    EXPECT_EQ(set.exposeTime[0], 0);
    EXPECT_EQ(set.tempNum, 10);
    EXPECT_EQ(set.filterSize, 3);
    EXPECT_EQ(set.alarmArea, 100);
    EXPECT_EQ(set.maxOffset, 8000);
    EXPECT_EQ(set.minSpot, 3);
    EXPECT_EQ(set.motionCorrect, 0); // in range
    EXPECT_EQ(set.isDefectDetect, 1);
    EXPECT_EQ(gDNum, 2);

    closeDb();
    WizardPara noDb = load();
    EXPECT_EQ(noDb.tempNum, 10);
    noDb.SaveDatatoFile(); // no connection: nothing happens
}

// A save is one transaction: a process that dies between two statements
// leaves every row as it was.
TEST_F(ParamRowsTest, SaveInterruptedBetweenStatementsLeavesNoPartialSave)
{
    // "fast": the child is a fork of this process, in this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    createFactoryDb();
    const QMap<QString, QString> before = readRows();
    const QString dbPath = path("PARAM.db");

    EXPECT_EXIT(
        {
            closeDb();
            params::openParamDatabase(dbPath);
            WizardPara::setSaveStepHook([](int written) {
                if (written == 12)
                    _exit(3);
            });
            WizardPara changed;
            changed.trigInDelay[0] = 99;
            changed.tempNum = 42;
            changed.days = 77;
            changed.SaveDatatoFile();
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "");

    closeDb();
    EXPECT_EQ(toStd(readRows()), toStd(before));

    // Without the interruption the same save lands whole.
    createFactoryDb();
    WizardPara changed;
    changed.trigInDelay[0] = 99;
    changed.days = 77;
    changed.SaveDatatoFile();
    const QMap<QString, QString> after = readRows();
    EXPECT_EQ(after.value("trigInDelay"), "99 0 0 0 0 0 0 0");
    EXPECT_EQ(after.value("system10").split(' ').at(16), "77");
}

// Values are bound, never spliced into the statement text.
TEST_F(ParamRowsTest, PasswordWithQuotesIsStoredAsWritten)
{
    createFactoryDb();
    WizardPara set = load();
    std::strcpy(set.password, "a'b\"; drop table sysparam; --");
    set.SaveDatatoFile();
    const QMap<QString, QString> rows = readRows();
    EXPECT_EQ(rows.size(), 23);
    EXPECT_EQ(rows.value("password"), "a'b\"; drop table sysparam; --");

    // SaveChkDBItem adds a missing row with "0" and leaves existing ones.
    set.SaveChkDBItem("x'y");
    set.SaveChkDBItem("password");
    const QMap<QString, QString> more = readRows();
    EXPECT_EQ(more.value("x'y"), "0");
    EXPECT_EQ(more.value("password"), rows.value("password"));
}

// The factory database loads without any repair and saves back unchanged.
TEST_F(ParamRowsTest, FactoryDatabaseRoundTrips)
{
    createFactoryDb();
    const QMap<QString, QString> factory = readRows();
    EXPECT_EQ(factory.size(), 23);
    WizardPara set = load();
    EXPECT_EQ(set.sysFun, SysFunStandard);
    EXPECT_EQ(set.isDefectDetect, 1);
    set.SaveDatatoFile();
    EXPECT_EQ(toStd(readRows()), toStd(factory));
}
