// The settings window's export and update through a USB disk folder, and
// the export onto real disks.

#include "ActionsFixture.h"

#include "../../app/window/WindowTestSupport.h"

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

namespace {

using settingstest::ActionsTest;

TEST(UpdatePackage, NameFollowsTheFirstKnownKind)
{
    const char* const cases[][2] = {
        {"/media/usb/app-18.tar.gz", "newupdate.tar.gz"}, {"/media/usb/app.tar.xz", "newupdate.tar.xz"},
        {"/media/usb/app.rar", "newupdate.rar"},           {"/media/usb/app.zip", "newupdate.zip"},
        {"/media/usb/x.tar.gz.zip", "newupdate.tar.gz"},   {"/media/usb/x.tar", ""},
        {"/media/usb.zip/readme", ""},                     {"/media/usb/APP.ZIP", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WizardParaWidget::updatePackageName(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST_F(ActionsTest, ExportCopiesTheFolderThenEmptiesTheFrames)
{
    cameras(2);
    QTemporaryDir usb;
    const QString disk = usb.path();
    QStringList mounts;
    services::hooks().diskMountPaths = [&] { return mounts; };
    make();
    ASSERT_EQ(numCamera, 2);
    WizardParaWidget* s = open();
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            writeFile(QStringLiteral("originalimage/cammer%1%2/f.bmp").arg(i).arg(j), "frame");

    // No disk: the question repeats until NO.
    int asked = 0;
    {
        windowtest::ModalAnswerer answerer;
        answerer.answer = [&](QDialog* d) {
            auto* c = qobject_cast<ChooseBox*>(d);
            asked += c && c->text() == LanText(320);
            d->done(c && c->text() == LanText(320) && asked >= 2 ? 0 : 1);
        };
        s->SlotExportData();
    }
    EXPECT_EQ(asked, 2);

    // A target that is no folder: the export fails and the frames stay.
    writeFile("notadir", "x");
    mounts = QStringList{path("notadir")};
    EXPECT_TRUE(answering(1, [s] { s->SlotExportData(); }).contains(LanText(1240)));
    EXPECT_TRUE(QFileInfo::exists(path("originalimage/cammer11/f.bmp")));

    mounts = QStringList{disk, path("other")};
    QStringList labels;
    // The texts of the message boxes on the screen.
    auto boxesShown = [] {
        QStringList shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<WarnBox*>(widget) && widget->isVisible())
                shown << static_cast<WarnBox*>(widget)->text();
        return shown;
    };
    QStringList shownWhile;
    QObject::connect(s, &WizardParaWidget::sigExportDataStart, [&] {
        labels << window_->statusLabel->text();
        s->SlotExportData();
        // A warning told while the export runs.
        window_->onOutputsNotApplied();
        shownWhile = boxesShown();
    });
    QObject::connect(s, &WizardParaWidget::sigExportDataFinish, [&] { labels << window_->statusLabel->text(); });
    const QStringList texts = answering(1, [s] { s->SlotExportData(); });
    EXPECT_EQ(texts.last(), LanText(147));
    EXPECT_EQ(texts.count(LanText(654)), 1);
    EXPECT_EQ(labels, (QStringList{LanText(1953), ""}));
    EXPECT_EQ(shownWhile.size(), 2) << "the export's notice and the warning: " << shownWhile.join(" | ").toStdString();
    EXPECT_EQ(boxesShown(), QStringList{LanText(1660)}) << "the export's notice goes with the export, the warning stays";
    const QStringList stamps = QDir(disk).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    const QString copy = disk + "/" + stamps[0] + "/" + QFileInfo(QDir::currentPath()).fileName();
    auto absolute = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(absolute(copy + "/PARAM.db"), bytes("PARAM.db"));
    EXPECT_EQ(absolute(copy + "/originalimage/cammer22/f.bmp"), QByteArray("frame"));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            EXPECT_TRUE(QDir(path(QStringLiteral("originalimage/cammer%1%2").arg(i).arg(j))).isEmpty());
}

TEST_F(ActionsTest, UpdateCopiesThePackageAndRestarts)
{
    const QString disk = path("usb");
    services::hooks().diskMountPaths = [&] { return QStringList{disk}; };
    QString chosen;
    WizardParaWidget::setUpdateFileChooser([&](QWidget*, const QStringList& mounts) {
        EXPECT_EQ(mounts, QStringList{disk});
        return chosen;
    });
    make();
    WizardParaWidget* s = open();
    QByteArray package(300000, 'p');
    writeFile("usb/app;touch HACKED.tar.gz", package);
    writeFile("usb/plain.tar", "t");
    // The records of the start are stored (no journal left beside them).
    window_->records()->waitWritten();
    const QStringList before = QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    chosen = disk + "/plain.tar";
    int mark = platform::CommandRunner::loggedCommands().size();
    answering(1, [s] { s->SlotUpdateApp(); });
    window_->records()->waitWritten();
    EXPECT_EQ(QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(logged(commands(mark), "reboot"));

    // A package that cannot be copied (a folder): nothing left, no restart.
    QDir().mkpath(disk + "/folder.zip");
    chosen = disk + "/folder.zip";
    EXPECT_TRUE(answering(1, [s] { s->SlotUpdateApp(); }).contains(LanText(1342)));
    window_->records()->waitWritten();
    EXPECT_EQ(QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(logged(commands(mark), "reboot"));
    EXPECT_TRUE(ended_.isEmpty());

    chosen = disk + "/app;touch HACKED.tar.gz";
    mark = platform::CommandRunner::loggedCommands().size();
    const QStringList texts = answering(1, [s] { s->SlotUpdateApp(); });
    EXPECT_EQ(texts, (QStringList{LanText(668), LanText(323)}));
    EXPECT_EQ(bytes("newupdate.tar.gz"), package);
    QStringList after = QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    after.removeAll("newupdate.tar.gz");
    after.removeAll("command_runner.log");
    QStringList was = before;
    was.removeAll("command_runner.log");
    EXPECT_EQ(after, was);
    const QStringList log = commands(mark);
    EXPECT_GE(position(log, "sync"), 0);
    EXPECT_LT(position(log, "sync"), position(log, "reboot"));
    EXPECT_EQ(ended_, QList<int>{0});
}

// As root: a loop-mounted ext2 image made here, mounted below a temporary
// folder outside the installation folder and unmounted whatever happens.
class LoopDisk {
public:
    LoopDisk(int megabytes, bool readOnly)
    {
        if (geteuid() != 0 || !base_.isValid())
            return;
        const QString image = base_.path() + "/disk.img";
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(megabytes) << 20))
            return;
        f.close();
        if (run("mkfs.ext2", {"-q", "-F", image}) != 0)
            return;
        point_ = base_.path() + "/mnt";
        QDir().mkpath(point_);
        mounted_ = run("mount", {"-o", readOnly ? "loop,ro" : "loop", image, point_}) == 0;
    }
    ~LoopDisk()
    {
        if (mounted_)
            run("umount", {"-l", point_});
    }
    bool mounted() const { return mounted_; }
    QString path() const { return point_; }

private:
    static int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QTemporaryDir base_;
    QString point_;
    bool mounted_ = false;
};

TEST_F(ActionsTest, ExportOntoRealDisks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop mount";
    QStringList mounts;
    services::hooks().diskMountPaths = [&] { return mounts; };
    make();
    WizardParaWidget* s = open();
    struct Case {
        const char* what;
        int megabytes;
        bool readOnly;
        bool exported;
    };
    // The installation folder holds about 16 MB: 1 MB is full at once, and
    // the roomy disk leaves room for the folder to grow.
    const Case cases[] = {{"read-only", 16, true, false}, {"full", 1, false, false}, {"roomy", 48, false, true}};
    for (const Case& c : cases) {
        writeFile("originalimage/cammer11/f.bmp", "frame");
        LoopDisk disk(c.megabytes, c.readOnly);
        if (!disk.mounted())
            GTEST_SKIP() << "loop mount not possible here";
        mounts = QStringList{disk.path()};
        const QStringList texts = answering(1, [s] { s->SlotExportData(); });
        EXPECT_EQ(texts.last(), c.exported ? LanText(147) : LanText(1240)) << c.what;
        EXPECT_EQ(QFileInfo::exists(path("originalimage/cammer11/f.bmp")), !c.exported) << c.what;
        if (c.exported) {
            // The folder is there, the disk's reserve of the panel is not.
            QStringList copied;
            QDirIterator it(disk.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                copied << QFileInfo(it.next()).fileName();
            EXPECT_TRUE(copied.contains("f.bmp")) << copied.join(", ").toStdString();
            EXPECT_FALSE(copied.contains("storage.reserve"));
        }
    }
}

} // namespace
