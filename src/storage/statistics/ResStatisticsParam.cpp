#include "storage/statistics/ResStatisticsParam.h"

#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsFiles.h"

#include "platform/StorageSpace.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

ResStatisticsParam* ResStatisticsParam::instance = nullptr;

ResStatisticsParam* ResStatisticsParam::getInstance()
{
    if (!instance)
        instance = new ResStatisticsParam();
    return instance;
}

ResStatisticsParam::ResStatisticsParam(QObject* parent)
    : QObject(parent), latestSave(std::make_shared<std::atomic<quint64>>(0))
{
}

void ResStatisticsParam::stopDatabaseThread()
{
    setTimer(false);
    if (!databaseThread || !databaseThread->isRunning())
        return;
    QMetaObject::invokeMethod(database, [db = database] { db->closeLive(); }, Qt::BlockingQueuedConnection);
    databaseThread->quit();
    databaseThread->wait();
}

ResStatisticsParam::~ResStatisticsParam()
{
    if (databaseThread) {
        if (databaseThread->isRunning())
            QMetaObject::invokeMethod(database, [db = database] { db->closeLive(); },
                                      Qt::BlockingQueuedConnection);
        databaseThread->quit();
        databaseThread->wait();
        delete database;
        delete databaseThread;
    }
    if (instance == this)
        instance = nullptr;
}

void ResStatisticsParam::init(const QString& group, int n)
{
    curGroupName = group;
    detectCount = n;
    statistics::setCurrentGroup(group);
    laodConfig();

    databaseThread = new QThread();
    databaseThread->setObjectName(QStringLiteral("statistics"));
    database = new ResStatisticsDatabase(this, nullptr);
    database->readLiveDayId();

    // An ended day whose archive a full disk held back is archived first.
    if (database->takeOwedFromLive())
        database->archiveOwed();

    storedCounters_ = database->readStoredCounters();
    QJsonObject json;
    database->loadCountFromJson(QString::fromLatin1(statistics::kLiveFile), json);
    // A live day left from a run that ended inside a day rollover (its date
    // is not the day start's): archive it under its own date before counting.
    const QString liveDate = json.value(QStringLiteral("date")).toString();
    if (!json.isEmpty() && !liveDate.isEmpty() && liveDate != getCurDBDate()) {
        qInfo() << "statistics: live day" << liveDate << "archived at start (day start"
                << getCurDBDate() << ")";
        // Should the archive fail, the old day goes on counting: nothing is
        // overwritten.
        if (database->archiveDay(liveDate, json, true))
            json = QJsonObject();
    }

    database->moveToThread(databaseThread);
    databaseThread->start(QThread::InheritPriority);

    StuCountFromJson(countList, json);
    if (countList.date.isEmpty())
        countList.date = getCurDBDate();
    // A blank or unreadable live file starts the day with the current group.
    if (countList.groups.isEmpty())
        countList.groups.append(newGroup(curGroupName));
    checkCameraDetectCount(n);
    calcCount(countList);
    showGroupName = countList.groups.first().groupName;

    connect(this, &ResStatisticsParam::sigUpdateRecord, database, &ResStatisticsDatabase::slotUpdateRecord);
    connect(this, &ResStatisticsParam::sigSaveRecord, database, &ResStatisticsDatabase::slotSaveRecord);
    connect(database, SIGNAL(sigLoadFinish(QJsonObject,bool)), this, SLOT(slotRecvRecord(QJsonObject,bool)));
    connect(database, &ResStatisticsDatabase::sigArchived, this, &ResStatisticsParam::updateList);
    // Saves that met a full disk (and an ended day not yet archived) are
    // made good at once when there is room.
    connect(platform::StorageSpace::instance(), &platform::StorageSpace::sigSpaceReturned, this,
            [this] {
                if (configOwed->load())
                    saveConfig();
                queueLiveSave();
            });
    // A save that met an I/O error is tried again when the disk watch asks
    // (only its own save that works ends its fault).
    connect(platform::StorageSpace::instance(), &platform::StorageSpace::sigTryAgain, this, [this] {
        if (platform::StorageSpace::instance()->hasFault(QStringLiteral("statistics")))
            queueLiveSave();
    });

    cycleOKList.clear();
    for (int i = 0; i < 8; ++i)
        cycleOKList << true;
    allCycleOK = true;

    timer = new QTimer(this);
    timer->setInterval(timerInterval);
    connect(timer, &QTimer::timeout, this, &ResStatisticsParam::checkDate);

    checkDate();
}

void ResStatisticsParam::setTimer(bool on)
{
    if (!timer)
        return;
    if (on)
        timer->start(timerInterval);
    else
        timer->stop();
}

bool ResStatisticsParam::timerActive() const
{
    return timer && timer->isActive();
}

void ResStatisticsParam::setTimerInterval(int ms)
{
    timerInterval = ms;
    if (timer)
        timer->setInterval(ms);
}

bool ResStatisticsParam::liveFileReplaced() const
{
    return database && database->liveFileReplaced();
}

QString ResStatisticsParam::liveFileAside() const
{
    return database ? database->liveFileAside() : QString();
}

void ResStatisticsParam::waitForDatabase()
{
    if (!database || !databaseThread || !databaseThread->isRunning())
        return;
    QMetaObject::invokeMethod(database, [] {}, Qt::BlockingQueuedConnection);
}

void ResStatisticsParam::checkCameraDetectCount(int n)
{
    detectCount = n;
    for (CountGroup& g : countList.groups) {
        if (g.groupName != curGroupName)
            continue;
        while (g.allCamera.detects.size() < n) {
            CountDetect d;
            initStuCountDetect(d);
            g.allCamera.detects.append(d);
        }
        for (CountCamera& c : g.cameras)
            while (c.detects.size() < n) {
                CountDetect d;
                initStuCountDetect(d);
                c.detects.append(d);
            }
    }
}

// ---------------------------------------------------------------------------
// Counting
// ---------------------------------------------------------------------------

int ResStatisticsParam::slotNow() const
{
    // By the hours of the local clock. A clock before the day start (set
    // back, or a day begun before the morning hour) counts into the first
    // hour.
    return statistics::slotOf(QDateTime::fromSecsSinceEpoch(qint64(time)).date(), morningsStart, statistics::now());
}


void ResStatisticsParam::countInto(CountDetect& d, int slot, bool ok) const
{
    QList<int>& list = ok ? d.OK : d.NG;
    while (list.size() <= slot)
        list.append(0);
    ++list[slot];
    // Only the counted entry's totals change.
    calcCount(d);
}

void ResStatisticsParam::addRecord(int detect, int /*hour*/, QList<bool> okList, bool lastOfCycle)
{
    // A cycle after the end of the day belongs to the next one: the day
    // rolls over first instead of at the next minute check, which would leave
    // the cycles of the new day's first minute in the ended day's last hour.
    // Not while the minute check is held (the statistics export reads the
    // day files meanwhile); the day rolls when it runs again.
    if (timerActive() && dayEndedAt(statistics::now()))
        checkDate();
    auto it = std::find_if(countList.groups.begin(), countList.groups.end(),
                           [&](const CountGroup& g) { return g.groupName == curGroupName; });
    if (it == countList.groups.end()) {
        countList.groups.append(newGroup(curGroupName));
        it = countList.groups.end() - 1;
    }
    CountGroup& g = *it;
    const int slot = slotNow();

    bool allOK = true;
    const int cams = std::min<int>(okList.size(), g.cameras.size());
    for (int j = 0; j < cams; ++j) {
        const bool v = okList[j];
        if (detect >= 0 && detect < g.cameras[j].detects.size())
            countInto(g.cameras[j].detects[detect], slot, v);
        if (j < cycleOKList.size())
            cycleOKList[j] = cycleOKList[j] && v;
        allOK = allOK && v;
    }
    if (detect >= 0 && detect < g.allCamera.detects.size())
        countInto(g.allCamera.detects[detect], slot, allOK);
    allCycleOK = allCycleOK && allOK;

    if (lastOfCycle) {
        const int n = std::min<int>(cycleOKList.size(), g.cameras.size());
        for (int j = 0; j < n; ++j) {
            countInto(g.cameras[j].allDetect, slot, cycleOKList[j]);
            cycleOKList[j] = true;
        }
        countInto(g.allCamera.allDetect, slot, allCycleOK);
        allCycleOK = true;
    }
    queueLiveSave();
    if (showLive)
        emit checkUpdate();
}

void ResStatisticsParam::queueLiveSave()
{
    if (!database)
        return;
    const quint64 seq = ++saveSeq;
    latestSave->store(seq);
    // The day is shared (implicitly) with the copy; the database thread
    // converts and writes it.
    const QByteArray counters = countersText ? countersText() : QByteArray();
    QMetaObject::invokeMethod(
        database,
        [db = database, day = countList, seq, latest = latestSave, counters] {
            db->saveLiveCopy(day, seq, latest->load(), counters);
        },
        Qt::QueuedConnection);
}

std::function<QByteArray()> ResStatisticsParam::countersText;

void ResStatisticsParam::storeCounters(const QString& file, const QByteArray& text,
                                       std::function<void(const QString&, const QByteArray&, bool)> written)
{
    if (!database || !databaseThread || !databaseThread->isRunning()) {
        written(file, text, false);
        return;
    }
    QMetaObject::invokeMethod(
        database, [db = database, file, text, written] { db->storeCounters(file, text, written); },
        Qt::QueuedConnection);
}

void ResStatisticsParam::calcCount(CountDetect& d) const
{
    initStuStatisticsCount(d.morningCount);
    initStuStatisticsCount(d.nightCount);
    initStuStatisticsCount(d.allCount);
    const int morningLength = (morningsEnd - morningsStart + 24) % 24;
    const int n = std::min(statistics::kSlots, int(std::max(d.OK.size(), d.NG.size())));
    for (int i = 0; i < n; ++i) {
        const int ok = i < d.OK.size() ? d.OK[i] : 0;
        const int ng = i < d.NG.size() ? d.NG[i] : 0;
        sCount& shift = i < morningLength ? d.morningCount : d.nightCount;
        shift.ok += ok;
        shift.ng += ng;
        d.allCount.ok += ok;
        d.allCount.ng += ng;
    }
}

void ResStatisticsParam::calcCount(CountCamera& c) const
{
    for (CountDetect& d : c.detects)
        calcCount(d);
    calcCount(c.allDetect);
}

void ResStatisticsParam::calcCount(CountGroup& g) const
{
    for (CountCamera& c : g.cameras)
        calcCount(c);
    calcCount(g.allCamera);
}

void ResStatisticsParam::calcCount(CountGroupList& l) const
{
    for (CountGroup& g : l.groups)
        calcCount(g);
}

// ---------------------------------------------------------------------------
// Questions of the screens
// ---------------------------------------------------------------------------

const CountGroupList& ResStatisticsParam::shownDay() const
{
    return showLive ? countList : showCountList;
}

namespace {
// The selected detection of a group, or null when out of range.
const CountDetect* selectDetect(const CountGroup& g, int camera, int detect)
{
    const CountCamera* c = nullptr;
    if (camera == statistics::kAllIndex)
        c = &g.allCamera;
    else if (camera >= 0 && camera < g.cameras.size())
        c = &g.cameras[camera];
    if (!c)
        return nullptr;
    if (detect == statistics::kAllIndex)
        return &c->allDetect;
    if (detect >= 0 && detect < c->detects.size())
        return &c->detects[detect];
    return nullptr;
}
} // namespace

int ResStatisticsParam::getCount(ShiftType shift, bool ok, int camera, int detect) const
{
    const CountGroup g = getGoupFromName(showGroupName);
    if (g.groupName == QLatin1String("null"))
        return 0;
    const CountDetect* d = selectDetect(g, camera, detect);
    if (!d)
        return 0;
    CountDetect copy = *d;
    calcCount(copy);
    const sCount* s = nullptr;
    switch (shift) {
    case MorningShift: s = &copy.morningCount; break;
    case NightShift: s = &copy.nightCount; break;
    case AllDay: s = &copy.allCount; break;
    }
    if (!s)
        return 0;
    return ok ? s->ok : s->ng;
}

QList<int> ResStatisticsParam::getRes(ShiftType shift, bool ok, int camera, int detect) const
{
    const CountGroup g = getGoupFromName(showGroupName);
    if (g.groupName == QLatin1String("null"))
        return {};
    const CountDetect* d = selectDetect(g, camera, detect);
    if (!d)
        return {};
    const QList<int> list = ok ? d->OK : d->NG;
    switch (shift) {
    case MorningShift:
        return list.mid(0, (morningsEnd - morningsStart + 24) % 24);
    case NightShift:
        return list.mid(0, statistics::kSlots)
            .mid((nightStart - morningsStart + 24) % 24, (nightEnd - nightStart + 24) % 24);
    case AllDay:
        return list.mid(0, statistics::kSlots);
    }
    return {};
}

QList<int> ResStatisticsParam::getShiftTimeList(ShiftType shift) const
{
    QList<int> hours;
    int start = 0;
    int end = 0;
    switch (shift) {
    case MorningShift: start = morningsStart; end = morningsEnd; break;
    case NightShift: start = nightStart; end = nightEnd; break;
    case AllDay:
        for (int h = 0; h < 24; ++h)
            hours << h;
        return hours;
    default:
        return hours;
    }
    if (end <= start)
        end += 24;
    for (int h = start; h < end; ++h)
        hours << h % 24;
    return hours;
}

QStringList ResStatisticsParam::getGroups() const
{
    QStringList names;
    for (const CountGroup& g : shownDay().groups)
        names << g.groupName;
    return names;
}

CountGroup ResStatisticsParam::getGoupFromName(const QString& name) const
{
    for (const CountGroup& g : shownDay().groups)
        if (g.groupName == name)
            return g;
    CountGroup none;
    none.groupName = QStringLiteral("null");
    return none;
}

void ResStatisticsParam::setCurGroup()
{
    for (CountGroup& g : countList.groups)
        if (g.groupName == curGroupName) {
            g.morningStart = morningsStart;
            g.nightStart = nightStart;
            return;
        }
}

QString ResStatisticsParam::getCurDBDate() const
{
    return QDateTime::fromSecsSinceEpoch(qint64(time)).date().toString(QStringLiteral("yyyy-MM-dd"));
}

quint32 ResStatisticsParam::dayStartAtOrBefore(qint64 secs) const
{
    const QDate today = QDateTime::fromSecsSinceEpoch(secs).date();
    qint64 start = statistics::localHourOf(today, morningsStart).toSecsSinceEpoch();
    if (start > secs)
        start = statistics::localHourOf(today.addDays(-1), morningsStart).toSecsSinceEpoch();
    return quint32(start);
}

bool ResStatisticsParam::dayEndedAt(qint64 secs) const
{
    // Not "86 400 s since the day start": on the morning the clock goes back
    // that holds an hour before the day start, and a day start found then
    // would be the one before; on the morning it goes forward it comes an
    // hour late.
    const QDate next = QDateTime::fromSecsSinceEpoch(qint64(time)).date().addDays(1);
    return secs >= statistics::localHourOf(next, morningsStart).toSecsSinceEpoch();
}

void ResStatisticsParam::createNewTime()
{
    // Before the morning hour the production day began yesterday.
    time = dayStartAtOrBefore(statistics::now());
}

// ---------------------------------------------------------------------------
// Shown day, day check
// ---------------------------------------------------------------------------

void ResStatisticsParam::slotUpdateRecord(int row, QString dayFile)
{
    if (row == 0) {
        showLive = true;
        calcCount(countList);
        emit sigLoadFinish(true);
        return;
    }
    showLive = false;
    emit sigUpdateRecord(dayFile);
}

void ResStatisticsParam::slotRecvRecord(QJsonObject json, bool ok)
{
    if (showLive)
        return;  // the live day was chosen meanwhile
    if (ok)
        StuCountFromJson(showCountList, json);
    else
        initStuCount(showCountList);
    calcCount(showCountList);
    emit sigLoadFinish(ok);
}

void ResStatisticsParam::checkDate()
{
    const qint64 now = statistics::now();
    // A clock before the day start never rolls over.
    const bool isMove = dayEndedAt(now);
    calcCount(countList);
    const QString endedDate = getCurDBDate();
    if (isMove) {
        // The new day start is stored before the ended day goes to the
        // database thread to be archived. A crash in between leaves a live
        // day whose date is not the day start's, which the next start
        // archives; the other way round it left the archive beside the old
        // day start, and the next start counted into the archived day.
        time = dayStartAtOrBefore(now);
        saveConfig();
    }
    emit sigSaveRecord(endedDate, StuCountToJson(countList), isMove);
    if (!isMove)
        return;
    countList.groups.clear();
    countList.date = getCurDBDate();
    countList.groups.append(newGroup(curGroupName));
    checkCameraDetectCount(detectCount);
    calcCount(countList);
    // Copies handed off before the rollover belong to the ended day, which
    // the rollover's own save holds whole: they are skipped.
    latestSave->store(++saveSeq);
    if (showLive)
        emit checkUpdate();
}
