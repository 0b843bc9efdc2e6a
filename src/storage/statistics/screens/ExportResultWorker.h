#pragma once
// The statistics export, run in a thread of its own: picks the day files of a
// date range, runs the exporter program on them, relays its progress, moves
// its output folders onto the USB disk and syncs.

#include <QDate>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class ExportResultWorker : public QObject {
    Q_OBJECT
public:
    explicit ExportResultWorker(QObject* parent = nullptr);

    static const char* const kProgram;  // the exporter, relative to the installation folder
    static constexpr int kDefaultTimeoutMs = 10 * 60 * 1000;

    // The day files of a range, archives in name order, then the live file
    // when today lies in it.
    static QStringList dayFiles(const QDate& from, const QDate& to, const QDate& today);

    // Runs the exporter, counting its "Done" lines; true when it exited by
    // itself with status 0 within msecs (-1: no limit). Killed when the
    // time runs out.
    bool exportToHistogram(const QString& program, const QStringList& arguments, int msecs);

    // The mount path the export goes to (set before work; any thread).
    void setTarget(const QString& mountPath);
    // The exporter's time limit (tests shorten it).
    void setTimeout(int ms) { timeoutMs_ = ms; }
    // The mount table that tells whether the target is still mounted.
    void setMountsFile(const QString& file) { mountsFile_ = file; }

public slots:
    void work(QPair<QString, QString> dates);

signals:
    void exportProgress(int total, int done);
    // ok is false when the exporter failed, or the folders could not be
    // moved onto the disk or synced.
    void finish(bool ok);

private:
    bool moveToDisk(const QString& stamp);

    int total_ = 0;
    int done_ = 0;
    mutable QMutex targetMutex_;
    QString target_;
    int timeoutMs_ = kDefaultTimeoutMs;
    QString mountsFile_ = QStringLiteral("/proc/mounts");
};

// Runs a program and passes its arguments and output to the debug log; true
// when it exited by itself with status 0 within msecs (-1: no limit).
bool runAndPrintOutput(const QString& program, const QStringList& arguments, int msecs);

// True when path is a mount point in the mount table (/proc/mounts format).
bool isMountPoint(const QString& path, const QString& mountsFile = QStringLiteral("/proc/mounts"));
