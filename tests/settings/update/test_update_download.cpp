// The download of a package: received whole and checked, the installation
// folder backed up, then put in place as newupdate<suffix>; any failure
// leaves the installation folder, the earlier package and the older backup
// as they were.

#include "UpdateFixture.h"

#include "settings/update/PackageFiles.h"
#include "settings/update/VersionDownloadDialog.h"
#include "settings/update/v_SelectBox.h"
#include "toolkit/ColorButton.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using moldtest::UpdateTest;

namespace {

const QString kDone = QStringLiteral("下载成功\n重启后自动更新");
const QString kFailed = QStringLiteral("下载失败");

QStringList backupsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("bin-AOI-*.tar.gz")}, QDir::Files);
}

QStringList packagesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden);
}

bool allEnabled(const VersionDownloadDialog& d)
{
    for (QButtonGroup* g : d.packageGroups)
        for (QAbstractButton* b : g->buttons())
            if (!b->isEnabled())
                return false;
    return d.exitButton->isEnabled();
}

} // namespace

TEST_F(UpdateTest, DownloadedPackageIsPlacedAfterABackup)
{
    const QString work = serverRoot_.path() + QStringLiteral("/work");
    const QString dir = QStringLiteral("monitor/catA/V17/");
    struct Row {
        QString served;
        QString target;
        QByteArray content;
    };
    QByteArray rar("Rar!\x1a\x07\x00", 7);
    rar += QByteArray(2000, 'r');
    const Row rows[] = {
        {"V17_a.tar.gz", "newupdate.tar.gz", makeTarGz(work, true)},
        {"V17_x.tar", "newupdate.tar", makeTarGz(work, false)},
        {"v17b.gz", "newupdate.gz", makeGz(work)},
        {"V17_c.rar", "newupdate.rar", rar},
        {"V17_target.tar.gz", "newupdate.tar.gz", makeTarGz(work, true)},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.content.isEmpty()) << r.served.toStdString();
        serve(dir + r.served, r.content);
    }
    // One package comes without a length: the end of the connection ends it.
    startServer({QStringLiteral("--no-length"), QLatin1Char('/') + dir + QStringLiteral("V17_a.tar.gz")});
    VersionDownloadDialog dialog(nullptr);
    ASSERT_EQ(dialog.packages.size(), 1);

    const QRegularExpression backupName(QStringLiteral("^bin-AOI-\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.tar\\.gz$"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.served.toStdString());
        EXPECT_EQ(download(dialog, r.served), kDone);
        EXPECT_EQ(moldtest::fileSha256(installation() + QLatin1Char('/') + r.target), moldtest::sha256(r.content));
        EXPECT_EQ(packagesIn(installation()), QStringList{r.target});
        const QStringList backups = backupsIn(parent());
        ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
        EXPECT_TRUE(backupName.match(backups[0]).hasMatch()) << backups[0].toStdString();
        EXPECT_TRUE(allEnabled(dialog));
        // Nothing half-received is left beside the installation folder.
        EXPECT_EQ(parentNames(), (QStringList{"bin-AOI", backups[0]}));
    }

    // The backup holds the installation folder under its own name.
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), parent() + QLatin1Char('/') + backupsIn(parent())[0]});
    ASSERT_TRUE(tar.waitForFinished(30000));
    const QStringList listed = QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const char* entry : {"bin-AOI/", "bin-AOI/mold_monitor", "bin-AOI/PARAM.db", "bin-AOI/images/title.png"})
        EXPECT_TRUE(listed.contains(QString::fromLatin1(entry))) << entry;
}

TEST_F(UpdateTest, FailedDownloadChangesNothing)
{
    const QString work = serverRoot_.path() + QStringLiteral("/work");
    const QString dir = QStringLiteral("monitor/catA/V17/");
    serve(dir + QStringLiteral("V17_cut.tar.gz"), makeTarGz(work, true));
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 7 + 3);
    serve(dir + QStringLiteral("V17_bad.tar.gz"), garbage);
    serve(dir + QStringLiteral("V17_slow.tar.gz"), makeTarGz(work, true));
    serve(dir + QStringLiteral("V17_good.tar.gz"), makeTarGz(work, true));
    startServer({QStringLiteral("--cut"), QLatin1Char('/') + dir + QStringLiteral("V17_cut.tar.gz"), QStringLiteral("--slow"),
                 QLatin1Char('/') + dir + QStringLiteral("V17_slow.tar.gz:5")});

    // A tar that fails only when it creates an archive.
    const QString fakeBin = serverRoot_.path() + QStringLiteral("/fakebin");
    ASSERT_TRUE(QDir().mkpath(fakeBin));
    const QString fakeTar = fakeBin + QStringLiteral("/tar");
    {
        QFile f(fakeTar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ncase \"$1\" in -*c*) exit 2;; esac\nPATH=${PATH#*:} exec tar \"$@\"\n");
    }
    QFile::setPermissions(fakeTar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");

    VersionDownloadDialog dialog(nullptr);
    const auto before = manifest();
    const QStringList parentBefore = parentNames();
    ASSERT_TRUE(before.contains(QStringLiteral("newupdate.zip")));
    ASSERT_TRUE(parentBefore.contains(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz")));

    struct Row {
        const char* name;
        bool fakeTar;
    };
    const Row rows[] = {{"V17_cut.tar.gz", false}, {"V17_bad.tar.gz", false}, {"V17_slow.tar.gz", false}, {"V17_good.tar.gz", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.fakeTar)
            qputenv("PATH", fakeBin.toUtf8() + ':' + path);
        const QString result = download(dialog, QString::fromLatin1(r.name));
        qputenv("PATH", path);
        EXPECT_EQ(result, kFailed);
        EXPECT_EQ(manifest(), before);
        EXPECT_EQ(parentNames(), parentBefore);
        EXPECT_TRUE(allEnabled(dialog));
    }
}

TEST_F(UpdateTest, NoOnTheQuestionTouchesNothingAndButtonsComeBack)
{
    serve("monitor/catA/V17/V17_a.tar.gz", makeTarGz(serverRoot_.path() + QStringLiteral("/work"), true));
    startServer();
    VersionDownloadDialog dialog(nullptr);
    const auto before = manifest();
    const QStringList parentBefore = parentNames();
    EXPECT_EQ(download(dialog, QStringLiteral("V17_a.tar.gz"), false), QString());
    EXPECT_EQ(manifest(), before);
    EXPECT_EQ(parentNames(), parentBefore);
    EXPECT_TRUE(allEnabled(dialog));

    // A result box closed without its Confirm button gives the buttons back too.
    EXPECT_EQ(download(dialog, QStringLiteral("V17_a.tar.gz"), true, false), kDone);
    EXPECT_TRUE(allEnabled(dialog));
}

TEST_F(UpdateTest, GuiThreadRunsOnDuringTheBackup)
{
    // A 100 MB installation folder (a file without holes on disk is not
    // needed: tar reads every byte all the same).
    QFile big(installation() + QStringLiteral("/big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(100LL * 1024 * 1024));
    big.close();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    const update::BackupPlan plan = update::backupPlan(installation(), QDateTime::currentDateTime());
    EXPECT_TRUE(update::runBackup(plan));
    timer.stop();
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(QFileInfo(plan.archive).isFile());
}

TEST(UpdateFiles, SuffixesAndNames)
{
    const struct {
        const char* name;
        const char* suffix;
    } suffixes[] = {{"V17_a.tar.gz", ".tar.gz"}, {"V17_target.tar.gz", ".tar.gz"}, {"V17_x.tar", ".tar"},
                    {"v17b.gz", ".gz"}, {"V17_c.rar", ".rar"}, {"V17_d.zip", ""}, {".gz", ""}};
    for (const auto& s : suffixes)
        EXPECT_EQ(update::packageSuffix(QString::fromLatin1(s.name)), QString::fromLatin1(s.suffix)) << s.name;

    EXPECT_TRUE(update::isBackupName(QStringLiteral("bin-AOI-2020-01-01-00:00:00.tar.gz")));
    EXPECT_FALSE(update::isBackupName(QStringLiteral("bin-AOI.tar.gz")));
    EXPECT_FALSE(update::isBackupName(QStringLiteral("bin-AOX-2020.tar.gz")));
    EXPECT_TRUE(update::isPackageName(QStringLiteral("newupdate.zip")));
    EXPECT_FALSE(update::isPackageName(QStringLiteral(".newupdate-abc")));

    const update::BackupPlan plan =
        update::backupPlan(QStringLiteral("/root/bin-AOI"), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    EXPECT_EQ(plan.archive, QStringLiteral("/root/bin-AOI-2024-03-05-07:08:09.tar.gz"));
    EXPECT_EQ(plan.command,
              QStringLiteral("cd '/root' && tar -zcvf '/root/bin-AOI-2024-03-05-07:08:09.tar.gz' 'bin-AOI'"));
}
