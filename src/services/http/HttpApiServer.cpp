#include "services/http/HttpApiServer.h"

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "records/OperationRecords.h"
#include "services/hub/KXN_NETMN.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

quint16 HttpApiServer::listenPort = 10100;

namespace {

const QString kApiPrefix = QStringLiteral("/v18/http/");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// The longest span a production count may ask for.
const qint64 kMaxCountSpanDays = 366;
// Every route takes a small JSON object at most.
const qint64 kSmallJsonBody = 1024 * 1024;

QJsonObject errorObject(const QString& text)
{
    return QJsonObject{{QStringLiteral("errorstring"), text}};
}

int intParam(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isDouble() ? v.toInt() : -1;
}

QString stringParam(const QJsonObject& json, const char* key, bool* ok = nullptr)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (ok)
        *ok = v.isString();
    return v.isString() ? v.toString() : QString();
}

QDateTime parseTime(const QString& text)
{
    return QDateTime::fromString(text, kTimeFormat);
}

} // namespace

HttpApiServer::HttpApiServer(KXN_NETMN* hub)
    : HttpManager(KXNT_SERVER)
    , netmn(hub)
{
    setProperty("name", QStringLiteral("HttpApiServer"));
    delayTimer.setInterval(1000);
    delayTimer.setSingleShot(true);
    connect(&delayTimer, &QTimer::timeout, this, &HttpApiServer::slot_delay_publish_detectinfo);

    // No route takes more than a small JSON object.
    HttpLimits limits;
    limits.maxBodyBytes = kSmallJsonBody;
    setLimits(limits, 256);

    using Handler = void (HttpApiServer::*)(const CTask_FormData&);
    const QList<QPair<QString, Handler>> table = {
        {QStringLiteral("get_product_infos"), &HttpApiServer::httpapi__get_product_infos},
        {QStringLiteral("production_count_bytime"), &HttpApiServer::httpapi__get_production_count_bytime},
        {QStringLiteral("get_last_detectinfo"), &HttpApiServer::httpapi__get_last_detailinfo},
        {QStringLiteral("get_detected_picture"), &HttpApiServer::httpapi__get_detected_picture},
        {QStringLiteral("get_records"), &HttpApiServer::httpapi__get_records},
        {QStringLiteral("set_clear_curcount"), &HttpApiServer::httpapi__set_clear_curcount},
        {QStringLiteral("set_localclock"), &HttpApiServer::httpapi__set_localclock},
        {QStringLiteral("subscriber_baseinfo"), &HttpApiServer::httpapi__subscriber_baseinfo},
    };
    for (const auto& entry : table) {
        const Handler h = entry.second;
        const QString route = kApiPrefix + entry.first;
        routes.insert(route, [this, h](CTask_FormData task) {
            if (!refusedWhenOff(task))
                (this->*h)(task);
        });
        // Every route takes a small JSON body: a larger announced body is
        // refused before it is read.
        setRouteBodyLimit(route, kSmallJsonBody);
    }
}

HttpApiServer::~HttpApiServer()
{
    reactor.reset();
    delayTimer.stop();
    subscriberGroups.clear();
}

void HttpApiServer::init()
{
    if (!startReactor(QHostAddress::Any, listenPort, 4))
        qWarning() << "[HttpApiServer] cannot listen on port" << listenPort;
    openSubscriberFile();
    delayTimer.setInterval(1000);
    delayTimer.setSingleShot(true);
}

quint16 HttpApiServer::serverPort() const
{
    auto* server = dynamic_cast<KXNC::TcpServReactor*>(reactor.get());
    return server ? server->serverPort() : 0;
}

CTask_FormData HttpApiServer::makeReply(const CTask_FormData& request, const QJsonObject& result) const
{
    CTask_FormData r;
    r.uuid = request.uuid;
    r.sessionId = request.sessionId;
    r.replyTo = request.recvSeq;
    r.deviceId = gDeviceID;
    r.json = result;
    return r;
}

void HttpApiServer::reply(const CTask_FormData& request, const QJsonObject& result)
{
    sendAsync(makeReply(request, result));
}

void HttpApiServer::replyError(const CTask_FormData& request, const QString& text)
{
    reply(request, errorObject(text));
}

bool HttpApiServer::refusedWhenOff(const CTask_FormData& request)
{
    if (netmn->device_workapifunc)
        return false;
    callback_immediately(request, 403, QStringLiteral("未启用API服务"));
    return true;
}

void HttpApiServer::httpapi__get_product_infos(const CTask_FormData& request)
{
    int all = 0;
    for (int c = 0; c < 8; ++c)
        all = qMax(all, gAllCycleNum[c]);
    QJsonArray allDetail;
    QJsonArray ngDetail;
    for (int c = 0; c < qBound(0, numCamera, 8); ++c) {
        allDetail.append(gAllNum[c]);
        ngDetail.append(gFailNum[c]);
    }
    int runStatus = 1;
    int detectStatus = 0;
    if (gpWin) {
        runStatus = gpWin->runState == 3 ? 0 : 1;
        if (gpWin->uiState == 2)
            detectStatus = gpWin->runDetect == 0 ? 1 : 2;
    }
    QJsonObject result{
        {QStringLiteral("camera_count"), numCamera},
        {QStringLiteral("device_sn"), gDeviceID},
        {QStringLiteral("device_id"), netmn->devicename},
        {QStringLiteral("run_status"), runStatus},
        {QStringLiteral("detect_status"), detectStatus},
        {QStringLiteral("detect_all"), all},
        {QStringLiteral("detect_ng"), gSyncNGCycleNum},
        {QStringLiteral("detect_all_detail"), allDetail},
        {QStringLiteral("detect_ng_detail"), ngDetail},
    };
    CTask_FormData r = makeReply(request, result);
    r.headers.insert(QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*"));
    sendAsync(r);
}

void HttpApiServer::httpapi__get_production_count_bytime(const CTask_FormData& request)
{
    bool okStart = false;
    bool okFinish = false;
    const QString start = stringParam(request.json, "starttime", &okStart);
    const QString finish = stringParam(request.json, "finishtime", &okFinish);
    const QDateTime from = parseTime(start);
    const QDateTime to = parseTime(finish);
    if (!okStart || !okFinish || !from.isValid() || !to.isValid() || to < from
        || from.daysTo(to) > kMaxCountSpanDays) {
        replyError(request, QStringLiteral("参数错误"));
        return;
    }
    const auto& load = services::hooks().loadProductionCount;
    if (!load) {
        replyError(request, QStringLiteral("统计不可用"));
        return;
    }
    QJsonObject result;
    if (!load(start, finish, result, QString())) {
        replyError(request, QStringLiteral("参数错误"));
        return;
    }
    result.insert(QStringLiteral("device_sn"), gDeviceID);
    result.insert(QStringLiteral("device_id"), netmn->devicename);
    reply(request, result);
}

void HttpApiServer::httpapi__get_last_detailinfo(const CTask_FormData& request)
{
    if (!netmn->lastDetectInfo.hasValue()) {
        callback_immediately(request, 403, QStringLiteral("获取列表为空，需要先检测后获取信息。"));
        return;
    }
    const KXN_NETMN::sAPI_LastDetect_Info info = netmn->lastDetectInfo.getValue();
    QJsonObject result = info.record;
    QJsonArray pictures;
    for (auto it = info.pictures.constBegin(); it != info.pictures.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(';'));
        if (parts.size() != 3)
            continue;
        pictures.append(QJsonObject{
            {QStringLiteral("camera_index"), parts[0].toInt()},
            {QStringLiteral("detect_index"), parts[1].toInt()},
            {QStringLiteral("detect_result"), parts[2].toInt() == 1},
            {QStringLiteral("picture_name"), QFileInfo(it.value()).fileName()},
        });
    }
    result.insert(QStringLiteral("pictures"), pictures);
    reply(request, result);
}

bool HttpApiServer::isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

void HttpApiServer::httpapi__get_detected_picture(const CTask_FormData& request)
{
    const int camera = intParam(request.json, "camera_index");
    const int detect = intParam(request.json, "detect_index");
    const QJsonValue result = request.json.value(QStringLiteral("detect_result"));
    const bool ok = result.isBool() && result.toBool();
    const QString name = stringParam(request.json, "picture_name");
    if (camera < 0 || detect < 0 || camera >= numCamera || detect >= gDNum) {
        replyError(request, QStringLiteral("参数错误"));
        return;
    }
    // Only plain names: nothing outside the result folders is served.
    const QString path = QStringLiteral("./alarmimage/camera%1/detect%2/%3/%4")
                             .arg(camera + 1)
                             .arg(detect + 1)
                             .arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"), name);
    const QFileInfo info(path);
    if (!isPlainFileName(name) || !info.isFile() || info.isSymLink()) {
        replyError(request, QStringLiteral("未查询到图片"));
        return;
    }
    CTask_FormData r = makeReply(request, QJsonObject());
    r.contentType = QStringLiteral("image/jpeg");
    r.files.insert(path, QByteArray());
    sendAsync(r);
}

QList<RecordDaySpan> HttpApiServer::splitDays(const QDateTime& start, const QDateTime& end)
{
    QList<RecordDaySpan> days;
    QDate date = start.date();
    QTime from = start.time();
    const QTime lastSecond(23, 59, 59);
    while (date.addDays(1) <= end.date()) {
        days.append({date, from, lastSecond});
        date = date.addDays(1);
        from = QTime(0, 0, 0);
    }
    days.append({date, from, end.time()});
    return days;
}

QList<QStringList> HttpApiServer::queryRecordDay(const RecordDaySpan& day, const QString& recordType,
                                                 bool typeGiven, const QString& op, bool opGiven,
                                                 const QStringList& dayFiles)
{
    QString sql = QStringLiteral("SELECT * FROM RECORD WHERE recordtime BETWEEN ? AND ?");
    const bool byType = typeGiven && recordType != QLatin1String("all");
    const bool byOperator = opGiven && op != QLatin1String("all");
    if (byType)
        sql += QStringLiteral(" AND recordtype = ?");
    if (byOperator)
        sql += QStringLiteral(" AND recordpassword = ?");
    sql += QLatin1Char(';');

    QList<QStringList> rows;
    auto run = [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(sql);
        q.addBindValue(day.from.toString(QStringLiteral("hh.mm.ss")));
        q.addBindValue(day.to.toString(QStringLiteral("hh.mm.ss")));
        if (byType)
            q.addBindValue(recordType);
        if (byOperator)
            q.addBindValue(op.isEmpty() ? QStringLiteral("未登录") : op);
        if (!q.exec()) {
            qWarning() << "查询失败：" << q.lastError().text();
            return false;
        }
        const QString date = day.date.toString(QStringLiteral("yyyy-MM-dd"));
        while (q.next()) {
            const QTime t = QTime::fromString(q.value(QStringLiteral("recordtime")).toString(),
                                              QStringLiteral("hh.mm.ss"));
            rows.append({date + QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss")),
                         q.value(QStringLiteral("recordpassword")).toString(),
                         q.value(QStringLiteral("remarks")).toString(),
                         q.value(QStringLiteral("recordtype")).toString()});
        }
        return true;
    };

    const QString dateText = day.date.toString(QStringLiteral("yyyy-MM-dd"));
    OperationRecords* live = gpWin ? gpWin->records() : OperationRecords::current();
    if (live && live->recordDate() == dateText) {
        // RECORD.db holds the rows of its own date, also between midnight
        // and its rotation into ./RECORD.
        if (!live->isOpen())
            live->open();
        QSqlDatabase db = QSqlDatabase::database(OperationRecords::connectionName());
        run(db);
        return rows;
    }
    const QString fileName = dateText + QStringLiteral(".db");
    if (!dayFiles.contains(fileName))
        return rows;
    const QString connection = QStringLiteral("api_") + fileName;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral("./RECORD/") + fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            qWarning() << "Cannot open database:" << db.lastError().text();
        else
            run(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

void HttpApiServer::httpapi__get_records(const CTask_FormData& request)
{
    const QDateTime start = parseTime(stringParam(request.json, "datetime_start"));
    const QDateTime end = parseTime(stringParam(request.json, "datetime_end"));
    if (!start.isValid() || !end.isValid()) {
        replyError(request, QStringLiteral("错误的时间格式"));
        return;
    }
    const bool typeGiven = request.json.contains(QStringLiteral("recordtype"));
    const bool opGiven = request.json.contains(QStringLiteral("operator"));
    const QString type = stringParam(request.json, "recordtype");
    const QString op = stringParam(request.json, "operator");

    // The archive folder is listed once; only days with a file (and the day
    // RECORD.db holds) are queried, so a span of decades stays quick.
    const QStringList dayFiles = QDir(QStringLiteral("RECORD")).entryList({QStringLiteral("*.db")}, QDir::Files);
    OperationRecords* live = gpWin ? gpWin->records() : OperationRecords::current();
    const QString liveDate = live ? live->recordDate() : QString();

    QJsonArray rows;
    for (const RecordDaySpan& day : splitDays(start, end)) {
        const QString dateText = day.date.toString(QStringLiteral("yyyy-MM-dd"));
        if (dateText != liveDate && !dayFiles.contains(dateText + QStringLiteral(".db")))
            continue;
        for (const QStringList& row : queryRecordDay(day, type, typeGiven, op, opGiven, dayFiles))
            rows.append(QJsonArray::fromStringList(row));
    }
    reply(request, QJsonObject{{QStringLiteral("record"), rows}});
}

void HttpApiServer::httpapi__set_clear_curcount(const CTask_FormData& request)
{
    for (int c = 0; c < 8; ++c)
        gFailNum[c] = gAllNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = 0;
    gSyncNGCycleNum = 0;
    if (gpWin) {
        gpWin->CountWrite();
        gpWin->InsertRecord(QStringLiteral("API: 清除计数"), QStringLiteral("API"));
    }
    callback_immediately(request, 200, QString());
}

void HttpApiServer::httpapi__set_localclock(const CTask_FormData& request)
{
    bool isText = false;
    const QString text = stringParam(request.json, "datetime", &isText);
    const QDateTime time = parseTime(text);
    if (!isText || !time.isValid() || time.toString(kTimeFormat) != text) {
        reply(request, QJsonObject{{QStringLiteral("result"), QStringLiteral("时间格式错误")}});
        return;
    }
    // The text is exactly "yyyy-MM-dd hh:mm:ss" (checked above), so it is
    // safe between single quotes.
    const QString accepted = time.toString(kTimeFormat);
    platform::CommandRunner::run(QStringLiteral("date -s '%1'").arg(accepted), 3000);
    platform::CommandRunner::run(QStringLiteral("hwclock --systohc"), 3000);
    if (gpWin)
        gpWin->InsertRecord(QStringLiteral("API: 修改系统时间,") + accepted, QStringLiteral("API"));
    reply(request, QJsonObject{{QStringLiteral("result"), QStringLiteral("success")}});
}
