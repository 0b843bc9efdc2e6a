#include "NetCore/Public/logmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <unistd.h>

Q_LOGGING_CATEGORY(moldVerbose, "mold.verbose", QtWarningMsg)

LogManager* LogManager::__instance = nullptr;

namespace {

// glog keeps a pointer to the program name, so the text must live on.
QByteArray& programName()
{
    static QByteArray name;
    return name;
}

std::atomic<bool> gLoggingStarted{false};

// The environment entry naming the system's zone file; put into the
// environment by pinTimeZone when TZ was unset. One character after the
// colon switches between '.' and '/' (":/./etc/localtime",
// ":///etc/localtime": the same file, two names) so that the C library
// reads the file again. The colon itself never changes: the library looks
// at the first character to decide how to read TZ, also in another thread
// working out a local time while the switch is made, and a TZ without it
// would name a file below the zone folder (none: UTC).
char gZoneEntry[] = "TZ=:/./etc/localtime";
constexpr int kZoneValue = 3;
constexpr int kZoneSwitch = kZoneValue + 2;
std::atomic<bool> gZonePinned{false};

// Log text written so far (about), and whether a trim is on its way.
std::atomic<qint64> gLoggedBytes{0};
std::atomic<bool> gTrimPosted{false};

void noteLogged(qint64 bytes)
{
    const qint64 before = gLoggedBytes.fetch_add(bytes);
    if (before / LogManager::kTrimEveryBytes == (before + bytes) / LogManager::kTrimEveryBytes)
        return;
    LogManager* owner = LogManager::__instance;
    if (!owner || gTrimPosted.exchange(true))
        return;
    // Trimmed in the owner's thread, never in the thread that logs.
    QMetaObject::invokeMethod(
            owner,
            [] {
                gTrimPosted.store(false);
                LogManager::trimWhileRunning();
            },
            Qt::QueuedConnection);
}

QString logFile(const QString& name)
{
    return LogManager::logDir() + name;
}

// "5_LOG_20261212_093000.txt" and the like: four parts, the first a number.
bool numberedName(const QString& name, int* number)
{
    const QStringList parts = name.split('_', Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int n = parts.at(0).toInt(&ok, 10);
    if (ok && number)
        *number = n;
    return ok;
}

// Keeps the newest 50 files of the stdout folder.
void trimStdoutFolder()
{
    QDir dir(LogManager::stdoutDir());
    const QFileInfoList files =
            dir.entryInfoList(QStringList{QStringLiteral("*")}, QDir::Files, QDir::Time);
    for (int i = 50; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}

} // namespace

LogManager::LogManager(QObject* parent) : QObject(parent)
{
    QDir().mkpath(logDir());
    QDir().mkpath(stdoutDir());

    // glog can be set up only once per process; a second object changes nothing.
    if (gLoggingStarted.exchange(true))
        return;

    pinTimeZone();

    clearup_cachelogfile();
    trimWhileRunning();
    trimStdoutFolder();

    QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                   : QString();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (program.isEmpty())
        program = QStringLiteral("mold");
    programName() = program.toLatin1();
    google::InitGoogleLogging(programName().constData());

    FLAGS_log_dir = logDir().toStdString();
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 200;
    // A full disk stops the log files, never the program.
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_logtostderr = false;

    google::SetLogFilenameExtension(".log");
    google::SetLogDestination(google::GLOG_INFO, (logDir() + "LOG_").toLocal8Bit().constData());
    google::SetLogDestination(google::GLOG_WARNING,
                              (logDir() + "WARNING_").toLocal8Bit().constData());
    google::SetLogDestination(google::GLOG_ERROR, (logDir() + "ERROR_").toLocal8Bit().constData());
    google::SetLogDestination(google::GLOG_FATAL, (logDir() + "FATAL_").toLocal8Bit().constData());

    google::InstallFailureSignalHandler();
    google::InstallFailureWriter(
            [](const char* data, size_t size) { SignalHandle(data, static_cast<int>(size)); });

    // glog's verbose level (GLOG_v) turns the lines of every push and
    // request on as well.
    if (FLAGS_v >= 1)
        QLoggingCategory::setFilterRules(QStringLiteral("mold.verbose.info=true"));

    qInstallMessageHandler(outputMessage);
}

void LogManager::clearup_cachelogfile()
{
    QDir dir(logDir());

    // 1. Links of the previous run: the INFO file stays, the files of the
    //    other levels go (everything in them is in the INFO file as well).
    bool hadErrors = false;
    const QString folder = QFileInfo(logDir()).canonicalFilePath();
    const QFileInfoList entries = dir.entryInfoList(
            QStringList{QStringLiteral("*")},
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (!e.isSymLink())
            continue;
        const QString linkPath = e.absoluteFilePath();
        if (linkPath.contains(QLatin1String(".ERROR")))
            hadErrors = true;
        const QString target = e.canonicalFilePath();
        QFile::remove(linkPath);
        // glog's links point into this folder; a link to anything else is
        // not ours to follow, so only the link goes.
        if (!linkPath.contains(QLatin1String(".INFO")) && !target.isEmpty()
            && QFileInfo(target).absolutePath() == folder)
            QFile::remove(target);
    }

    // 2. Archive files already numbered, ascending by number.
    QStringList names = dir.entryList(QStringList{QStringLiteral("*.*")},
                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList archive;
    for (;;) {
        int best = -1;
        int bestNumber = 0;
        for (int i = 0; i < names.size(); ++i) {
            int n = 0;
            if (numberedName(names.at(i), &n) && (best < 0 || n > bestNumber)) {
                best = i;
                bestNumber = n;
            }
        }
        if (best < 0)
            break;
        archive.prepend(names.takeAt(best));
    }

    // 3. Files of earlier runs get archive names; anything else goes.
    const QString prefix = hadErrors ? QStringLiteral("X_ERROR_") : QStringLiteral("X_LOG_");
    for (const QString& name : names) {
        const QStringList parts = name.split('_', Qt::KeepEmptyParts);
        if (parts.size() != 2) {
            QFile::remove(logFile(name));
            continue;
        }
        QString stamp = parts.at(1);
        const int dot = stamp.indexOf('.');
        if (dot >= 0)
            stamp = stamp.left(dot);
        const QDateTime start = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-hhmmss"));
        const QString time = start.isValid() ? start.toString(QStringLiteral("yyyyMMdd_hhmmss"))
                                             : QString();
        const QString newName = prefix + time + QStringLiteral(".txt");
        QFile::remove(logFile(newName));
        QFile::rename(logFile(name), logFile(newName));
        archive.append(newName);
    }

    // 4. At most 20 archive files: the oldest go first.
    while (archive.size() > 20)
        QFile::remove(logFile(archive.takeFirst()));

    // 5. Renumber 1..n, the newest with the highest number.
    for (int i = 0; i < archive.size(); ++i) {
        const QString& name = archive.at(i);
        QStringList parts = name.split('_', Qt::KeepEmptyParts);
        if (parts.size() != 4) {
            QFile::remove(logFile(name));
            continue;
        }
        parts[0] = QString::number(i + 1);
        const QString newName = parts.join('_');
        if (newName != name)
            QFile::rename(logFile(name), logFile(newName));
    }
}

void LogManager::trimWhileRunning()
{
    static std::mutex running;
    std::lock_guard<std::mutex> lock(running);

    struct LogFile {
        int group = 0;   // 0: archive of earlier runs, 1: files in glog's names
        int number = 0;  // the archive's number
        QString stamp;   // glog's start time
        QString path;
        qint64 size = 0;
    };
    static const QRegularExpression glogName(
            QStringLiteral("^(LOG|WARNING|ERROR|FATAL)_(\\d{8}-\\d{6})\\.(\\d+)\\.log$"));

    const QFileInfoList entries = QDir(logDir()).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The files glog writes into: the targets of its links and, should a
    // link be missing, this process's newest file of each level.
    QSet<QString> inUse;
    QMap<QString, QString> newestOfLevel;
    const QString ownPid = QString::number(::getpid());
    QVector<LogFile> files;
    qint64 total = 0;
    for (const QFileInfo& e : entries) {
        if (e.isSymLink()) {
            const QString target = e.canonicalFilePath();
            if (!target.isEmpty())
                inUse.insert(target);
            continue;
        }
        if (!e.isFile())
            continue;
        const QString name = e.fileName();
        LogFile f;
        f.path = e.absoluteFilePath();
        f.size = e.size();
        const QRegularExpressionMatch m = glogName.match(name);
        if (m.hasMatch()) {
            f.group = 1;
            f.stamp = m.captured(2);
            if (m.captured(3) == ownPid) {
                QString& newest = newestOfLevel[m.captured(1)];
                if (newest.isEmpty() || QFileInfo(newest).fileName() < name)
                    newest = f.path;
            }
        } else if (!name.contains(QLatin1Char('.')) || !numberedName(name, &f.number)) {
            continue;
        }
        files.append(f);
        total += f.size;
    }
    for (const QString& path : newestOfLevel)
        inUse.insert(QFileInfo(path).canonicalFilePath());

    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.group == 0)
            return a.number < b.number;
        return a.stamp < b.stamp;
    });
    int count = files.size();
    for (const LogFile& f : files) {
        if (count <= kKeptFiles && total <= kKeptBytes)
            break;
        if (inUse.contains(QFileInfo(f.path).canonicalFilePath()))
            continue;
        if (QFile::remove(f.path)) {
            --count;
            total -= f.size;
        }
    }
}

void LogManager::pinTimeZone()
{
    // Set, even empty, TZ is read once already; and it is not ours to change.
    if (qEnvironmentVariableIsSet("TZ") || gZonePinned.load())
        return;
    // The entry itself goes into the environment (not a copy), so that a
    // reload can change its text in place.
    ::putenv(gZoneEntry);
    ::tzset();
    gZonePinned.store(true);
}

void LogManager::reloadTimeZone()
{
    if (!gZonePinned.load())
        return;
    static std::mutex reloading;
    std::lock_guard<std::mutex> lock(reloading);
    // Only while TZ is still the entry put there at the set-up.
    if (::getenv("TZ") != gZoneEntry + kZoneValue)
        return;
    char* const flip = gZoneEntry + kZoneSwitch;
    // A TZ text other than the one last read makes the library read the
    // zone file again (at the tzset below, or in a thread working out a
    // local time first). One character, written at once: a thread reading
    // TZ meanwhile finds one of the two spellings of the same file, and the
    // environment's list stays as it is.
    const char now = __atomic_load_n(flip, __ATOMIC_ACQUIRE);
    __atomic_store_n(flip, now == '.' ? '/' : '.', __ATOMIC_RELEASE);
    ::tzset();
}

void LogManager::outputMessage(QtMsgType type, const QMessageLogContext& context,
                               const QString& message)
{
    const char* file = "unknow";
    if (context.file && *context.file) {
        const char* slash = std::strrchr(context.file, '/');
        file = slash ? slash + 1 : context.file;
    }
    if (type != QtDebugMsg)
        noteLogged(message.size() + 64); // the text and glog's prefix
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        google::LogMessage(file, context.line, google::GLOG_INFO).stream()
                << message.toUtf8().constData();
        return;
    case QtWarningMsg:
        google::LogMessage(file, context.line, google::GLOG_INFO).stream()
                << "---warning--- " << message.toUtf8().constData();
        return;
    case QtCriticalMsg:
        google::LogMessage(__FILE__, __LINE__, google::GLOG_ERROR).stream()
                << "\t" << message.toUtf8().constData();
        return;
    case QtFatalMsg:
        google::LogMessage(__FILE__, __LINE__, google::GLOG_FATAL).stream()
                << "\t" << message.toUtf8().constData();
        return;
    }
}

void SignalHandle(const char* data, int size)
{
    if (data && size > 0)
        google::LogMessage(__FILE__, __LINE__, google::GLOG_ERROR).stream()
                << std::string(data, static_cast<size_t>(size));
    google::FlushLogFiles(google::GLOG_ERROR);
}
