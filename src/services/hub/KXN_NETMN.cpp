#include "services/hub/KXN_NETMN.h"

#include "app/window/AppGlobals.h"
#include "NetCore/Public/publictools.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "services/companion/ViewWatch2KSQ.h"
#include "services/http/HttpApiServer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

KXN_NETMN* KXN_NETMN::__instance = nullptr;

namespace {

std::function<qint64()>& clockFn()
{
    static std::function<qint64()> fn;
    return fn;
}

const char* const kConfigFile = "cnt_net/config.json";

QJsonObject readConfigObject(bool* opened)
{
    QFile file(QStringLiteral("./") + QLatin1String(kConfigFile));
    *opened = file.open(QIODevice::ReadOnly);
    if (!*opened)
        return QJsonObject();
    const QByteArray text = file.readAll();
    file.close();
    return QJsonDocument::fromJson(text).object();
}

} // namespace

QString hubTimeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

qint64 KXN_NETMN::nowMs()
{
    const auto& fn = clockFn();
    return fn ? fn() : gettimeofday_ms();
}

void KXN_NETMN::setClock(std::function<qint64()> clock)
{
    clockFn() = std::move(clock);
}

KXN_NETMN* KXN_NETMN::getInstance()
{
    if (!__instance)
        __instance = new KXN_NETMN();
    return __instance;
}

KXN_NETMN::KXN_NETMN()
    : HttpManager(KXNT_CLIENT)
    , cacheMutex(DetectedRoiCache::instance().cacheMutex)
    , cacheDetectedRoiInfos(DetectedRoiCache::instance().cacheDetectedRoiInfos)
{
    httpApiServer = new HttpApiServer(this);
    viewWatch2KSQ = new ViewWatch2KSQ(this);
    if (device_worknetfunc)
        getNTP_Timing_sync();
}

KXN_NETMN::~KXN_NETMN()
{
    delete viewWatch2KSQ;
    delete httpApiServer;
}

void KXN_NETMN::setWorkTask(bool worknetfunc, bool workvideo, bool workapifunc)
{
    device_worknetfunc = worknetfunc;
    device_workvideo = workvideo;
    device_workapifunc = workapifunc;
}

void KXN_NETMN::initStart()
{
    bool opened = false;
    const QJsonObject config = readConfigObject(&opened);
    if (!opened)
        return;
    auto flag = [&](const char* key) {
        const QJsonValue v = config.value(QLatin1String(key));
        return v.isBool() && v.toBool();
    };
    const QJsonValue name = config.value(QStringLiteral("devicename"));
    devicename = name.isString() ? name.toString() : QString();
    device_worknetfunc = flag("device_worknetfunc");
    device_workvideo = flag("device_workvideo");
    device_workapifunc = flag("device_workapifunc");
    const QJsonValue ws = config.value(QStringLiteral("workspace"));
    workspace = ws.isString() ? ws.toString() : QStringLiteral("./cnt_net/workspace/");
    if (!QDir(workspace).exists())
        QDir().mkpath(workspace);

    clearCacheAndRecord();
    viewWatch2KSQ->init();
    httpApiServer->init();
}

void KXN_NETMN::stopServices()
{
    // Each service: its reactor (socket thread joined), its handler workers
    // ended, and their pool's idle threads joined.
    auto stop = [](HttpManager* service) {
        service->dropReactor();
        service->Reload_Future_Workfunc(true);
        if (service->workerPool)
            service->workerPool->waitForDone();
    };
    if (viewWatch2KSQ) {
        viewWatch2KSQ->shutdown();
        stop(viewWatch2KSQ);
    }
    if (httpApiServer) {
        httpApiServer->delayTimer.stop();
        // Its handler thread first: no handler sends on a reactor that goes.
        httpApiServer->stopHandlers();
        stop(httpApiServer);
        // subscriber.ini's writer: what still waits is written, then its
        // thread is joined (nothing hands it more once the handlers ended).
        httpApiServer->subscriberWriter.reset();
    }
    stop(this);
    Tcp_Push2APP::endAll();
}

int KXN_NETMN::isAllowSnd_2_VW()
{
    return viewWatch2KSQ->isAllowSnd_2_VW();
}

void KXN_NETMN::releaseHeldRecordLocked()
{
    if (lastDetectInfo.values.isEmpty())
        return;
    sAPI_LastDetect_Info held = lastDetectInfo.values.takeFirst();
    lastDetectInfo.values.clear();
    // A record never closed was never published: its pictures go with it.
    if (held.record.isEmpty())
        return;
    held.picturesWhileOpen.clear();
    keptRecords_.prepend(std::move(held));
    while (keptRecords_.size() > kKeptRecords)
        keptRecords_.removeLast();
}

void KXN_NETMN::clearCacheAndRecord()
{
    // The engine and the writer thread also reach the cache, so it is always
    // emptied under its lock.
    DetectedRoiCache::instance().clear();
    QMutexLocker lock(&lastDetectInfo.mutex);
    releaseHeldRecordLocked();
}

void KXN_NETMN::dropAllRecords()
{
    DetectedRoiCache::instance().clear();
    QMutexLocker lock(&lastDetectInfo.mutex);
    lastDetectInfo.values.clear();
    keptRecords_.clear();
}

void KXN_NETMN::clearLastDetectInfo()
{
    // Detection stopped: the last closed record stays kept, as the writer
    // may still be saving its pictures.
    QMutexLocker cache(&cacheMutex);
    QMutexLocker lock(&lastDetectInfo.mutex);
    releaseHeldRecordLocked();
    cacheDetectedRoiInfos.clear();
}

QString KXN_NETMN::currentRecordId() const
{
    QMutexLocker lock(&lastDetectInfo.mutex);
    return lastDetectInfo.values.isEmpty() ? QString() : lastDetectInfo.values.first().uuid;
}

bool KXN_NETMN::findRecord(const QString& uuid, sAPI_LastDetect_Info* record) const
{
    QMutexLocker lock(&lastDetectInfo.mutex);
    if (!lastDetectInfo.values.isEmpty() && lastDetectInfo.values.first().uuid == uuid) {
        *record = lastDetectInfo.values.first();
        return true;
    }
    for (const sAPI_LastDetect_Info& kept : keptRecords_) {
        if (kept.uuid == uuid) {
            *record = kept;
            return true;
        }
    }
    return false;
}

void KXN_NETMN::start_PeriodRecord()
{
    if (!device_worknetfunc && !device_workapifunc) {
        dropAllRecords();
        return;
    }
    clearCacheAndRecord();
    sAPI_LastDetect_Info info;
    info.starttime = hubTimeText();
    info.uuid = QStringLiteral("V18#") + devicename + QLatin1Char('@') + QString::number(nowMs(), 16);
    lastDetectInfo.setValue(info);
    viewWatch2KSQ->lastCycleStamp.store(nowMs());
}

void KXN_NETMN::finish_PeriodRecord()
{
    if (!device_worknetfunc && !device_workapifunc) {
        dropAllRecords();
        return;
    }
    if (!lastDetectInfo.hasValue())
        return;

    QJsonObject json;
    json.insert(QStringLiteral("device_id"), devicename);
    json.insert(QStringLiteral("device_sn"), gDeviceID);
    json.insert(QStringLiteral("curProjectName"), gpWPara ? gpWPara->getCurGroupName() : QString());
    const QMap<QString, param_roi> cache = DetectedRoiCache::instance().snapshot();
    json.insert(QStringLiteral("detail"), Parse_CacheDetectedRoiInfos_2_QJsonArray(cache));
    bool allOk = true;
    for (const param_roi& r : cache)
        allOk = allOk && r.ok != 0;
    json.insert(QStringLiteral("detect_result"), allOk);

    // Pictures saved while the cycle ran join the record now.
    QMap<QString, QString> early;
    QString uuid;
    {
        QMutexLocker lock(&lastDetectInfo.mutex);
        if (lastDetectInfo.values.isEmpty())
            return;
        sAPI_LastDetect_Info& held = lastDetectInfo.values.first();
        json.insert(QStringLiteral("starttime"), held.starttime);
        json.insert(QStringLiteral("finishtime"), hubTimeText());
        json.insert(QStringLiteral("uuid"), held.uuid);
        held.record = json;
        early.swap(held.picturesWhileOpen);
        for (auto it = early.constBegin(); it != early.constEnd(); ++it)
            held.pictures.insert(it.key(), it.value());
        uuid = held.uuid;
    }

    if (device_workapifunc)
        httpApiServer->finish_PeriodRecord();
    if (device_worknetfunc)
        viewWatch2KSQ->sndDetectOnceInfo();
    // After the record, its pictures.
    for (auto it = early.constBegin(); it != early.constEnd(); ++it) {
        const QStringList key = it.key().split(QLatin1Char(';'));
        if (key.size() == 3)
            sendPicture(key[0].toInt(), key[1].toInt(), key[2] == QLatin1String("1"), it.value(), uuid);
    }

    // Alarm bookkeeping: the first closed record's verdict is kept for the
    // run; the alarm duration restarts at every close, so an alarm that ended
    // since the previous summary is deducted from the next one only.
    if (!firstDetectResult.hasValue())
        firstDetectResult.setValue(allOk);
    alarmDuration.setValue(0);
}

void KXN_NETMN::add_PeriodRecord_Picture(int camera, int detect, bool ok, QString path, QString uuid)
{
    if (!device_worknetfunc && !device_workapifunc) {
        dropAllRecords();
        return;
    }
    if (uuid.isEmpty())
        return; // no record was kept for the picture's cycle
    const QString key = QStringLiteral("%1;%2;%3").arg(camera).arg(detect).arg(ok ? 1 : 0);
    bool filed = false;
    {
        // One hold of the lock: the GUI thread's replacing or closing of the
        // held record and this filing never interleave.
        QMutexLocker lock(&lastDetectInfo.mutex);
        if (!lastDetectInfo.values.isEmpty() && lastDetectInfo.values.first().uuid == uuid) {
            sAPI_LastDetect_Info& held = lastDetectInfo.values.first();
            if (held.record.isEmpty()) {
                // Its cycle still runs: listed and pushed at the close.
                held.picturesWhileOpen.insert(key, path);
                return;
            }
            held.pictures.insert(key, path);
            filed = true;
        } else {
            for (sAPI_LastDetect_Info& kept : keptRecords_) {
                if (kept.uuid == uuid) {
                    kept.pictures.insert(key, path);
                    filed = true;
                    break;
                }
            }
        }
    }
    if (filed)
        sendPicture(camera, detect, ok, path, uuid);
    else
        qWarning().noquote() << QStringLiteral("result picture not pushed: the record \"%1\" of its cycle is no "
                                               "longer kept (%2)")
                                    .arg(uuid, path);
}

void KXN_NETMN::sendPicture(int camera, int detect, bool ok, const QString& path, const QString& uuid)
{
    if (device_workapifunc) {
        // Publishing (lookup, pruning, subscriber file, push objects) belongs
        // to the GUI thread, which has the event loop the pushes live on.
        HttpApiServer* server = httpApiServer;
        QMetaObject::invokeMethod(
            server, [server, camera, detect, ok, path, uuid]() { server->publish_picture(camera, detect, ok, path, uuid); },
            Qt::QueuedConnection);
    }
    if (device_worknetfunc)
        viewWatch2KSQ->sndAlarmPicture(camera, detect, ok, path, uuid);
}

QJsonObject KXN_NETMN::roiObject(const param_roi& r)
{
    auto low = [](int v) { return v & 0xff; };
    auto high = [](int v) { return (v >> 8) & 0xff; };
    QJsonObject o;
    o.insert(QStringLiteral("roi_index"), r.roi);
    o.insert(QStringLiteral("roi_result"), r.ok != 0);
    o.insert(QStringLiteral("roi_func"), r.func);
    o.insert(QStringLiteral("roi_algorithm"),
             QJsonArray{r.value, low(r.slotA), low(r.slotB), low(r.slotC), high(r.slotA), high(r.slotB),
                        high(r.slotC)});
    return o;
}

QJsonArray KXN_NETMN::Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache)
{
    QMap<QString, QList<param_roi>> groups;
    for (const param_roi& r : cache)
        groups[QStringLiteral("%1;%2").arg(r.camera).arg(r.detect)].append(r);
    QJsonArray result;
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QStringList parts = g.key().split(QLatin1Char(';'));
        QJsonObject group;
        group.insert(QStringLiteral("camera_index"), parts.first().toInt());
        group.insert(QStringLiteral("detect_index"), parts.last().toInt());
        QMap<int, QJsonObject> rois;
        bool ok = true;
        for (const param_roi& r : g.value()) {
            rois.insert(r.roi, roiObject(r));
            ok = ok && r.ok != 0;
        }
        QJsonArray list;
        for (const QJsonObject& o : rois)
            list.append(o);
        group.insert(QStringLiteral("rois"), list);
        group.insert(QStringLiteral("detect_result"), ok);
        result.append(group);
    }
    return result;
}

QVariant KXN_NETMN::getConfigValue(const QString& key)
{
    QFile file(QStringLiteral("./") + QLatin1String(kConfigFile));
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.object().contains(key))
        return QVariant();
    return doc.object().value(key).toVariant();
}

void KXN_NETMN::getNTP_Timing_sync()
{
    const QVariant addr = getConfigValue(QStringLiteral("serveraddr"));
    if (addr.userType() != QMetaType::QString)
        return;
    const QVariant port = getConfigValue(QStringLiteral("serverport"));
    if (port.userType() != QMetaType::QString)
        return;
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://%1:%2/dodurad17/api/time").arg(addr.toString(), port.toString()))));
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(1000);
    loop.exec();
    QByteArray body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        body = reply->readAll();
    } else {
        reply->disconnect();
        reply->abort();
    }
    reply->deleteLater();
    if (body.isEmpty())
        return;
    const QJsonObject result = QJsonDocument::fromJson(body).object().value(QStringLiteral("result")).toObject();
    const QJsonValue time = result.value(QStringLiteral("time"));
    if (!time.isDouble())
        return;
    const QString text = QDateTime::fromMSecsSinceEpoch(qint64(time.toDouble()))
                             .toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    if (text.isEmpty())
        return;
    platform::CommandRunner::system(QStringLiteral("date -s \"%1\"").arg(text));
    platform::CommandRunner::system(QStringLiteral("hwclock --systohc"));
}
