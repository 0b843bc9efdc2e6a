#pragma once
// File steps of an update download: the package's suffix and target name,
// the check that a received file reads as an archive of its kind, the backup
// of the installation folder and the removal of earlier backups and
// packages. The installation folder is the working directory; backups and
// the file being received lie in its parent folder.

#include <QDateTime>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace update {

// A GET of url on the manager; a transfer that brings no data for 3000 ms
// ends with an error.
QNetworkReply* get(QNetworkAccessManager& manager, const QString& url);
// Handles the thread's events until the reply finished or waitMs passed;
// true when it finished. A reply that did not is aborted (and "error" is
// logged); the caller deletes the reply either way.
bool waitFinished(QNetworkReply* reply, int waitMs);

// The package suffix at the end of a file name: the longest of ".tar.gz",
// ".tar", ".gz" and ".rar" that the name ends with; empty when none.
QString packageSuffix(const QString& name);

// <installation>/newupdate<suffix>.
QString packageTarget(const QString& installation, const QString& suffix);

// True when the file reads as an archive of the suffix: ".tar.gz" and
// ".tar" listed whole by tar, ".gz" tested by gzip, ".rar" starting with the
// RAR signature.
bool archiveReadable(const QString& path, const QString& suffix);

// The backup of the installation folder made at `now`: the archive's path
// <parent>/bin-AOI-<yyyy-MM-dd-hh:mm:ss>.tar.gz and the command that writes
// it from the parent folder.
struct BackupPlan {
    QString archive;
    QString command;
};
BackupPlan backupPlan(const QString& installation, const QDateTime& now);

// True for a file name of a backup: it holds ".tar.gz" and, split at "-",
// has more than two parts, the first two "bin" and "AOI".
bool isBackupName(const QString& fileName);
// True for a file name of a downloaded or copied package: its first part
// before a "." is "newupdate".
bool isPackageName(const QString& fileName);

// Runs the backup command on a worker thread; the calling (GUI) thread goes
// on handling its events meanwhile. True when tar wrote a complete archive;
// otherwise the partial archive is removed.
bool runBackup(const BackupPlan& plan);

// Removes the backups in the parent folder other than `keep` (a path).
void removeBackupsExcept(const QString& parent, const QString& keep);
// Removes the packages in the installation folder other than `keep` (a path).
void removePackagesExcept(const QString& installation, const QString& keep);

// Moves the received file to the target in one step (the target is
// replaced whole); across file systems it is copied beside the target first.
bool placePackage(const QString& received, const QString& target);

} // namespace update
