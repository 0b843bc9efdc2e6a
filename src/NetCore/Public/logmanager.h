#pragma once
// Process-wide logging: glog writes one file per level under
// ./cnt_net/workspace/log/ ("LOG_", "WARNING_", "ERROR_", "FATAL_" + start
// time + pid + ".log"), and every Qt message is routed into it. The files of
// earlier runs are kept as a numbered archive of at most 20 ".txt" files.
//
// Created once, early in start-up:
//     if (!LogManager::__instance) LogManager::__instance = new LogManager(nullptr);

#include <QLoggingCategory>
#include <QObject>
#include <QString>

// Lines that repeat with every push and every request ("mold.verbose"): off
// in a running panel, so the log does not grow with the traffic. They are
// written when the monitor starts with GLOG_v=1 (or more), or with the Qt
// rule QT_LOGGING_RULES="mold.verbose.info=true".
Q_DECLARE_LOGGING_CATEGORY(moldVerbose)

class LogManager : public QObject {
    Q_OBJECT
public:
    explicit LogManager(QObject* parent = nullptr);

    // Turns the log files of earlier runs into the numbered archive.
    static void clearup_cachelogfile();
    // The Qt message handler: debug dropped, info and warning to INFO,
    // critical to ERROR, fatal to FATAL (ends the process).
    static void outputMessage(QtMsgType type, const QMessageLogContext& context,
                              const QString& message);

    // The local time zone is read once, not for every log line (glog works
    // out each line's zone offset with mktime(), which looks at the zone
    // file again every time while TZ is unset). The set-up calls pinTimeZone
    // before any thread of the program runs (TZ unset: it names the system's
    // zone file, which the C library then reads once and keeps; child
    // processes see the same zone). Whoever replaces the zone file calls
    // reloadTimeZone, which has the file read again without changing the
    // environment under the running threads: no variable is added, removed
    // or reallocated, TZ only switches between two spellings of the same
    // file. Both do nothing when TZ came set from the environment.
    static void pinTimeZone();
    static void reloadTimeZone();

    // The log folder does not grow without bound while the program runs:
    // at most kKeptFiles log files (the archive of earlier runs and the files
    // of this run that glog has finished) and at most kKeptBytes together;
    // the oldest go first, the files glog writes into are always kept.
    // Runs once at set-up and then in the thread of the LogManager object
    // after every kTrimEveryBytes of log text.
    static void trimWhileRunning();
    static constexpr int kKeptFiles = 20;
    static constexpr qint64 kKeptBytes = qint64(1) << 30;
    static constexpr qint64 kTrimEveryBytes = qint64(1) << 20;

    static LogManager* __instance;

    // Folders relative to the installation folder.
    static QString logDir() { return QStringLiteral("./cnt_net/workspace/log/"); }
    static QString stdoutDir() { return QStringLiteral("./cnt_net/workspace/log_stdout/"); }
};

// glog's failure writer: the crash report goes to ERROR and the files are flushed.
void SignalHandle(const char* data, int size);
