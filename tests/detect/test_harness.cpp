// The command-line harness on an installation folder made here: PARAM.db
// with the parameter set and the camera's regions, a template, frame files.
// Its JSON lines are checked.

#include "SyntheticImages.h"
#include "TempInstall.h"

#include "Static/imageconvert.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>

namespace {

class Harness : public moldtest::TempInstallTest {};

QImage grey(const cv::Mat& m)
{
    return FrameToQImage(m.data, m.cols, m.rows, 1);
}

void makeInstallation(const QString& root, const cv::Mat& templ)
{
    ASSERT_TRUE(QDir().mkpath(root + "/cammer11"));
    {
        QSqlDatabase db = params::openParamDatabase(root + "/PARAM.db", QStringLiteral("harness-setup"));
        ASSERT_TRUE(db.isOpen());
        QSqlQuery(db).exec(QStringLiteral("create table sysparam(name text, value text)"));
        const QString previous = WizardPara::paramConnectionName();
        WizardPara::setParamConnectionName(QStringLiteral("harness-setup"));
        WizardPara p;
        p.isProductDetect = 1;
        p.motionCorrect = 0;
        p.maxOffset = 30;
        p.isShowAllPara = 1;
        p.tempNum = 3;
        p.minSpot = 3;
        p.filterSize = 3;
        p.alarmArea = 100;
        p.SaveDatatoFile();
        WizardPara::setParamConnectionName(previous);

        CammerSingleton m(0);
        auto rect = [&](int r, int func, QRect box, int A, int B, int C) {
            m.roiFunc[0][r] = func;
            m.roiShape[0][r] = ShapeRect;
            m.paramA[0][r] = A;
            m.paramB[0][r] = B;
            m.paramC[0][r] = C;
            m.rects[0][r].rect = box;
        };
        m.roiCount[0] = 2;
        rect(0, FuncLocate, QRect(QPoint(200, 150), QPoint(439, 329)), 25, 100, 3);
        rect(1, FuncDefect, QRect(QPoint(160, 120), QPoint(479, 359)), 50, 30, 3);
        ASSERT_TRUE(m.SaveDatatoFile(db));
    }
    params::closeParamDatabase(QStringLiteral("harness-setup"));
    ASSERT_TRUE(grey(templ).save(root + "/cammer11/template0.bmp", "BMP"));
}

TEST_F(Harness, PrintsOneVerdictPerFrame)
{
    const cv::Mat templ = synth::texturedPart(640, 480);
    const QString root = path("inst");
    makeInstallation(root, templ);
    const cv::Mat good = synth::shifted(templ, 5, 3);
    const cv::Rect blob(300, 220, 14, 14);
    const cv::Mat bad = synth::shifted(synth::withBlob(templ, blob, 255), 5, 3);
    ASSERT_TRUE(grey(good).save(path("good.png"), "PNG"));
    ASSERT_TRUE(grey(bad).save(path("bad.png"), "PNG"));

    QProcess proc;
    proc.start(QStringLiteral(ENGINE_HARNESS),
               {"--root", root, "--camera", "0", "--detect", "0", "--screen", "640x480", "--mask-out", path("masks"),
                path("good.png"), path("bad.png"), path("missing.png")});
    ASSERT_TRUE(proc.waitForFinished(120000));
    EXPECT_EQ(proc.exitCode(), 1) << proc.readAllStandardError().constData();
    const QList<QByteArray> lines = proc.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);

    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_TRUE(first.value("cameraOk").toBool());
    const QJsonObject pos = first.value("positioning").toObject();
    EXPECT_TRUE(pos.value("found").toBool());
    EXPECT_EQ(pos.value("dx").toInt(), -5);
    EXPECT_EQ(pos.value("dy").toInt(), -3);
    EXPECT_FALSE(first.value("alignment").toObject().value("tried").toBool());
    EXPECT_TRUE(first.value("times").toObject().contains("checkMs"));
    const QJsonArray regions = first.value("regions").toArray();
    ASSERT_EQ(regions.size(), 2);
    EXPECT_EQ(regions[0].toObject().value("function").toString(), "locate");
    EXPECT_FALSE(regions[0].toObject().value("checked").toBool());
    EXPECT_EQ(regions[1].toObject().value("function").toString(), "defect");
    EXPECT_TRUE(regions[1].toObject().value("ok").toBool());
    EXPECT_TRUE(QFile::exists(first.value("mask").toString()));

    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_FALSE(second.value("cameraOk").toBool());
    const QJsonObject defect = second.value("regions").toArray()[1].toObject();
    EXPECT_FALSE(defect.value("ok").toBool());
    EXPECT_GT(defect.value("value").toInt(), 30);
    const QJsonArray boxes = defect.value("boxes").toArray();
    ASSERT_GE(boxes.size(), 1);
    const QJsonArray b = boxes[0].toArray();
    const cv::Rect found(cv::Point(b[0].toInt(), b[1].toInt()), cv::Point(b[2].toInt(), b[3].toInt()));
    EXPECT_GE((found & blob).area(), blob.area() / 2) << found;
    const QImage mask(second.value("mask").toString());
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(qGray(mask.pixel(blob.x + 7, blob.y + 7)), 255);
    EXPECT_EQ(qGray(mask.pixel(20, 20)), 0);

    const QJsonObject third = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_TRUE(third.contains("error"));
}

TEST_F(Harness, RefusesBadArgumentsAndFolders)
{
    struct Case {
        QStringList args;
        int status;
    } cases[] = {{{}, 2},
                 {{"--root", path("x")}, 2},
                 {{"--root", path("x"), "--camera", "9", "a.png"}, 2},
                 {{"--root", path("x"), "--screen", "big", "a.png"}, 2},
                 {{"--root", path("nowhere"), "a.png"}, 3}};
    for (const Case& c : cases) {
        QProcess proc;
        proc.start(QStringLiteral(ENGINE_HARNESS), c.args);
        ASSERT_TRUE(proc.waitForFinished(30000));
        EXPECT_EQ(proc.exitCode(), c.status) << c.args.join(' ').toStdString();
    }
}

} // namespace
