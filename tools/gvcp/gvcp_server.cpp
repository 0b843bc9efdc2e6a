// mold_gvcp_server: the device side of the GVCP transport from the command
// line. It answers on UDP port 3956 until it is stopped (SIGINT, SIGTERM) or
// --seconds have passed, printing its interfaces, its device tag, the signals
// it emits and, at the end, its interface table, last error and the shell
// commands it ran or recorded.
//
//   mold_gvcp_server [--host-network] [--seconds N] [--apply-commands]
//
// Without --apply-commands the address, route, time-zone and clock commands
// are only recorded in ./command_runner.log, never run.

#include "gvcp_tool_common.h"

#include "platform/CommandRunner.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <csignal>

using namespace gvcptool;

namespace {

std::atomic<bool> gStop{false};

void onSignal(int)
{
    gStop = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool hostNetwork = args.removeAll(QStringLiteral("--host-network")) > 0;
    const bool apply = args.removeAll(QStringLiteral("--apply-commands")) > 0;
    int seconds = 0;
    if (args.size() == 2 && args.first() == "--seconds") {
        bool ok = false;
        seconds = args.at(1).toInt(&ok);
        if (!ok || seconds <= 0) {
            std::fprintf(stderr, "mold_gvcp_server: --seconds needs a positive number\n");
            return 2;
        }
        args.clear();
    }
    if (!args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: mold_gvcp_server [--host-network] [--seconds N] [--apply-commands]\n");
        return 2;
    }
    if (!guardNetwork(hostNetwork, "mold_gvcp_server"))
        return 3;
    platform::CommandRunner::setRecording(!apply);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    qInstallMessageHandler(logToStdout);

    UDP_ACam_Server server;
    QObject::connect(&server, &UDP_ACam_Server::sig_updatetime,
                     []() { printLine(QStringLiteral("signal sig_updatetime")); });
    QObject::connect(&server, &UDP_ACam_Server::sig_rebootdaemon,
                     []() { printLine(QStringLiteral("signal sig_rebootdaemon")); });
    printInterfaces(server.interfaces());
    printLine(QStringLiteral("tag=%1").arg(server.deviceTag()));
    printLine(QStringLiteral("ready"));

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app]() {
        if (gStop.load())
            app.quit();
    });
    poll.start(50);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    server.stopListen();
    printInterfaces(server.interfaces());
    printLine(QStringLiteral("last_error=%1").arg(server.lastError()));
    for (const QString& line : platform::CommandRunner::loggedCommands())
        printLine(QStringLiteral("command: %1").arg(line));
    printLine(QStringLiteral("end"));
    return 0;
}
