// Driver of the UDP reactor.
//
//   mold_udpreactor_driver [--peer HOST:PORT] [--max-header BYTES]
//                          [--max-body BYTES] [--stale-ms MS] [--max-senders N]
//
// Starts a reactor and prints {"event":"started","ok":true}. The reactor's
// socket takes an ephemeral port with its first send; datagrams that arrive
// at that port afterwards are framed as HTTP/1.1 messages per sender and
// printed, one JSON line each:
//   {"event":"request"|"response","url":..,"uuid":..,"peer_ip":..,
//    "peer_port":..,"session_id":-1,"user_id":..,"query":{..},"json":{..},
//    "fields":{..},"files":{name:base64},"body_b64":..}
// Commands, one JSON object per stdin line:
//   {"send":"<text>"} or {"send_b64":"<base64>"}, optional "ip", "port"
//       (default: --peer) and "restart" (bool): one datagram.
//   {"cmd":"alive"}   -> {"event":"alive","alive":..,"running":..,"pending_senders":..}
//   {"cmd":"start"}, {"cmd":"stop"}, {"cmd":"restart"}, {"cmd":"quit"}
// Qt log lines go to stderr. End of stdin ends the driver.

#include "NetCore/Core/udpreactor.h"
#include "line_io.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>

using driverio::emitError;
using driverio::emitEvent;

namespace {

QJsonObject recordEvent(const char* kind, const CTask_FormData& t)
{
    QJsonObject query;
    for (auto it = t.query.constBegin(); it != t.query.constEnd(); ++it)
        query.insert(it.key(), it.value());
    QJsonObject files;
    for (auto it = t.files.constBegin(); it != t.files.constEnd(); ++it)
        files.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonObject{
        {"event", kind},
        {"url", t.url},
        {"uuid", t.uuid},
        {"peer_ip", t.peerIp},
        {"peer_port", t.peerPort},
        {"session_id", t.sessionId},
        {"user_id", t.userId},
        {"query", query},
        {"json", t.json},
        {"fields", QJsonObject::fromVariantMap(t.fields)},
        {"files", files},
        {"body_b64", QString::fromLatin1(t.body.toBase64())},
    };
}

bool parseIntOption(const QString& text, qint64& out)
{
    bool ok = false;
    out = text.toLongLong(&ok);
    return ok && out >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    QString peerIp;
    int peerPort = 0;
    HttpLimits limits;
    int maxSenders = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        qint64 v = 0;
        if (a == "--peer" && hasValue) {
            const QString p = args[++i];
            const int colon = p.lastIndexOf(':');
            bool ok = false;
            peerPort = colon > 0 ? p.mid(colon + 1).toInt(&ok) : 0;
            peerIp = colon > 0 ? p.left(colon) : QString();
            peerIp.remove('[').remove(']');
            if (!ok || peerPort < 1 || peerPort > 65535) {
                fprintf(stderr, "bad --peer %s (HOST:PORT)\n", qPrintable(p));
                return 2;
            }
        } else if (a == "--max-header" && hasValue && parseIntOption(args[++i], v) && v > 0) {
            limits.maxHeaderBytes = int(std::min<qint64>(v, INT_MAX));
        } else if (a == "--max-body" && hasValue && parseIntOption(args[++i], v)) {
            limits.maxBodyBytes = v;
        } else if (a == "--stale-ms" && hasValue && parseIntOption(args[++i], v)) {
            limits.idleTimeoutMs = int(std::min<qint64>(v, INT_MAX));
        } else if (a == "--max-senders" && hasValue && parseIntOption(args[++i], v)) {
            maxSenders = int(std::min<qint64>(v, INT_MAX));
        } else {
            fprintf(stderr,
                    "usage: %s [--peer HOST:PORT] [--max-header BYTES] [--max-body BYTES] "
                    "[--stale-ms MS] [--max-senders N]\n",
                    argv[0]);
            return 2;
        }
    }

    KXNC::UdpReactor reactor;
    reactor.setLimits(limits);
    if (maxSenders >= 0)
        reactor.setMaxSenders(maxSenders);
    // Received messages are printed from the main thread, in arrival order.
    QObject::connect(&reactor, &KXNC::UdpReactor::sigRequest, &app,
                     [](CTask_FormData t) { emitEvent(recordEvent("request", t)); }, Qt::QueuedConnection);
    QObject::connect(&reactor, &KXNC::UdpReactor::sigResponse, &app,
                     [](CTask_FormData t) { emitEvent(recordEvent("response", t)); }, Qt::QueuedConnection);

    auto started = [&reactor](bool ok) { emitEvent(QJsonObject{{"event", "started"}, {"ok", ok}}); };
    started(reactor.initialize());

    driverio::StdinLines input(
        [&](const QByteArray& line) {
            QJsonObject c;
            if (!driverio::parseCommand(line, c))
                return;
            if (c.contains("send") || c.contains("send_b64")) {
                const QByteArray data = c.contains("send")
                    ? c.value("send").toString().toUtf8()
                    : QByteArray::fromBase64(c.value("send_b64").toString().toLatin1());
                const QString ip = c.value("ip").toString(peerIp);
                const int port = c.value("port").toInt(peerPort);
                if (ip.isEmpty() || port < 1 || port > 65535) {
                    emitError(QStringLiteral("send needs ip and port (or --peer)"));
                    return;
                }
                reactor.sendMsg(data, ip, port, c.value("restart").toBool(false));
                return;
            }
            const QString cmd = c.value("cmd").toString();
            if (cmd == "alive") {
                emitEvent(QJsonObject{{"event", "alive"},
                                      {"alive", reactor.getTimerAlived()},
                                      {"running", reactor.isRunning()},
                                      {"pending_senders", reactor.pendingSenders()}});
            } else if (cmd == "start") {
                started(reactor.initialize());
            } else if (cmd == "restart") {
                started(reactor.reAction());
            } else if (cmd == "stop") {
                reactor.deinitialize();
                emitEvent(QJsonObject{{"event", "stopped"}});
            } else if (cmd == "quit") {
                app.quit();
            } else {
                emitError(QStringLiteral("unknown command: ") + cmd);
            }
        },
        [&app]() { app.quit(); });

    const int rc = app.exec();
    reactor.deinitialize();
    return rc;
}
