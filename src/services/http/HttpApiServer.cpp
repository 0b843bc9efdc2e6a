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
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <limits>

quint16 HttpApiServer::listenPort = 10100;

namespace apiserver {

// One call into the GUI thread. The handler gives it up (Abandoned) only
// while it is still Pending and the handlers are being stopped; the GUI
// thread runs it only while it is Pending.
struct GuiTicket {
    enum State { Pending, Taken, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Pending;
    std::function<void()> fn;
};

// Renews the server's copy of the GUI thread's state before every event the
// GUI thread handles and whenever its loop goes idle, so that the copy is
// never older than the GUI thread's last finished event.
class ViewRefresher : public QObject {
public:
    explicit ViewRefresher(HttpApiServer* server)
        : QObject(server)
        , server_(server)
    {
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == thread())
            app->installEventFilter(this);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { server_->refreshView(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        server_->refreshView();
        return QObject::eventFilter(watched, event);
    }

private:
    HttpApiServer* server_;
};

} // namespace apiserver

namespace {

const QString kApiPrefix = QStringLiteral("/v18/http/");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// The longest span a production count may ask for.
const qint64 kMaxCountSpanDays = 366;
// Every route takes a small JSON object at most.
const qint64 kSmallJsonBody = 1024 * 1024;
// How long a counter clear waits for its counters to be stored, and how
// often the GUI thread looks meanwhile.
const int kStoreWaitMs = 15000;
const int kClearWatchMs = 10;

QJsonObject errorObject(const QString& text)
{
    return QJsonObject{{QStringLiteral("errorstring"), text}};
}

int intParam(const QJsonObject& json, const char* key)
{
    return HttpApiServer::wholeNumber(json.value(QLatin1String(key)), -1);
}

// GUI thread.
apiserver::GuiView readView(const KXN_NETMN* netmn)
{
    apiserver::GuiView v;
    v.apiOn = netmn->device_workapifunc;
    v.deviceName = netmn->devicename;
    v.numCamera = numCamera;
    v.cameras = qBound(0, numCamera, 8);
    v.detections = gDNum;
    for (int c = 0; c < 8; ++c) {
        v.allCycle[c] = gAllCycleNum[c];
        v.all[c] = gAllNum[c];
        v.fail[c] = gFailNum[c];
    }
    v.syncNGCycle = gSyncNGCycleNum;
    OperationRecords* live = gpWin ? gpWin->records() : OperationRecords::current();
    v.liveRecordDate = live ? live->recordDate() : QString();
    if (gpWin) {
        v.runStatus = gpWin->runState == 3 ? 0 : 1;
        if (gpWin->uiState == 2)
            v.detectStatus = gpWin->runDetect == 0 ? 1 : 2;
    }
    return v;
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
        // Registrations share their map and file with the pushes, which run
        // in the GUI thread: that handler runs there too (it is short), and
        // its reply leaves from there, which frees the route at once
        // although the handler thread is still waiting in inGui.
        const bool inGuiThread = h == &HttpApiServer::httpapi__subscriber_baseinfo;
        routes.insert(route, [this, h, inGuiThread](CTask_FormData task) {
            // What the handlers read of the GUI thread's state (the switch
            // first of all), as of its last finished event.
            {
                QMutexLocker lock(&viewMutex_);
                view_ = sharedView_;
            }
            if (refusedWhenOff(task))
                return;
            if (inGuiThread)
                inGui([&] { (this->*h)(task); });
            else
                (this->*h)(task);
        });
        // Every route takes a small JSON body: a larger announced body is
        // refused before it is read.
        setRouteBodyLimit(route, kSmallJsonBody);
    }
    handlerThread_ = new QThread;
    handlerThread_->setObjectName(QStringLiteral("HttpApiHandlers"));
    handlerContext_ = new QObject;
    handlerContext_->moveToThread(handlerThread_);
    setHandlerContext(handlerContext_);
    startHandlers();
    refreshView();
    viewRefresher_ = new apiserver::ViewRefresher(this);
}

void HttpApiServer::refreshView()
{
    apiserver::GuiView v = readView(netmn);
    QMutexLocker lock(&viewMutex_);
    std::swap(sharedView_, v);
}

HttpApiServer::~HttpApiServer()
{
    delete viewRefresher_;
    viewRefresher_ = nullptr;
    dropReactor();
    stopHandlers();
    // The thread has ended: requests still queued for it go with its object.
    delete handlerContext_;
    delete handlerThread_;
    delayTimer.stop();
    subscriberGroups.clear();
}

void HttpApiServer::startHandlers()
{
    if (handlerThread_->isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(ticketsMutex_);
        stopping_ = false;
    }
    handlerThread_->start();
}

void HttpApiServer::stopHandlers()
{
    {
        std::lock_guard<std::mutex> lock(ticketsMutex_);
        stopping_ = true;
        for (const auto& ticket : tickets_) {
            std::lock_guard<std::mutex> ticketLock(ticket->mutex);
            ticket->changed.notify_all();
        }
    }
    if (handlerThread_) {
        handlerThread_->quit();
        handlerThread_->wait();
    }
}

bool HttpApiServer::stopping() const
{
    return stopping_.load();
}

bool HttpApiServer::inGui(std::function<void()> fn)
{
    if (QThread::currentThread() == thread()) {
        fn();
        refreshView();
        return true;
    }
    using apiserver::GuiTicket;
    auto ticket = std::make_shared<GuiTicket>();
    ticket->fn = std::move(fn);
    {
        std::lock_guard<std::mutex> lock(ticketsMutex_);
        if (stopping_)
            return false;
        tickets_.insert(ticket);
    }
    QMetaObject::invokeMethod(
        this,
        [this, ticket]() {
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                if (ticket->state != GuiTicket::Pending)
                    return;
                ticket->state = GuiTicket::Taken;
            }
            ticket->fn();
            // What the call changed is in the copy before the handler goes on.
            refreshView();
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                ticket->state = GuiTicket::Done;
            }
            ticket->changed.notify_all();
        },
        Qt::QueuedConnection);
    bool done;
    {
        std::unique_lock<std::mutex> lock(ticket->mutex);
        ticket->changed.wait(lock, [&] {
            // stopping_ is set first, then every ticket is notified under its
            // own mutex, so the wake-up is never missed.
            return ticket->state == GuiTicket::Done || (ticket->state == GuiTicket::Pending && stopping());
        });
        if (ticket->state == GuiTicket::Pending)
            ticket->state = GuiTicket::Abandoned;
        done = ticket->state == GuiTicket::Done;
    }
    std::lock_guard<std::mutex> lock(ticketsMutex_);
    tickets_.erase(ticket);
    return done;
}

int HttpApiServer::wholeNumber(const QJsonValue& value, int otherwise)
{
    if (!value.isDouble())
        return otherwise;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return otherwise;
    return int(d);
}

void HttpApiServer::init()
{
    startHandlers();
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
    if (view_.apiOn)
        return false;
    callback_immediately(request, 403, QStringLiteral("未启用API服务"));
    return true;
}

void HttpApiServer::httpapi__get_product_infos(const CTask_FormData& request)
{
    const apiserver::GuiView& v = view_;
    int all = 0;
    for (int c = 0; c < 8; ++c)
        all = qMax(all, v.allCycle[c]);
    QJsonArray allDetail;
    QJsonArray ngDetail;
    for (int c = 0; c < v.cameras; ++c) {
        allDetail.append(v.all[c]);
        ngDetail.append(v.fail[c]);
    }
    QJsonObject result{
        {QStringLiteral("camera_count"), v.numCamera},
        {QStringLiteral("device_sn"), gDeviceID},
        {QStringLiteral("device_id"), v.deviceName},
        {QStringLiteral("run_status"), v.runStatus},
        {QStringLiteral("detect_status"), v.detectStatus},
        {QStringLiteral("detect_all"), all},
        {QStringLiteral("detect_ng"), v.syncNGCycle},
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
    // The day files are read here, in the handler thread.
    decltype(services::Hooks::loadProductionCount) load;
    if (!inGui([&] { load = services::hooks().loadProductionCount; }))
        return;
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
    result.insert(QStringLiteral("device_id"), view_.deviceName);
    reply(request, result);
}

void HttpApiServer::httpapi__get_last_detailinfo(const CTask_FormData& request)
{
    // The holder has its own mutex: read here without the GUI thread.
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
    if (camera < 0 || detect < 0 || camera >= view_.numCamera || detect >= view_.detections) {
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

void HttpApiServer::httpapi__set_clear_curcount(const CTask_FormData& request)
{
    // The counters belong to the GUI thread. The clear takes effect there at
    // once; its answer waits for the cleared counters to be stored, watched
    // from the GUI thread, so that no handler (and no other route) waits
    // for the disk. The route stays busy until the answer: a second clear
    // meanwhile is answered 503.
    const QString route = request.url;
    {
        QMutexLocker lock(&requestMutex);
        busyUrls.append(route);
    }
    if (!inGui([this, request] { startClear(request); })) {
        QMutexLocker lock(&requestMutex);
        busyUrls.removeOne(route);
    }
}

void HttpApiServer::startClear(const CTask_FormData& request)
{
    const int generation = counters::clearUndoable(counters::Clear::All);
    if (gpWin)
        gpWin->CountWrite();
    auto* watch = new QTimer(this);
    watch->setInterval(kClearWatchMs);
    QElapsedTimer waited;
    waited.start();
    auto check = [this, watch, waited, generation, request] {
        const counters::StoreState state = counters::storeState(generation);
        if (state == counters::StoreState::Pending && !waited.hasExpired(kStoreWaitMs))
            return;
        watch->stop();
        watch->deleteLater();
        const bool stored = state == counters::StoreState::Stored;
        counters::settle(generation, stored);
        if (stored) {
            if (gpWin)
                gpWin->InsertRecord(QStringLiteral("API: 清除计数"), QStringLiteral("API"));
        } else if (gpWin) {
            // Not stored: undone, and the counters as they were are stored
            // once the disk takes writes.
            gpWin->CountWrite();
        }
        refreshView();
        {
            QMutexLocker lock(&requestMutex);
            busyUrls.removeOne(request.url);
        }
        if (stored)
            callback_immediately(request, 200, QString());
        else
            callback_immediately(request, 500, QStringLiteral("清除计数未能保存"));
    };
    connect(watch, &QTimer::timeout, this, check);
    watch->start();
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
    // safe between single quotes. The programs are waited for here, in the
    // handler thread.
    const QString accepted = time.toString(kTimeFormat);
    platform::CommandRunner::run(QStringLiteral("date -s '%1'").arg(accepted), 3000);
    platform::CommandRunner::run(QStringLiteral("hwclock --systohc"), 3000);
    if (!inGui([&] {
            if (gpWin)
                gpWin->InsertRecord(QStringLiteral("API: 修改系统时间,") + accepted, QStringLiteral("API"));
        }))
        return;
    reply(request, QJsonObject{{QStringLiteral("result"), QStringLiteral("success")}});
}
