#pragma once
// The HTTP interface for other programs: port 10100 on every address, eight
// routes under "/v18/http/" (state and counters, production counts, the last
// cycle record, a stored result picture, operation records, clearing the
// counters, setting the clock, subscriber registration), and the pushes of
// closed records and result pictures to the registered subscribers.
//
// Requests are pre-checked in the reactor's thread and handled one at a time
// (mode 4) in the server's own handler thread, never in the GUI thread: the
// GUI thread runs the machine cycle, and a query of a year of records must
// not hold a mold unprotected. What a handler reads of the GUI thread's
// state (counters, run state, the switch) comes from a copy that the GUI
// thread renews before each event it handles; what it changes there, and
// the live RECORD.db, it reaches with short queued calls into the GUI
// thread (never longer than a page of rows); everything that grows with the
// request (record and statistics spans, pictures, the clock programs) runs
// in the handler thread. Every route first checks the hub's switch
// device_workapifunc. Subscriptions and pushes live in the GUI thread only.

#include "NetCore/Core/httpmanager.h"
#include "platform/LatestFileWriter.h"
#include "services/http/RecordReply.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QVariant>

class KXN_NETMN;
class QSettings;

// One live subscriber as a lookup gives it.
struct Skt_Session {
    QString ip;
    int port = 0;
};

class QThread;

namespace apiserver {
struct GuiTicket;
struct RecordFilter;

// What the handlers read of the GUI thread's state: a copy the GUI thread
// renews, taken by the handler thread when a request's handling begins.
struct GuiView {
    bool apiOn = false;
    QString deviceName;
    int numCamera = 0;
    int cameras = 0; // numCamera within 0..8
    int detections = 0;
    int allCycle[8] = {};
    int all[8] = {};
    int fail[8] = {};
    int syncNGCycle = 0;
    int runStatus = 1;
    int detectStatus = 0;
    QString liveRecordDate; // the date of the rows in RECORD.db
};
} // namespace apiserver

class HttpApiServer : public HttpManager {
    Q_OBJECT
public:
    explicit HttpApiServer(KXN_NETMN* netmn);
    ~HttpApiServer() override;

    // (Re)starts the listening reactor, reopens the subscriber file.
    void init();

    // Called by the hub after it closed a record (API switched on).
    void finish_PeriodRecord();
    void publish_message(QString topic, const CTask_FormData& task);
    QList<Skt_Session> getSubscriber_FromTopic(QString topic);
    // The "detected_picture" push of a picture filed under the record `uuid`.
    void publish_picture(int camera, int detect, bool ok, const QString& path, const QString& uuid);

    // Route handlers.
    void httpapi__get_product_infos(const CTask_FormData& request);
    void httpapi__get_production_count_bytime(const CTask_FormData& request);
    void httpapi__get_last_detailinfo(const CTask_FormData& request);
    void httpapi__get_detected_picture(const CTask_FormData& request);
    void httpapi__get_records(const CTask_FormData& request);
    void httpapi__set_clear_curcount(const CTask_FormData& request);
    void httpapi__set_localclock(const CTask_FormData& request);
    void httpapi__subscriber_baseinfo(const CTask_FormData& request);

    // The days of a record query that have records (`present`), ascending;
    // see apirecords::daysWithRecords.
    static QList<RecordDaySpan> splitDays(const QDateTime& start, const QDateTime& end, const QList<QDate>& present);
    // An integer parameter: a JSON number that is a whole number in the
    // range of int; anything else (missing, 0.9, 1e12, "1", true) gives
    // `otherwise`.
    static int wholeNumber(const QJsonValue& value, int otherwise);
    // True for a plain file name: no separators, not "", "." or "..".
    static bool isPlainFileName(const QString& name);

    // Port the next init() listens on (10100; tests give 0 for any free one)
    // and the port actually listened on.
    static quint16 listenPort;
    quint16 serverPort() const;

    // Ends the handler thread (a handler waiting for the GUI thread gives up
    // at once, a record query stops at its next day or page) and joins it.
    // GUI thread; init() starts it again.
    void stopHandlers();
    // Runs `fn` in the GUI thread and waits for it; runs it directly when
    // called there. False (fn not run) when the handlers are being stopped.
    bool inGui(std::function<void()> fn);
    // Renews the copy of the GUI thread's state that the handlers read (GUI
    // thread: before each event it handles, when its loop goes idle, and
    // after each call a handler made into it).
    void refreshView();

    KXN_NETMN* netmn;
    QSettings* subscriberSettings = nullptr;
    // What subscriber.ini was last handed over with: an unchanged map (every
    // push prunes) is not written again.
    QByteArray subscriberFileText;
    // Writes subscriber.ini off the GUI thread (registrations and pushes run
    // there, beside the machine cycle).
    std::unique_ptr<filecopy::LatestFileWriter> subscriberWriter;
    QMap<QString, QVariant> subscriberGroups;
    QTimer delayTimer;

public slots:
    void slot_delay_publish_detectinfo();

private:
    // A reply for the request carrying `result`.
    CTask_FormData makeReply(const CTask_FormData& request, const QJsonObject& result) const;
    void reply(const CTask_FormData& request, const QJsonObject& result);
    void replyError(const CTask_FormData& request, const QString& text);
    // The 403 refusal while the interface is switched off; true when sent.
    bool refusedWhenOff(const CTask_FormData& request);
    // The counter clear in the GUI thread, and its answer once the clear
    // is stored (or undone: not stored).
    void startClear(const CTask_FormData& request);
    void openSubscriberFile();
    void saveSubscribers();
    void startHandlers();
    bool stopping() const;
    void sendRecordBody(const CTask_FormData& request, const QByteArray& body);
    // One day's rows of the record query appended to `body`; false when the
    // handlers are being stopped (no answer is sent then).
    bool readLiveDay(const RecordDaySpan& day, const QString& date, const apiserver::RecordFilter& filter,
                     apirecords::RecordReplyBody& body);
    bool readArchiveDay(const RecordDaySpan& day, const QString& date, const apiserver::RecordFilter& filter,
                        apirecords::RecordReplyBody& body);

    // The handler thread and the object whose thread runs the handlers.
    QThread* handlerThread_ = nullptr;
    QObject* handlerContext_ = nullptr;
    // Calls into the GUI thread under way (woken when the handlers stop).
    std::mutex ticketsMutex_;
    std::set<std::shared_ptr<apiserver::GuiTicket>> tickets_;
    // The GUI thread's state for the request being handled (handler thread),
    // taken from sharedView_ when the request's handling begins.
    apiserver::GuiView view_;
    QMutex viewMutex_;
    apiserver::GuiView sharedView_;
    QObject* viewRefresher_ = nullptr;
    // Set under ticketsMutex_; read by the handlers without it.
    std::atomic<bool> stopping_{false};
};

// A push to one subscriber: connects, sends one request, logs the answer and
// removes itself, at the latest 3000 ms after it was made.
//
// Threads: a push is made, timed, answered and deleted in the GUI thread
// (a picture's push is handed there from the result-image writer, which
// runs no event loop). Its own reactor connects, writes the request and
// frames the reply in the reactor's worker thread; mode 1 queues the reply
// to the GUI thread, where SlotRecvResponse runs. No thread_local state of
// the network core is involved (that belongs to request handlers).
//
// The answer: a push has a connection of its own and sends one request on
// it, so the first response on that connection answers the push, whatever
// its status and headers; a subscriber need not echo the push's task id
// in its User-Agent (one that does is answered the same way).
class Tcp_Push2APP : public HttpManager {
    Q_OBJECT
public:
    Tcp_Push2APP();
    ~Tcp_Push2APP() override;

    // Push objects alive in the process (tests check that none linger).
    static int liveCount();
    // Ends every push still under way (the program's end; GUI thread).
    static void endAll();

    QTimer* lifeTimer = nullptr;

public slots:
    void SlotRecvResponse(CTask_FormData reply, bool stashed) override;
    void SlotRecvRequest(CTask_FormData task) override;

private:
    bool answered_ = false; // its answer was logged; the push is going
};
