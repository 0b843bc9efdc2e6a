#pragma once
// Count types of the production statistics, shared by the model, the day
// record, the database thread, the range query and the screens.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <functional>

// A shift total.
struct sCount {
    int ng = 0;
    int ok = 0;
};

// Counts of one detection (or of the whole cycle): 24 hourly slots from the
// day start, and the derived shift totals.
struct CountDetect {
    int detectID = -1;
    QList<int> OK;
    QList<int> NG;
    sCount morningCount;
    sCount nightCount;
    sCount allCount;
};

// One camera (or all cameras together): the whole-cycle entry and one entry
// per detection.
struct CountCamera {
    int cameraID = -1;
    CountDetect allDetect;
    QList<CountDetect> detects;
};

// One parameter group of a day.
struct CountGroup {
    int morningStart = 8;
    int nightStart = 20;
    QString groupName;
    CountCamera allCamera;
    QList<CountCamera> cameras;
};

// One production day.
struct CountGroupList {
    QString date;  // "yyyy-MM-dd", local date of the day start
    QVector<CountGroup> groups;
};

enum ShiftType { MorningShift = 0, NightShift = 1, AllDay = 2 };

Q_DECLARE_METATYPE(CountGroup)

// Facts the statistics take from the rest of the program. Set by the start-up
// (and by the settings when they change); readable from any thread.
namespace statistics {

constexpr int kSlots = 24;
constexpr int kAllIndex = 8;  // camera / detection index of the "all" entries

// Cameras of a new group (numCamera) and detections of a new camera (gDNum).
void setLayout(int cameras, int detections);
int cameraCount();
int detectionCount();

// Name of the current parameter group (the range query's default group).
void setCurrentGroup(const QString& name);
QString currentGroup();

// Start hour of the production day, as configured (zero-filled query days
// begin at it).
void setMorningStart(int hour);
int morningStart();

// Seconds since 1970; the system clock unless a test set its own.
qint64 now();
void setClock(std::function<qint64()> clock);

// The production day goes by the local clock. A day begins when the clock
// reads the morning hour and ends when it reads it again on the next date,
// so the mornings the clock changes for daylight saving give a day of 23 or
// 25 hours; the hourly slots go by the clock's hours, as the screens label
// them (the hour the clock goes through twice counts in one slot, the hour
// it skips stays empty).
//
// The first moment of `date` at which the local clock reads hour:00, or,
// when the clock skips that hour that day, the moment it comes back.
QDateTime localHourOf(const QDate& date, int hour);
// Seconds of a reading of the local clock (date and time as if every day
// had 24 hours): the difference of two readings counts clock hours.
qint64 clockSeconds(const QDateTime& moment);
qint64 clockSeconds(const QDate& date, int hour);
// The hourly slot of `secs` in the day of `date` that begins at `hour`: the
// whole clock hours from date, hour:00 to the clock's reading at secs, 0 for
// a moment before the day start and at most 23. Slot k is the clock hour
// hour + k, as the screens label it, also when the clock skipped `hour` that
// morning.
int slotOf(const QDate& date, int hour, qint64 secs);

// Registers the queued-signal types (CountGroup).
void registerTypes();

} // namespace statistics
