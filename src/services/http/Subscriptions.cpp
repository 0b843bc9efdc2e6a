// Subscriber registrations (subscriber.ini) and the pushes of closed cycle
// records and result pictures. All of it runs in the GUI thread.

#include "services/http/HttpApiServer.h"

#include "app/window/AppGlobals.h"
#include "app/window/StartUp.h"
#include "lang/LanguageTable.h"
#include "platform/DamagedFiles.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"
#include "services/hub/KXN_NETMN.h"
#include "NetCore/Public/logmanager.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QSettings>

#include <cctype>
#include <cstring>

namespace {

const QString kGroupsKey = QStringLiteral("subscriber_groups");
const QString kTopicInfo = QStringLiteral("detected_info");
const QString kTopicPicture = QStringLiteral("detected_picture");
// A registration lives this long unless it is renewed.
const qint64 kSubscriptionMs = 3600000;
// Registrations kept at most (renewals are always taken): the map, the file
// and the pushes of each cycle stay bounded whatever peers send.
const int kMaxSubscriptions = 64;

// A value in the INI form QSettings reads back as the same QVariant:
// "@Variant(<the data stream bytes>)", each byte that is not plain text
// written as \xHH (a hex digit right after an escape is escaped too, so it
// cannot be taken as part of it).
QByteArray iniVariant(const QVariant& value)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << value;
    }
    QByteArray text = "@Variant(";
    bool afterEscape = false;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        const bool plain = b > 0x20 && b < 0x7f && !std::strchr("\\\";,=#[]", b)
            && !(afterEscape && std::isxdigit(b));
        if (plain) {
            text += c;
        } else {
            text += "\\x" + QByteArray::number(b, 16);
        }
        afterEscape = !plain;
    }
    return text + ')';
}

// The bytes of an INI value as QSettings reads them back: quotes dropped,
// escapes (\xHH.., \0.., \n and the like) made bytes again.
QByteArray iniUnescaped(const QByteArray& value)
{
    static const char kNamed[] = "a\ab\bf\fn\nr\rt\tv\v";
    QByteArray out;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"')
            continue;
        if (c != '\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const char e = value[++i];
        const int base = e == 'x' ? 16 : (e >= '0' && e <= '7' ? 8 : 0);
        if (base == 0) {
            const char* named = e ? std::strchr(kNamed, e) : nullptr;
            out += named && (named - kNamed) % 2 == 0 ? named[1] : e;
            continue;
        }
        uint code = 0;
        int at = base == 16 ? i + 1 : i;
        for (; at < value.size(); ++at) {
            const char d = char(value[at] | 0x20);
            const int digit = d >= '0' && d <= '9' ? d - '0' : (d >= 'a' && d <= 'f' ? d - 'a' + 10 : 99);
            if (digit >= base)
                break;
            code = code * uint(base) + uint(digit);
        }
        out += char(code & 0xff);
        i = at - 1;
    }
    return out;
}

// The registrations of subscriber.ini's text, each taken while it still
// reads; true when the whole map read (the file is whole).
bool readSubscribers(const QByteArray& text, QVariantMap* groups)
{
    const QByteArray key = kGroupsKey.toLatin1();
    for (const QByteArray& raw : text.split('\n')) {
        const int equals = raw.indexOf('=');
        if (equals <= 0 || raw.left(equals).trimmed() != key)
            continue;
        QByteArray value = iniUnescaped(raw.mid(equals + 1).trimmed());
        if (!value.startsWith("@Variant("))
            return false;
        const bool closed = value.endsWith(')');
        value = value.mid(9, value.size() - 9 - (closed ? 1 : 0));
        QDataStream stream(value);
        stream.setVersion(QDataStream::Qt_4_0);
        quint32 type = 0;
        quint32 count = 0;
        stream >> type >> count;
        if (stream.status() != QDataStream::Ok || type != quint32(QVariant::Map))
            return false;
        quint32 read = 0;
        for (; read < count; ++read) {
            QString name;
            QVariant registered;
            stream >> name >> registered;
            if (stream.status() != QDataStream::Ok || !registered.isValid())
                break;
            groups->insert(name, registered);
        }
        return closed && read == count && stream.atEnd();
    }
    return false;
}

QAtomicInt gLivePushes{0};
// The pushes alive, for the program's end (made and ended in the GUI thread).
QSet<Tcp_Push2APP*>& livePushes()
{
    static QSet<Tcp_Push2APP*> pushes;
    return pushes;
}

} // namespace

void HttpApiServer::openSubscriberFile()
{
    if (subscriberSettings) {
        subscriberSettings->deleteLater();
        subscriberSettings = nullptr;
    }
    const QString path = netmn->workspace + QStringLiteral("subscriber.ini");
    // A server started again (init) reads what it handed over before.
    if (subscriberWriter)
        subscriberWriter->waitWritten();
    subscriberSettings = new QSettings(path, QSettings::IniFormat, this);
    subscriberGroups = subscriberSettings->value(kGroupsKey).toMap();
    subscriberFileText.clear();

    // A damaged file is not rewritten empty: the registrations that still
    // read are kept, the file is kept aside and the operator told.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QVariantMap recovered;
    if (readSubscribers(file.readAll(), &recovered))
        return;
    file.close();
    subscriberGroups = recovered;
    const QString aside = damaged::keepAside(path, damaged::stamp());
    // The record says how many were kept: 1915 for one, 1725 else.
    const int kept = int(recovered.size());
    damaged::tell(LanText(1724), LanText(kept == 1 ? 1915 : 1725).arg(kept).arg(startup::asideNote(aside)));
    saveSubscribers();
}

void HttpApiServer::saveSubscribers()
{
    if (!subscriberSettings)
        return;
    // Replaced whole (QSettings would rename an empty file into place on a
    // full disk) by a thread of its own: the GUI thread makes no sync. The
    // registrations in memory stay the truth either way; a write that
    // failed is tried again at the next save.
    const QByteArray text = "[General]\n" + kGroupsKey.toLatin1() + '=' + iniVariant(subscriberGroups) + '\n';
    if (text == subscriberFileText && !(subscriberWriter && subscriberWriter->failed()))
        return;
    if (!subscriberWriter) {
        // A write the disk refused is the disk watch's to judge and tell
        // (the registrations answered meanwhile hold in memory); it is
        // handed over again when the disk watch asks for it.
        subscriberWriter = std::make_unique<filecopy::LatestFileWriter>(
            "subscriptions", [](const QString& file, const QByteArray& content) {
                const QString what = QStringLiteral("subscriber.ini");
                platform::StorageSpace* space = platform::StorageSpace::instance();
                for (int attempt = 0; attempt < 2; ++attempt) {
                    if (filecopy::writeDurably(file, content)) {
                        space->wrote(what);
                        return true;
                    }
                    // Tried once more when the disk's reserve was given up.
                    if (!space->reportWriteFailure(what, filecopy::lastWriteError(), 0, -1, 0,
                                                   filecopy::lastWriteCall()))
                        break;
                }
                return false;
            });
        connect(platform::StorageSpace::instance(), &platform::StorageSpace::sigTryAgain, this, [this] {
            if (platform::StorageSpace::instance()->hasFault(QStringLiteral("subscriber.ini")))
                saveSubscribers();
        });
        connect(platform::StorageSpace::instance(), &platform::StorageSpace::sigSpaceReturned, this,
                &HttpApiServer::saveSubscribers);
    }
    subscriberWriter->write(subscriberSettings->fileName(), text);
    subscriberFileText = text;
}

void HttpApiServer::httpapi__subscriber_baseinfo(const CTask_FormData& request)
{
    const QJsonValue list = request.json.value(QStringLiteral("subscriber"));
    if (!list.isArray()) {
        replyError(request, QStringLiteral("参数错误"));
        return;
    }
    getSubscriber_FromTopic(QString()); // expired entries make room first
    const qint64 now = KXN_NETMN::nowMs();
    int refused = 0;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonObject o = item.toObject();
        if (!o.contains(QStringLiteral("subscriber_ip")) || !o.contains(QStringLiteral("subscriber_port")))
            continue;
        const QJsonValue ipValue = o.value(QStringLiteral("subscriber_ip"));
        const QJsonValue portValue = o.value(QStringLiteral("subscriber_port"));
        const QJsonValue topicValue = o.value(QStringLiteral("subscriber_topic"));
        const QString ip = ipValue.isString() ? ipValue.toString() : QString();
        // Written as the integer given (a port out of range is stored, and
        // never pushed to).
        const qint64 port = portValue.isDouble() ? qint64(portValue.toDouble()) : 0;
        const QString topic = topicValue.isString() ? topicValue.toString() : QString();
        if (!topic.contains(kTopicInfo) && !topic.contains(kTopicPicture))
            continue;
        const QString key = ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic;
        if (!subscriberGroups.contains(key) && subscriberGroups.size() >= kMaxSubscriptions) {
            ++refused;
            continue;
        }
        subscriberGroups.insert(key, now);
    }
    if (refused > 0)
        qWarning() << "[Subscriber]" << refused << "registrations refused: at most" << kMaxSubscriptions << "are kept";
    saveSubscribers();
    getSubscriber_FromTopic(QString()); // prunes expired entries only

    QJsonArray keys;
    for (auto it = subscriberGroups.constBegin(); it != subscriberGroups.constEnd(); ++it)
        keys.append(it.key());
    reply(request, QJsonObject{{QStringLiteral("subscribe_result"), keys}});
}

QList<Skt_Session> HttpApiServer::getSubscriber_FromTopic(QString topic)
{
    QList<Skt_Session> result;
    if (!netmn->device_workapifunc)
        return result;
    const qint64 now = KXN_NETMN::nowMs();
    for (auto it = subscriberGroups.begin(); it != subscriberGroups.end();) {
        bool isNumber = false;
        const qint64 registered = it.value().toLongLong(&isNumber);
        if (now - (isNumber ? registered : 0) > kSubscriptionMs) {
            it = subscriberGroups.erase(it);
            continue;
        }
        const QStringList parts = it.key().split(QLatin1Char(';'));
        if (parts.size() == 3 && parts[2] == topic && !parts[0].isEmpty()) {
            bool portOk = false;
            const int port = parts[1].toInt(&portOk);
            if (portOk && port >= 0 && port <= 65535)
                result.append({parts[0], port});
        }
        ++it;
    }
    saveSubscribers();
    return result;
}

void HttpApiServer::publish_message(QString topic, const CTask_FormData& task)
{
    for (const Skt_Session& s : getSubscriber_FromTopic(topic)) {
        auto* push = new Tcp_Push2APP();
        push->setProperty("create-time", KXN_NETMN::nowMs());
        push->setProperty("uuid", task.uuid);
        push->setProperty("type", task.url);
        // The connection is made in the background: a slow or dead
        // subscriber never holds up the machine cycle.
        push->setBackgroundConnect(true);
        const QString peer = s.ip + QLatin1Char(':') + QString::number(s.port);
        auto failed = [push, peer]() {
            qWarning().noquote() << "[POST_2_APP]" << "ERROR NO CONNECTED" << "(/v18/http/httpapi__subscriber_detectinfo)"
                                 << peer;
            push->deleteLater();
        };
        connect(push, &HttpManager::clientConnectDone, push,
                [failed](bool ok) {
                    if (!ok)
                        failed();
                },
                Qt::QueuedConnection);
        if (push->startReactor(QHostAddress(s.ip), quint16(s.port), 1)) {
            qCInfo(moldVerbose).noquote() << "[Subscriber]" << QStringLiteral("++++++++++++++++++++++++ %1 send success!").arg(task.url);
            push->sendAsync(task);
        } else {
            failed();
        }
    }
}

void HttpApiServer::finish_PeriodRecord()
{
    if (netmn->device_workapifunc && !delayTimer.isActive())
        slot_delay_publish_detectinfo();
}

void HttpApiServer::slot_delay_publish_detectinfo()
{
    if (!netmn->device_workapifunc || !netmn->lastDetectInfo.hasValue())
        return;
    const KXN_NETMN::sAPI_LastDetect_Info info = netmn->lastDetectInfo.getValue();
    CTask_FormData push;
    push.url = QStringLiteral("/v18/http/post_detected_info");
    push.deviceId = gDeviceID;
    push.json = info.record;
    push.uuid = info.uuid;
    publish_message(kTopicInfo, push);
}

void HttpApiServer::publish_picture(int camera, int detect, bool ok, const QString& path, const QString& uuid)
{
    CTask_FormData push;
    push.url = QStringLiteral("/v18/http/post_detected_picture");
    push.uuid = uuid;
    push.deviceId = gDeviceID;
    push.query.insert(QStringLiteral("camera_index"), QString::number(camera));
    push.query.insert(QStringLiteral("detect_index"), QString::number(detect));
    push.query.insert(QStringLiteral("camera_result"), ok ? QStringLiteral("true") : QStringLiteral("false"));
    push.query.insert(QStringLiteral("picture_name"), QFileInfo(path).fileName());
    push.contentType = QStringLiteral("image/jpeg");
    push.files.insert(path, QByteArray());
    publish_message(kTopicPicture, push);
}

Tcp_Push2APP::Tcp_Push2APP()
    : HttpManager(KXNT_CLIENT)
{
    gLivePushes.fetchAndAddOrdered(1);
    livePushes().insert(this);
    lifeTimer = new QTimer(this);
    lifeTimer->setSingleShot(true);
    connect(lifeTimer, &QTimer::timeout, this, &QObject::deleteLater);
    lifeTimer->start(3000);
}

Tcp_Push2APP::~Tcp_Push2APP()
{
    gLivePushes.fetchAndSubOrdered(1);
    livePushes().remove(this);
}

void Tcp_Push2APP::endAll()
{
    // Each push's reactor is stopped and joined by its destructor.
    const QSet<Tcp_Push2APP*> pushes = livePushes();
    for (Tcp_Push2APP* push : pushes)
        delete push;
}

int Tcp_Push2APP::liveCount()
{
    return gLivePushes.loadAcquire();
}

void Tcp_Push2APP::SlotRecvRequest(CTask_FormData)
{
}

void Tcp_Push2APP::SlotRecvResponse(CTask_FormData reply, bool)
{
    // The reply is this push's by its connection: the push's reactor made
    // that one connection and sent one request on it. What the reply
    // carries as its User-Agent (the push's task id, echoed, or nothing) is
    // not looked at.
    if (answered_)
        return;
    answered_ = true;
    const double allTime = double(KXN_NETMN::nowMs() - property("create-time").toLongLong());
    qint64 recv = -1;
    qint64 parse = -1;
    const QJsonValue result = reply.json.value(QStringLiteral("result"));
    if (result.isObject()) {
        const QJsonObject o = result.toObject();
        if (o.contains(QStringLiteral("recv_time")))
            recv = o.value(QStringLiteral("recv_time")).isDouble() ? qint64(o.value(QStringLiteral("recv_time")).toDouble()) : 0;
        if (o.contains(QStringLiteral("analysis_time")))
            parse = o.value(QStringLiteral("analysis_time")).isDouble()
                ? qint64(o.value(QStringLiteral("analysis_time")).toDouble())
                : 0;
    }
    qCInfo(moldVerbose).noquote() << "[POST_2_APP] -" << property("type").toString() << ": all-time(ms):" << allTime
                      << "app-recv(ms):" << recv << "app-parse(ms):" << parse;
    deleteLater();
}
