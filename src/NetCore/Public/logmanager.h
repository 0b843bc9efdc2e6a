#pragma once
// Process-wide logging: glog writes one file per level under
// ./cnt_net/workspace/log/ ("LOG_", "WARNING_", "ERROR_", "FATAL_" + start
// time + pid + ".log"), and every Qt message is routed into it. The files of
// earlier runs are kept as a numbered archive of at most 20 ".txt" files.
//
// Created once, early in start-up:
//     if (!LogManager::__instance) LogManager::__instance = new LogManager(nullptr);

#include <QObject>
#include <QString>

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
    // (TZ unset: it names the system's zone file, which the C library then
    // reads once and keeps; child processes see the same zone). Whoever
    // replaces the zone file calls reloadTimeZone, which has the file read
    // again. Both do nothing when TZ came set from the environment.
    static void pinTimeZone();
    static void reloadTimeZone();

    static LogManager* __instance;

    // Folders relative to the installation folder.
    static QString logDir() { return QStringLiteral("./cnt_net/workspace/log/"); }
    static QString stdoutDir() { return QStringLiteral("./cnt_net/workspace/log_stdout/"); }
};

// glog's failure writer: the crash report goes to ERROR and the files are flushed.
void SignalHandle(const char* data, int size);
