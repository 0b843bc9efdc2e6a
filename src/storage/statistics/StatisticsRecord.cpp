// The day record "statisticsjson", the empty structures and the shift
// configuration file resstatistics.json.

#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/ResStatisticsDatabase.h"

#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QTextStream>

#include <atomic>

// ---------------------------------------------------------------------------
// Facts from the rest of the program
// ---------------------------------------------------------------------------

namespace statistics {
namespace {
std::atomic<int> gCameras{1};
std::atomic<int> gDetections{2};
std::atomic<int> gMorningStart{8};
QMutex gMutex;
QString gCurrentGroup = QStringLiteral("default");
std::function<qint64()> gClock;
} // namespace

void setLayout(int cameras, int detections)
{
    gCameras = std::max(0, std::min(cameras, 8));
    gDetections = std::max(0, std::min(detections, 8));
}
int cameraCount() { return gCameras; }
int detectionCount() { return gDetections; }

void setCurrentGroup(const QString& name)
{
    QMutexLocker lock(&gMutex);
    gCurrentGroup = name;
}

QString currentGroup()
{
    QMutexLocker lock(&gMutex);
    return gCurrentGroup;
}

void setMorningStart(int hour) { gMorningStart = hour; }
int morningStart() { return gMorningStart; }

qint64 now()
{
    {
        QMutexLocker lock(&gMutex);
        if (gClock)
            return gClock();
    }
    return QDateTime::currentSecsSinceEpoch();
}

void setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&gMutex);
    gClock = std::move(clock);
}

QDateTime localHourOf(const QDate& date, int hour)
{
    const QTime at(hour, 0);
    QDateTime moment(date, at);
    // An hour the clock skips (Qt answers an invalid moment): the day starts
    // when the clock reads a time of that hour's date again, at most 3 hours
    // on.
    for (int minutes = 1; !moment.isValid() && minutes <= 180; ++minutes) {
        const QTime later = at.addSecs(minutes * 60);
        moment = later < at ? QDateTime(date.addDays(1), QTime(0, 0)) : QDateTime(date, later);
    }
    return moment;
}

qint64 clockSeconds(const QDateTime& moment)
{
    return QDateTime(moment.date(), moment.time(), Qt::UTC).toSecsSinceEpoch();
}

qint64 clockSeconds(const QDate& date, int hour)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + qint64(hour) * 3600;
}

int slotOf(const QDate& date, int hour, qint64 secs)
{
    const qint64 since = clockSeconds(QDateTime::fromSecsSinceEpoch(secs)) - clockSeconds(date, hour);
    if (since < 0)
        return 0;
    return int(std::min<qint64>(since / 3600, kSlots - 1));
}

void registerTypes()
{
    qRegisterMetaType<CountGroup>("CountGroup");
}

} // namespace statistics

// ---------------------------------------------------------------------------
// To JSON
// ---------------------------------------------------------------------------

namespace {
QJsonArray toArray(const QList<int>& list)
{
    QJsonArray a;
    for (int v : list)
        a.append(v);
    return a;
}

QList<int> slotsFrom(const QJsonValue& v)
{
    QList<int> list;
    for (const QJsonValue& e : v.toArray())
        list.append(e.toInt());
    // Damaged or foreign records: never fewer than the day's slots.
    while (list.size() < statistics::kSlots)
        list.append(0);
    return list;
}
} // namespace

QJsonObject ResStatisticsParam::StuCountDetectToJson(const CountDetect& d, int id)
{
    QJsonObject o;
    o.insert(QStringLiteral("detectID"), id);
    o.insert(QStringLiteral("OK"), toArray(d.OK));
    o.insert(QStringLiteral("NG"), toArray(d.NG));
    return o;
}

QJsonObject ResStatisticsParam::StuCountCameraToJson(const CountCamera& c, int cameraId, int& detectCount)
{
    detectCount = 0;
    QJsonArray data;
    for (const CountDetect& d : c.detects)
        data.append(StuCountDetectToJson(d, detectCount++));
    data.append(StuCountDetectToJson(c.allDetect, -1));
    QJsonObject o;
    o.insert(QStringLiteral("data"), data);
    o.insert(QStringLiteral("cameraID"), cameraId);
    return o;
}

QJsonObject ResStatisticsParam::StuCountGroupToJson(const CountGroup& g)
{
    QJsonArray datas;
    int detectCount = 0;
    for (int i = 0; i < g.cameras.size(); ++i)
        datas.append(StuCountCameraToJson(g.cameras[i], i, detectCount));
    datas.append(StuCountCameraToJson(g.allCamera, -1, detectCount));
    QJsonObject o;
    o.insert(QStringLiteral("datas"), datas);
    o.insert(QStringLiteral("cameraCount"), g.cameras.size());
    o.insert(QStringLiteral("detectCount"), detectCount);
    o.insert(QStringLiteral("groupName"), g.groupName);
    o.insert(QStringLiteral("morningStart"), g.morningStart);
    o.insert(QStringLiteral("nightStart"), g.nightStart);
    return o;
}

QJsonObject ResStatisticsParam::StuCountToJson(const CountGroupList& l)
{
    QJsonArray groups;
    for (const CountGroup& g : l.groups)
        groups.append(StuCountGroupToJson(g));
    QJsonObject o;
    o.insert(QStringLiteral("groups"), groups);
    o.insert(QStringLiteral("date"), l.date);
    return o;
}

// ---------------------------------------------------------------------------
// From JSON
// ---------------------------------------------------------------------------

void ResStatisticsParam::StuCountDetectFromJson(CountDetect& d, const QJsonObject& o)
{
    d.OK = slotsFrom(o.value(QStringLiteral("OK")));
    d.NG = slotsFrom(o.value(QStringLiteral("NG")));
    d.detectID = o.value(QStringLiteral("detectID")).toInt(0);
}

void ResStatisticsParam::StuCountCameraFromJson(CountCamera& c, const QJsonObject& o)
{
    c.detects.clear();
    // A camera object without its whole-cycle entry still gets one.
    initStuCountDetect(c.allDetect);
    for (const QJsonValue& v : o.value(QStringLiteral("data")).toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("detectID")).toInt(0) == -1) {
            StuCountDetectFromJson(c.allDetect, e);
        } else {
            CountDetect d;
            StuCountDetectFromJson(d, e);
            c.detects.append(d);
        }
    }
    c.cameraID = o.value(QStringLiteral("cameraID")).toInt(0);
}

void ResStatisticsParam::StuCountGroupFromJson(CountGroup& g, const QJsonObject& o)
{
    g.cameras.clear();
    // A group without its all-camera object still gets one.
    g.allCamera = CountCamera();
    initStuCountDetect(g.allCamera.allDetect);
    for (const QJsonValue& v : o.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("cameraID")).toInt(0) == -1) {
            StuCountCameraFromJson(g.allCamera, e);
        } else {
            CountCamera c;
            StuCountCameraFromJson(c, e);
            g.cameras.append(c);
        }
    }
    g.groupName = o.value(QStringLiteral("groupName")).toString();
    g.morningStart = o.value(QStringLiteral("morningStart")).toInt(8);
    g.nightStart = o.value(QStringLiteral("nightStart")).toInt(20);
}

void ResStatisticsParam::StuCountFromJson(CountGroupList& l, const QJsonObject& o)
{
    l.date = o.value(QStringLiteral("date")).toString();
    l.groups.clear();
    for (const QJsonValue& v : o.value(QStringLiteral("groups")).toArray()) {
        CountGroup g;
        g.groupName = QStringLiteral("null");
        StuCountGroupFromJson(g, v.toObject());
        l.groups.append(g);
    }
}

// ---------------------------------------------------------------------------
// Empty structures
// ---------------------------------------------------------------------------

void ResStatisticsParam::initStuStatisticsCount(sCount& s)
{
    s.ng = 0;
    s.ok = 0;
}

void ResStatisticsParam::initStuCountDetect(CountDetect& d)
{
    d.detectID = -1;
    d.OK.clear();
    d.NG.clear();
    for (int i = 0; i < statistics::kSlots; ++i) {
        d.OK << 0;
        d.NG << 0;
    }
    initStuStatisticsCount(d.morningCount);
    initStuStatisticsCount(d.nightCount);
    initStuStatisticsCount(d.allCount);
}

void ResStatisticsParam::initStuCountCamera(CountCamera& c)
{
    c.cameraID = -1;
    initStuCountDetect(c.allDetect);
    c.detects.clear();
    for (int i = 0; i < statistics::detectionCount(); ++i) {
        CountDetect d;
        initStuCountDetect(d);
        c.detects.append(d);
    }
}

void ResStatisticsParam::initStuCountGroup(CountGroup& g, const QString& name)
{
    g.cameras.clear();
    for (int i = 0; i < statistics::cameraCount(); ++i) {
        CountCamera c;
        initStuCountCamera(c);
        g.cameras.append(c);
    }
    initStuCountCamera(g.allCamera);
    g.groupName = name;
}

CountGroup ResStatisticsParam::newGroup(const QString& name)
{
    CountGroup g;
    g.morningStart = 8;
    g.nightStart = 20;
    initStuCountGroup(g, name);
    return g;
}

void ResStatisticsParam::initStuCount(CountGroupList& l) const
{
    l.groups.clear();
    l.groups.append(newGroup(QStringLiteral("default")));
    l.date = getCurDBDate();
}

// ---------------------------------------------------------------------------
// Shift configuration
// ---------------------------------------------------------------------------

namespace {
const char* const kConfigFile = "resstatistics.json";

// An hour of the file: missing, not a number or outside 0..23 gives the
// default.
int hourFrom(const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (d < 0 || d > 23 || d != int(d))
        return fallback;
    return int(d);
}
} // namespace

void ResStatisticsParam::laodConfig()
{
    QFile file(QString::fromLatin1(kConfigFile));
    if (!file.open(QIODevice::ReadOnly)) {
        createNewTime();
        saveConfig();
        statistics::setMorningStart(morningsStart);
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "laodConfig fail, Error parsing JSON:" << error.errorString();
        createNewTime();
        saveConfig();
    } else {
        laodConfigFromJson(doc.object());
    }
    statistics::setMorningStart(morningsStart);
}

void ResStatisticsParam::laodConfigFromJson(const QJsonObject& o)
{
    if (o.contains(QStringLiteral("time"))) {
        bool ok = false;
        const uint value = o.value(QStringLiteral("time")).toString().toUInt(&ok);
        time = ok ? value : 0;
    }
    morningsStart = hourFrom(o, "morningsStart", 8);
    morningsEnd = hourFrom(o, "morningsEnd", 20);
    nightStart = hourFrom(o, "nightStart", 20);
    nightEnd = hourFrom(o, "nightEnd", 8);
    statistics::setMorningStart(morningsStart);
}

bool ResStatisticsParam::checkParam(QJsonObject& o) const
{
    o.insert(QStringLiteral("time"), QString::number(time));
    return o.value(QStringLiteral("morningsStart")).toInt(0) != morningsStart
        || o.value(QStringLiteral("morningsEnd")).toInt(0) != morningsEnd
        || o.value(QStringLiteral("nightStart")).toInt(0) != nightStart
        || o.value(QStringLiteral("nightEnd")).toInt(0) != nightEnd;
}

namespace {
// Replaced whole: a crash or a full disk leaves the old file, never an empty
// one (which would give the default shift hours at the next start). On a
// full disk the reserve given up for the failure makes room for a second
// try. False when neither worked.
bool writeConfig(const QByteArray& text)
{
    const QString file = QString::fromLatin1(kConfigFile);
    return filecopy::writeDurably(file, text)
        || (platform::StorageSpace::instance()->reportWriteFailure(file, filecopy::lastWriteError())
            && filecopy::writeDurably(file, text));
}
} // namespace

bool ResStatisticsParam::saveConfig() const
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QString::number(time));
    o.insert(QStringLiteral("morningsStart"), morningsStart);
    o.insert(QStringLiteral("morningsEnd"), morningsEnd);
    o.insert(QStringLiteral("nightStart"), nightStart);
    o.insert(QStringLiteral("nightEnd"), nightEnd);
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);
    // Written by the database thread once it runs: the GUI thread never
    // waits for the disk (a day start or a shift change beside the cycle),
    // and the file is written in the order of the thread's work: a new day
    // start reaches the disk before the ended day it follows is archived
    // (checkDate hands the archive over after this). A crash before the
    // thread wrote it leaves the old file and the live day, and the next
    // start rolls the day over again. A file that could not be written is
    // written again when there is room.
    if (database && databaseThread && databaseThread->isRunning()) {
        QMetaObject::invokeMethod(
            database, [owed = configOwed, text] { owed->store(!writeConfig(text)); }, Qt::QueuedConnection);
        return true;
    }
    const bool ok = writeConfig(text);
    configOwed->store(!ok);
    return ok;
}

void ResStatisticsParam::readTime()
{
    QFile file(QStringLiteral("restime.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        in >> time;
        return;
    }
    createNewTime();
    filecopy::writeDurably(file.fileName(), QByteArray::number(time));
}
