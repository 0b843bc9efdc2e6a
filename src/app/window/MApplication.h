#pragma once
// The application object. It sees every press and release before any widget
// and uses that for three things: a press keeps the login and the backlight
// alive (it restarts the main window's logout and screen-off timers), a press
// on a dark screen only wakes it and is not delivered, and while only
// simulated cameras are in use a long press (5 s) arms touch calibration,
// which the release then runs, followed by a reboot.
//
// The logic lives in TouchHandler so that it can be driven without being the
// application object; MApplication::notify hands every event to it first.

#include <QApplication>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class WarnBox;

// Time in ms since the epoch of the last handled press.
extern qint64 lasttouch;
// "yyyyMMdd_hhmmss.zzz": application made, first counted press, calibration.
extern QString ts_create;
extern QString ts_firstpress;
extern QString ts_calibrate;
extern int ts_calibrate_times;
extern bool ts_first_enable;

class TouchHandler : public QObject {
    Q_OBJECT
public:
    explicit TouchHandler(QObject* parent = nullptr);

    // True when the event is consumed (not to be delivered).
    bool filter(QObject* receiver, QEvent* event);

    // Stops the long-press timer (after the settings' network dialog closes).
    void stopLongPress();

    // Clock in ms since the epoch (tests fix it); empty = the system clock.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    QTimer* longPressTimer = nullptr;
    bool calibrateArmed = false;
    WarnBox* calibrateNotice = nullptr;

public slots:
    void onLongPress();

private:
    qint64 now() const;
    bool press();
    void release();

    std::function<qint64()> clock_;
};

class MApplication : public QApplication {
    Q_OBJECT
public:
    MApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
    void manualStopTscTimeup();

    TouchHandler* touch() const { return touch_; }
    QTimer* longPressTimer() const;

    static MApplication* _instance;

private:
    TouchHandler* touch_;
};
