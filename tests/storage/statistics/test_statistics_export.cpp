// The statistics export from the screen: disk question, date range, the
// exporter's argument and progress, the move onto the disk, and every way it
// can fail. A script stands in for the exporter; the disk is a temporary
// folder that an injected mount table declares mounted.

#include "ScreenFixture.h"

#include "app/window/ServiceHooks.h"
#include "storage/statistics/screens/DateSeletDialog.h"
#include "storage/statistics/screens/ExportResultWorker.h"
#include "toolkit/ColorButton.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateEdit>
#include <QRegularExpression>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace stattest;

namespace {

// Writes its argument to exporter_args.txt, then per day file a folder
// ./ResStatistics/<base name>/ with a workbook and a "Done" line. The file
// exporter_mode makes it fail at the end, hang, or wait a second first.
const char* const kFakeExporter = R"(#!/bin/sh
printf '%s' "$1" > ./exporter_args.txt
mode=$(cat ./exporter_mode 2>/dev/null)
[ "$mode" = hang ] && exec sleep 30
[ "$mode" = slow ] && sleep 1
IFS=','
for f in $1; do
  d=$(basename "$f" .db)
  mkdir -p "./ResStatistics/$d"
  echo book > "./ResStatistics/$d/$d.xlsx"
  echo "Done $f"
done
[ "$mode" = fail ] && { echo "cannot read $1" >&2; exit 1; }
exit 0
)";

class ExportTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char* day : {"2024-05-01", "2024-05-02", "2024-05-03"})
            writeDay(path(QStringLiteral("ResStatistics/%1.db").arg(day)), day,
                     {groupRecord(QStringLiteral("g1"), 4, 2, 10)});
        writeFile(QString::fromLatin1(ExportResultWorker::kProgram), kFakeExporter);
        QFile::setPermissions(path(QString::fromLatin1(ExportResultWorker::kProgram)),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        disk_ = tempDir_->path() + QStringLiteral("/usb disk");
        QDir().mkpath(disk_);
        writeFile(QStringLiteral("mounts"),
                  QStringLiteral("/dev/sdz1 %1 vfat rw 0 0\n").arg(QString(disk_).replace(" ", "\\040")).toUtf8());
        savedHook_ = services::hooks().diskMountPaths;
        services::hooks().diskMountPaths = [this] { return diskPaths_; };
        diskPaths_ = QStringList{disk_};
        makeScreen();
        screen_->exportWorker()->setMountsFile(path(QStringLiteral("mounts")));
        QObject::connect(screen_.get(), &StatisticsWidget::sigExportProgress, screen_.get(),
                         [this](int total, int done) {
                             progress_ << qMakePair(total, done);
                             noticeWhileRunning_ = noticeWhileRunning_ || startNoticeShown();
                         });
    }
    void TearDown() override
    {
        services::hooks().diskMountPaths = savedHook_;
        ScreenTest::TearDown();
    }
    // Presses Export, chooses the range in the date dialog and answers every
    // other box with `yes`; waits for the export's end message.
    QStringList runExport(const QString& from, const QString& to, int yes = 1)
    {
        windowtest::ModalAnswerer answerer;
        answerer.answer = [&](QDialog* dialog) {
            if (auto* dates = qobject_cast<DateSeletDialog*>(dialog)) {
                dates->startEdit()->setDate(QDate::fromString(from, "yyyy-MM-dd"));
                dates->endEdit()->setDate(QDate::fromString(to, "yyyy-MM-dd"));
                dialog->accept();
                return;
            }
            if (onQuestion)
                onQuestion();
            if (answerer.texts.size() >= 2)
                noticeAtEnd_ = startNoticeShown();
            dialog->done(yes);
        };
        screen_->exportButton()->click();
        if (!screen_->exportIdle())
            waitFor([&] { return screen_->exportIdle() && answerer.texts.size() >= 2; }, 20000);
        return answerer.texts;
    }
    // The box telling that the export started is on the screen.
    bool startNoticeShown() const
    {
        for (const WarnBox* box : screen_->findChildren<WarnBox*>())
            if (box->isVisible() && box->text() == LanText(1912))
                return true;
        return false;
    }
    QString exportFolder() const
    {
        // ext2 brings lost+found.
        const QStringList stamps = QDir(disk_).entryList({"*-*-*_*.*.*"}, QDir::Dirs);
        return stamps.size() == 1 ? disk_ + "/" + stamps.first() : QString();
    }
    QStringList leftInArchive() const
    {
        return QDir(path("ResStatistics")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString disk_;
    QStringList diskPaths_;
    std::function<QStringList()> savedHook_;
    std::function<void()> onQuestion;
    QList<QPair<int, int>> progress_;
    bool noticeWhileRunning_ = false;
    bool noticeAtEnd_ = false;
};

const QString kStarted = QStringLiteral("DateSeletDialog");

TEST_F(ExportTest, TwoArchivedDaysReachTheDisk)
{
    const QStringList texts = runExport("2024-05-01", "2024-05-02");
    EXPECT_EQ(texts, QStringList({kStarted, LanText(147)}));
    // The start notice stood while the export ran and went with its end.
    EXPECT_TRUE(noticeWhileRunning_);
    EXPECT_FALSE(noticeAtEnd_);
    EXPECT_FALSE(startNoticeShown());
    EXPECT_EQ(readFile("exporter_args.txt"), "./ResStatistics/2024-05-01.db,./ResStatistics/2024-05-02.db");
    EXPECT_EQ(progress_, (QList<QPair<int, int>>{{2, 0}, {2, 1}, {2, 2}}));
    const QString folder = exportFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d$")
                    .match(QFileInfo(folder).fileName()).hasMatch());
    EXPECT_TRUE(QFile::exists(folder + "/2024-05-01/2024-05-01.xlsx"));
    EXPECT_TRUE(QFile::exists(folder + "/2024-05-02/2024-05-02.xlsx"));
    // The exporter's folders moved, the day files stay.
    EXPECT_TRUE(leftInArchive().isEmpty());
    EXPECT_TRUE(QFile::exists(path("ResStatistics/2024-05-01.db")));
    // The minute check runs again (the statistics are on).
    EXPECT_TRUE(model_->timerActive());
}

TEST_F(ExportTest, RangeChoosesTheDayFiles)
{
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    struct Case {
        QString from, to, argument;
        int total;
    } cases[] = {
        {"2024-05-02", today, "./ResStatistics/2024-05-02.db,./ResStatistics/2024-05-03.db,./ResStatistics.db", 3},
        {"2024-05-03", "2024-05-01", "", 0},
    };
    for (const Case& c : cases) {
        progress_.clear();
        const QStringList texts = runExport(c.from, c.to);
        EXPECT_EQ(texts.value(1), LanText(147)) << c.from.toStdString();
        EXPECT_EQ(readFile("exporter_args.txt"), c.argument.toUtf8());
        EXPECT_EQ(progress_.value(0), qMakePair(c.total, 0));
        EXPECT_EQ(progress_.size(), c.total + 1);
    }
}

TEST_F(ExportTest, FailuresAreToldAndKeepTheFolders)
{
    struct Case {
        const char* mode;
        bool mounted;
        bool statisticsOn;
    } cases[] = {
        {"fail", true, true},    // the exporter exits with 1
        {"hang", true, false},   // the exporter outlives its time
        {"", false, true},       // the disk is gone before the move
    };
    screen_->exportWorker()->setTimeout(500);
    for (const Case& c : cases) {
        writeFile("exporter_mode", c.mode);
        if (!c.mounted)
            writeFile("mounts", "/dev/sda1 / ext4 rw 0 0\n");
        para_.isStatistics = c.statisticsOn;
        const QStringList texts = runExport("2024-05-01", "2024-05-01");
        EXPECT_EQ(texts.value(1), LanText(1240)) << c.mode;
        EXPECT_FALSE(startNoticeShown()) << c.mode << ": the start notice ends with a failed export";
        EXPECT_EQ(model_->timerActive(), c.statisticsOn) << c.mode;
        EXPECT_TRUE(exportFolder().isEmpty() || QDir(exportFolder()).isEmpty()) << c.mode;
        if (QString(c.mode) != "hang") {
            EXPECT_EQ(leftInArchive(), QStringList{"2024-05-01"}) << c.mode;
        }
    }
}

TEST_F(ExportTest, NoDiskAsksAndOneExportAtATime)
{
    // No disk: asked; NO ends it.
    diskPaths_.clear();
    {
        windowtest::ModalAnswerer answerer(0);
        screen_->exportButton()->click();
        EXPECT_EQ(answerer.texts, QStringList{LanText(320)});
    }
    // The disk comes while asked; YES goes on.
    onQuestion = [this] { diskPaths_ = QStringList{disk_}; };
    const QStringList texts = runExport("2024-05-01", "2024-05-01");
    EXPECT_EQ(texts.mid(0, 2), QStringList({LanText(320), kStarted}));

    // While an export runs, a second one is refused.
    writeFile("exporter_mode", "hang");
    screen_->exportWorker()->setTimeout(2000);
    onQuestion = nullptr;
    {
        windowtest::ModalAnswerer answerer;
        answerer.answer = [](QDialog* d) { d->accept(); };
        screen_->exportButton()->click();
        ASSERT_FALSE(screen_->exportIdle());
        EXPECT_FALSE(model_->timerActive());
        screen_->exportButton()->click();
        EXPECT_EQ(answerer.texts.last(), LanText(654));
        waitFor([&] { return screen_->exportIdle(); });
    }
}

TEST(DateDialog, PresetsAndCustomEdits)
{
    windowtest::fillTextTable();
    DateSeletDialog dialog(nullptr);
    dialog.setToday(QDate(2024, 5, 10));
    EXPECT_EQ(dialog.preset(), 1);
    struct Case {
        int preset;
        const char* start;
    } cases[] = {{1, "2024-05-10"}, {2, "2024-05-04"}, {3, "2024-04-11"}, {4, "2023-11-11"}, {5, "2023-05-11"}};
    for (const Case& c : cases) {
        dialog.presets()->button(c.preset)->click();
        EXPECT_EQ(dialog.getDays(), qMakePair(QString(c.start), QStringLiteral("2024-05-10"))) << c.preset;
    }
    // An edit turns the preset into a custom range and keeps the date.
    dialog.startEdit()->setDate(QDate(2024, 3, 3));
    EXPECT_EQ(dialog.preset(), 0);
    EXPECT_TRUE(dialog.presets()->button(0)->isChecked());
    EXPECT_EQ(dialog.getDays(), qMakePair(QStringLiteral("2024-03-03"), QStringLiteral("2024-05-10")));
}

} // namespace

namespace {

// The exporter stand-in of the build, where the monitor runs it.
class ExporterTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        const QString built = moldtest::stageDir() + "/" + QString::fromLatin1(ExportResultWorker::kProgram).mid(2);
        if (!QFile::exists(built))
            GTEST_SKIP() << "exporter stand-in not built (libxlsxwriter missing)";
        QFile::remove(path(QString::fromLatin1(ExportResultWorker::kProgram)));
        ASSERT_TRUE(QFile::copy(built, path(QString::fromLatin1(ExportResultWorker::kProgram))));
        writeDay(path("ResStatistics/2024-05-01.db"), "2024-05-01",
                 {groupRecord("g1", 4, 2, 10), groupRecord("mold[1]/x", 4, 2, 100, 6)});
    }
    // Per sheet: the OK and NG of the first table's morning, night and day
    // rows (all cameras, whole cycle), and the number of day rows, read
    // with openpyxl.
    QJsonObject readBook(const QString& file) const
    {
        const char* script = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in book.worksheets:
    rows = {}
    days = 0
    for r in ws.iter_rows(values_only=True):
        if r[0] in ("早班 Morning", "晚班 Night", "全天 Day"):
            rows.setdefault(r[0], [r[1], r[2]])
            days += r[0] == "全天 Day"
    out[ws.title] = {"morning": rows["早班 Morning"], "night": rows["晚班 Night"], "day": rows["全天 Day"],
                     "tables": days, "charts": len(ws._charts)}
print(json.dumps(out))
)";
        // Debian's interpreter, which has Debian's openpyxl.
        const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        QProcess py;
        py.start(python, {"-c", script, file});
        py.waitForFinished(30000);
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    }
};

TEST_F(ExporterTest, WorkbookPerDayOnTheDisk)
{
    const QStringList texts = runExport("2024-05-01", "2024-05-01");
    EXPECT_EQ(texts.value(1), LanText(147));
    const QString book = exportFolder() + "/2024-05-01/2024-05-01.xlsx";
    ASSERT_TRUE(QFile::exists(book));
    const QJsonObject sheets = readBook(book);
    ASSERT_EQ(sheets.keys(), QStringList({"g1", "mold_1__x"}));
    // g1: OK slot k = 10 + k, NG 1; morning 8 to 20 = slots 0..11.
    const QJsonObject g1 = sheets["g1"].toObject();
    EXPECT_EQ(g1["morning"].toArray(), QJsonArray({186, 12}));
    EXPECT_EQ(g1["night"].toArray(), QJsonArray({330, 12}));
    EXPECT_EQ(g1["day"].toArray(), QJsonArray({516, 24}));
    // (4 cameras + all) x (2 detections + whole cycle) tables, a chart per camera.
    EXPECT_EQ(g1["tables"].toInt(), 15);
    EXPECT_EQ(g1["charts"].toInt(), 5);
    // The other group's own shift hours: morning 6 to 20 = slots 0..13.
    const QJsonObject other = sheets["mold_1__x"].toObject();
    EXPECT_EQ(other["morning"].toArray(), QJsonArray({1400 + 91, 14}));
    EXPECT_EQ(other["day"].toArray(), QJsonArray({2676, 24}));
    // The day file itself is unchanged and stays.
    EXPECT_EQ(storedRecord(path("ResStatistics/2024-05-01.db"))["groups"].toArray().size(), 2);
}

TEST_F(ExporterTest, UnreadableFileFailsTheRun)
{
    writeFile("ResStatistics/2024-05-02.db", "not a database");
    // An older folder of that date is replaced.
    writeFile("ResStatistics/2024-05-01/old.txt", "old");
    QProcess exporter;
    exporter.start(path(QString::fromLatin1(ExportResultWorker::kProgram)),
                   {"./ResStatistics/2024-05-02.db,./ResStatistics/2024-05-01.db"});
    ASSERT_TRUE(exporter.waitForFinished(30000));
    EXPECT_EQ(exporter.exitCode(), 1);
    EXPECT_EQ(exporter.readAllStandardOutput(), "Done ./ResStatistics/2024-05-01.db\n");
    EXPECT_TRUE(exporter.readAllStandardError().contains("2024-05-02.db"));
    EXPECT_TRUE(QFile::exists(path("ResStatistics/2024-05-01/2024-05-01.xlsx")));
    EXPECT_FALSE(QFile::exists(path("ResStatistics/2024-05-01/old.txt")));
}

} // namespace

namespace {

// As root: a real file system on a loop device, vfat where the kernel has
// it, else ext2, checked through the kernel's own mount table.
class LoopDiskTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a loop mount";
        const bool vfat = readProc("/proc/filesystems").contains("vfat") && QFile::exists("/usr/sbin/mkfs.vfat");
        const QString image = tempDir_->path() + "/disk.img";
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(16 << 20));
        f.close();
        if (vfat ? run("mkfs.vfat", {image}) != 0 : run("mkfs.ext2", {"-q", "-F", image}) != 0)
            GTEST_SKIP() << "no mkfs";
        mountPoint_ = tempDir_->path() + "/mnt";
        QDir().mkpath(mountPoint_);
        if (run("mount", {"-o", "loop", image, mountPoint_}) != 0)
            GTEST_SKIP() << "loop mount not possible here";
        mounted_ = true;
        disk_ = mountPoint_;
        diskPaths_ = QStringList{disk_};
        screen_->exportWorker()->setMountsFile("/proc/mounts");
    }
    void TearDown() override
    {
        if (mounted_)
            run("umount", {"-l", mountPoint_});
        ExportTest::TearDown();
    }
    static QByteArray readProc(const char* file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString mountPoint_;
    bool mounted_ = false;
};

TEST_F(LoopDiskTest, ExportOntoTheDiskAndDiskGoneBeforeTheMove)
{
    EXPECT_EQ(runExport("2024-05-01", "2024-05-02").value(1), LanText(147));
    ASSERT_FALSE(exportFolder().isEmpty());
    EXPECT_TRUE(QFile::exists(exportFolder() + "/2024-05-02/2024-05-02.xlsx"));

    // The disk goes while the exporter runs: nothing lands on the bare
    // mount folder, the output stays.
    writeFile("exporter_mode", "slow");
    QFile::remove(path("exporter_args.txt"));
    windowtest::ModalAnswerer answerer;
    answerer.answer = [](QDialog* d) { d->accept(); };
    screen_->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path("exporter_args.txt")); }));
    ASSERT_EQ(run("umount", {mountPoint_}), 0);
    mounted_ = false;
    ASSERT_TRUE(waitFor([&] { return screen_->exportIdle() && answerer.texts.size() >= 2; }));
    EXPECT_EQ(answerer.texts.last(), LanText(1240));
    EXPECT_TRUE(QDir(mountPoint_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(exportFolder().isEmpty());
    // The dialog's own range: today, the live file.
    EXPECT_EQ(leftInArchive(), QStringList{"ResStatistics"});
}

} // namespace
