// The panel's picture sources and template and ignore-point operations in the
// real main window: slot choice and files of a new template, deleting one or
// all, refused writes, the record pages' listing and stepping, the recent-NG
// ring, ignoring and deleting alarm points.

#include "RecordCapture.h"
#include "PanelFixture.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "cameraview/CammerWidget.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

using paneltest::PanelTest;

class Pictures : public PanelTest {
protected:
    void TearDown() override
    {
        gTempNum = savedTempNum_;
        PanelTest::TearDown();
    }
    // An 8-bit picture of the view's size, every pixel `value`, as file
    // `name` (in the installation) modified `age` minutes ago.
    void writePicture(const QString& name, int value, int age, const char* format = "BMP")
    {
        CammerWidget* v = view(0);
        QImage image(v->imageWidth, v->imageHeight, QImage::Format_Grayscale8);
        image.fill(value);
        QDir().mkpath(QFileInfo(path(name)).path());
        ASSERT_TRUE(image.save(path(name), format));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * age), QFileDevice::FileModificationTime);
    }
    QStringList remarks(const QString& type) const
    {
        moldtest::waitRecordsWritten();
        const QString out = sqlite(QStringLiteral("RECORD.db"),
                                   QStringLiteral("select remarks from RECORD where recordtype='%1' order by rowid")
                                       .arg(type));
        return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
    }
    QStringList press(void (DrawROIWidget::*slot)(), int answer = 1)
    {
        windowtest::ModalAnswerer answerer(answer);
        (panel()->*slot)();
        return answerer.texts;
    }
    // Slots 0..used-1 of detection d of camera 0 hold templates.
    void useSlots(int d, int used)
    {
        CammerWidget* v = view(0);
        for (int k = 0; k < int(v->templateUsed[d].size()); ++k) {
            v->templateUsed[d][k] = k < used;
            if (k < used)
                v->templateBuffer(d, k);
        }
        v->templateCount[d] = used;
    }
    // The recent-NG page of camera 0 with one NG frame of value `value`.
    void recentNgPage(int value)
    {
        openEditor();
        CammerWidget* v = view(0);
        const int d = window_->editDetect;
        std::memset(v->ngRing[d][0], value, size_t(v->frameBytes));
        v->ngRingCount[d] = 1;
        panel()->setSource(2);
    }
    int savedTempNum_ = gTempNum;
};

// In the alarm the template page asks for the password first: refused, the
// live page stays as it was (source, combo, buttons, alarm output).
TEST_F(Pictures, RefusedPasswordKeepsTheAlarmsLivePage)
{
    ZaZoDadada* w = make(1);
    gpWPara->isPswUsed = 1;
    w->setLoginLevel(0);
    w->uiState = 2;
    gpControlIO->IOSetOut(OutAlarm, 1);
    panel()->Reset(false);
    ASSERT_EQ(gSource, 1);
    {
        windowtest::ModalAnswerer answerer(0);
        panel()->sourceCombo->setCurrentIndex(0);
        EXPECT_EQ(answerer.texts.size(), 1) << "the password box";
    }
    EXPECT_EQ(gSource, 1);
    EXPECT_EQ(panel()->sourceCombo->currentIndex(), 1);
    EXPECT_TRUE(panel()->reDetectButton->isVisibleTo(panel()));
    EXPECT_TRUE(gpControlIO->requestedOn(OutAlarm));
}

TEST_F(Pictures, NewTemplateTakesAFreeOrTheOldestSlot)
{
    struct Case {
        const char* name;
        int tempNum;
        int used;
        QList<QPair<int, int>> files;  // (slot, age in minutes)
        int slot;                      // written; -1: refused with text 258
        int deletedFile;               // -1: none
    };
    const Case cases[] = {
        {"one slot only", 1, 1, {{0, 50}}, -1, -1},
        {"free slot", 5, 2, {{0, 50}, {1, 40}}, 2, -1},
        {"full: oldest after template0", 5, 5, {{0, 50}, {1, 10}, {2, 20}, {3, 40}, {4, 30}}, 3, -1},
        {"full: template0 not oldest", 5, 5, {{0, 5}, {1, 10}, {2, 20}, {3, 15}, {4, 30}}, 4, -1},
        {"full: leftover above the count", 5, 5, {{0, 50}, {7, 45}, {1, 10}, {2, 20}, {3, 40}, {4, 30}}, 4, 7},
        {"full, counted short: flags hold", 5, 5, {{0, 50}, {1, 10}, {2, 40}, {3, 20}, {4, 30}}, 2, -1},
    };
    make(1);
    gpWPara->isPswAddTemplate = 0;
    CammerWidget* v = view(0);
    ASSERT_FALSE(v->isColour());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recentNgPage(77);
        const int d = window_->editDetect;
        QDir(path(v->detectFolder(d))).removeRecursively();
        for (const auto& [k, age] : c.files)
            writePicture(v->detectFolder(d) + QStringLiteral("/template%1.bmp").arg(k), 10 + k, age);
        gTempNum = c.tempNum;
        useSlots(d, c.used);
        if (QString(c.name).contains("counted short"))
            v->templateCount[d] = 3;
        const QStringList texts = press(&DrawROIWidget::SlotAddTemp);
        if (c.slot < 0) {
            EXPECT_EQ(texts, QStringList{LanText(258)});
            continue;
        }
        EXPECT_EQ(texts, QStringList{LanText(108)});
        const QImage written(path(v->templatePath(d, c.slot)));
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(written.size(), QSize(v->imageWidth, v->imageHeight));
        EXPECT_EQ(written.depth(), 8);
        EXPECT_EQ(qGray(written.pixel(3, 3)), 77);
        EXPECT_TRUE(v->templateUsed[d][c.slot]);
        EXPECT_EQ(v->templateCount[d], qMin(c.used + 1, c.tempNum));
        EXPECT_EQ(std::memcmp(v->templates[d][c.slot], v->ngRing[d][0], size_t(v->frameBytes)), 0);
        EXPECT_EQ(QImage(path(v->templatePath(d, 0))).pixel(0, 0), qRgb(10, 10, 10)) << "template0 untouched";
        if (c.deletedFile >= 0) {
            EXPECT_FALSE(QFileInfo::exists(path(v->templatePath(d, c.deletedFile))));
        }
        EXPECT_TRUE(panel()->retrainPending[0]);
    }
}

TEST_F(Pictures, RefusedWritesAndDeletesLeaveTheSlot)
{
    make(1);
    CammerWidget* v = view(0);
    recentNgPage(90);
    const int d = window_->editDetect;
    gTempNum = 5;
    useSlots(d, 2);
    // The camera's folder is a plain file: nothing can be written into it.
    const QString folder = path(v->detectFolder(d));
    QDir(folder).removeRecursively();
    writeFile(v->detectFolder(d), "not a folder");
    const QStringList texts = press(&DrawROIWidget::SlotAddTemp);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], LanText(1120).arg(v->templatePath(d, 2)));
    EXPECT_EQ(v->templateCount[d], 2);
    EXPECT_FALSE(v->templateUsed[d][2]);
    EXPECT_TRUE(remarks(QStringLiteral("operate")).isEmpty());

    // A template file that cannot be deleted stays with its slot.
    QFile::remove(folder);
    QDir().mkpath(folder + QStringLiteral("/template1.bmp/inside"));
    panel()->setSource(0);
    v->shownTemplate = 1;
    EXPECT_EQ(press(&DrawROIWidget::SlotTempDeleteCur),
              (QStringList{LanText(69), LanText(1121).arg(v->templatePath(d, 1))}));
    EXPECT_TRUE(v->templateUsed[d][1]);
    EXPECT_EQ(v->templateCount[d], 2);
}

TEST_F(Pictures, DeletingTheShownTemplate)
{
    make(1);
    CammerWidget* v = view(0);
    openEditor();
    const int d = window_->editDetect;
    gTempNum = 5;
    for (int k : {0, 1, 3})
        writePicture(v->detectFolder(d) + QStringLiteral("/template%1.bmp").arg(k), 20 * k, 10);
    useSlots(d, 2);
    v->templateUsed[d][3] = 1;
    v->templateBuffer(d, 3);
    v->templateCount[d] = 3;
    panel()->setSource(0);

    v->shownTemplate = 0;
    EXPECT_EQ(press(&DrawROIWidget::SlotTempDeleteCur), QStringList{LanText(68)});
    v->shownTemplate = 1;
    EXPECT_EQ(press(&DrawROIWidget::SlotTempDeleteCur, 0), QStringList{LanText(69)});
    EXPECT_TRUE(QFileInfo::exists(path(v->templatePath(d, 1))));
    EXPECT_EQ(press(&DrawROIWidget::SlotTempDeleteCur), QStringList{LanText(69)});
    EXPECT_FALSE(QFileInfo::exists(path(v->templatePath(d, 1))));
    EXPECT_FALSE(v->templateUsed[d][1]);
    EXPECT_EQ(v->templateCount[d], 2);
    EXPECT_EQ(v->shownTemplate, 3) << "the next used slot is shown";
    EXPECT_EQ(remarks(QStringLiteral("operate")), QStringList{QStringLiteral("1号相机删除第2张模板")});
    // Stepping skips the empty slots and wraps.
    panel()->SlotTempNext();
    EXPECT_EQ(v->shownTemplate, 0);
    panel()->SlotTempLast();
    EXPECT_EQ(v->shownTemplate, 3);
}

TEST_F(Pictures, DeletingAllTemplatesOfTheShownCameraTellsTheCompanion)
{
    make(2);
    QList<QJsonObject> told;
    services::hooks().syncTemplateList = [&](const QJsonObject& o) { told << o; };
    gpWPara->sampleSeparately = 1;
    window_->showCamera = 1;
    gTempNum = 5;
    QStringList files;
    for (int c : {1, 2})
        for (int d : {1, 2})
            for (int k : {0, 1, 2})
                files << QStringLiteral("cammer%1%2/template%3.bmp").arg(c).arg(d).arg(k);
    for (const QString& f : files)
        writePicture(f, 5, 1);
    for (int d : {0, 1}) {
        view(1)->templateUsed[d][1] = 1;
        view(1)->templateBuffer(d, 1);
        view(1)->templateCount[d] = 2;
    }
    panel()->SlotTempDeleteAll();
    for (const QString& f : files) {
        const bool kept = f.startsWith(QLatin1String("cammer1")) || f.endsWith(QLatin1String("template0.bmp"));
        EXPECT_EQ(QFileInfo::exists(path(f)), kept) << f.toStdString();
    }
    for (int d : {0, 1}) {
        EXPECT_EQ(view(1)->templateCount[d], 1);
        EXPECT_FALSE(view(1)->templateUsed[d][1]);
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(QJsonDocument(told[0]).toJson(QJsonDocument::Compact),
              QByteArray(R"({"camera":[1,1],"detect":[0,1]})"));
    EXPECT_EQ(remarks(QStringLiteral("run")), QStringList{LanText(71)});
    EXPECT_TRUE(panel()->retrainPending[1]);
    EXPECT_FALSE(panel()->retrainPending[0]);
}

TEST_F(Pictures, RecordPagesListNewestFirstAndStep)
{
    make(2);
    openEditor();
    const int d = window_->editDetect;
    const QString ng = window_->resultDirs[0][d][0].path();
    const QString ok = window_->resultDirs[0][d][1].path();
    QDir(ok).removeRecursively();
    QDir().mkpath(ok);
    writePicture(ng + QStringLiteral("/b.jpg"), 30, 5, "JPG");
    writePicture(ng + QStringLiteral("/a.jpg"), 30, 1, "JPG");
    writePicture(ng + QStringLiteral("/c.jpg"), 30, 9, "JPG");
    writePicture(ng + QStringLiteral("/d.png"), 30, 0, "PNG");
    DrawROIWidget* p = panel();
    p->setSource(4);
    EXPECT_EQ(p->recordCount, 3);
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names << p->recordName;
        p->SlotTempNext();
    }
    EXPECT_EQ(names, (QStringList{"a", "b", "c", "a"}));
    p->SlotTempLast();
    p->SlotTempLast();
    EXPECT_EQ(p->recordName, QStringLiteral("c")) << "backwards from the first wraps to the last";
    EXPECT_FALSE(p->recordImage.isNull());
    EXPECT_EQ(window_->viewHost()->recordName(), QStringLiteral("c"));

    p->setSource(3);
    EXPECT_EQ(p->recordCount, 0);
    EXPECT_TRUE(p->recordName.isEmpty());
    p->SlotTempNext();
    EXPECT_EQ(p->recordIndex, 0);
}

TEST_F(Pictures, RecentNgRingStepsOverTheStoredFrames)
{
    make(1);
    openEditor();
    CammerWidget* v = view(0);
    const int d = window_->editDetect;
    for (int i = 0; i < CammerWidget::kRingSize; ++i)
        std::memset(v->ngRing[d][i], 100 + i, size_t(v->frameBytes));
    for (const auto& [stored, expected] : QList<QPair<int, QList<int>>>{
             {4, {1, 2, 3, 0}}, {12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}, {0, {0, 0}}}) {
        SCOPED_TRACE(stored);
        v->ngRingCount[d] = stored;
        panel()->setSource(2);
        EXPECT_EQ(v->shownNgImage, 0);
        QList<int> seen;
        for (int i = 0; i < expected.size(); ++i) {
            panel()->SlotTempNext();
            seen << v->shownNgImage;
        }
        EXPECT_EQ(seen, expected);
        if (stored) {
            EXPECT_EQ(v->displayFrame[0], 100 + v->shownNgImage);
        }
    }
    v->ngRingCount[d] = 4;
    panel()->setSource(2);
    panel()->SlotTempLast();
    EXPECT_EQ(v->shownNgImage, 3);
}

TEST_F(Pictures, IgnoringAlarmPointsTakesOnlyDefectPixelsOfSmallAreas)
{
    make(1);
    gpWPara->isPswUsed = 0;
    CammerWidget* v = view(0);
    const int d = 1;
    window_->runDetect = d;
    window_->showCamera = 0;
    v->cameraOk = false;
    const int w = v->imageWidth;
    const int h = v->imageHeight;
    v->liveModel->roiCount[d] = qMax(1, v->liveModel->roiCount[d]);
    v->roiOk[d][0] = false;
    // One box reaching the right and bottom edges (ends exclusive), defect
    // pixels inside it and one outside it.
    int* box = v->defectBoxes[d][0][1];
    box[0] = w - 4;
    box[1] = h - 3;
    box[2] = w;
    box[3] = h;
    v->defectBoxes[d][0][0][0] = 1;
    std::memset(v->resultMask, 0, size_t(v->pixelCount));
    const QList<QPoint> defects = {{w - 1, h - 1}, {w - 4, h - 3}, {w - 2, h - 2}};
    for (const QPoint& pt : defects)
        v->resultMask[pt.x() + pt.y() * w] = 255;
    v->resultMask[0] = 255;
    std::memset(v->ignoreMasks[d], 0, size_t(v->pixelCount));

    v->ngArea[d][0] = 2001;
    QStringList texts = press(&DrawROIWidget::SlotIgnoreAlarmPoint);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("大于2000"))) << texts[1].toStdString();
    EXPECT_EQ(std::count(v->ignoreMasks[d], v->ignoreMasks[d] + v->pixelCount, 255), 0);
    EXPECT_TRUE(remarks(QStringLiteral("operate")).isEmpty()) << "nothing added, nothing recorded";

    v->ngArea[d][0] = 2000;
    EXPECT_EQ(press(&DrawROIWidget::SlotIgnoreAlarmPoint), QStringList{LanText(113)});
    EXPECT_EQ(std::count(v->ignoreMasks[d], v->ignoreMasks[d] + v->pixelCount, 255), defects.size());
    for (const QPoint& pt : defects)
        EXPECT_EQ(v->ignoreMasks[d][pt.x() + pt.y() * w], 255);
    const QImage stored(path(v->ignorePath(d)));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.depth(), 8);
    int white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            white += qGray(stored.pixel(x, y)) == 255;
    EXPECT_EQ(white, defects.size());
    EXPECT_EQ(qGray(stored.pixel(w - 1, h - 1)), 255);
    EXPECT_EQ(remarks(QStringLiteral("operate")), QStringList{LanText(114).arg(1)});

    // Show and hide, then delete them all.
    press(&DrawROIWidget::SlotShowHideAlarmPoint);
    EXPECT_EQ(v->alarmBlink, 2);
    EXPECT_EQ(panel()->showIgnoreButton->text(), LanText(112));
    press(&DrawROIWidget::SlotShowHideAlarmPoint);
    EXPECT_EQ(v->alarmBlink, 0);
    EXPECT_EQ(press(&DrawROIWidget::SlotDeleteIgnorePoint), QStringList{LanText(116)});
    EXPECT_EQ(std::count(v->ignoreMasks[d], v->ignoreMasks[d] + v->pixelCount, 0), v->pixelCount);
    EXPECT_EQ(remarks(QStringLiteral("operate")).last(), LanText(117).arg(1));

    // An OK camera, or all cameras shown: switch to the alarmed camera first.
    v->cameraOk = true;
    for (auto slot : {&DrawROIWidget::SlotShowHideAlarmPoint, &DrawROIWidget::SlotIgnoreAlarmPoint,
                      &DrawROIWidget::SlotDeleteIgnorePoint})
        EXPECT_EQ(press(slot), QStringList{LanText(107)});
}

} // namespace

namespace {

// Pictures of the recent-NG page and of an NG record page in Chinese and
// English, for a look (set MOLD_PANEL_SHOTS to a folder).
TEST_F(Pictures, RenderForALook)
{
    const QString out = qEnvironmentVariable("MOLD_PANEL_SHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "set MOLD_PANEL_SHOTS to a folder to render the pages";
    LoadPixmaps();
    for (int language : {0, 1}) {
        ZaZoDadada* w = makeInLanguage(language);
        openEditor();
        CammerWidget* v = view(0);
        const int d = w->editDetect;
        for (int i = 0; i < 3; ++i) {
            uchar* frame = v->ngRing[d][i];
            for (int p = 0; p < v->frameBytes; ++p)
                frame[p] = uchar(40 + (p % v->imageWidth) * 150 / v->imageWidth + 30 * i);
            v->ngRingTimes[d][i] = QStringLiteral("2026-12-12 16.0%1.00").arg(i);
        }
        v->ngRingCount[d] = 3;
        panel()->setSource(2);
        panel()->SlotTempNext();
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/panel-recent-ng-%2.png").arg(out).arg(language));

        QImage picture(v->imageWidth, v->imageHeight, QImage::Format_RGB32);
        picture.fill(QColor(70, 70, 70));
        for (int y = v->imageHeight / 3; y < v->imageHeight / 2; ++y)
            for (int x = v->imageWidth / 3; x < v->imageWidth / 2; ++x)
                picture.setPixel(x, y, qRgb(230, 230, 230));
        const QString ng = w->resultDirs[0][d][0].path();
        QDir().mkpath(path(ng));
        picture.save(path(ng + QStringLiteral("/20261212160500_1.jpg")), "JPG");
        picture.save(path(ng + QStringLiteral("/20261212160400_1.jpg")), "JPG");
        panel()->setSource(4);
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/panel-ng-record-%2.png").arg(out).arg(language));
        window_.reset();
    }
    gLan = 0;
}

} // namespace
