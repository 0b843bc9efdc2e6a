#pragma once
// The production statistics model: counts every evaluated detection per
// parameter group, camera, detection and hour of the production day, totals
// them per shift, keeps the live day in memory (saved after each record and
// every minute by the database thread), rolls the day over and answers the
// statistics screens with the day they show.
//
// Lives in the GUI thread. The database object lives in its own thread and
// is reached through queued signals that carry copies.

#include "storage/statistics/StatisticsTypes.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;
class ResStatisticsDatabase;

class ResStatisticsParam : public QObject {
    Q_OBJECT
public:
    static ResStatisticsParam* instance;
    static ResStatisticsParam* getInstance();

    explicit ResStatisticsParam(QObject* parent = nullptr);
    // Stops the database thread after its queued work (the single instance
    // lives for the whole run; tests make and drop their own).
    ~ResStatisticsParam() override;
    // Ends the database thread after everything queued to it so far (the
    // program's end); the minute check stops too.
    void stopDatabaseThread();

    // Once, before anything else: reads resstatistics.json, makes the
    // database object and its thread, loads the live day and runs the day
    // check. The timer is made but not started.
    void init(const QString& group, int detectCount);
    void setTimer(bool on);
    bool timerActive() const;
    // The minute check's interval (tests shorten it).
    void setTimerInterval(int ms);
    void checkCameraDetectCount(int n);

    int getCount(ShiftType shift, bool ok, int camera, int detect) const;
    QList<int> getRes(ShiftType shift, bool ok, int camera, int detect) const;
    QList<int> getShiftTimeList(ShiftType shift) const;
    QStringList getGroups() const;
    CountGroup getGoupFromName(const QString& name) const;
    void setCurGroup();
    QString getCurGroupName() const { return curGroupName; }
    QString getCurDBDate() const;
    // time := the latest morningsStart:00 at or before now.
    void createNewTime();
    // The latest morningsStart:00 of the local clock at or before the given
    // moment (statistics::localHourOf).
    quint32 dayStartAtOrBefore(qint64 secs) const;
    // Whether the day begun at `time` has ended at `secs`: the local clock
    // has reached morningsStart:00 of the next date (24 hours later, or 23 or
    // 25 across a change of the clock). Once per day start: the new day
    // start is always later than the one before.
    bool dayEndedAt(qint64 secs) const;

    void calcCount(CountDetect& d) const;
    void calcCount(CountCamera& c) const;
    void calcCount(CountGroup& g) const;
    void calcCount(CountGroupList& l) const;

    // The live day and the day start (read-only views for callers and tests).
    const CountGroupList& liveDay() const { return countList; }
    quint32 dayStart() const { return time; }
    ResStatisticsDatabase* databaseObject() const { return database; }
    // Blocks until the database thread has done everything queued so far.
    void waitForDatabase();
    // True when the live file was damaged at start and had to be replaced
    // (the start-up shows the operator a message for it).
    bool liveFileReplaced() const;
    // The name the damaged live file was kept as (empty: not moved).
    QString liveFileAside() const;

    // count.ini's text as the counters stand (GUI thread); every save of the
    // live day carries it into the live file. Unset: nothing stored.
    static std::function<QByteArray()> countersText;
    // count.ini's text through the database thread: committed in the live
    // file after everything queued before, then written(file, text,
    // committed) there (at once here, not committed, when the thread does
    // not run).
    void storeCounters(const QString& file, const QByteArray& text,
                       std::function<void(const QString&, const QByteArray&, bool)> written);
    // count.ini's text the live file held at start (empty: none).
    QByteArray storedCounters() const { return storedCounters_; }

    // ---- day record (JSON) and empty structures -------------------------
    static QJsonObject StuCountDetectToJson(const CountDetect& d, int id);
    static QJsonObject StuCountCameraToJson(const CountCamera& c, int cameraId, int& detectCount);
    static QJsonObject StuCountGroupToJson(const CountGroup& g);
    static QJsonObject StuCountToJson(const CountGroupList& l);
    static void StuCountDetectFromJson(CountDetect& d, const QJsonObject& o);
    static void StuCountCameraFromJson(CountCamera& c, const QJsonObject& o);
    static void StuCountGroupFromJson(CountGroup& g, const QJsonObject& o);
    static void StuCountFromJson(CountGroupList& l, const QJsonObject& o);
    static void initStuStatisticsCount(sCount& s);
    static void initStuCountDetect(CountDetect& d);
    static void initStuCountCamera(CountCamera& c);
    static void initStuCountGroup(CountGroup& g, const QString& name);
    // A new group for a name: 8 and 20 o'clock, the current layout.
    static CountGroup newGroup(const QString& name);
    void initStuCount(CountGroupList& l) const;

    // ---- shift configuration (resstatistics.json) -----------------------
    void laodConfig();
    void laodConfigFromJson(const QJsonObject& o);
    bool checkParam(QJsonObject& o) const;
    // Replaces resstatistics.json whole with the day start and shift hours
    // as they stand: in the database thread once it runs (after the work
    // handed to it before; true: handed over), else at once. False (logged
    // and reported to the disk watch) when it could not be written at once;
    // the old file then stays as it was, and it is written again when there
    // is room.
    bool saveConfig() const;
    void readTime();

    // Public: set by the settings (current group) and the statistics screen.
    QString curGroupName = QStringLiteral("default");
    QString showGroupName;
    int morningsStart = 8;
    int morningsEnd = 20;
    int nightStart = 20;
    int nightEnd = 8;

signals:
    void sigUpdateRecord(QString dayFile);
    void sigLoadFinish(bool ok);
    void sigSaveRecord(QString curDate, QJsonObject json, bool isMove);
    // The shown live day changed (the screen redraws its current page).
    void checkUpdate();
    // The list of day files changed (a day was archived).
    void updateList();

public slots:
    void addRecord(int detect, int hour, QList<bool> okList, bool lastOfCycle);
    void slotUpdateRecord(int row, QString dayFile);
    void slotRecvRecord(QJsonObject json, bool ok);
    void checkDate();

private:
    const CountGroupList& shownDay() const;
    int slotNow() const;
    // One verdict into a slot of an entry, its totals recomputed.
    void countInto(CountDetect& d, int slot, bool ok) const;
    // Hands a copy of the live day to the database thread for saving.
    void queueLiveSave();

    ResStatisticsDatabase* database = nullptr;
    QThread* databaseThread = nullptr;
    QTimer* timer = nullptr;
    quint32 time = 0;
    int detectCount = 2;
    CountGroupList countList;
    CountGroupList showCountList;
    bool showLive = false;
    QList<bool> cycleOKList;
    bool allCycleOK = true;
    int timerInterval = 60000;
    // Sequence of the hand-offs; the database thread skips a save when a
    // newer one is already queued behind it.
    std::shared_ptr<std::atomic<quint64>> latestSave;
    // resstatistics.json could not be written (full disk): written again
    // when there is room.
    // Set by the thread that wrote it (the database thread's).
    std::shared_ptr<std::atomic<bool>> configOwed = std::make_shared<std::atomic<bool>>(false);
    quint64 saveSeq = 0;
    QByteArray storedCounters_;
};
