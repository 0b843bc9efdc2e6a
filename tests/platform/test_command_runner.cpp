#include "MessageCapture.h"
#include "TempInstall.h"
#include "Wait.h"

#include "platform/CommandRunner.h"
#include "platform/InstallRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

using platform::CommandRunner;

class CommandRunnerTest : public moldtest::TempInstallTest {};

TEST_F(CommandRunnerTest, HostChangingCommandsAreOnlyLogged)
{
    struct Case { const char* cmd; bool changing; };
    const Case cases[] = {
        {"reboot", true},
        {"sync;reboot", true},
        {"init 0", true},
        {"mount /dev/sdb1 /media/usb", true},
        {"umount -l /media/usb", true},
        {"killall -9 vorlink", true},
        {"date -s \"2026-12-12 10:00:00\"", true},
        {"hwclock -w", true},
        {"ipcrm -M 1234", true},
        {"./tsc", true},
        {"netplan apply", true},
        {"python3 ./cnt_net/zelnet_upnetcard.py", true},
        {"cp /usr/share/zoneinfo/Asia/Shanghai /etc/localtime", true},
        {"ip addr flush dev eth0", true},
        {"ifconfig wlan0 down \n iwconfig wlan0 mode managed \n ifconfig wlan0 up", true},
        {"ifconfig eth0", true},
        {"ifconfig", false},  // the bare query only lists the interfaces
        {"iwlist wlan0 scan | grep ESSID", false},
        {"cp -rf RECORDNULL.db RECORD.db", false},
        {"mkdir -p ./alarmimage", false},
        {"sync", false},
        {"blkid /dev/sda1", false},
        {"cat /proc/version", false},
        // The companion program (the stand-in where commands are recorded)
        // starts; its output is thrown away, while a write to a device is not.
        {"./cnt_net/vorlink/vorlink '/opt/m/cnt_net/config.json' > /dev/null 2>&1 &", false},
        {"echo 1 > /dev/watchdog", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandRunner::isHostChanging(c.cmd), c.changing) << c.cmd;
}

TEST_F(CommandRunnerTest, RecordingLogsEveryCommandAndRunsOnlyHarmlessOnes)
{
    ASSERT_TRUE(CommandRunner::recording());
    EXPECT_EQ(CommandRunner::system("reboot"), 0);
    EXPECT_EQ(CommandRunner::system("touch made-by-shell"), 0);
    const auto out = CommandRunner::run("echo hello");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.output.trimmed(), QByteArray("hello"));
    EXPECT_EQ(CommandRunner::system("exit 3"), 3);

    EXPECT_TRUE(QFile::exists(path("made-by-shell")));
    const QStringList log = CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[0].endsWith(" RECORDED reboot")) << log[0].toStdString();
    EXPECT_TRUE(log[1].endsWith(" RUN touch made-by-shell"));
    // time stamp in front
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")
                        .match(log[0]).hasMatch());
}

TEST_F(CommandRunnerTest, MissingProgramIsFoundOutAndLoggedOncePerName)
{
    writeFile("not-executable", "#!/bin/sh\n");
    QDir().mkpath(path("folder"));
    struct Case {
        QString program;
        bool found;
    };
    const Case cases[] = {
        {"sh", true},
        {"/bin/sh", true},
        {"mold-test-no-such-program", false},
        {path("not-executable"), false},
        {path("folder"), false},
        {"", false},
    };
    moldtest::MessageCapture capture;
    for (const Case& c : cases)
        EXPECT_EQ(CommandRunner::hasProgram(c.program), c.found) << c.program.toStdString();
    EXPECT_FALSE(CommandRunner::hasProgram("mold-test-no-such-program"));
    EXPECT_EQ(capture.count("\"mold-test-no-such-program\" is not installed"), 1) << capture.lines().join('\n').toStdString();
    EXPECT_EQ(capture.count("\"sh\""), 0);
    // Looking a program up runs nothing.
    EXPECT_TRUE(CommandRunner::loggedCommands().isEmpty());
}

TEST_F(CommandRunnerTest, TimeoutKillsTheCommand)
{
    const auto r = CommandRunner::run("sleep 5", 200);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
}

TEST_F(CommandRunnerTest, QuoteKeepsTextOneWord)
{
    const QString nasty = "a b'; rm -rf x; echo '";
    const auto r = CommandRunner::run("printf %s " + CommandRunner::quote(nasty));
    EXPECT_EQ(QString::fromUtf8(r.output), nasty);
}

TEST_F(CommandRunnerTest, RelativePathsResolveAgainstWorkingFolder)
{
    EXPECT_EQ(platform::resolvePath("./PARAM.db"), path("PARAM.db"));
    EXPECT_EQ(platform::resolvePath("RECORD/2026-12-12.db"), path("RECORD/2026-12-12.db"));
    EXPECT_EQ(platform::resolvePath("/tmp/x"), QString("/tmp/x"));
    EXPECT_EQ(platform::installRoot(), tempDir_->path());
}

TEST_F(CommandRunnerTest, StartedProgramsTakeTheirArgumentsWithoutAShell)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(CommandRunner::startProcess(p, "echo", {"a;touch made-by-shell", "$HOME"}));
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.readAll().trimmed(), QByteArray("a;touch made-by-shell $HOME"));
    EXPECT_FALSE(QFile::exists(path("made-by-shell")));
    const QStringList log = CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(" START echo a;touch made-by-shell $HOME")) << log[0].toStdString();
}

namespace {

// While set, every child made by fork() waits here for a byte of this pipe.
std::atomic<int> gForkedChildWaitsOn{-1};

void waitInForkedChild()
{
    const int fd = gForkedChildWaitsOn.load();
    if (fd < 0)
        return;
    char c = 0;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// The field of /proc/<pid>/stat after the command name: state ppid pgrp session ...
qint64 sessionOf(const QByteArray& stat)
{
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 3 ? rest.at(3).toLongLong() : -1;
}

quint64 maskOf(const QByteArray& status, const QByteArray& name)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
    return ~quint64(0);
}

} // namespace

// A fork copies the whole monitor before the command starts; on a loaded
// panel the GUI thread waited minutes for that copy. A fork handler that
// holds every forked child stands in for the slow copy here: the start must
// return all the same, and the command must run in a session of its own,
// with no signal ignored or blocked because the caller had it so.
TEST_F(CommandRunnerTest, DetachedStartCopiesNothingAndGivesTheCommandAFreshSession)
{
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    static std::once_flag installed;
    std::call_once(installed, [] { ::pthread_atfork(nullptr, nullptr, waitInForkedChild); });
    gForkedChildWaitsOn.store(hold[0]);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldUsr1 {};
    ::sigaction(SIGUSR1, &ignore, &oldUsr1);
    sigset_t usr2, oldMask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, &oldMask); // the caller below inherits it

    const QString out = path("child");
    const QString command = QStringLiteral("cat /proc/self/stat /proc/self/status > %1.part && mv %1.part %1")
                                .arg(CommandRunner::quote(out));
    std::atomic<bool> returned{false};
    bool started = false;
    std::thread caller([&] {
        started = CommandRunner::startDetached(command);
        returned.store(true);
    });
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    const bool inTime = moldtest::waitFor([&] { return returned.load(); });
    // Let any forked child go on (one byte each), then tidy up.
    gForkedChildWaitsOn.store(-1);
    ASSERT_EQ(::write(hold[1], "gogogogogogogogo", 16), 16);
    caller.join();
    ::sigaction(SIGUSR1, &oldUsr1, nullptr);
    ::close(hold[0]);
    ::close(hold[1]);

    EXPECT_TRUE(inTime) << "the start waited for a forked copy of the process";
    EXPECT_TRUE(started);
    ASSERT_TRUE(moldtest::waitFor([&] { return QFile::exists(out); })) << "the command did not run";
    const QByteArray report = readFile("child");
    const int statusAt = report.indexOf("Name:");
    ASSERT_GT(statusAt, 0) << report.toStdString();
    const qint64 session = sessionOf(report.left(statusAt));
    EXPECT_GT(session, 0);
    EXPECT_NE(session, qint64(::getsid(0))) << "the command stays in the caller's session";
    const quint64 usr1 = quint64(1) << (SIGUSR1 - 1);
    const quint64 usr2Bit = quint64(1) << (SIGUSR2 - 1);
    EXPECT_EQ(maskOf(report.mid(statusAt), "SigIgn") & usr1, 0u) << "ignored like in the caller";
    EXPECT_EQ(maskOf(report.mid(statusAt), "SigBlk") & usr2Bit, 0u) << "blocked like in the caller";
    const QStringList log = CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(" RUN " + command + " &")) << log[0].toStdString();
}
