// The program's own ways out, run as the real mold_monitor: its command line
// (Qt's options go to Qt, anything else gives a usage and status 2), no
// display (one line saying what to do, status 3, no abort), and SIGTERM
// while it runs (the orderly stop, status 143).

#include "TempInstall.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <unistd.h>
#include "Wait.h"

namespace {

class ProgramEndTest : public moldtest::TempInstallTest {
protected:
    static QString program()
    {
        return qEnvironmentVariable("MOLD_BUILD_DIR") + QStringLiteral("/src/app/window/mold_monitor");
    }
    // The program in the installation folder with env changes (an empty
    // value removes the variable).
    void start(QProcess& p, const QStringList& args, const QList<QPair<QString, QString>>& env)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const auto& kv : env) {
            if (kv.second.isEmpty())
                e.remove(kv.first);
            else
                e.insert(kv.first, kv.second);
        }
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(path(""));
        p.start(program(), args);
        ASSERT_TRUE(p.waitForStarted(30000));
    }
};

TEST_F(ProgramEndTest, CommandLineAndMissingDisplayEndWithAStatusAndOneClearMessage)
{
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << program().toStdString();
    struct Case {
        const char* what;
        QStringList args;
        QList<QPair<QString, QString>> env;
        int status;
        const char* says;
    };
    const QList<QPair<QString, QString>> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    const QList<QPair<QString, QString>> noDisplay{{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const QList<QPair<QString, QString>> deadDisplay{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1999"}};
    const Case cases[] = {
        {"unknown option", {"--bogus"}, offscreen, 2, "unknown option or argument \"--bogus\""},
        {"Qt's own option is taken, ours is not", {"-platform", "offscreen", "-x"}, noDisplay, 2,
         "unknown option or argument \"-x\""},
        {"a stray argument", {"extra"}, offscreen, 2, "usage: mold_monitor"},
        {"help", {"--help"}, noDisplay, 0, "usage: mold_monitor"},
        {"no display at all", {}, noDisplay, 3, "QT_QPA_PLATFORM=offscreen, or run bash tools/demo"},
        {"a display nobody serves", {}, deadDisplay, 3, "no display to show the monitor on (DISPLAY=\":1999\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        start(p, c.args, c.env);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(p.exitCode(), c.status) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.says))) << out.toStdString();
        EXPECT_FALSE(out.contains("Reinstalling")) << out.toStdString();
        EXPECT_FALSE(out.contains("Available platform plugins")) << out.toStdString();
    }
}

TEST_F(ProgramEndTest, SigtermStopsEveryThreadAndEndsWith143)
{
    copyStage();
    QProcess p;
    // In namespaces of its own where possible (its Modbus port is fixed).
    const bool own = ::geteuid() == 0 && QProcess::execute("unshare", {"--net", "--ipc", "true"}) == 0;
    QStringList args{"-platform", "offscreen"};
    if (own) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(path(""));
        // unshare runs the program in its own process (no fork).
        p.start("unshare", QStringList{"--net", "--ipc", "--", program()} + args);
        ASSERT_TRUE(p.waitForStarted(30000));
    } else {
        start(p, args, {});
    }
    ASSERT_TRUE(moldtest::waitFor([&] { return readFile("cnt_net/config.json").contains("camcount"); }, 60000))
        << p.readAll().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    const QStringList logs = QDir(path("cnt_net/workspace/log")).entryList({"LOG_*.log"});
    ASSERT_FALSE(logs.isEmpty());
    const QByteArray log = readFile("cnt_net/workspace/log/" + logs.first());
    // Received in the event loop, or noted during start-up.
    EXPECT_TRUE(log.contains("signal 15 received") || log.contains("a signal came during start-up"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("program end: every thread of the program stopped and joined")) << log.toStdString();
    EXPECT_TRUE(log.contains("program ends with status 143")) << log.toStdString();
}

} // namespace
