// The region model against real SQLite files: exact row texts, load repair
// rules, deletion of unused rows, atomic saves, parameter synchronisation,
// and value semantics of copies and comparison.
#include "regions/CammerSingleton.h"

#include "Static/geometry.h"
#include "lang/LanguageTable.h"
#include "params/ParamDatabase.h"

#include "ScreenSize.h"
#include "TempInstall.h"

#include <QMap>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kConn = QStringLiteral("regions-test");

class RegionModelTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        FillLanguageTable();
        warnings_.clear();
        CammerSingleton::setWarnHandler([this](const QString& t) { warnings_ << t; });
        CammerSingleton::setEditDetectSource(nullptr);
        masks_.assign(800, cv::Mat());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConn);
        db_.setDatabaseName(path("PARAM.db"));
        ASSERT_TRUE(db_.open());
    }
    void TearDown() override
    {
        CammerSingleton::setWarnHandler(nullptr);
        CammerSingleton::setEditDetectSource(nullptr);
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConn);
        TempInstallTest::TearDown();
    }

    void exec(const QString& sql)
    {
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    void createTable(int n = 0) { exec(QStringLiteral("create table cammer%1 (name text, value text)").arg(n)); }
    void setRow(const QString& name, const QString& value, int n = 0)
    {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("insert into cammer%1 values(?, ?)").arg(n));
        q.addBindValue(name);
        q.addBindValue(value);
        ASSERT_TRUE(q.exec());
    }
    QMap<QString, QString> rows(int n = 0)
    {
        QMap<QString, QString> out;
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("select name, value from cammer%1").arg(n)))
            while (q.next())
                out.insert(q.value(0).toString(), q.value(1).toString());
        return out;
    }
    std::unique_ptr<CammerSingleton> load(int n = 0, float sx = 1.0f, float sy = 1.0f)
    {
        auto m = std::make_unique<CammerSingleton>(n);
        RegionView view;
        view.scaleX = sx;
        view.scaleY = sy;
        view.masks = masks_.data();
        m->LoadDatafromFile(view, db_);
        return m;
    }

    QSqlDatabase db_;
    QStringList warnings_;
    std::vector<cv::Mat> masks_;
    moldtest::ScreenSize screen_; // 1920 x 1080
};

void setRect(CammerSingleton& m, int g, int r, QRect rc)
{
    m.roiShape[g][r] = ShapeRect;
    m.rects[g][r].rect = rc;
}

void setRing(CammerSingleton& m, int g, int r, QPoint c, int radius, int inner)
{
    m.roiShape[g][r] = ShapeCircle;
    m.circles[g][r].center = c;
    m.circles[g][r].radius = radius;
    m.circles[g][r].innerRadius = inner;
    m.circles[g][r].UpdateRect();
}

void setPolygon(CammerSingleton& m, int g, int r, std::vector<QPoint> pts, bool hand)
{
    m.roiShape[g][r] = ShapePolygon;
    m.polygons[g][r].setPoints(static_cast<int>(pts.size()), pts.data());
    m.polygons[g][r].SetHand(hand);
}

void setParams(CammerSingleton& m, int g, int r, int a, int b, int c, int func)
{
    m.paramA[g][r] = a;
    m.paramB[g][r] = b;
    m.paramC[g][r] = c;
    m.roiFunc[g][r] = func;
}

// A model with one region of every kind in detection 0.
CammerSingleton sampleModel(int n = 0)
{
    CammerSingleton m(n);
    m.roiCount[0] = 5;
    for (int k = 0; k < 8; ++k)
        m.reserved[0][k] = k + 1;
    setParams(m, 0, 0, 25, 100, 3, FuncDefect);
    setRect(m, 0, 0, QRect(QPoint(50, 50), QPoint(100, 100)));
    m.roiOutput[0] = 1;
    setParams(m, 0, 1, 7, 8, 9, FuncBlackArea);
    setRing(m, 0, 1, {500, 300}, 40, 10);
    m.roiOutput[1] = 2;
    setParams(m, 0, 2, 1, 2, 0x3010, FuncSpot);
    setPolygon(m, 0, 2, {{10, 10}, {20, 20}, {30, 10}}, false);
    setParams(m, 0, 3, 4, 5, 6, FuncWhiteCount);
    setPolygon(m, 0, 3, {{100, 100}, {200, 110}, {150, 190}, {120, 160}}, true);
    m.roiOutput[3] = 3;
    setParams(m, 0, 4, -1, 0, 2, FuncIgnore);
    m.roiShape[0][4] = 0;  // a region without shape
    return m;
}

TEST_F(RegionModelTest, SaveWritesExactRowTextsAndCreatesTheTable)
{
    const CammerSingleton m = sampleModel(2);
    ASSERT_TRUE(m.SaveDatatoFile(db_));
    const auto r = rows(2);
    EXPECT_EQ(r.value("detect0"), "5 1 2 3 4 5 6 7 8");
    for (int g = 1; g < 8; ++g)
        EXPECT_EQ(r.value(QStringLiteral("detect%1").arg(g)), "0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(r.value("ROI0-0"), "3 25 100 0 1 1 0 50 50 100 100");
    EXPECT_EQ(r.value("ROI0-1"), "9 7 8 4 4 2 0 500 300 655400");  // 10 * 65536 + 40
    EXPECT_EQ(r.value("ROI0-2"), "12304 1 2 1 2 0 3 10 10 20 20 30 10 ");
    EXPECT_EQ(r.value("ROI0-3"), "6 4 5 7 258 3 4 100 100 200 110 150 190 120 160 ");
    EXPECT_EQ(r.value("ROI0-4"), "2 -1 0 2 0 0 ");
    EXPECT_EQ(r.size(), 8 + 5);

    // The file is an ordinary SQLite database for the command-line tool.
    const QString sqlite = QStandardPaths::findExecutable("sqlite3");
    if (sqlite.isEmpty())
        return;
    QProcess p;
    p.start(sqlite, {path("PARAM.db"), "select value from cammer2 where name='ROI0-1';"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "9 7 8 4 4 2 0 500 300 655400");
}

TEST_F(RegionModelTest, SaveThenLoadGivesTheSameModel)
{
    const CammerSingleton saved = sampleModel();
    ASSERT_TRUE(saved.SaveDatatoFile(db_));
    auto loaded = load(0, 2.0f, 2.0f);
    EXPECT_TRUE(*loaded == saved);
    EXPECT_TRUE(warnings_.isEmpty());
    EXPECT_TRUE(loaded->polygons[0][3].getHand());
    EXPECT_FALSE(loaded->polygons[0][2].getHand());
    EXPECT_EQ(loaded->circles[0][1].radius, 40);
    EXPECT_EQ(loaded->circles[0][1].innerRadius, 10);
    EXPECT_EQ(loaded->reserved[0][7], 8);

    // Image values and masks follow the view's scale.
    EXPECT_EQ(loaded->rects[0][0].imageRect, QRect(QPoint(25, 25), QPoint(50, 50)));  // 51/2 = 25.5 -> 26 wide
    EXPECT_EQ(masks_[0].rows, 26);
    EXPECT_EQ(masks_[0].cols, 26);
    EXPECT_EQ(masks_[1].rows, 40);  // ring: image radius 20
    EXPECT_EQ(masks_[1].at<uchar>(20, 20), 0);
    EXPECT_EQ(masks_[1].at<uchar>(20, 2), 255);
    EXPECT_EQ(loaded->polygons[0][2].imageBox, QRect(QPoint(5, 5), QPoint(14, 9)));
    EXPECT_EQ(masks_[2].size(), cv::Size(10, 5));
    EXPECT_TRUE(masks_[4].empty());  // no shape: slot untouched

    // Saving the loaded model again writes the same rows.
    const auto before = rows();
    ASSERT_TRUE(loaded->SaveDatatoFile(db_));
    EXPECT_EQ(rows(), before);
}

TEST_F(RegionModelTest, LoadRepairsStoredRegions)
{
    std::vector<QString> big;
    QString bigValue = "0 0 0 0 2 0 8096 ";
    for (int i = 0; i < 8096; ++i)
        bigValue += QStringLiteral("%1 %2 ").arg(10 + i % 1000).arg(20 + i % 500);

    struct Case {
        const char* what;
        QString value;
        std::function<void(const CammerSingleton&)> check;
    };
    const QRect defaultRect(QPoint(50, 50), QPoint(100, 100));
    auto isDefault = [defaultRect](const CammerSingleton& m) {
        EXPECT_EQ(m.roiShape[0][0], ShapeRect);
        EXPECT_EQ(m.rects[0][0].rect, defaultRect);
        EXPECT_EQ(m.roiFunc[0][0], FuncDefect);
        EXPECT_EQ(m.paramA[0][0], 25);
        EXPECT_EQ(m.paramB[0][0], 100);
        EXPECT_EQ(m.paramC[0][0], 3);
        EXPECT_EQ(m.roiOutput[0], 0);
    };
    const std::vector<Case> cases = {
        {"polygon n = 0", "7 8 9 4 2 2 0 ", isDefault},
        {"polygon n = 8097", "7 8 9 4 2 2 8097 10 10 20 20 ", isDefault},
        {"polygon n = -3", "7 8 9 4 2 2 -3 ", isDefault},
        {"polygon n = 8096", bigValue,
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.polygons[0][0].count(), 8096);
             EXPECT_EQ(m.polygons[0][0].point(8095), QPoint(10 + 8095 % 1000, 20 + 8095 % 500));
         }},
        {"vertex off screen", "1 2 3 0 2 0 3 0 5000 100 100 2000 -7 ",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.polygons[0][0].point(0), QPoint(3, 1077));
             EXPECT_EQ(m.polygons[0][0].point(2), QPoint(1917, 3));
             EXPECT_EQ(m.paramC[0][0], 1);
             EXPECT_EQ(m.paramA[0][0], 2);
             EXPECT_EQ(m.paramB[0][0], 3);
         }},
        {"gesture mark", "1 2 3 0 258 0 3 10 10 90 10 50 90 ",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.roiShape[0][0], ShapePolygon);
             EXPECT_TRUE(m.polygons[0][0].getHand());
         }},
        {"rect with code 257", "1 2 3 5 257 1 0 10 20 300 400",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.roiShape[0][0], ShapeRect);
             EXPECT_EQ(m.rects[0][0].rect, QRect(QPoint(10, 20), QPoint(300, 400)));
             EXPECT_EQ(m.roiOutput[0], 1);
         }},
        {"rect off screen and swapped", "1 2 3 5 1 0 0 5000 -5 0 2000",
         [](const CammerSingleton& m) { EXPECT_EQ(m.rects[0][0].rect, QRect(QPoint(3, 3), QPoint(1917, 1077))); }},
        {"output 4", "1 2 3 0 1 4 0 10 20 300 400", [](const CammerSingleton& m) { EXPECT_EQ(m.roiOutput[0], 0); }},
        {"output -1", "1 2 3 0 1 -1 0 10 20 300 400", [](const CammerSingleton& m) { EXPECT_EQ(m.roiOutput[0], 0); }},
        {"ring", "1 2 3 0 4 3 0 500 300 655400",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.circles[0][0].radius, 40);
             EXPECT_EQ(m.circles[0][0].innerRadius, 10);
             EXPECT_EQ(m.circles[0][0].rect, QRect(QPoint(460, 260), QPoint(539, 339)));
             EXPECT_EQ(m.roiOutput[0], 3);
         }},
        {"ring inner larger than outer", "1 2 3 0 4 0 0 500 300 1966090",  // 30 << 16 | 10
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.circles[0][0].radius, 10);
             EXPECT_EQ(m.circles[0][0].innerRadius, 10);
         }},
        {"ring larger than the screen", "1 2 3 0 4 0 0 960 540 4294967295",
         [](const CammerSingleton& m) {
             const Circle& c = m.circles[0][0];
             EXPECT_GE(c.rect.left(), 3);
             EXPECT_GE(c.rect.top(), 3);
             EXPECT_LE(c.rect.right(), 1917);
             EXPECT_LE(c.rect.bottom(), 1077);
             EXPECT_LE(c.innerRadius, c.radius);
             EXPECT_EQ(c.radius, 537);
         }},
        {"unknown shape code", "1 2 3 0 3 0 5 6 7",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.roiShape[0][0], 3);
             EXPECT_EQ(m.paramC[0][0], 1);
         }},
        {"short row", "5 6",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.paramC[0][0], 5);
             EXPECT_EQ(m.paramA[0][0], 6);
             EXPECT_EQ(m.paramB[0][0], 0);
             EXPECT_EQ(m.roiShape[0][0], 0);
         }},
        {"junk numbers", "x 6 7 zz 1 0 0 10 10 q 50",
         [](const CammerSingleton& m) {
             EXPECT_EQ(m.paramC[0][0], 0);
             EXPECT_EQ(m.roiFunc[0][0], 0);
             EXPECT_EQ(m.rects[0][0].rect, QRect(QPoint(3, 10), QPoint(10, 50)));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        createTable(n);
        setRow("detect0", "1", n);
        setRow("ROI0-0", c.value, n);
        masks_.assign(800, cv::Mat());
        auto m = load(n);
        EXPECT_EQ(m->roiCount[0], 1);
        c.check(*m);
        if (m->roiShape[0][0] == ShapeRect || m->roiShape[0][0] == ShapePolygon || m->roiShape[0][0] == ShapeCircle)
            EXPECT_FALSE(masks_[0].empty());
        else
            EXPECT_TRUE(masks_[0].empty());
        ++n;
    }
    EXPECT_TRUE(warnings_.isEmpty());
}

TEST_F(RegionModelTest, OddStoredFormsSaveBackNormalised)
{
    createTable();
    setRow("detect0", "2");
    setRow("ROI0-0", "1 2 3 5 257 1 0 10 20 300 400");  // rectangle with a stray high byte
    setRow("ROI0-1", "7 8 9 4 2 2 0 ");                 // polygon without vertices
    auto m = load();
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    const auto r = rows();
    EXPECT_EQ(r.value("ROI0-0"), "1 2 3 5 1 1 0 10 20 300 400");
    EXPECT_EQ(r.value("ROI0-1"), "3 25 100 0 1 0 0 50 50 100 100");

    // A polygon region whose outline was emptied saves n = 0 and so comes
    // back as the default region.
    setPolygon(*m, 0, 1, {}, false);
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    EXPECT_EQ(rows().value("ROI0-1"), "3 25 100 0 2 0 0 ");
    EXPECT_EQ(load()->roiShape[0][1], ShapeRect);
}

TEST_F(RegionModelTest, LoadRepairsDetectionRows)
{
    createTable();
    setRow("detect0", "101");
    setRow("detect1", "-1 5 5");
    setRow("detect2", "0");
    setRow("detect3", "2 9 8");
    // detect4..7 missing; detect3's ROI3-1 missing -> default region
    setRow("ROI3-0", "1 2 3 0 1 2 0 10 10 60 60");
    auto m = load();
    EXPECT_EQ(m->roiCount[0], 0);
    EXPECT_EQ(m->roiCount[1], 0);
    EXPECT_EQ(m->roiCount[2], 0);
    EXPECT_EQ(m->roiCount[3], 2);
    EXPECT_EQ(m->reserved[1][0], 5);
    EXPECT_EQ(m->reserved[3][0], 9);
    EXPECT_EQ(m->reserved[3][1], 8);
    EXPECT_EQ(m->reserved[3][2], 0);
    EXPECT_EQ(m->rects[3][1].rect, QRect(QPoint(50, 50), QPoint(100, 100)));
    EXPECT_EQ(m->paramA[3][1], 25);
    EXPECT_EQ(m->roiOutput[0], 2);
    EXPECT_EQ(m->roiOutput[1], 0);

    // One message per bad count, the text-table entry 0.
    ASSERT_EQ(warnings_.size(), 2);
    EXPECT_EQ(warnings_[0], LanText(0));
    EXPECT_FALSE(warnings_[0].isEmpty());

    // Loading writes nothing: missing detection rows stay missing and the
    // rows of the bad counts stay until the next save, which makes them.
    auto r = rows();
    EXPECT_FALSE(r.contains("detect5"));
    EXPECT_EQ(r.value("detect0"), "101");
    EXPECT_FALSE(r.contains("ROI3-1"));
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    r = rows();
    EXPECT_EQ(r.value("detect5"), "0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(r.value("detect0"), "0 0 0 0 0 0 0 0 0");
    EXPECT_TRUE(r.contains("ROI3-1"));
}

TEST_F(RegionModelTest, OutputIsSharedPerRegionIndex)
{
    createTable();
    setRow("detect0", "6");
    setRow("detect1", "6");
    for (int r = 0; r < 6; ++r) {
        setRow(QStringLiteral("ROI0-%1").arg(r), QStringLiteral("1 2 3 0 1 %1 0 10 10 60 60").arg(r == 5 ? 1 : 0));
        setRow(QStringLiteral("ROI1-%1").arg(r), QStringLiteral("1 2 3 0 1 %1 0 10 10 60 60").arg(r == 5 ? 2 : 0));
    }
    auto m = load();
    EXPECT_EQ(m->roiOutput[5], 2);
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    const auto r = rows();
    EXPECT_EQ(r.value("ROI0-5"), "1 2 3 0 1 2 0 10 10 60 60");
    EXPECT_EQ(r.value("ROI1-5"), "1 2 3 0 1 2 0 10 10 60 60");
}

TEST_F(RegionModelTest, SaveDeletesRowsBeyondTheCount)
{
    createTable();
    setRow("detect0", "10");
    setRow("detect1", "100");
    for (int r = 0; r < 10; ++r)
        setRow(QStringLiteral("ROI0-%1").arg(r), "1 2 3 0 1 0 0 10 10 60 60");
    for (int r = 0; r < 100; ++r)
        setRow(QStringLiteral("ROI1-%1").arg(r), "1 2 3 0 1 0 0 10 10 60 60");
    setRow("ROI2-7", "1 2 3 0 1 0 0 10 10 60 60");  // stray row of an empty detection
    auto m = load();
    ASSERT_EQ(m->roiCount[1], 100);
    m->roiCount[0] = 3;
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    auto r = rows();
    EXPECT_EQ(r.value("detect0"), "3 0 0 0 0 0 0 0 0");
    EXPECT_TRUE(r.contains("ROI0-2"));
    EXPECT_FALSE(r.contains("ROI0-3"));
    EXPECT_FALSE(r.contains("ROI0-9"));
    EXPECT_TRUE(r.contains("ROI1-99"));
    EXPECT_FALSE(r.contains("ROI2-7"));

    m->roiCount[0] = 0;
    ASSERT_TRUE(m->SaveDatatoFile(db_));
    r = rows();
    EXPECT_EQ(r.value("detect0"), "0 0 0 0 0 0 0 0 0");
    for (auto it = r.cbegin(); it != r.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith("ROI0-")) << it.key().toStdString();
}

TEST_F(RegionModelTest, FailedSaveLeavesTheTableAsItWas)
{
    const CammerSingleton first = sampleModel();
    ASSERT_TRUE(first.SaveDatatoFile(db_));
    const auto before = rows();

    // The database refuses one statement in the middle of the save.
    exec("create trigger refuse before insert on cammer0 when new.name = 'ROI1-0' "
         "begin select raise(abort, 'refused'); end");
    CammerSingleton second = sampleModel();
    second.roiCount[0] = 2;
    second.roiCount[1] = 1;
    setParams(second, 1, 0, 1, 1, 1, FuncDefect);
    setRect(second, 1, 0, QRect(QPoint(10, 10), QPoint(40, 40)));
    EXPECT_FALSE(second.SaveDatatoFile(db_));
    EXPECT_EQ(rows(), before);

    // A later save on the same connection works again.
    exec("drop trigger refuse");
    EXPECT_TRUE(second.SaveDatatoFile(db_));
    EXPECT_EQ(rows().value("detect1"), "1 0 0 0 0 0 0 0 0");
}

TEST_F(RegionModelTest, MissingTableReadsEmptyAndIsCreatedOnSave)
{
    CammerSingleton m = sampleModel();
    RegionView view;
    EXPECT_FALSE(m.LoadDatafromFile(view, db_));
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ(m.roiCount[g], 0);
    EXPECT_TRUE(warnings_.isEmpty());

    const CammerSingleton s = sampleModel();
    ASSERT_TRUE(s.SaveDatatoFile(db_));
    auto back = load();
    EXPECT_TRUE(*back == s);

    QSqlDatabase closed;
    EXPECT_FALSE(s.SaveDatatoFile(closed));
}

TEST_F(RegionModelTest, DefaultConnectionIsTheParamDatabase)
{
    ASSERT_TRUE(params::openParamDatabase(path("PARAM.db")).isOpen());
    const CammerSingleton s = sampleModel(1);
    EXPECT_TRUE(s.SaveDatatoFile());
    CammerSingleton back(1);
    std::vector<cv::Mat> masks(800);
    EXPECT_TRUE(back.LoadDatafromFile(RegionView{1.0f, 1.0f, masks.data()}));
    EXPECT_TRUE(back == s);
    params::closeParamDatabase();
    EXPECT_EQ(rows(1).value("ROI0-0"), "3 25 100 0 1 1 0 50 50 100 100");
}

TEST_F(RegionModelTest, SyncParamAppliesTheChangeToSameFunction)
{
    CammerSingleton m;
    m.roiCount[1] = 5;
    const int funcs[] = {FuncSpot, FuncSpot, FuncSpot, FuncDefect, FuncSpot};
    for (int r = 0; r < 5; ++r)
        setParams(m, 1, r, 10, 20, 30, funcs[r]);
    m.roiCount[0] = 3;
    for (int r = 0; r < 3; ++r)
        setParams(m, 0, r, 10, 20, 30, FuncSpot);
    CammerSingleton::setEditDetectSource([] { return 1; });

    m.setSelectRoi(2);
    EXPECT_EQ(m.selRoi, 2);
    EXPECT_EQ(m.selFunc, FuncSpot);
    m.paramA[1][2] = 15;
    m.paramC[1][2] = 27;
    m.syncParam(2);
    const int expectA[] = {15, 15, 15, 10, 15};
    const int expectC[] = {27, 27, 27, 30, 27};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(m.paramA[1][r], expectA[r]) << r;
        EXPECT_EQ(m.paramB[1][r], 20) << r;
        EXPECT_EQ(m.paramC[1][r], expectC[r]) << r;
    }
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(m.paramA[0][r], 10);  // other detection untouched

    m.syncParam(2);  // no further change: nothing added
    EXPECT_EQ(m.paramA[1][0], 15);
    EXPECT_EQ(m.selA, 15);

    // Out of range: nothing happens.
    m.setSelectRoi(5);
    m.setSelectRoi(-1);
    EXPECT_EQ(m.selRoi, 2);
    m.paramA[1][2] = 100;
    m.syncParam(5);
    EXPECT_EQ(m.paramA[1][0], 15);

    // An explicit detection overrides the editor's.
    m.setSelectRoi(0, 0);
    EXPECT_EQ(m.selRoi, 0);
    EXPECT_EQ(m.selA, 10);
}

TEST_F(RegionModelTest, CopiesAreIndependentAndCompareStoredContentOnly)
{
    const CammerSingleton base = sampleModel();
    auto copy = std::make_unique<CammerSingleton>(base);
    EXPECT_TRUE(*copy == base);
    copy->polygons[0][2].setPoint(0, {11, 10});
    EXPECT_EQ(base.polygons[0][2].point(0), QPoint(10, 10));
    EXPECT_FALSE(*copy == base);

    struct Change {
        const char* what;
        std::function<void(CammerSingleton&)> apply;
        bool stillEqual;
    };
    const std::vector<Change> changes = {
        {"count", [](CammerSingleton& m) { m.roiCount[3] = 1; }, false},
        {"reserved", [](CammerSingleton& m) { m.reserved[5][2] = 1; }, false},
        {"A", [](CammerSingleton& m) { m.paramA[0][4] += 1; }, false},
        {"B", [](CammerSingleton& m) { m.paramB[0][0] += 1; }, false},
        {"C", [](CammerSingleton& m) { m.paramC[0][1] += 1; }, false},
        {"function", [](CammerSingleton& m) { m.roiFunc[0][2] = FuncLocate; }, false},
        {"shape kind", [](CammerSingleton& m) { m.roiShape[0][4] = 3; }, false},
        {"rectangle", [](CammerSingleton& m) { m.rects[0][0].rect.setRight(101); }, false},
        {"ring radius", [](CammerSingleton& m) { m.circles[0][1].innerRadius = 11; }, false},
        {"polygon vertex", [](CammerSingleton& m) { m.polygons[0][3].setPoint(3, {121, 160}); }, false},
        {"gesture mark", [](CammerSingleton& m) { m.polygons[0][3].SetHand(false); }, false},
        {"output in use", [](CammerSingleton& m) { m.roiOutput[4] = 2; }, false},
        {"camera", [](CammerSingleton& m) { m.cameraNo = 1; }, false},
        {"selection", [](CammerSingleton& m) { m.rects[0][0].SetSelected(true); m.selRoi = 3; m.selA = 9; }, true},
        {"active handle", [](CammerSingleton& m) { m.circles[0][1].activeHandle = 4; m.polygons[0][2].activeNode = 1; }, true},
        {"image values", [](CammerSingleton& m) { m.rects[0][0].setShowA(3.0f, 3.0f); m.rects[0][0].setImageRect(); }, true},
        {"unused slot", [](CammerSingleton& m) { m.paramA[0][7] = 99; m.roiShape[0][9] = 1; }, true},
        {"unused output", [](CammerSingleton& m) { m.roiOutput[50] = 3; }, true},
        {"shape not in use", [](CammerSingleton& m) { m.circles[0][0].radius = 70; m.rects[0][2].rect = QRect(1, 1, 5, 5); }, true},
        {"other detection's stale slot", [](CammerSingleton& m) { m.paramA[4][0] = 5; }, true},
    };
    for (const Change& c : changes) {
        auto changed = std::make_unique<CammerSingleton>(base);
        c.apply(*changed);
        EXPECT_EQ(*changed == base, c.stillEqual) << c.what;
        EXPECT_EQ(*changed != base, !c.stillEqual) << c.what;
    }
}

} // namespace
