// Logging set-up: the archive of earlier runs (on fabricated files), and the
// real glog set-up with message routing, run in child processes because glog
// can be set up only once per process.

#include "TempInstall.h"

#include "NetCore/Public/logmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QMap>
#include <QStandardPaths>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>

namespace {

const QString kLog = QStringLiteral("cnt_net/workspace/log/");

} // namespace

class LogArchiveTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QDir().mkpath(path(kLog));
    }
    void put(const QString& name, const QByteArray& content = "x")
    {
        writeFile(kLog + name, content);
    }
    void link(const QString& name, const QString& target)
    {
        // glog's links name their target relative to the folder.
        ASSERT_EQ(::symlink(target.toLocal8Bit().constData(),
                            path(kLog + name).toLocal8Bit().constData()),
                  0);
    }
    QStringList files() const
    {
        return QDir(path(kLog)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QByteArray content(const QString& name) const { return readFile(kLog + name); }
};

TEST_F(LogArchiveTest, RunWithErrorsKeepsItsInfoFileMarkedError)
{
    put("1_LOG_20261211_080000.txt", "old1");
    put("2_ERROR_20261211_120000.txt", "old2");
    put("LOG_20261212-093001.4242.log", "info of the last run");
    put("WARNING_20261212-093005.4242.log");
    put("ERROR_20261212-093005.4242.log");
    link("mold.INFO", "LOG_20261212-093001.4242.log");
    link("mold.WARNING", "WARNING_20261212-093005.4242.log");
    link("mold.ERROR", "ERROR_20261212-093005.4242.log");

    LogManager::clearup_cachelogfile();

    EXPECT_EQ(files(), (QStringList{"1_LOG_20261211_080000.txt", "2_ERROR_20261211_120000.txt",
                                    "3_ERROR_20261212_093001.txt"}));
    EXPECT_EQ(content("3_ERROR_20261212_093001.txt"), "info of the last run");
    EXPECT_EQ(content("1_LOG_20261211_080000.txt"), "old1");
}

TEST_F(LogArchiveTest, ForeignAndBrokenLinksOnlyLoseTheLink)
{
    put("LOG_20261212-093001.4242.log", "quiet run");
    link("mold.INFO", "LOG_20261212-093001.4242.log");
    link("mold.WARNING", "WARNING_gone.log");  // target already removed
    writeFile("outside.txt", "not a log");
    link("mold.ERROR", path("outside.txt"));    // points out of the folder

    LogManager::clearup_cachelogfile();

    EXPECT_EQ(files(), QStringList{"1_ERROR_20261212_093001.txt"});
    EXPECT_EQ(readFile("outside.txt"), "not a log") << "only files of the log folder go";
    EXPECT_EQ(content("1_ERROR_20261212_093001.txt"), "quiet run");
}

TEST_F(LogArchiveTest, FullArchiveDropsTheOldestAndRenumbers)
{
    for (int n = 1; n <= 20; ++n)
        put(QString("%1_LOG_202612%2_080000.txt").arg(n).arg(n, 2, 10, QLatin1Char('0')),
            QByteArray::number(n));
    put("LOG_20261221-100000.77.log", "newest");

    LogManager::clearup_cachelogfile();

    const QStringList now = files();
    ASSERT_EQ(now.size(), 20) << now.join(",").toStdString();
    for (int n = 1; n <= 19; ++n) {
        const QString name =
                QString("%1_LOG_202612%2_080000.txt").arg(n).arg(n + 1, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(content(name), QByteArray::number(n + 1)) << name.toStdString();
    }
    EXPECT_EQ(content("20_LOG_20261221_100000.txt"), "newest");
}

TEST_F(LogArchiveTest, StrayFilesAndOrdering)
{
    put("5_LOG_20261201_080000.txt", "five");
    put("9_ERROR_20261202_080000.txt", "nine");
    put("12_LOG_20261203_080000.txt", "twelve");           // numeric, not text order
    put("LOG_20261212-110000.2.log", "later unlinked");   // runs that ended without
    put("LOG_20261212-100000.1.log", "earlier unlinked");  // tidying, in name order
    put("stray.txt");                                      // dot, no "_": deleted
    put("a_b_c.txt");                                      // three parts: deleted
    put("LOG_garbage.log");                                // time unreadable: deleted
    put("README");                                         // no dot: left alone
    QDir().mkpath(path(kLog + "sub.dir"));                 // folders are not touched

    LogManager::clearup_cachelogfile();

    EXPECT_EQ(files(), (QStringList{"1_LOG_20261201_080000.txt", "2_ERROR_20261202_080000.txt",
                                    "3_LOG_20261203_080000.txt", "4_LOG_20261212_100000.txt",
                                    "5_LOG_20261212_110000.txt", "README"}));
    EXPECT_EQ(content("3_LOG_20261203_080000.txt"), "twelve");
    EXPECT_EQ(content("4_LOG_20261212_100000.txt"), "earlier unlinked");
    EXPECT_TRUE(QFileInfo(path(kLog + "sub.dir")).isDir());
}

TEST_F(LogArchiveTest, MissingFolderIsHarmless)
{
    QDir(path(kLog)).removeRecursively();
    LogManager::clearup_cachelogfile();
    EXPECT_FALSE(QFileInfo::exists(path(kLog)));
}

// ---- The real set-up in child processes ------------------------------------------

class LogSetupTest : public moldtest::TempInstallTest {
protected:
    struct Run {
        int exitCode = -1;
        bool crashed = false;
        QMap<QString, QString> marks;
        QString output;
    };

    Run runChild(const QString& scenario, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(LOG_CHILD, {path(""), scenario});
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "child timed out: " << scenario.toStdString();
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.output = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (const QString& line : r.output.split('\n', Qt::SkipEmptyParts)) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                r.marks.insert(line.left(eq), line.mid(eq + 1));
        }
        return r;
    }

    QStringList logFiles(const QString& pattern) const
    {
        return QDir(path(kLog)).entryList({pattern}, QDir::Files | QDir::System, QDir::Name);
    }
    QString only(const QString& pattern) const
    {
        const QStringList l = logFiles(pattern);
        return l.size() == 1 ? l.first() : QString();
    }
    QString text(const QString& name) const
    {
        return QString::fromUtf8(readFile(kLog + name));
    }
};

TEST_F(LogSetupTest, MessagesRouteBySeverityAndRunsAreArchived)
{
    // 60 files in log_stdout, the oldest first: the 10 oldest go.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 60; ++i) {
        const QString name = QString("cnt_net/workspace/log_stdout/out%1.txt").arg(i, 2, 10,
                                                                                   QLatin1Char('0'));
        writeFile(name, "x");
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }

    const Run first = runChild("messages");
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    const QStringList kept = QDir(path("cnt_net/workspace/log_stdout")).entryList(QDir::Files,
                                                                                   QDir::Name);
    ASSERT_EQ(kept.size(), 50);
    EXPECT_EQ(kept.first(), "out10.txt");

    const QString logName = only("LOG_*.log");
    ASSERT_FALSE(logName.isEmpty()) << QDir(path(kLog)).entryList().join(",").toStdString();
    const QString info = text(logName);
    EXPECT_FALSE(info.contains("debug-line-never-written"));
    EXPECT_TRUE(info.contains(QString("log_child.cpp:%1] info-line 1").arg(first.marks["info"])))
            << info.toStdString();
    EXPECT_TRUE(info.contains(
            QString("log_child.cpp:%1] ---warning--- warn-line").arg(first.marks["warning"])));
    const QRegularExpression critical(
            QString::fromUtf8("\\nE\\d{8} [^\\n]* logmanager\\.cpp:\\d+\\] \\tcrit-line 中\\n"));
    EXPECT_TRUE(critical.match(info).hasMatch()) << info.toStdString();

    const QString warning = text(only("WARNING_*.log"));
    EXPECT_TRUE(critical.match(warning).hasMatch());
    EXPECT_FALSE(warning.contains("warn-line")) << "warnings stay in the INFO file";
    EXPECT_TRUE(critical.match(text(only("ERROR_*.log"))).hasMatch());
    EXPECT_TRUE(logFiles("FATAL_*").isEmpty());
    for (const char* level : {".INFO", ".WARNING", ".ERROR"})
        EXPECT_TRUE(QFileInfo(path(kLog + "netpublic_log_child" + level)).isSymLink()) << level;

    // The next run archives the first one, marked by its error.
    const QRegularExpression stamp("^LOG_(\\d{8})-(\\d{6})\\.");
    const QRegularExpressionMatch m = stamp.match(logName);
    ASSERT_TRUE(m.hasMatch());
    const QString firstArchive = QString("1_ERROR_%1_%2.txt").arg(m.captured(1), m.captured(2));

    const Run second = runChild("info");
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_TRUE(QFile::exists(path(kLog + firstArchive))) << firstArchive.toStdString();
    EXPECT_TRUE(text(firstArchive).contains("crit-line"));
    EXPECT_TRUE(logFiles("WARNING_*").isEmpty());
    EXPECT_TRUE(logFiles("ERROR_*").isEmpty());
    EXPECT_FALSE(QFileInfo(path(kLog + "netpublic_log_child.ERROR")).isSymLink());
    const QString secondLog = only("LOG_*.log");
    ASSERT_FALSE(secondLog.isEmpty());
    EXPECT_TRUE(text(secondLog).contains("plain run"));

    // A run without errors is archived as LOG behind it.
    const Run third = runChild("info");
    ASSERT_EQ(third.exitCode, 0);
    const QStringList archive = logFiles("*.txt");
    ASSERT_EQ(archive.size(), 2) << archive.join(",").toStdString();
    EXPECT_EQ(archive[0], firstArchive);
    EXPECT_TRUE(archive[1].startsWith("2_LOG_")) << archive[1].toStdString();
    EXPECT_TRUE(text(archive[1]).contains("plain run"));
}

TEST_F(LogSetupTest, FatalMessageIsWrittenThenEndsTheProcess)
{
    const Run r = runChild("fatal");
    EXPECT_TRUE(r.crashed || r.exitCode != 0);
    const QString fatal = only("FATAL_*.log");
    ASSERT_FALSE(fatal.isEmpty()) << QDir(path(kLog)).entryList().join(",").toStdString();
    EXPECT_TRUE(QRegularExpression("logmanager\\.cpp:\\d+\\] \\tfatal-line")
                        .match(text(fatal))
                        .hasMatch())
            << text(fatal).toStdString();
}

TEST_F(LogSetupTest, CrashReportGoesToTheErrorFile)
{
    const Run r = runChild("crash");
    EXPECT_TRUE(r.crashed);
    const QString error = only("ERROR_*.log");
    ASSERT_FALSE(error.isEmpty()) << QDir(path(kLog)).entryList().join(",").toStdString();
    EXPECT_TRUE(text(error).contains("SIGSEGV")) << text(error).toStdString();
    EXPECT_TRUE(text(only("LOG_*.log")).contains("before crash"));
}

TEST_F(LogSetupTest, FullDiskStopsLoggingNotTheProgram)
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    // A 256 KiB file system of our own, in a private mount namespace.
    QProcess p;
    p.start("unshare", {"-rm", "sh", "-c",
                        "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 77; "
                        "\"$1\" \"$0\" flood; rc=$?; echo used=$(du -sk \"$0\" | cut -f1); "
                        "exit $rc",
                        path(""), LOG_CHILD});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (p.exitCode() == 77 || (p.exitCode() != 0 && !out.contains("used=")))
        GTEST_SKIP() << "no private tmpfs here: " << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("alive=1")) << out.toStdString();
    const QRegularExpressionMatch used = QRegularExpression("used=(\\d+)").match(out);
    ASSERT_TRUE(used.hasMatch()) << out.toStdString();
    EXPECT_GE(used.captured(1).toInt(), 200) << "the file system was not filled";
}

TEST_F(LogSetupTest, LocalTimeZoneIsReadOnceAndAgainWhenReplaced)
{
    const QString shanghai = "/usr/share/zoneinfo/Asia/Shanghai";
    const QString newYork = "/usr/share/zoneinfo/America/New_York";
    if (QStandardPaths::findExecutable("unshare").isEmpty() || !QFileInfo::exists(shanghai)
        || !QFileInfo::exists(newYork))
        GTEST_SKIP() << "unshare or the zone files are missing";
    // TZ unset, and in a private mount namespace the system's zone file is
    // Shanghai's; halfway the child puts New York's over it.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TZ");
    p.setProcessEnvironment(env);
    p.start("unshare", {"-rm", "sh", "-c", "mount --bind \"$2\" /etc/localtime || exit 77; exec \"$1\" \"$0\" zone \"$3\"",
                        path(""), LOG_CHILD, shanghai, newYork});
    ASSERT_TRUE(p.waitForFinished(60000));
    if (p.exitCode() == 77)
        GTEST_SKIP() << "no private mount here: " << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QDateTime utc = QDateTime::currentDateTimeUtc();

    const QString info = text(only("LOG_*.log"));
    // The local time glog wrote on a line, less the UTC time now, in hours
    // (the run takes seconds).
    const auto offsetHours = [&](const QString& message) {
        const QRegularExpressionMatch m =
            QRegularExpression("\\nI(\\d{8} \\d\\d:\\d\\d:\\d\\d)\\.\\d+ [^\\n]*\\] " + message + "\\n").match(info);
        if (!m.hasMatch())
            return -99.0;
        QDateTime local = QDateTime::fromString(m.captured(1), "yyyyMMdd hh:mm:ss");
        local.setTimeSpec(Qt::UTC); // compared as plain numbers
        return double(utc.secsTo(local)) / 3600.0;
    };
    const auto expect = [&](const QString& message, const char* zone) {
        const double want = QTimeZone(zone).offsetFromUtc(utc) / 3600.0;
        const double got = offsetHours(message);
        EXPECT_NEAR(got, want, 0.05) << message.toStdString() << "\n" << info.toStdString();
    };
    expect("zone-line-first", "Asia/Shanghai");
    // Read once: a replaced zone file is not looked at again per line...
    expect("zone-line-replaced-1", "Asia/Shanghai");
    expect("zone-line-replaced-2", "Asia/Shanghai");
    // ...but when whoever replaced it says so.
    expect("zone-line-reloaded", "America/New_York");
}

TEST_F(LogSetupTest, LogFolderIsTrimmedWhileRunning)
{
    // An archive of 18 earlier runs; number 4 is as large as the whole
    // allowance (sparse: it takes no room on the test's disk).
    for (int n = 1; n <= 18; ++n)
        writeFile(kLog + QString("%1_LOG_202611%2_080000.txt").arg(n).arg(n, 2, 10, QLatin1Char('0')),
                  QByteArray::number(n));
    {
        QFile big(path(kLog + "4_LOG_20261104_080000.txt"));
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(LogManager::kKeptBytes));
    }

    // The run starts a new file eight times.
    const Run r = runChild("grow");
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_TRUE(r.output.contains("alive=1"));

    const QStringList runFiles = logFiles("LOG_*.log");
    EXPECT_EQ(runFiles.size(), 8) << "every file of the run is kept: " << runFiles.join(",").toStdString();
    QStringList expectedArchive;
    for (int n = 7; n <= 18; ++n)
        expectedArchive << QString("%1_LOG_202611%2_080000.txt").arg(n).arg(n, 2, 10, QLatin1Char('0'));
    QStringList archive = logFiles("*.txt");
    std::sort(archive.begin(), archive.end(), [](const QString& a, const QString& b) {
        return a.section('_', 0, 0).toInt() < b.section('_', 0, 0).toInt();
    });
    // Too large together at the start: 1 to 4 went; then, as the run's files
    // came, the oldest two more.
    EXPECT_EQ(archive.join(",").toStdString(), expectedArchive.join(",").toStdString());
    qint64 total = 0;
    for (const QFileInfo& f : QDir(path(kLog)).entryInfoList(QDir::Files))
        total += f.size();
    EXPECT_LE(total, LogManager::kKeptBytes);
    EXPECT_LE(archive.size() + runFiles.size(), LogManager::kKeptFiles);
    // The file glog writes into is whole and current.
    const QString current = QFileInfo(path(kLog + "netpublic_log_child.INFO")).canonicalFilePath();
    ASSERT_FALSE(current.isEmpty());
    QFile currentFile(current);
    ASSERT_TRUE(currentFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(currentFile.readAll().contains("] grow 7 0 "));
}

TEST_F(LogSetupTest, ZoneReloadLeavesTheEnvironmentOfRunningThreadsAlone)
{
    // Enough reloads beside two converting threads that a reload which
    // changed how the library reads TZ would show (measured: several local
    // times as UTC in each run of this many).
    constexpr int kZoneReloads = 300000;
    const QString shanghai = "/usr/share/zoneinfo/Asia/Shanghai";
    if (QStandardPaths::findExecutable("unshare").isEmpty() || !QFileInfo::exists(shanghai))
        GTEST_SKIP() << "unshare or the zone file is missing";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TZ");
    p.setProcessEnvironment(env);
    p.start("unshare", {"-rm", "sh", "-c",
                        "mount --bind \"$2\" /etc/localtime || exit 77; exec \"$1\" \"$0\" zone-busy \"$3\"",
                        path(""), LOG_CHILD, shanghai, QString::number(kZoneReloads)});
    ASSERT_TRUE(p.waitForFinished(-1));
    if (p.exitCode() == 77)
        GTEST_SKIP() << "no private mount here: " << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(out.contains("missing=0\n")) << "TZ gone or changed while threads read it: " << out.toStdString();
    EXPECT_TRUE(out.contains("same=1\n")) << "the environment's list changed: " << out.toStdString();
    // A thread working out a local time during a reload reads the zone, never UTC.
    EXPECT_TRUE(out.contains("\nutc=0\n")) << "local times worked out as UTC: " << out.toStdString();

    // Every line the threads logged meanwhile is in local time.
    const QString info = text(only("LOG_*.log"));
    const double want = QTimeZone("Asia/Shanghai").offsetFromUtc(utc) / 3600.0;
    const QRegularExpression line("\\nI(\\d{8} \\d\\d:\\d\\d:\\d\\d)\\.\\d+ [^\\n]*\\] (zone-busy-[a-z]+)");
    int lines = 0;
    for (auto it = line.globalMatch(info); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QDateTime local = QDateTime::fromString(m.captured(1), "yyyyMMdd hh:mm:ss");
        local.setTimeSpec(Qt::UTC); // compared as plain numbers
        EXPECT_NEAR(double(utc.secsTo(local)) / 3600.0, want, 0.05) << m.captured(0).toStdString();
        ++lines;
    }
    EXPECT_GT(lines, 0) << info.toStdString();
}

// The lines of every push and request are verbose: left out by default, kept
// when the monitor starts with glog's verbose level.
TEST_F(LogSetupTest, VerboseLinesOnlyWithGlogsVerboseLevel)
{
    struct Case {
        const char* v; // GLOG_v, or nullptr for none
        bool written;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v ? c.v : "unset");
        QDir(path(kLog)).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("GLOG_v");
        env.remove("QT_LOGGING_RULES");
        if (c.v)
            env.insert("GLOG_v", c.v);
        const Run r = runChild("verbose", env);
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        const QString info = text(only("LOG_*.log"));
        EXPECT_TRUE(info.contains("] plain-line")) << info.toStdString();
        EXPECT_EQ(info.contains("] verbose-line"), c.written) << info.toStdString();
    }
}
