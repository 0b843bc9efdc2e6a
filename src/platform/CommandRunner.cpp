#include "platform/CommandRunner.h"

#include "platform/RequestLog.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {
namespace {

QMutex gLogMutex;

// Programs found missing so far (each is logged once).
QMutex gMissingMutex;
QSet<QString> gMissing;

int recordingState()
{
    static std::atomic<int> state{-1};
    int s = state.load();
    if (s < 0) {
        s = qEnvironmentVariableIntValue("MOLD_RECORD_COMMANDS") != 0 ? 1 : 0;
        state.store(s);
    }
    return s;
}

std::atomic<int> gForced{-1};

void appendLog(const QString& verb, const QString& command)
{
    QMutexLocker lock(&gLogMutex);
    appendRequestLog(CommandRunner::logPath(), verb, command);
}

// Splits a command line into the words of each simple command.
QList<QStringList> simpleCommands(const QString& command)
{
    QList<QStringList> out;
    const QStringList parts = command.split(QRegularExpression("(;|&&|\\|\\||\\||&|\\n)"),
                                            Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QStringList words = part.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        // Skip environment assignments and wrappers in front of the command.
        while (!words.isEmpty() && (words.first().contains('=') || words.first() == "sudo"
                                    || words.first() == "nohup" || words.first() == "exec"))
            words.removeFirst();
        if (!words.isEmpty())
            out.append(words);
    }
    return out;
}

// Starts "/bin/sh -c '<command> &'" without copying this process: posix_spawn
// (the C library starts the child in the parent's memory until it runs the
// shell, and no fork handlers run), in a session of its own, with every
// signal at its default action and none blocked, whatever the calling thread
// had. The shell puts the command in the background and ends at once; only
// that short wait is spent here, never the command's own time.
bool spawnInBackground(const QString& command)
{
    QByteArray text = (command + QStringLiteral(" &")).toLocal8Bit();
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, text.data(), nullptr};

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF
                                          | POSIX_SPAWN_SETSIGMASK));
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, shell, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        qWarning().noquote() << QStringLiteral("cannot start \"%1\": %2")
                                    .arg(command, QString::fromLocal8Bit(strerror(rc)));
        return false;
    }
    // The shell only forks the command off and exits.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

bool CommandRunner::recording()
{
    int forced = gForced.load();
    if (forced >= 0)
        return forced != 0;
    return recordingState() != 0;
}

void CommandRunner::setRecording(bool on) { gForced.store(on ? 1 : 0); }

QString CommandRunner::logPath() { return QStringLiteral("./command_runner.log"); }

QStringList CommandRunner::loggedCommands()
{
    QMutexLocker lock(&gLogMutex);
    return readRequestLog(logPath());
}

bool CommandRunner::isHostChanging(const QString& command)
{
    static const QStringList changing = {
        "reboot", "init", "poweroff", "shutdown", "halt", "mount", "umount", "killall",
        "kill", "pkill", "date", "hwclock", "ipcrm", "tsc", "netplan", "ifconfig", "ip",
        "route", "iwconfig", "timedatectl", "systemctl", "nmcli", "modprobe", "insmod",
        "rmmod", "dhclient", "udhcpc", "wpa_supplicant", "zelnet_upnetcard.py",
        "strevid",
    };
    for (const QStringList& words : simpleCommands(command)) {
        QString prog = words.first();
        prog = prog.mid(prog.lastIndexOf('/') + 1);
        // The bare "ifconfig" only lists the interfaces.
        if (prog == QLatin1String("ifconfig") && words.size() == 1)
            continue;
        if (changing.contains(prog))
            return true;
        for (const QString& w : words) {
            const QString base = w.mid(w.lastIndexOf('/') + 1);
            if (base == "zelnet_upnetcard.py")
                return true;
            if (w == QLatin1String("/dev/null"))
                continue; // output thrown away
            if (w.startsWith("/etc/") || w.startsWith("/dev/") || w.startsWith("/sys/")
                || w.startsWith("/proc/") || w.startsWith("/boot/"))
                if (prog != "cat" && prog != "ls" && prog != "blkid" && prog != "grep")
                    return true;
        }
    }
    return false;
}

QString CommandRunner::quote(const QString& text)
{
    QString q = text;
    q.replace('\'', "'\\''");
    return "'" + q + "'";
}

CommandResult CommandRunner::run(const QString& command, int timeoutMs)
{
    CommandResult r;
    if (recording()) {
        if (isHostChanging(command)) {
            appendLog("RECORDED", command);
            r.exitCode = 0;
            r.recorded = true;
            return r;
        }
        appendLog("RUN", command);
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/bin/sh", {"-c", command});
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.timedOut = true;
        r.output = p.readAll();
        return r;
    }
    r.output = p.readAll();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

int CommandRunner::system(const QString& command) { return run(command).exitCode; }

bool CommandRunner::startProcess(QProcess& process, const QString& program,
                                 const QStringList& arguments)
{
    if (recording())
        appendLog("START", (QStringList{program} + arguments).join(' '));
    process.start(program, arguments);
    return true;
}

bool CommandRunner::startDetached(const QString& command)
{
    if (recording()) {
        if (isHostChanging(command)) {
            appendLog("RECORDED", command + " &");
            return true;
        }
        appendLog("RUN", command + " &");
    }
    return spawnInBackground(command);
}

bool CommandRunner::hasProgram(const QString& program)
{
    const bool found = program.contains(QLatin1Char('/'))
                           ? QFileInfo(program).isExecutable() && QFileInfo(program).isFile()
                           : !program.isEmpty() && !QStandardPaths::findExecutable(program).isEmpty();
    if (found)
        return true;
    QMutexLocker lock(&gMissingMutex);
    if (!gMissing.contains(program)) {
        gMissing.insert(program);
        qWarning().noquote()
            << QStringLiteral("program \"%1\" is not installed: the commands that need it are not run").arg(program);
    }
    return false;
}

} // namespace platform
