// One run of the logging set-up in its own process (glog can be set up only
// once per process). Usage: log_child <folder> <scenario>. The folder becomes
// the working directory; the scenario decides what is logged. The lines of
// the message calls are printed as "<name>=<line>" for the test to check.

#include "NetCore/Public/logmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <csignal>
#include <cstdio>

#include <sys/mount.h>

#define MARK(name) std::printf("%s=%d\n", name, __LINE__)

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    const QString scenario = QString::fromLocal8Bit(argv[2]);

    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    // A second set-up must not break the first.
    new LogManager(nullptr);

    if (scenario == "messages") {
        qDebug("debug-line-never-written"); MARK("debug");
        qInfo("info-line %d", 1); MARK("info");
        qWarning("warn-line"); MARK("warning");
        qCritical("crit-line \xe4\xb8\xad"); MARK("critical");
    } else if (scenario == "zone") {
        // Run with TZ unset in a mount namespace of its own; argv[3] is a
        // second zone file, put over /etc/localtime halfway.
        if (argc < 4)
            return 2;
        qInfo("zone-line-first");
        if (::mount(argv[3], "/etc/localtime", nullptr, MS_BIND, nullptr) != 0) {
            std::perror("mount");
            return 3;
        }
        // Two lines: the library would notice the new file at the first.
        qInfo("zone-line-replaced-1");
        qInfo("zone-line-replaced-2");
        LogManager::reloadTimeZone();
        qInfo("zone-line-reloaded");
    } else if (scenario == "info") {
        qInfo("plain run");
    } else if (scenario == "fatal") {
        std::fflush(stdout);
        qFatal("fatal-line");
    } else if (scenario == "crash") {
        qInfo("before crash");
        std::fflush(stdout);
        std::raise(SIGSEGV);
    } else if (scenario == "flood") {
        const QString filler(200, QLatin1Char('x'));
        for (int i = 0; i < 20000; ++i)
            qInfo("flood %d %s", i, qPrintable(filler));
        qCritical("after the flood");
        std::printf("alive=1\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
