#pragma once
// The link to the companion networking program on this computer: starts it
// (cnt_net/vorlink/vorlink with the config path), keeps an HTTP/1.1 client
// connection to 127.0.0.1:10431, sends a heartbeat every third second and
// learns from the reply whether the companion is connected and registered.
// While it is, the monitor's events go to it: operation records, template
// changes, alarm start and end, alarm pictures, one summary per machine
// cycle, the working time; and the screen's picture through shared memory.
//
// Threads: everything runs in the GUI thread. The video copier and the
// result-image writer ask for the readiness from their own threads; they get
// the code as the GUI thread last worked it out (at every tick and change).
// The connection is made in the background: no tick, start or send waits for
// the companion.

#include "NetCore/Core/httpmanager.h"
#include "services/companion/VideoShare.h"

#include <QJsonObject>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class KXN_NETMN;

class ViewWatch2KSQ : public HttpManager {
    Q_OBJECT
public:
    explicit ViewWatch2KSQ(KXN_NETMN* owner);
    ~ViewWatch2KSQ() override;

    // Starts (config switch device_worknetfunc on) or stops the link.
    void init();
    // 1 ready; -1 switched off or no connection made yet, -2 no sign of life
    // for 8 s, -3 the companion has no server, -4 not registered.
    int isAllowSnd_2_VW();
    bool getSoftCnted();

    void sndHeartBeat();
    void sndRecordOperate(QJsonObject object);
    void syncTempList(QJsonObject object);
    void sndAlarmStartTiming(int detect);
    void updataAlarmInfo();
    void addClearMethod(int camera, int type);
    void sndAlarmFinishTiming();
    // Any thread (the result-image writer). uuid: the record of the cycle
    // the picture shows (the hub's record, which may no longer be held).
    void sndAlarmPicture(int camera, int detect, bool ok, QString path, QString uuid);
    void sndDetectOnceInfo();

    // The screen share.
    void createVideoShare(int id, int width, int height);
    void startVideo(bool start);
    void sndVideoMeminfo();
    void destoryVideoShare();
    // At the program's end: copier stopped, share removed.
    void shutdown();

    static QString deviceStateText(int uiState, int runState);
    // What the messages read from the main window (gpWin unless a function is
    // set here; tests set one).
    struct WindowFacts {
        int uiState = 0;
        int runState = 1;
        int cycleTime = 0; // tenths of a second
    };
    static std::function<WindowFacts()>& windowFacts();
    static QString clearText(int type);

    // Ticks of SlotTimerHB for the whole process (a restart keeps counting).
    static quint64 times_hb;
    // Minute ticks within the current hour and that hour ("yyyyMMdd_hh").
    static int times;
    static QString cache_datetime;
    // The companion's port (tests use a port of their own).
    static quint16 companionPort;
    // Longest silence of a live link, in ms.
    static int liveWindowMs;

    KXN_NETMN* owner;
    QTimer timerHB;
    QMap<int, VideoShareInfo> videoShares;
    QSharedPointer<VideoThread> videoThread;
    QTimer timerRunningTime;
    int workingTime = 0;
    int stopTime = 0;
    std::atomic<qint64> lastCycleStamp{0};
    QString alarmUuid;
    qint64 alarmStartTime = 0;
    QString clearMethod;
    int alarmState = 0;
    std::atomic<bool> isCntServer{false};
    std::atomic<bool> isRegister{false};
    std::atomic<bool> isNeedOkImg{false};

public slots:
    void SlotTimerHB();
    void handle_HeartBeat(CTask_FormData params);
    void update_running_time();

private:
    static WindowFacts readFacts();
    // One connection attempt in the background; fromTick marks the attempts
    // whose failure restarts the companion at the next tick.
    void connectCompanion(bool fromTick);
    void post(const QString& url, const QJsonObject& body, const QString& uuid = QString());
    int readiness();
    // Detaches segments no share uses any more (the copier has stopped).
    void dropUnusedAttachments();

    bool lastAttemptFromTick_ = false;
    std::atomic<int> readyCache_{-1};
    QMap<int, void*> attachments_; // shmid -> address, one per segment
};

namespace services {
// The companion link's entries in the service hooks. Called by
// registerRemoteServices.
void registerCompanionLink();
} // namespace services
