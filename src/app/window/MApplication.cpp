#include "app/window/MApplication.h"

#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/ZaZoDadada.h"
#include "camera/CameraManager.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "toolkit/MessageBoxes.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QThread>
#include <QTimer>

qint64 lasttouch = 0;
QString ts_create;
QString ts_firstpress;
QString ts_calibrate;
int ts_calibrate_times = 0;
bool ts_first_enable = false;

MApplication* MApplication::_instance = nullptr;

namespace {

const char* const kStampFormat = "yyyyMMdd_hhmmss.zzz";

QString stamp(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QLatin1String(kStampFormat));
}

bool simulatedCameras() { return CameraManager::_instance && CameraManager::_instance->isSimulated; }

} // namespace

TouchHandler::TouchHandler(QObject* parent)
    : QObject(parent)
{
    longPressTimer = new QTimer(this);
    connect(longPressTimer, &QTimer::timeout, this, &TouchHandler::onLongPress, Qt::DirectConnection);
}

qint64 TouchHandler::now() const { return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch(); }

bool TouchHandler::filter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press();
    case QEvent::MouseButtonRelease:
        release();
        return false;
    default:
        return false;
    }
}

bool TouchHandler::press()
{
    const qint64 t = now();
    if (t - lasttouch <= 10)
        return false;
    lasttouch = t;

    if (simulatedCameras() && !longPressTimer->isActive() && !calibrateArmed) {
        ++ts_calibrate_times;
        if (!ts_first_enable) {
            ts_firstpress = stamp(t);
            ts_first_enable = true;
            return false;
        }
        longPressTimer->start(5000);
    }

    if (!gpWin)
        return false;
    if (gpWPara) {
        if (gpWPara->logoutTime > 0 && gpWin->logoutTimer)
            gpWin->logoutTimer->start(ZaZoDadada::secondsToTimerMs(gpWPara->logoutTime));
        if (gpWPara->screenOffTime > 0 && gpWin->lcdTimer)
            gpWin->lcdTimer->start(ZaZoDadada::secondsToTimerMs(gpWPara->screenOffTime));
    }
    if (gpWin->screenOff) {
        LCDOnOff(1);
        return true;
    }
    return false;
}

void TouchHandler::release()
{
    if (calibrateArmed) {
        ts_calibrate = stamp(now());
        qInfo().noquote() << "ts_calibrate: create/press/release,times" << ts_create << ts_firstpress
                << ts_calibrate << ts_calibrate_times;
        platform::CommandRunner::system(QStringLiteral("./tsc"));
        qInfo() << "isTs Timeout ./tsc running";
        if (gpWin) {
            QThread::msleep(500);
            gpWin->FLushAll();
            platform::CommandRunner::system(QStringLiteral("reboot"));
        }
        calibrateArmed = false;
        return;
    }
    if (longPressTimer->isActive())
        longPressTimer->stop();
}

void TouchHandler::onLongPress()
{
    longPressTimer->stop();
    if (!gpWin)
        return;
    if (!CameraManager::_instance)
        CameraManager::_instance = new CameraManager();
    if (!CameraManager::_instance->isSimulated)
        return;
    calibrateArmed = true;
    // The reboot after calibration ends the notice; it is never closed here.
    calibrateNotice = new WarnBox(nullptr);
    calibrateNotice->setText(LanText(370));
    calibrateNotice->show();
}

void TouchHandler::stopLongPress() { longPressTimer->stop(); }

MApplication::MApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    touch_ = new TouchHandler(this);
    ts_create = stamp(QDateTime::currentMSecsSinceEpoch());
    if (!_instance)
        _instance = this;
}

bool MApplication::notify(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
        && touch_->filter(receiver, event))
        return true;
    return QApplication::notify(receiver, event);
}

void MApplication::manualStopTscTimeup() { touch_->stopLongPress(); }

QTimer* MApplication::longPressTimer() const { return touch_->longPressTimer; }
