// The storage hooks in the real main window (offscreen, simulated cameras
// and IO board): disk presence records and warning, the IO strip's disk
// symbol, the writer thread started by the window.

#include "RecordCapture.h"
#include "TempInstall.h"

#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/SaveFialImageThread.h"

#include "app/io/ControlPort.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

class StorageWindowTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        copyStage();
        static const bool filled = FillLanguageTable();
        ASSERT_TRUE(filled);
        ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
        qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
        ControlPort::resetSharedState();
        services::registerStorageHooks(services::hooks());
        window_.reset(new ZaZoDadada(nullptr));
        ASSERT_EQ(gpWin, window_.get());
        services::hooks().startImageCopier(31, true);
    }
    void TearDown() override
    {
        Copy2MoveDisk::getInstance()->stop(1000);
        Copy2MoveDisk::getInstance()->diskInfoChange({});
        if (gpSaveFialImageThread) {
            gpSaveFialImageThread->stopAndWait();
            delete gpSaveFialImageThread;
            gpSaveFialImageThread = nullptr;
        }
        if (gpWarnBox)
            gpWarnBox->hide();
        window_.reset();
        board_.stop();
        qunsetenv("MOLD_SERIAL_DEVICE");
        TempInstallTest::TearDown();
    }
    QList<QPair<QString, QString>> records()
    {
        moldtest::waitRecordsWritten();
        QList<QPair<QString, QString>> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "storageRecords");
            db.setDatabaseName(path("RECORD.db"));
            if (db.open()) {
                QSqlQuery q("select remarks, recordtype from RECORD", db);
                while (q.next())
                    rows << qMakePair(q.value(0).toString(), q.value(1).toString());
            }
        }
        QSqlDatabase::removeDatabase("storageRecords");
        return rows;
    }
    static QVector<UPanInfo> oneDisk()
    {
        UPanInfo d;
        d.uuid = "1234-ABCD";
        d.device = "/dev/sdb1";
        d.bus = "usb";
        d.mountPath = "/mnt";
        return {d};
    }
    // Where the strip draws the disk symbol.
    QImage strip()
    {
        IOStatusWidget* w = window_->ioStatusWidget;
        w->resize(1920, 200);
        return w->grab().toImage().copy(1080, 120, 50, 50);
    }

    iosim::SimBoard board_;
    std::unique_ptr<ZaZoDadada> window_;
};

TEST_F(StorageWindowTest, DiskComingAndGoingIsRecordedAndWarnedOnlyWhenAsked)
{
    ASSERT_NE(gpSaveFialImageThread, nullptr);
    EXPECT_TRUE(gpSaveFialImageThread->isRunning());
    const QImage without = strip();

    // Told in the operator's language.
    struct Case {
        int lostUpanAlarm;
        bool boxShown;
        int language;
        QString plugged;
        QString pulled;
        QString box;
    };
    const Case cases[] = {
        {0, false, 0, QString("存图磁盘已经插入"), QString("存图磁盘已拔出或是接触不良"), QString()},
        {1, true, 0, QString("存图磁盘已经插入"), QString("存图磁盘已拔出或是接触不良"),
         QString("警告：存图磁盘已拔出或是\n接触不良，请确认！")},
        {1, true, 1, QString("The USB stick for pictures is plugged in"),
         QString("The USB stick for pictures was pulled out or has a loose contact"),
         QString("Warning: The USB stick for pictures \n was pulled out or has \n a loose contact, please check!")},
    };
    const int language = gLan;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.plugged.toStdString());
        gLan = t.language;
        gpWPara->lostUpanAlarm = t.lostUpanAlarm;
        Copy2MoveDisk::getInstance()->diskInfoChange(oneDisk());
        EXPECT_EQ(services::hooks().diskTargetPath(), "/mnt");
        EXPECT_NE(strip(), without); // the disk symbol
        EXPECT_EQ(records().last(), qMakePair(t.plugged, QString("info")));

        Copy2MoveDisk::getInstance()->diskInfoChange({});
        EXPECT_EQ(records().last(), qMakePair(t.pulled, QString("info")));
        EXPECT_EQ(toolkit::Notices::texts(), t.boxShown ? QStringList{t.box} : QStringList());
        EXPECT_EQ(strip(), without);
        toolkit::Notices::withdrawAll();
    }
    gLan = language;
}

TEST_F(StorageWindowTest, HooksOfTheSettingsScreensReachTheMirrorAndTheWatcher)
{
    const services::Hooks& hooks = services::hooks();
    EXPECT_NE(QMetaType::type("UPanInfo"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("QVector<UPanInfo>"), int(QMetaType::UnknownType));
    EXPECT_EQ(Copy2MoveDisk::getInstance()->getDays(), 31);
    hooks.imageCopierSetDays(10);
    EXPECT_EQ(Copy2MoveDisk::getInstance()->getDays(), 10);
    EXPECT_TRUE(Copy2MoveDisk::getInstance()->isRunning());
    hooks.imageCopierStop();
    EXPECT_FALSE(Copy2MoveDisk::getInstance()->isRunning());
    hooks.startImageCopier(31, true); // the switch on again: one loop
    EXPECT_TRUE(Copy2MoveDisk::getInstance()->isRunning());
    ASSERT_TRUE(hooks.imageStorageDialog);
    ASSERT_TRUE(hooks.diskMountPaths);
}

} // namespace
