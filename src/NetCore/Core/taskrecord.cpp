#include "NetCore/Core/taskrecord.h"

#include "NetCore/Public/publictools.h"

#include <chrono>

qint64 netcore_monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TcpTsk_Info::TcpTsk_Info(const QString& uuid_)
    : create_timing(gettimeofday_ms())
    , uuid(uuid_)
    , create_monotonic(netcore_monotonic_ms())
{
}

void TcpTsk_Info::tskup_chg_recvpacklength(QList<QVariant> args)
{
    if (args.isEmpty())
        return;
    if (args.first().userType() != QMetaType::Int)
        return;
    recvpacklength = args.first().toInt();
}

QMap<QString, QVariant> TcpTsk_Info::getReportParam() const
{
    QMap<QString, QVariant> m;
    m.insert(QStringLiteral("_tsk_url"), url);
    m.insert(QStringLiteral("_tsk_create_timing"), QVariant::fromValue<qint64>(create_timing));
    m.insert(QStringLiteral("_tsk_firstrecv_timing"), QVariant::fromValue<qint64>(firstrecv_timing));
    m.insert(QStringLiteral("_tsk_finishrecv_timing"), QVariant::fromValue<qint64>(finishrecv_timing));
    m.insert(QStringLiteral("_tsk_finishact_timing"), QVariant::fromValue<qint64>(finishact_timing));
    m.insert(QStringLiteral("_tsk_recv_times"), QVariant::fromValue<qint64>(recv_times));
    m.insert(QStringLiteral("_tsk_uuid"), uuid);
    m.insert(QStringLiteral("_tsk_recvpacklength"), recvpacklength);
    return m;
}

CTask_FormData::CTask_FormData() = default;

CTask_FormData::CTask_FormData(const CTask_FormData& o)
    : peerIp(o.peerIp)
    , peerPort(o.peerPort)
    , method(o.method)
    , url(o.url)
    , uuid(o.uuid)
    , sessionId(o.sessionId)
    , contentType(o.contentType)
    , status(o.status)
    , code(o.code)
    , msg(o.msg)
    , deviceId(o.deviceId)
    , userId(o.userId)
    , query(o.query)
    , headers(o.headers)
    , body(o.body)
    , json(o.json)
    , fields(o.fields)
    , images(o.images)
    , files(o.files)
    , recvSeq(o.recvSeq)
    , replyTo(o.replyTo)
{
    QMutexLocker lock(&o.taskInfoMutex);
    taskInfos = o.taskInfos;
}

CTask_FormData::CTask_FormData(CTask_FormData&& o)
    : peerIp(std::move(o.peerIp))
    , peerPort(o.peerPort)
    , method(std::move(o.method))
    , url(std::move(o.url))
    , uuid(std::move(o.uuid))
    , sessionId(o.sessionId)
    , contentType(std::move(o.contentType))
    , status(o.status)
    , code(o.code)
    , msg(std::move(o.msg))
    , deviceId(std::move(o.deviceId))
    , userId(std::move(o.userId))
    , query(std::move(o.query))
    , headers(std::move(o.headers))
    , body(std::move(o.body))
    , json(std::move(o.json))
    , fields(std::move(o.fields))
    , images(std::move(o.images))
    , files(std::move(o.files))
    , recvSeq(o.recvSeq)
    , replyTo(o.replyTo)
{
    // Qt's moved-from containers are valid but not guaranteed empty; make the
    // documented state explicit.
    o.peerIp.clear();
    o.method.clear();
    o.url.clear();
    o.uuid.clear();
    o.contentType.clear();
    o.msg.clear();
    o.deviceId.clear();
    o.userId.clear();
    o.query.clear();
    o.headers.clear();
    o.body.clear();
    o.json = QJsonObject();
    o.fields.clear();
    o.images.clear();
    o.files.clear();
    QMutexLocker lock(&o.taskInfoMutex);
    taskInfos = o.taskInfos;
}

CTask_FormData::~CTask_FormData()
{
    taskInfos.clear();
}

int CTask_FormData::getTaskPkgType() const
{
    if (!images.isEmpty())
        return TaskPkg_Mat;
    if (!files.isEmpty())
        return TaskPkg_File;
    if (!json.isEmpty())
        return TaskPkg_Json;
    return TaskPkg_Empty;
}

QString CTask_FormData::getResponseFirstLine()
{
    if (!url.isEmpty()) {
        QString q;
        if (!query.isEmpty()) {
            QStringList items;
            for (auto it = query.constBegin(); it != query.constEnd(); ++it)
                items << it.key() + QLatin1Char('=') + it.value();
            q = QLatin1Char('?') + items.join(QLatin1Char('&'));
        }
        return QStringLiteral("%1 %2 HTTP/1.1").arg(method, url + q);
    }
    switch (status) {
    case 404:
        msg = QStringLiteral("no found url");
        code = -1;
        break;
    case 503:
        msg = QStringLiteral("服务器忙碌中");
        code = -1;
        break;
    default:
        break;
    }
    return QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(QLatin1String(httpReasonPhrase(status)));
}

const char* httpReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: break;
    }
    // A code without a registered meaning: the phrase of its class.
    switch (status / 100) {
    case 1: return "Informational";
    case 2: return "Success";
    case 3: return "Redirection";
    case 4: return "Client Error";
    case 5: return "Server Error";
    default: return "Unknown";
    }
}

void copyTaskInto(CTask_FormData& d, const CTask_FormData& s)
{
    if (&d == &s)
        return;
    d.peerIp = s.peerIp;
    d.peerPort = s.peerPort;
    d.method = s.method;
    d.url = s.url;
    d.uuid = s.uuid;
    d.sessionId = s.sessionId;
    d.contentType = s.contentType;
    d.status = s.status;
    d.code = s.code;
    d.msg = s.msg;
    d.deviceId = s.deviceId;
    d.userId = s.userId;
    d.query = s.query;
    d.headers = s.headers;
    d.body = s.body;
    d.json = s.json;
    d.fields = s.fields;
    d.images = s.images;
    d.files = s.files;
    d.recvSeq = s.recvSeq;
    d.replyTo = s.replyTo;
    QList<TcpTsk_Info> infos;
    {
        QMutexLocker lock(&s.taskInfoMutex);
        infos = s.taskInfos;
    }
    QMutexLocker lock(&d.taskInfoMutex);
    d.taskInfos = infos;
}
