// Driver of the WebSocket transport.
//
//   mold_websocket_driver server [--address ADDR] [--port PORT]
//                                [--max-clients N] [--max-message BYTES]
//                                [--max-backlog BYTES] [--max-unfinished BYTES]
//   mold_websocket_driver client  --address ADDR   --port PORT
//                                [--max-message BYTES] [--max-backlog BYTES]
//
// Starts the server (default 127.0.0.1, port 0 = any free port) or the
// client and prints {"event":"started","ok":..,"port":..}. Every valid
// message that arrives is printed as one JSON line:
//   {"event":"message","peer":<n>,"url":..,"user_agent":..,"data":{..}}
// where peer numbers the socket it came on (first seen = 1).
// Commands, one JSON object per stdin line:
//   {"cmd":"send","url":..,"user_agent":..,"data":{..},"peer":<n>}
//       sends one message; without "peer" (or with 0) the server sends to
//       every client. An empty or missing user_agent gets the default tag.
//   {"cmd":"count"}    -> {"event":"count","value":isCnted()}
//   {"cmd":"unfinished"} -> {"event":"unfinished","value":<bytes>} (server:
//       bytes of unfinished messages held across its clients)
//   {"cmd":"running"}  -> {"event":"running","value":isRunning()}
//   {"cmd":"start"} (initialize), {"cmd":"restart"} (reAction with the same
//   address and port), {"cmd":"stop"} -> {"event":"stopped"}, {"cmd":"quit"}
// Qt log lines go to stderr. End of stdin ends the driver.

#include "NetCore/Core/webskt_core.h"
#include "line_io.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <memory>

using driverio::emitError;
using driverio::emitEvent;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    auto usage = [&]() {
        fprintf(stderr,
                "usage: %s server [--address ADDR] [--port PORT] [--max-clients N] [--max-message BYTES]\n"
                "                 [--max-backlog BYTES] [--max-unfinished BYTES]\n"
                "       %s client --address ADDR --port PORT [--max-message BYTES] [--max-backlog BYTES]\n",
                argv[0], argv[0]);
        return 2;
    };
    if (args.isEmpty() || (args[0] != "server" && args[0] != "client"))
        return usage();
    const bool isServer = args[0] == "server";
    QHostAddress address(isServer ? QStringLiteral("127.0.0.1") : QString());
    int port = -1;
    qint64 maxMessage = -1;
    qint64 maxBacklog = -1;
    int maxClients = -1;
    qint64 maxUnfinished = -1;
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--address" && hasValue) {
            address = QHostAddress(args[++i]);
            if (address.isNull()) {
                fprintf(stderr, "bad --address %s\n", qPrintable(args[i]));
                return 2;
            }
        } else if (args[i] == "--port" && hasValue) {
            bool ok = false;
            port = args[++i].toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                fprintf(stderr, "bad --port %s\n", qPrintable(args[i]));
                return 2;
            }
        } else if (args[i] == "--max-message" && hasValue) {
            bool ok = false;
            maxMessage = args[++i].toLongLong(&ok);
            if (!ok || maxMessage < 1)
                return usage();
        } else if (args[i] == "--max-backlog" && hasValue) {
            bool ok = false;
            maxBacklog = args[++i].toLongLong(&ok);
            if (!ok || maxBacklog < 0)
                return usage();
        } else if (args[i] == "--max-unfinished" && hasValue && isServer) {
            bool ok = false;
            maxUnfinished = args[++i].toLongLong(&ok);
            if (!ok || maxUnfinished < 0)
                return usage();
        } else if (args[i] == "--max-clients" && hasValue && isServer) {
            bool ok = false;
            maxClients = args[++i].toInt(&ok);
            if (!ok || maxClients < 0)
                return usage();
        } else {
            return usage();
        }
    }
    if (isServer && port < 0)
        port = 0;
    if (!isServer && (address.isNull() || port < 1))
        return usage();

    std::unique_ptr<WebSkt_Core> core;
    WebSkt_Server* server = nullptr;
    if (isServer) {
        server = new WebSkt_Server(nullptr);
        core.reset(server);
    } else {
        core.reset(new WebSkt_Client(nullptr));
    }
    if (maxMessage > 0)
        core->setMaxMessageBytes(maxMessage);
    if (maxBacklog >= 0)
        core->setMaxSendBacklog(maxBacklog);
    if (server && maxClients >= 0)
        server->setMaxClients(maxClients);
    if (server && maxUnfinished >= 0)
        server->setMaxUnfinishedBytes(maxUnfinished);

    // Sockets are numbered for the command lines; the pointers are only
    // compared, never used here.
    QHash<QWebSocket*, int> peerIds;
    QHash<int, QWebSocket*> peerById;
    QObject::connect(
        core.get(), &WebSkt_Core::sig_recv_message, &app,
        [&](CTask_FormData_WebSkt_Json m) {
            int id = peerIds.value(m.socket, 0);
            if (id == 0) {
                id = peerIds.size() + 1;
                peerIds.insert(m.socket, id);
                peerById.insert(id, m.socket);
            }
            emitEvent(QJsonObject{{"event", "message"},
                                  {"peer", id},
                                  {"url", m.url},
                                  {"user_agent", m.user_agent},
                                  {"data", m.data}});
        },
        Qt::QueuedConnection);

    auto started = [&](bool ok) {
        QJsonObject e{{"event", "started"}, {"ok", ok}};
        if (server)
            e.insert("port", int(server->serverPort()));
        emitEvent(e);
    };
    started(core->reAction(address, quint16(port)));

    driverio::StdinLines input(
        [&](const QByteArray& line) {
            QJsonObject c;
            if (!driverio::parseCommand(line, c))
                return;
            const QString cmd = c.value("cmd").toString();
            if (cmd == "send") {
                CTask_FormData_WebSkt_Json m;
                m.url = c.value("url").toString();
                m.user_agent = c.value("user_agent").toString();
                m.data = c.value("data").toObject();
                const int peer = c.value("peer").toInt(0);
                if (peer != 0) {
                    if (!peerById.contains(peer)) {
                        emitError(QStringLiteral("unknown peer %1").arg(peer));
                        return;
                    }
                    m.socket = peerById.value(peer);
                }
                core->sendTextMessage(m);
            } else if (cmd == "unfinished" && server) {
                emitEvent(QJsonObject{{"event", "unfinished"}, {"value", double(server->unfinishedBytes())}});
            } else if (cmd == "count") {
                emitEvent(QJsonObject{{"event", "count"}, {"value", core->isCnted()}});
            } else if (cmd == "running") {
                emitEvent(QJsonObject{{"event", "running"}, {"value", core->isRunning()}});
            } else if (cmd == "start") {
                started(core->initialize());
            } else if (cmd == "restart") {
                started(core->reAction(address, quint16(port)));
            } else if (cmd == "stop") {
                core->deinitialize();
                emitEvent(QJsonObject{{"event", "stopped"}});
            } else if (cmd == "quit") {
                app.quit();
            } else {
                emitError(QStringLiteral("unknown command: ") + cmd);
            }
        },
        [&app]() { app.quit(); });

    const int rc = app.exec();
    core->deinitialize();
    return rc;
}
