// What the real main window shows: the layout of its camera views and their
// zoom, the menu column, the mode label and the IO strip.

#include "MainWindowFixture.h"
#include "RecordCapture.h"
#include "TempInstall.h"
#include "WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "records/OperationRecords.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/MApplication.h"
#include "app/window/PasswordBox.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "iosim/SimBoard.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "Static/geometry.h"
#include "toolkit/Edit.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/types.h>
#include "Wait.h"

namespace {

using windowtest::MainWindowTest;
using windowtest::ModalAnswerer;

// One camera: the window lays it out over the whole screen without the
// grid's steps, and its zoom slider still follows image zoom.
TEST_F(MainWindowTest, OneCameraShowsTheZoomSliderOnlyWithImageZoom)
{
    writeCameraConfig(R"({"pluginName":"SimCamera","simulated":true,"cameras":[{"serial":"SIMTEST0001","fps":0}]})");
    ZaZoDadada* w = make();
    ASSERT_EQ(numCamera, 1);
    ASSERT_EQ(gpWPara->isImageZoom, 0);
    w->show();
    EXPECT_FALSE(w->zoomSlider->isVisible());
    w->SlotReturn(); // the menu's "Multi-screen" with one camera
    w->ChangeCammer();
    EXPECT_FALSE(w->zoomSlider->isVisible());
    gpWPara->isImageZoom = 1;
    w->showhideMscale();
    EXPECT_TRUE(w->zoomSlider->isVisible());
    gpWPara->isImageZoom = 0;
    w->showhideMscale();
    EXPECT_FALSE(w->zoomSlider->isVisible());
}

TEST_F(MainWindowTest, ZoomAndLayoutSlots)
{
    ZaZoDadada* w = make();
    ASSERT_EQ(numCamera, 2);
    // One camera of two full screen, then back to both.
    w->showCamera = 1;
    w->ChangeCammer();
    EXPECT_TRUE(w->cameraWidgets[0]->isHidden());
    EXPECT_EQ(w->cameraWidgets[1]->geometry(), QRect(0, 0, gShowW, gShowH));
    w->SlotReturn();
    EXPECT_EQ(w->showCamera, 2);
    EXPECT_FALSE(w->cameraWidgets[0]->isHidden());

    w->zoomCentre = QPoint(100, 100);
    w->MScale(2.0f);
    EXPECT_DOUBLE_EQ(w->panX, -100.0);
    EXPECT_DOUBLE_EQ(w->panY, -100.0);
    EXPECT_DOUBLE_EQ(w->zoom, 2.0);
    w->dragPoint = QPoint(10, 10);
    w->updateMScale(15, 12);
    EXPECT_DOUBLE_EQ(w->panX, -95.0);
    EXPECT_DOUBLE_EQ(w->panY, -98.0);
    w->MScale(1.0f);
    EXPECT_DOUBLE_EQ(w->panX, 0.0);
    w->updateMScale(50, 50); // no zoom: nothing moves
    EXPECT_DOUBLE_EQ(w->panX, 0.0);

    // The zoom slider shows only with image zoom and one camera shown.
    gpWPara->isImageZoom = 1;
    w->show();
    w->showhideMscale();
    EXPECT_FALSE(w->zoomSlider->isVisible());
    w->showCamera = 0;
    w->showhideMscale();
    EXPECT_TRUE(w->zoomSlider->isVisible());
    gpWPara->isImageZoom = 0;
    w->showhideMscale();
    EXPECT_FALSE(w->zoomSlider->isVisible());
}

TEST_F(MainWindowTest, APressInACameraViewBringsTheMenuColumnBack)
{
    ZaZoDadada* w = make();
    w->show();
    ASSERT_TRUE(w->indexButton->isHidden());
    QTest::mousePress(w->cameraWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_FALSE(w->indexButton->isHidden());
    EXPECT_TRUE(w->indexButton->expanded);
    EXPECT_TRUE(w->indexButton->hideTimer->isActive());
    EXPECT_EQ(w->indexButton->hideTimer->interval(), 120000);
    // While regions are edited the column stays as it is.
    w->indexButton->SlotShowHideTimeout();
    w->uiState = 3;
    QTest::mousePress(w->cameraWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(w->indexButton->isHidden());
}

// The mode label reads in the operator's language, prefix and mode name alike.
TEST_F(MainWindowTest, ModeLabelReadsInTheOperatorsLanguage)
{
    struct Case {
        int language;
        const char* label;
    };
    const Case cases[] = {{0, "模式: 标准"}, {1, "Mode: Standard"}, {3, "モード: 標準"}};
    const int saved = gLan;
    for (const Case& c : cases) {
        // The language is the 13th value of row "system2" of the parameter set.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "testParams");
            db.setDatabaseName(path("PARAM.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q("select value from sysparam where name='system2'", db);
            ASSERT_TRUE(q.next());
            QStringList values = q.value(0).toString().split(' ');
            ASSERT_GT(values.size(), 12);
            values[12] = QString::number(c.language);
            QSqlQuery update(db);
            update.prepare("update sysparam set value=? where name='system2'");
            update.addBindValue(values.join(' '));
            ASSERT_TRUE(update.exec());
        }
        QSqlDatabase::removeDatabase("testParams");
        ZaZoDadada* w = make();
        EXPECT_EQ(gLan, c.language);
        EXPECT_EQ(w->modeLabel->text(), QString::fromUtf8(c.label)) << "language " << c.language;
        window_.reset();
    }
    gLan = saved;
}

TEST_F(MainWindowTest, IOStripFollowsTheSimulatedBoard)
{
    ZaZoDadada* w = make();
    gpControlIO->InitIOThread(w);
    board_.setInput(1, true);
    // The poller latches the inputs the IO thread reports.
    ASSERT_TRUE(moldtest::waitFor([] { return gpControlIO->IOState(0, 1) != 0; }));
    board_.setInput(1, false);
    ASSERT_TRUE(moldtest::waitFor([] { return gpControlIO->IOState(0, 1) == 0; }));
    // The outputs the window published reach the board.
    const int expected = gpControlIO->outImage;
    EXPECT_TRUE(moldtest::waitFor([&] { return board_.outputs() == expected; }))
        << board_.outputs() << " vs " << expected;
}

} // namespace
