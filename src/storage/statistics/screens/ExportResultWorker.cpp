#include "storage/statistics/screens/ExportResultWorker.h"

#include "platform/CommandRunner.h"
#include "storage/statistics/StatisticsFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>

#include <algorithm>

const char* const ExportResultWorker::kProgram = "./cnt_net/export_result_statistics/export_result_statistics";

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Ends the process: asked politely first, then killed.
void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// Waits for the end of a process while its output handlers run; false when
// msecs ran out first (-1: no limit).
bool waitForEnd(QProcess& process, int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        int slice = 200;
        if (msecs >= 0) {
            const qint64 left = msecs - clock.elapsed();
            if (left <= 0)
                return false;
            slice = int(std::min<qint64>(left, slice));
        }
        process.waitForFinished(slice);
    }
    return true;
}

bool endedWell(QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit) {
        qDebug() << "Process crashed!";
        return false;
    }
    qDebug() << "Process finished with exit code:" << process.exitCode();
    return process.exitCode() == 0;
}

// Octal escapes of a mount table field (\040 for a blank).
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

bool isMountPoint(const QString& path, const QString& mountsFile)
{
    if (path.isEmpty())
        return false;
    QFile file(mountsFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = QDir::cleanPath(path);
    // /proc files report a size of 0 (atEnd at once): read to the end.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && QDir::cleanPath(unescapeMountField(fields[1])) == wanted)
            return true;
    }
    return false;
}

bool runAndPrintOutput(const QString& program, const QStringList& arguments, int msecs)
{
    qDebug() << program << arguments;
    // A shell command keeps its text; anything else is quoted word by word.
    QString command;
    if (program == QLatin1String("/bin/sh") && arguments.size() == 2 && arguments[0] == QLatin1String("-c")) {
        command = arguments[1];
    } else {
        QStringList words{platform::CommandRunner::quote(program)};
        for (const QString& a : arguments)
            words << platform::CommandRunner::quote(a);
        command = words.join(QLatin1Char(' '));
    }
    const platform::CommandResult result = platform::CommandRunner::run(command, msecs);
    qDebug().noquote() << QString::fromLocal8Bit(result.output);
    if (result.timedOut || result.exitCode < 0) {
        qDebug() << "Process crashed!";
        return false;
    }
    qDebug() << "Process finished with exit code:" << result.exitCode;
    return result.exitCode == 0;
}

ExportResultWorker::ExportResultWorker(QObject* parent) : QObject(parent) {}

void ExportResultWorker::setTarget(const QString& mountPath)
{
    QMutexLocker lock(&targetMutex_);
    target_ = mountPath;
}

QStringList ExportResultWorker::dayFiles(const QDate& from, const QDate& to, const QDate& today)
{
    QStringList files;
    const QDir dir(QString::fromLatin1(statistics::kArchiveDir));
    const QStringList names =
        dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDate day = QDate::fromString(name.section(QLatin1Char('.'), 0, 0), kDateFormat);
        if (day.isValid() && day >= from && day <= to)
            files << QStringLiteral("./ResStatistics/") + name;
    }
    if (today >= from && today <= to)
        files << QStringLiteral("./") + QString::fromLatin1(statistics::kLiveFile);
    return files;
}

bool ExportResultWorker::exportToHistogram(const QString& program, const QStringList& arguments, int msecs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    connect(&process, &QProcess::readyReadStandardOutput, &process, [this, &process] {
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("Done"))) {
                ++done_;
                emit exportProgress(total_, done_);
            }
            qDebug().noquote() << line;
        }
    });
    connect(&process, &QProcess::readyReadStandardError, &process,
            [&process] { qDebug().noquote() << QString::fromLocal8Bit(process.readAllStandardError()); });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(5000)) {
        qWarning() << "statistics export: exporter did not start:" << program << process.errorString();
        return false;
    }
    if (!waitForEnd(process, msecs)) {
        qWarning() << "statistics export: exporter still running after" << msecs << "ms, stopped";
        stopProcess(process);
        return false;
    }
    return endedWell(process);
}

bool ExportResultWorker::moveToDisk(const QString& stamp)
{
    QString target;
    {
        QMutexLocker lock(&targetMutex_);
        target = target_;
    }
    // The disk may have gone while the exporter ran: nothing is written onto
    // the bare mount folder of the system disk.
    if (!isMountPoint(target, mountsFile_)) {
        qWarning() << "statistics export: target" << target << "is not mounted";
        return false;
    }
    const QString folder = target + QLatin1Char('/') + stamp;
    if (!QDir().mkpath(folder)) {
        qWarning() << "statistics export: cannot make" << folder;
        return false;
    }
    runAndPrintOutput(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("find ./ResStatistics -mindepth 1 -maxdepth 1 -type d -exec mv {} %1/ \\; ")
                           .arg(platform::CommandRunner::quote(folder))},
                      -1);
    // find does not pass on a failed mv: what stayed behind tells.
    const QStringList left = QDir(QString::fromLatin1(statistics::kArchiveDir))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (!left.isEmpty()) {
        qWarning() << "statistics export: not moved to" << folder << ":" << left;
        return false;
    }
    return true;
}

void ExportResultWorker::work(QPair<QString, QString> dates)
{
    total_ = 0;
    done_ = 0;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QDate from = QDate::fromString(dates.first, kDateFormat);
    const QDate to = QDate::fromString(dates.second, kDateFormat);
    const QStringList files = dayFiles(from, to, QDate::currentDate());
    total_ = files.size();
    emit exportProgress(total_, 0);

    bool ok = exportToHistogram(QString::fromLatin1(kProgram), {files.join(QLatin1Char(','))}, timeoutMs_);
    if (!ok)
        qWarning() << "statistics export: the exporter failed; its output stays in ./ResStatistics";
    else
        ok = moveToDisk(stamp);
    if (ok && platform::CommandRunner::system(QStringLiteral("sync")) != 0) {
        qWarning() << "statistics export: sync failed";
        ok = false;
    }
    emit finish(ok);
}
