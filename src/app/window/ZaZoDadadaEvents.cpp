// Teardown of the main window, its operation records and counter file, and
// its painting and input events.

#include "app/window/ZaZoDadada.h"

#include "platform/DamagedFiles.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "params/ParamSaver.h"
#include "records/OperationRecords.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "lang/LanguageTable.h"
#include "app/window/StartUp.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/PasswordBox.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QEvent>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <vector>

ZaZoDadada::~ZaZoDadada()
{
    // The program never destroys its window; tests do, one window per case.
    damaged::setTeller({});
    if (gpControlIO)
        gpControlIO->setRiseCycleSource({});
    removeEventFilter(this);
    for (CammerWidget*& view : cameraWidgets) {
        delete view;
        view = nullptr;
    }
    numCamera = 0;
    for (QObject* pad : {static_cast<QObject*>(gpNumPad), static_cast<QObject*>(gpNumCharPad)})
        if (pad)
            disconnect(pad, &QObject::destroyed, this, nullptr);
    delete gpLostCameraWarnBox;
    gpLostCameraWarnBox = nullptr;
    // The notices end with the window (tests start the next one clean).
    toolkit::Notices::withdrawAll();
    toolkit::Notices::setParent(nullptr);
    if (gpControlIO) {
        delete gpControlIO;
        gpControlIO = nullptr;
    }
    modbusServer.reset();
    paramQuery = QSqlQuery();
    paramDb = QSqlDatabase();
    recordDb = QSqlDatabase();
    if (OperationRecords::current() == records_.get())
        OperationRecords::setCurrent(nullptr);
    records_.reset();
    params::closeParamDatabase(QStringLiteral("dbIn"));
    if (QSqlDatabase::contains(OperationRecords::connectionName()))
        QSqlDatabase::removeDatabase(OperationRecords::connectionName());
    delete CameraManager::_instance;
    CameraManager::_instance = nullptr;
    CameraManager::setAskHandler({});
    CameraManager::setFlushHandler({});
    CammerSingleton::setWarnHandler({});
    CammerSingleton::setEditDetectSource({});
    if (toolkit::mainWindowHooks() == toolkitHooks_.get())
        toolkit::setMainWindowHooks(nullptr);
    if (gpScreenOff == &screenOff)
        gpScreenOff = nullptr;
    // Children (boxes, keypads, panels) go with the window; boxes it never
    // adopted (construction stopped early) are deleted here.
    for (QDialog* box : {static_cast<QDialog*>(gpWarnBox), static_cast<QDialog*>(gpChooseBox),
                         static_cast<QDialog*>(gpPasswordBox)})
        if (box && box->parent() != this)
            delete box;
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
    gpProductAlarmWarnBox = nullptr;
    gpPasswordBox = nullptr;
    delete gpNumPad;
    delete gpNumCharPad;
    gpNumPad = nullptr;
    gpNumCharPad = nullptr;
    if (gpWin == this)
        gpWin = nullptr;
    delete gpWPara;
    delete gpWParaBak;
    gpWPara = nullptr;
    gpWParaBak = nullptr;
}

// ---------------- operation records ----------------

void ZaZoDadada::InsertRecord(QString text, QString type)
{
    if (!records_)
        return;
    records_->setLoginLevel(loginLevel);
    records_->InsertRecord(text, type);
}

void ZaZoDadada::ClearRecord()
{
    if (records_)
        records_->ClearRecord();
}

void ZaZoDadada::FLushAll()
{
    // A reboot or power-off follows: the parameter saver and the records'
    // writer store what they were handed first.
    params::waitSaved();
    if (records_)
        records_->FLushAll();
    else
        QThread::msleep(500);
}

void ZaZoDadada::setLoginLevel(int level)
{
    loginLevel = level;
    if (records_)
        records_->setLoginLevel(level);
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::SlotCheckDate()
{
    if (!records_)
        return;
    records_->setLoginLevel(loginLevel);
    records_->SlotCheckDate();
    recordDate = records_->recordDate();
}

// ---------------- counters ----------------

void ZaZoDadada::CountRead()
{
    if (!countSettings)
        return;
    const counters::FileCheck check = counters::loadChecked(*countSettings, damaged::stamp());
    // count.ini damaged, behind a reset, or behind the statistics (its last
    // write lost to a crash or a power cut): the counters the statistics
    // committed are taken and written.
    const std::vector<int> inFile(gAllCycleNum, gAllCycleNum + 8);
    const bool taken = counters::reconcile(countSettings->fileName(), check.damaged);
    for (int c = 0; c < 8; ++c)
        cyclesTakenAtStart = qMax(cyclesTakenAtStart, gAllCycleNum[c] - inFile[c]);
    if (!check.damaged)
        return;
    const QString aside = startup::asideNote(check.aside);
    if (taken) {
        damaged::tell(LanText(1780), LanText(1781).arg(aside));
        return;
    }
    // Without the statistics' copy: the counts that still read are kept and
    // reach a whole file at once (a restart before the next cycle finds them).
    CountWrite();
    // The record says how many counts were read: 1914 for one, 1721 else.
    damaged::tell(LanText(1720), LanText(check.keysRead == 1 ? 1914 : 1721).arg(check.keysRead).arg(aside));
}

void ZaZoDadada::CountWrite()
{
    // Made durable off the GUI thread (after the statistics committed them).
    if (countSettings)
        counters::submit(countSettings->fileName());
}

// ---------------- painting and events ----------------

void ZaZoDadada::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}

bool ZaZoDadada::eventFilter(QObject* obj, QEvent* event)
{
    // Without the region editor a tap during an alarm offers to skip this
    // mold (asked after the press is delivered, not inside it).
    if (event->type() == QEvent::MouseButtonPress && uiState == 2 && !alarmPanelPresent())
        QTimer::singleShot(0, this, &ZaZoDadada::askSkipMold);
    if (obj == this && event->type() == QEvent::MouseButtonPress) {
        if (gpNumPad && gpNumPad->isVisible() && obj != gpNumPad)
            gpNumPad->hide();
        if (gpNumCharPad && gpNumCharPad->isVisible() && obj != gpNumCharPad)
            gpNumCharPad->hide();
    }
    return QWidget::eventFilter(obj, event);
}

void ZaZoDadada::mouseReleaseEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    QWidget::mouseReleaseEvent(event);
}
