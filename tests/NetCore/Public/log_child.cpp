// One run of the logging set-up in its own process (glog can be set up only
// once per process). Usage: log_child <folder> <scenario>. The folder becomes
// the working directory; the scenario decides what is logged. The lines of
// the message calls are printed as "<name>=<line>" for the test to check.

#include "NetCore/Public/logmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <QThread>

#include <glog/logging.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

extern char** environ;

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
    } else if (scenario == "zone-busy") {
        // Threads read TZ, work out local times as Qt does (tzset, then
        // localtime_r) and log, while the zone is reloaded again and again:
        // TZ must never be missing nor name anything but the zone file, no
        // local time may come out in UTC (the zone file is Asia/Shanghai),
        // and the environment's list must stay where and what it was.
        const int reloads = argc > 3 ? std::atoi(argv[3]) : 20000;
        char** const listBefore = environ;
        std::vector<char*> entriesBefore;
        for (char** e = environ; *e; ++e)
            entriesBefore.push_back(*e);
        std::atomic<bool> stop{false};
        std::atomic<int> readers{0};
        std::atomic<long> missing{0};
        std::atomic<long> utc{0};
        std::atomic<long> conversions{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                readers.fetch_add(1);
                long reads = 0;
                while (!stop.load()) {
                    // Copied once: each character read once.
                    const char* tz = std::getenv("TZ");
                    const std::string value = tz ? tz : "";
                    if (value != ":/./etc/localtime" && value != ":///etc/localtime")
                        missing.fetch_add(1);
                    ::tzset();
                    const std::time_t now = std::time(nullptr);
                    std::tm local{};
                    if (!::localtime_r(&now, &local) || local.tm_gmtoff == 0)
                        utc.fetch_add(1);
                    conversions.fetch_add(1);
                    if (++reads % 5000 == 0)
                        qInfo("zone-busy-line %d", t);
                }
            });
        while (readers.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < reloads; ++i)
            LogManager::reloadTimeZone();
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
        bool same = environ == listBefore;
        for (size_t i = 0; same && i < entriesBefore.size(); ++i)
            same = environ[i] == entriesBefore[i];
        std::printf("missing=%ld\nsame=%d\nutc=%ld\nconversions=%ld\n", missing.load(), same ? 1 : 0, utc.load(),
                    conversions.load());
        qInfo("zone-busy-last");
    } else if (scenario == "grow") {
        // glog starts a new file after 1 MB. Each round begins in a second of
        // its own, so that every file glog starts gets a name of its own.
        FLAGS_max_log_size = 1;
        const QString filler(200, QLatin1Char('x'));
        for (int round = 0; round < 8; ++round) {
            const std::time_t begun = std::time(nullptr);
            while (std::time(nullptr) == begun)
                QThread::msleep(5);
            // Up to the size at which glog starts its next file.
            const QString current = LogManager::logDir() + QFileInfo(argv[0]).fileName() + ".INFO";
            for (int i = 0; i == 0 || QFileInfo(current).size() < (1 << 20); ++i)
                qInfo("grow %d %d %s", round, i, qPrintable(filler));
            // What the event loop does between two cycles.
            QCoreApplication::sendPostedEvents();
        }
        std::printf("alive=1\n");
    } else if (scenario == "verbose") {
        qCInfo(moldVerbose, "verbose-line");
        qInfo("plain-line");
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
