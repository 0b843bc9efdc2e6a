#include "settings/update/PackageFiles.h"

#include "platform/CommandRunner.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace update {

namespace {

// A backup of a large installation folder takes a while; a tar that has not
// ended after this long is stopped and the backup counts as failed.
constexpr int kTransferTimeoutMs = 3000;
constexpr int kBackupTimeoutMs = 10 * 60 * 1000;
constexpr int kCheckTimeoutMs = 2 * 60 * 1000;

platform::CommandResult runOffThread(const QString& command, int timeoutMs)
{
    QFutureWatcher<platform::CommandResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<platform::CommandResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([command, timeoutMs] { return platform::CommandRunner::run(command, timeoutMs); }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

void removeMatching(const QString& folder, bool (*match)(const QString&), const QString& keep)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden);
    const QString kept = QFileInfo(keep).absoluteFilePath();
    for (const QFileInfo& entry : entries) {
        if (match(entry.fileName()) && entry.absoluteFilePath() != kept && !QFile::remove(entry.absoluteFilePath()))
            qInfo() << "cannot remove" << entry.absoluteFilePath();
    }
}

} // namespace

QNetworkReply* get(QNetworkAccessManager& manager, const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTransferTimeoutMs);
    return manager.get(request);
}

bool waitFinished(QNetworkReply* reply, int waitMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(waitMs);
    if (!reply->isFinished())
        loop.exec();
    if (reply->isFinished())
        return true;
    qInfo() << "error";
    reply->abort();
    return false;
}

QString packageSuffix(const QString& name)
{
    for (const char* suffix : {".tar.gz", ".tar", ".gz", ".rar"}) {
        const QString s = QString::fromLatin1(suffix);
        if (name.endsWith(s) && name.size() > s.size())
            return s;
    }
    return QString();
}

QString packageTarget(const QString& installation, const QString& suffix)
{
    return installation + QStringLiteral("/newupdate") + suffix;
}

bool archiveReadable(const QString& path, const QString& suffix)
{
    using platform::CommandRunner;
    const QString file = CommandRunner::quote(QFileInfo(path).absoluteFilePath());
    if (suffix == QLatin1String(".rar")) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.read(6) == QByteArray("Rar!\x1a\x07", 6);
    }
    QString command;
    if (suffix == QLatin1String(".tar.gz"))
        command = QStringLiteral("tar -tzf %1").arg(file);
    else if (suffix == QLatin1String(".tar"))
        command = QStringLiteral("tar -tf %1").arg(file);
    else if (suffix == QLatin1String(".gz"))
        command = QStringLiteral("gzip -t %1").arg(file);
    else
        return false;
    const platform::CommandResult r = runOffThread(command, kCheckTimeoutMs);
    if (r.recorded || r.timedOut || r.exitCode != 0) {
        qInfo() << "update package does not read as" << suffix << "archive:" << r.exitCode;
        return false;
    }
    return true;
}

BackupPlan backupPlan(const QString& installation, const QDateTime& now)
{
    using platform::CommandRunner;
    const QFileInfo folder(installation);
    const QString parent = folder.absolutePath();
    BackupPlan plan;
    plan.archive = QStringLiteral("%1/bin-AOI-%2.tar.gz")
                       .arg(parent == QLatin1String("/") ? QString() : parent,
                            now.toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss")));
    plan.command = QStringLiteral("cd %1 && tar -zcvf %2 %3")
                       .arg(CommandRunner::quote(parent), CommandRunner::quote(plan.archive),
                            CommandRunner::quote(folder.fileName()));
    return plan;
}

bool isBackupName(const QString& fileName)
{
    if (!fileName.contains(QLatin1String(".tar.gz")))
        return false;
    const QStringList parts = fileName.split(QLatin1Char('-'));
    return parts.size() > 2 && parts[0] == QLatin1String("bin") && parts[1] == QLatin1String("AOI");
}

bool isPackageName(const QString& fileName)
{
    return fileName.split(QLatin1Char('.')).first() == QLatin1String("newupdate");
}

bool runBackup(const BackupPlan& plan)
{
    const platform::CommandResult r = runOffThread(plan.command, kBackupTimeoutMs);
    // GNU tar ends with 1 when a file changed while it was read (the
    // program's own log files do): the archive is complete all the same.
    const bool ok = !r.recorded && !r.timedOut && (r.exitCode == 0 || r.exitCode == 1)
        && QFileInfo(plan.archive).isFile();
    if (!ok) {
        qInfo() << "backup failed:" << plan.command << "exit" << r.exitCode;
        QFile::remove(plan.archive);
    }
    return ok;
}

void removeBackupsExcept(const QString& parent, const QString& keep) { removeMatching(parent, isBackupName, keep); }

void removePackagesExcept(const QString& installation, const QString& keep)
{
    removeMatching(installation, isPackageName, keep);
}

bool placePackage(const QString& received, const QString& target)
{
    const QByteArray from = QFile::encodeName(received);
    if (std::rename(from.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // Another file system: copy beside the target, then replace it in one step.
    const QString part = QFileInfo(target).absolutePath() + QStringLiteral("/.newupdate.part");
    QFile::remove(part);
    if (QFile::copy(received, part)
        && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0) {
        QFile::remove(received);
        return true;
    }
    QFile::remove(part);
    return false;
}

} // namespace update
