// Example server and client on HttpManager.
//
// Server (default):  httpexample [--port N] [--address A] [--mode 4] [--files DIR] [--quiet]
//                    [bounds, defaults as in the network core:]
//                    [--max-connections N] [--max-per-peer N] [--idle-ms MS]
//                    [--header-deadline-ms MS] [--min-body-rate BYTES_PER_S]
//                    [--body-rate-window-ms MS] [--max-body BYTES]
//                    [--body-budget BYTES] [--route-body-limit PATH=BYTES]
//   POST/GET /echo        replies {"code":0,"msg":"OK","result":<request JSON>}
//   GET      /hello       replies a small fixed JSON result
//   GET      /file?name=F sends DIR/F as the body (image/jpeg for *.jpg)
//   GET      /slow?ms=N   handler blocks N ms (default 1000), to see 503s
// Client:            httpexample --client HOST PORT PATH [JSON] [--timeout MS]
//   sends one request (JSON body optional) with post_sync and prints the
//   reply's JSON; exit code 0 when a reply came.
#include "NetCore/Core/httpmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QUuid>

#include <cstdio>

namespace {

class ExampleServer : public HttpManager {
public:
    explicit ExampleServer(const QString& filesDir)
        : HttpManager(KXNT_SERVER)
        , dir_(filesDir)
    {
        routes.insert("/echo", [this](CTask_FormData req) {
            CTask_FormData r = replyTo(req);
            r.json = req.json;
            if (r.json.isEmpty())
                r.json.insert("echo", true);
            sendAsync(r);
        });
        routes.insert("/hello", [this](CTask_FormData req) {
            CTask_FormData r = replyTo(req);
            r.json.insert("hello", "world");
            r.json.insert("device", "example");
            sendAsync(r);
        });
        routes.insert("/file", [this](CTask_FormData req) {
            CTask_FormData r = replyTo(req);
            const QString name = req.query.value("name");
            // Only plain names inside the folder are served.
            const QString path = QFileInfo(name).fileName() == name && !name.isEmpty() ? dir_.filePath(name)
                                                                                      : QString("/nonexistent");
            r.files.insert(path, QByteArray());
            r.contentType = name.endsWith(".jpg") ? "image/jpeg" : "application/octet-stream";
            sendAsync(r);
        });
        routes.insert("/slow", [this](CTask_FormData req) {
            const int ms = req.query.value("ms", "1000").toInt();
            QThread::msleep(ulong(qBound(0, ms, 60000)));
            CTask_FormData r = replyTo(req);
            r.json.insert("slept_ms", ms);
            sendAsync(r);
        });
    }

private:
    static CTask_FormData replyTo(const CTask_FormData& req)
    {
        CTask_FormData r;
        r.uuid = req.uuid;
        r.sessionId = req.sessionId;
        r.deviceId = "example";
        return r;
    }
    QDir dir_;
};

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

int runClient(const QStringList& args)
{
    // --client HOST PORT PATH [JSON] [--timeout MS]
    if (args.size() < 4) {
        fprintf(stderr, "usage: httpexample --client HOST PORT PATH [JSON] [--timeout MS]\n");
        return 2;
    }
    int timeout = 5000;
    const int ti = args.indexOf("--timeout");
    if (ti > 0 && ti + 1 < args.size())
        timeout = args[ti + 1].toInt();
    HttpManager client(KXNT_CLIENT);
    if (!client.startReactor(QHostAddress(args[1]), quint16(args[2].toUInt()), 1)) {
        fprintf(stderr, "cannot connect to %s:%s\n", qPrintable(args[1]), qPrintable(args[2]));
        return 1;
    }
    CTask_FormData req;
    const QStringList pq = args[3].split('?');
    req.url = pq.first();
    if (pq.size() > 1)
        for (const QString& kv : pq[1].split('&')) {
            const QStringList p = kv.split('=');
            if (p.size() == 2)
                req.query.insert(p[0], p[1]);
        }
    req.uuid = "example#" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (args.size() > 4 && !args[4].startsWith("--")) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(args[4].toUtf8(), &err);
        if (!doc.isObject()) {
            fprintf(stderr, "the JSON body must be an object: %s\n", qPrintable(err.errorString()));
            return 2;
        }
        req.json = doc.object();
    }
    CTask_FormData resp;
    if (!client.reactor->post_sync(req, resp, timeout)) {
        fprintf(stderr, "no reply within %d ms\n", timeout);
        return 1;
    }
    if (!resp.json.isEmpty())
        printf("%s\n", QJsonDocument(resp.json).toJson(QJsonDocument::Compact).constData());
    else if (!resp.files.isEmpty())
        printf("%d bytes of body\n", int(resp.files.first().size()));
    else
        printf("%s\n", resp.body.constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--client")
        return runClient(args);

    quint16 port = 10100;
    int mode = 4;
    QString files = QDir::currentPath();
    QHostAddress address = QHostAddress::Any;
    HttpLimits limits;
    int maxConnections = 256;
    QMap<QString, qint64> routeLimits;
    // A bound given on the command line: a whole non-negative number.
    bool badNumber = false;
    auto number = [&](const QString& text) -> qint64 {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok || v < 0)
            badNumber = true;
        return v;
    };
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--port" && hasValue)
            port = quint16(args[++i].toUInt());
        else if (args[i] == "--address" && hasValue)
            address = QHostAddress(args[++i]);
        else if (args[i] == "--max-connections" && hasValue)
            maxConnections = int(number(args[++i]));
        else if (args[i] == "--max-per-peer" && hasValue)
            limits.maxConnectionsPerPeer = int(number(args[++i]));
        else if (args[i] == "--idle-ms" && hasValue)
            limits.idleTimeoutMs = int(number(args[++i]));
        else if (args[i] == "--header-deadline-ms" && hasValue)
            limits.headerDeadlineMs = int(number(args[++i]));
        else if (args[i] == "--min-body-rate" && hasValue)
            limits.minBodyBytesPerSec = int(number(args[++i]));
        else if (args[i] == "--body-rate-window-ms" && hasValue)
            limits.bodyRateWindowMs = int(number(args[++i]));
        else if (args[i] == "--max-body" && hasValue)
            limits.maxBodyBytes = number(args[++i]);
        else if (args[i] == "--body-budget" && hasValue)
            limits.bodyBudgetBytes = number(args[++i]);
        else if (args[i] == "--route-body-limit" && hasValue && args[i + 1].contains('=')) {
            const QString pair = args[++i];
            routeLimits.insert(pair.section('=', 0, 0), number(pair.section('=', 1)));
        }
        else if (args[i] == "--mode" && i + 1 < args.size())
            mode = args[++i].toInt();
        else if (args[i] == "--files" && i + 1 < args.size())
            files = args[++i];
        else if (args[i] == "--quiet")
            qInstallMessageHandler(quietHandler);
        else {
            fprintf(stderr, "usage: httpexample [--port N] [--address A] [--mode 1|2|3|4] [--files DIR] [--quiet]\n"
                            "       [--max-connections N] [--max-per-peer N] [--idle-ms MS]\n"
                            "       [--header-deadline-ms MS] [--min-body-rate B/S] [--body-rate-window-ms MS]\n"
                            "       [--max-body BYTES] [--body-budget BYTES] [--route-body-limit PATH=BYTES]\n"
                            "       httpexample --client HOST PORT PATH [JSON] [--timeout MS]\n");
            return 2;
        }
    }
    if (badNumber || address.isNull()) {
        fprintf(stderr, "httpexample: bounds are whole numbers of 0 or more, addresses IPv4 or IPv6 text\n");
        return 2;
    }
    ExampleServer server(files);
    server.setLimits(limits, maxConnections);
    for (auto it = routeLimits.constBegin(); it != routeLimits.constEnd(); ++it)
        server.setRouteBodyLimit(it.key(), it.value());
    if (!server.startReactor(address, port, mode)) {
        fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    const quint16 listening = static_cast<KXNC::TcpServReactor*>(server.reactor.get())->serverPort();
    fprintf(stderr, "httpexample listening on port %u (mode %d), files from %s\n", listening, mode,
            qPrintable(files));
    return app.exec();
}
