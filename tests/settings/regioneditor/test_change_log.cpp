// The texts of the change records of a region save, from two models that
// differ in one way each.

#include "lang/LanguageTable.h"
#include "regions/CammerSingleton.h"
#include "settings/regioneditor/RegionChangeLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QString detectionName(int g)
{
    return g == 0 ? QStringLiteral("成品") : QStringLiteral("模腔");
}

class ChangeLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool filled = FillLanguageTable();
        ASSERT_TRUE(filled);
        gLan = 0;
        live = std::make_unique<CammerSingleton>(0);
        for (int g = 0; g < CammerSingleton::kDetections; ++g)
            live->roiCount[g] = 0;
    }

    // Detection 0 with three regions: defect, spot, ignore.
    void threeRegions()
    {
        for (int r = 0; r < 3; ++r)
            live->setDefaultRoi(0, r);
        live->roiCount[0] = 3;
        live->roiFunc[0][1] = FuncSpot;
        live->paramA[0][1] = 10;
        live->paramB[0][1] = 900;
        live->paramC[0][1] = (200 << 8) | 30; // maximum 200, minimum 30
        live->roiFunc[0][2] = FuncIgnore;
    }

    QStringList records(const CammerSingleton& edit) const
    {
        return regionlog::changeRecords(0, *live, edit, 2, &detectionName);
    }

    std::unique_ptr<CammerSingleton> live;
};

TEST_F(ChangeLogTest, AddedAndDeletedRegionsNameShapeNumberAndFunction)
{
    threeRegions();
    CammerSingleton added = *live;
    added.setDefaultRoi(0, 3);
    added.roiCount[0] = 4;
    added.paramA[0][3] = 45; // sensitivity
    added.paramB[0][3] = 120; // alarm area
    added.paramC[0][3] = 7;   // filter size
    EXPECT_EQ(records(added),
              QStringList{"1号相机成品检测增加了矩形区域4，功能是缺陷检测，灵敏度为45，过滤尺寸为7，报警面积为120"});

    CammerSingleton deleted = *live;
    deleted.roiCount[0] = 2;
    EXPECT_EQ(records(deleted), QStringList{"1号相机成品检测删除了矩形区域3，功能是忽略区域"});

    // A region deleted from the middle shows as changed regions followed by
    // a deleted one at the end.
    CammerSingleton shifted = *live;
    shifted.roiCount[0] = 1;
    const QStringList texts = records(shifted);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "1号相机成品检测删除了矩形区域3，功能是忽略区域");
    EXPECT_EQ(texts[0], "1号相机成品检测删除了矩形区域2，功能是斑点检测");
}

TEST_F(ChangeLogTest, AddedRegionDescriptionsFillTheirValuesInTheirNamedPlaces)
{
    struct Case {
        int func;
        int a, b, c;
        int shape;
        QString text;
    };
    const Case cases[] = {
        {FuncSpot, 10, 900, (200 << 8) | 30, ShapeRect,
         "斑点检测，最小灰度为30，最大灰度为200，最小面积为10，最大面积为900"},
        // Locate: A accuracy, B least match, C search speed.
        {FuncLocate, 5, 60, 3, ShapeCircle, "目标定位，搜索速度为3，定位精度为5，最少匹配为60"},
        {FuncAngle, 1, 2, 3, ShapePolygon, "角度校正"},
        {FuncWhiteCount, 1, 2, 3, ShapeRect, "白斑个数"},
        {FuncColorSpot, 1, 2, 3, ShapeRect, "颜色斑点"},
    };
    const QString shapes[] = {QString(), "矩形", "多边形", QString(), "圆形"};
    for (const Case& k : cases) {
        CammerSingleton edit = *live;
        edit.setDefaultRoi(1, 0);
        edit.roiCount[1] = 1;
        edit.roiFunc[1][0] = k.func;
        edit.paramA[1][0] = k.a;
        edit.paramB[1][0] = k.b;
        edit.paramC[1][0] = k.c;
        edit.roiShape[1][0] = k.shape;
        EXPECT_EQ(records(edit), QStringList{"1号相机模腔检测增加了" + shapes[k.shape] + "区域1，功能是" + k.text})
            << "function " << k.func;
    }
}

TEST_F(ChangeLogTest, ChangedRegionsWriteOneRecordWithWhatChanged)
{
    threeRegions();
    using Edit = std::function<void(CammerSingleton&)>;
    struct Case {
        const char* what;
        Edit edit;
        QString text; // empty: no record
    };
    const Case cases[] = {
        {"sensitivity alone", [](CammerSingleton& m) { m.paramA[0][0] = 40; },
         "1号相机成品检测修改了矩形区域1，功能是缺陷检测，灵敏度从25改为40"},
        {"area and size", [](CammerSingleton& m) { m.paramB[0][0] = 150; m.paramC[0][0] = 4; },
         "1号相机成品检测修改了矩形区域1，功能是缺陷检测，面积从100改为150，最小尺寸从3改为4"},
        {"spot grey limits: low byte minimum, high byte maximum",
         [](CammerSingleton& m) { m.paramC[0][1] = (210 << 8) | 30; },
         "1号相机成品检测修改了矩形区域2，功能是斑点检测，最大灰度从200改为210"},
        {"ignore region moved", [](CammerSingleton& m) { m.rects[0][2].rect.translate(10, 0); },
         "1号相机成品检测修改了矩形区域3，功能是忽略区域，检测位置被修改"},
        {"function alone", [](CammerSingleton& m) { m.roiFunc[0][0] = FuncIgnore; },
         "1号相机成品检测修改了矩形区域1，功能从缺陷检测改为忽略区域"},
        {"ignore region made a defect region",
         [](CammerSingleton& m) { m.roiFunc[0][2] = FuncDefect; },
         "1号相机成品检测修改了矩形区域3，功能从忽略区域改为缺陷检测"},
        {"value of a function without change texts",
         [](CammerSingleton& m) { m.paramB[0][2] = 7; },
         "1号相机成品检测修改了矩形区域3，功能是忽略区域，参数B从100改为7"},
        {"output of a defect region", [](CammerSingleton& m) { m.roiOutput[0] = 2; },
         "1号相机成品检测修改了矩形区域1，功能是缺陷检测，参数N从0改为2"},
        {"selection only", [](CammerSingleton& m) { m.rects[0][0].SetSelected(true); }, QString()},
    };
    for (const Case& k : cases) {
        CammerSingleton edit = *live;
        k.edit(edit);
        const QStringList expected = k.text.isEmpty() ? QStringList{} : QStringList{k.text};
        EXPECT_EQ(records(edit), expected) << k.what;
    }

    // A region whose former function was angle correction.
    live->roiFunc[0][2] = FuncAngle;
    CammerSingleton edit = *live;
    edit.roiFunc[0][2] = FuncIgnore;
    EXPECT_EQ(records(edit), QStringList{"1号相机成品检测修改了矩形区域3，功能从角度校正改为忽略区域"});
}

TEST_F(ChangeLogTest, EnglishRecordsUseTheEnglishTexts)
{
    threeRegions();
    gLan = 1;
    CammerSingleton edit = *live;
    edit.paramA[0][0] = 40;
    edit.roiCount[0] = 2;
    const QStringList texts = regionlog::changeRecords(1, *live, edit, 1, [](int) { return QStringLiteral("Prod"); });
    gLan = 0;
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "Detection Prod of camera 2 Changed the rectangular  area 1, The function is Defect detection, "
                        "Changing the sensitivity  from 25 to 40");
    EXPECT_EQ(texts[1], "Detection Prod of camera 2 Deleted rectangular  area 3, function is Ignore Area");
}

} // namespace
