#pragma once
// The one way this program runs a shell command.
//
// Every command text goes through CommandRunner exactly as written. With the
// recording switch on (environment variable MOLD_RECORD_COMMANDS=1, or
// setRecording(true)) every command is appended with a time stamp to the
// command log in the installation folder, and commands that change the host
// (reboot, power-off, mounts, the clock, killing processes, network and
// netplan changes, touch calibration, shared-memory removal, writes below
// /etc, /dev or /sys) are only logged, never run; they report success.
// Other commands (cp, mv, mkdir, find, sync, blkid ...) still run.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace platform {

struct CommandResult {
    int exitCode = -1;      // the shell's exit status; -1 when it could not start or timed out
    QByteArray output;      // standard output and standard error, merged
    bool recorded = false;  // true when the command was only logged
    bool timedOut = false;
};

class CommandRunner {
public:
    // Runs the command through "/bin/sh -c" and waits for it, like system(3).
    // Returns the exit status (0 on success).
    static int system(const QString& command);

    // Runs the command and returns its output. timeoutMs < 0 waits forever.
    static CommandResult run(const QString& command, int timeoutMs = -1);

    // Starts a program with its own argument list (no shell) in a process the
    // caller owns; with recording on the start is logged as
    // "START <program> <arguments>". The caller watches the process.
    static bool startProcess(QProcess& process, const QString& program,
                             const QStringList& arguments);

    // Starts the command in the background (the shell's "&") in a session of
    // its own with default signal actions; returns at once. The process is
    // not copied for it (no fork of the caller), so a large caller or a
    // busy machine does not hold the calling thread.
    static bool startDetached(const QString& command);

    // True when the program (a name looked up in PATH, or a path) can be run.
    // A missing program is logged once per run, by name; callers then leave
    // out the commands that need it.
    static bool hasProgram(const QString& program);

    static bool recording();
    static void setRecording(bool on);

    // The command log: "./command_runner.log" in the working folder.
    static QString logPath();
    // Lines of the command log (tests read them).
    static QStringList loggedCommands();

    // True when the command text would change the host.
    static bool isHostChanging(const QString& command);

    // Quotes a text for safe use as one shell word.
    static QString quote(const QString& text);
};

} // namespace platform
