// The link's messages to the companion: heartbeat, operation records,
// template changes, alarms, pictures, the cycle summary and working time.

#include "services/companion/ViewWatch2KSQ.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "detect/DetectedRoiCache.h"
#include "services/hub/KXN_NETMN.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QMetaObject>
#include <QThread>

int ViewWatch2KSQ::times = 0;
QString ViewWatch2KSQ::cache_datetime;

std::function<ViewWatch2KSQ::WindowFacts()>& ViewWatch2KSQ::windowFacts()
{
    static std::function<WindowFacts()> facts;
    return facts;
}

ViewWatch2KSQ::WindowFacts ViewWatch2KSQ::readFacts()
{
    if (windowFacts())
        return windowFacts()();
    WindowFacts f;
    if (gpWin) {
        f.uiState = gpWin->uiState;
        f.runState = gpWin->runState;
        f.cycleTime = gpWin->cycleTime;
    }
    return f;
}

QString ViewWatch2KSQ::deviceStateText(int uiState, int runState)
{
    switch (uiState) {
    case 2:
        return QStringLiteral("检测完毕NG");
    case 3:
        return QStringLiteral("设置区域中");
    case 1:
        return QStringLiteral("检测完毕OK");
    default:
        return runState == 3 ? QStringLiteral("停止检测") : QStringLiteral("运行中");
    }
}

QString ViewWatch2KSQ::clearText(int type)
{
    switch (type) {
    case 4:
        return QStringLiteral("不检测此模解除");
    case 5:
        return QStringLiteral("添加为模板解除");
    case 6:
        return QStringLiteral("重新检测切换到模腔检测");
    case 7:
        return QStringLiteral("进行重检检测");
    case 8:
        return QStringLiteral("重检检测OK");
    default:
        return QStringLiteral("unknow");
    }
}

void ViewWatch2KSQ::sndHeartBeat()
{
    const WindowFacts facts = readFacts();
    post(QStringLiteral("/inline/bymain/heartbeat"),
         QJsonObject{{QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%")},
                     {QStringLiteral("deviceState"), deviceStateText(facts.uiState, facts.runState)},
                     {QStringLiteral("isPutVideo"), owner->device_workvideo},
                     {QStringLiteral("cameracount"), numCamera}});
}

void ViewWatch2KSQ::sndRecordOperate(QJsonObject object)
{
    if (isAllowSnd_2_VW() != 1)
        return;
    post(QStringLiteral("/inline/bymain/recordoperate"), object);
}

void ViewWatch2KSQ::syncTempList(QJsonObject object)
{
    if (isAllowSnd_2_VW() != 1)
        return;
    auto valueOf = [&](const char* key) {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    post(QStringLiteral("/inline/bymain/synctemplist"),
         QJsonObject{{QStringLiteral("cameraId"), valueOf("camera")},
                     {QStringLiteral("detectId"), valueOf("detect")},
                     {QStringLiteral("pagenum"), 1},
                     {QStringLiteral("pagesize"), 10}});
}

void ViewWatch2KSQ::sndAlarmStartTiming(int detect)
{
    if (isAllowSnd_2_VW() != 1)
        return;
    updataAlarmInfo();
    alarmStartTime = KXN_NETMN::nowMs();
    post(QStringLiteral("/inline/bymain/alarm_starttiming"),
         QJsonObject{{QStringLiteral("alarm_detect"), detect}, {QStringLiteral("uuid"), alarmUuid}});
}

void ViewWatch2KSQ::updataAlarmInfo()
{
    if (isAllowSnd_2_VW() != 1)
        return;
    alarmUuid.clear();
    QFile file(QStringLiteral("/proc/sys/kernel/random/uuid"));
    if (file.open(QIODevice::ReadOnly))
        alarmUuid = QString::fromUtf8(file.readAll()).remove(QLatin1Char('\n'));
    else
        alarmUuid = QString::number(KXN_NETMN::nowMs());
    clearMethod.clear();
    alarmState = 1;
}

void ViewWatch2KSQ::addClearMethod(int camera, int type)
{
    if (isAllowSnd_2_VW() != 1) {
        clearMethod.clear();
        return;
    }
    clearMethod += QStringLiteral(" 相机%1:").arg(camera + 1) + clearText(type);
}

void ViewWatch2KSQ::sndAlarmFinishTiming()
{
    if (isAllowSnd_2_VW() != 1 || alarmState != 2)
        return;
    alarmState = 0;
    post(QStringLiteral("/inline/bymain/alarm_finishtiming"),
         QJsonObject{{QStringLiteral("clear_method"), clearMethod}, {QStringLiteral("uuid"), alarmUuid}});
    CVariant<int>& duration = owner->alarmDuration;
    QMutexLocker lock(&duration.mutex);
    if (!duration.values.isEmpty())
        duration.values.first() = int(KXN_NETMN::nowMs() - alarmStartTime);
}

void ViewWatch2KSQ::sndAlarmPicture(int camera, int detect, bool ok, QString path, QString uuid)
{
    if (isAllowSnd_2_VW() != 1)
        return;
    if (ok && !isNeedOkImg.load())
        return;
    // The message is built and handed over in the GUI thread, where the
    // alarm's identity and the connection live.
    auto send = [this, camera, detect, ok, path, uuid]() {
        post(QStringLiteral("/inline/bymain/alarmpicture"),
             QJsonObject{{QStringLiteral("camera"), camera},
                         {QStringLiteral("detect"), detect},
                         {QStringLiteral("result"), ok ? 1 : 0},
                         {QStringLiteral("alarmpic_path"), path},
                         {QStringLiteral("uuid"), alarmUuid}},
             uuid);
    };
    if (QThread::currentThread() == thread())
        send();
    else
        QMetaObject::invokeMethod(this, send, Qt::QueuedConnection);
}

void ViewWatch2KSQ::sndDetectOnceInfo()
{
    if (isAllowSnd_2_VW() != 1)
        return;
    const QMap<QString, param_roi> cache = DetectedRoiCache::instance().snapshot();
    QMap<QString, QList<param_roi>> groups;
    bool allOk = true;
    for (const param_roi& r : cache) {
        groups[QStringLiteral("%1;%2").arg(r.camera).arg(r.detect)].append(r);
        allOk = allOk && r.ok != 0;
    }
    const int cycle = readFacts().cycleTime;
    int deducted = 0;
    {
        CVariant<int>& duration = owner->alarmDuration;
        QMutexLocker lock(&duration.mutex);
        if (!duration.values.isEmpty())
            deducted = duration.values.first() / 100;
    }
    QJsonArray detail;
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QStringList parts = g.key().split(QLatin1Char(';'));
        QJsonArray rois;
        for (const param_roi& r : g.value())
            rois.append(QJsonObject{{QStringLiteral("roi_id"), r.roi},
                                    {QStringLiteral("algorithm_type"), r.func},
                                    {QStringLiteral("algorithm_result"), r.value},
                                    {QStringLiteral("algorithm_sensitivity"), r.slotA},
                                    {QStringLiteral("algorithm_areaMin"), r.slotB},
                                    {QStringLiteral("is_alarm"), r.ok}});
        detail.append(QJsonObject{{QStringLiteral("camera"), parts.first().toInt()},
                                  {QStringLiteral("detect"), parts.last().toInt()},
                                  {QStringLiteral("roi_detail"), rois}});
    }
    const QString uuid = owner->lastDetectInfo.getValue().uuid;
    post(QStringLiteral("/inline/bymain/detectonceinfo"),
         QJsonObject{{QStringLiteral("result"), allOk},
                     {QStringLiteral("dtime"), (cycle - deducted) / 10.0},
                     {QStringLiteral("detect_detail"), detail}},
         uuid);
}

void ViewWatch2KSQ::update_running_time()
{
    const qint64 now = KXN_NETMN::nowMs();
    if (readFacts().runState == 3)
        ++stopTime;
    else if (now - lastCycleStamp.load() <= 180000)
        ++workingTime;
    else
        ++stopTime;

    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now);
    const QString hour = local.toString(QStringLiteral("yyyyMMdd_hh"));
    if (hour == cache_datetime) {
        if (times++ <= 10)
            return;
    }
    times = 0;
    cache_datetime = hour;
    post(QStringLiteral("/inline/bymain/working_time_record"),
         QJsonObject{{QStringLiteral("working_time"), workingTime},
                     {QStringLiteral("stop_time"), stopTime},
                     {QStringLiteral("record_timepart"), local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    workingTime = 0;
    stopTime = 0;
}
