#pragma once
// The network-services hub: the one object through which the rest of the
// program reaches the remote services. It reads the service switches from
// cnt_net/config.json, owns the HTTP interface and the companion link, and
// keeps the record of the current machine cycle: opened at the cycle start,
// closed into a JSON document after the cycle's last detection, then given
// the result pictures the image writer saves.
//
// The writer saves a cycle's pictures when it gets to them, often after the
// next cycle started. Each report names the record of the cycle the picture
// shows, so the picture is filed there and pushed with that record's id:
// the held record (lastDetectInfo) or one of the last kKeptRecords closed
// records the hub keeps for that. A picture of a record still open waits for
// the close and is pushed after the record itself.
//
// Threads: everything runs in the GUI thread except add_PeriodRecord_Picture,
// which the result-image writer calls from its own thread; that call only
// touches the records under their locks and hands the push to the GUI thread.
// Locks: the region cache's cacheMutex first, then a holder's own mutex;
// the kept records are guarded by lastDetectInfo's mutex.

#include "NetCore/Core/httpmanager.h"
#include "NetCore/Core/taskrecord.h"
#include "detect/DetectedRoiCache.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class HttpApiServer;
class ViewWatch2KSQ;

class KXN_NETMN : public HttpManager {
    Q_OBJECT
public:
    // The record of one machine cycle; copied whole whenever it is read or
    // changed.
    struct sAPI_LastDetect_Info {
        QString uuid;      // "V18#<devicename>@<ms since epoch, lower-case hex>"
        QString starttime; // "yyyy-MM-dd hh:mm:ss.zzz"
        QJsonObject record; // empty while the cycle runs
        // "camera;detect;1|0" -> saved path (pictures of the closed record)
        QMap<QString, QString> pictures;
        // The same for pictures saved while the record was open: listed and
        // pushed when it closes.
        QMap<QString, QString> picturesWhileOpen;
    };
    // Closed records kept for their late pictures, besides the held one.
    static constexpr int kKeptRecords = 16;

    static KXN_NETMN* getInstance();
    static KXN_NETMN* __instance;

    KXN_NETMN();
    ~KXN_NETMN() override;

    void setWorkTask(bool worknetfunc, bool workvideo, bool workapifunc);
    // (Re)starts the services from cnt_net/config.json.
    void initStart();
    // The program's end: the companion link (screen share copier stopped,
    // its shared memory and semaphore removed), the HTTP interface and every
    // push are stopped, their threads joined. GUI thread, after the
    // result-image writer has stopped.
    void stopServices();
    // State of the companion link (1 ready, negative codes: ViewWatch2KSQ).
    int isAllowSnd_2_VW();

    void start_PeriodRecord();
    void finish_PeriodRecord();
    // From the result-image writer's thread: camera and detect from 0, ok for
    // an OK picture, the saved file's path, and the id of the record of the
    // cycle the picture shows. Filed and pushed under that record while the
    // hub holds or keeps it; dropped with a warning otherwise.
    void add_PeriodRecord_Picture(int camera, int detect, bool ok, QString path, QString uuid);
    // The id of the held record (empty when none is held).
    QString currentRecordId() const;
    // A copy of the record `uuid` while the hub holds or keeps it.
    bool findRecord(const QString& uuid, sAPI_LastDetect_Info* record) const;
    // Empties the record and the region cache together (detection stopped).
    void clearLastDetectInfo();

    static QJsonArray Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache);
    // One region's object of the record JSON.
    static QJsonObject roiObject(const param_roi& roi);
    static QVariant getConfigValue(const QString& key);
    static void getNTP_Timing_sync();

    // The hub's clock (ms since the epoch); tests replace it. An empty
    // function restores the system clock.
    static qint64 nowMs();
    static void setClock(std::function<qint64()> clock);

    // Members read directly by the services.
    HttpApiServer* httpApiServer = nullptr;
    ViewWatch2KSQ* viewWatch2KSQ = nullptr; // the companion link
    QMutex& cacheMutex;
    QMap<QString, param_roi>& cacheDetectedRoiInfos;
    CVariant<sAPI_LastDetect_Info> lastDetectInfo;
    CVariant<int> alarmDuration;
    CVariant<bool> firstDetectResult;
    QString devicename;
    bool device_worknetfunc = false;
    bool device_workvideo = false;
    bool device_workapifunc = false;
    QString workspace;

private:
    // Empties the region cache (under its lock) and lets the held record go.
    void clearCacheAndRecord();
    // Both switches off: the cache, the held and the kept records emptied.
    void dropAllRecords();
    // Lets the held record go; a closed one is kept for its late pictures.
    // The caller holds lastDetectInfo's mutex.
    void releaseHeldRecordLocked();
    // The push of a filed picture (HTTP subscribers through the GUI thread,
    // and the companion link); any thread.
    void sendPicture(int camera, int detect, bool ok, const QString& path, const QString& uuid);

    // Newest first; under lastDetectInfo's mutex.
    QList<sAPI_LastDetect_Info> keptRecords_;
};

// "yyyy-MM-dd hh:mm:ss.zzz" local time now.
QString hubTimeText();
