// Screenshots of the settings window for a look by eye: pages 0, 1, 3, 4, 5,
// the simple display, the records page and the boxes of some actions in the
// standard mode, pages 0 and 3 in the
// multi-detection mode (five detections, factory values shown), each in
// simplified Chinese and English.
//
//   mold_settings_shots --out DIR --stage DIR
//
// Runs the real main window (simulated cameras of the staged plug-in, the
// simulated IO board on a pseudo-terminal, recorded shell commands) in a
// temporary installation folder. Use render.sh to run it under Xvfb at
// 1920x1080.

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "settings/window/SettingsRegistration.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/Edit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else if (!QFile::copy(it.filePath(), target))
            return false;
    }
    return true;
}

// Sets one stored number of table sysparam (1-based position).
void store(const QString& row, int position, int value)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shots"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select value from sysparam where name=?"));
            q.addBindValue(row);
            if (q.exec() && q.next()) {
                QStringList parts = q.value(0).toString().split(QLatin1Char(' '));
                if (position - 1 < parts.size()) {
                    parts[position - 1] = QString::number(value);
                    QSqlQuery u(db);
                    u.prepare(QStringLiteral("update sysparam set value=? where name=?"));
                    u.addBindValue(parts.join(QLatin1Char(' ')));
                    u.addBindValue(row);
                    u.exec();
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shots"));
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Answers every modal box of the start-up with NO.
struct Answerer {
    Answerer()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(QDialog::Rejected);
        });
        timer.start(10);
    }
    QTimer timer;
};

// Runs an action and takes a screenshot of its modal box number `which`
// (from 0); the boxes before it are answered YES, that one NO.
void shotOfBox(const QString& file, int which, const std::function<void()>& action)
{
    int seen = 0;
    QDialog* shown = nullptr;
    QElapsedTimer since;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        if (seen < which) {
            ++seen;
            d->done(QDialog::Accepted);
            return;
        }
        if (d != shown) {
            shown = d;
            since.start();
            return;
        }
        if (since.elapsed() < 400)
            return;
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("%s\n", qPrintable(file));
        seen = which + 1;
        d->done(QDialog::Rejected);
    });
    timer.start(20);
    action();
}

// Two archived days of operation records, the older one without the type
// column, for the records page.
void seedRecords()
{
    QDir().mkpath(QStringLiteral("RECORD"));
    const char* const days[] = {"2026-01-02", "2026-01-03"};
    for (const char* day : days) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(QStringLiteral("RECORD/%1.db").arg(QLatin1String(day)));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("create table if not exists RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
                q.exec(QStringLiteral("insert into RECORD values('%1 08:00:00','1','修改了系统参数，成品延时从5改为15')")
                           .arg(QLatin1String(day)));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("MOLD_RECORD_COMMANDS", "1");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder of the pictures."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("stage"), QStringLiteral("Staged installation folder."), QStringLiteral("dir")});
    parser.process(app);
    const QString out = QDir(parser.value(QStringLiteral("out"))).absolutePath();
    const QString stage = QDir(parser.value(QStringLiteral("stage"))).absolutePath();
    QDir().mkpath(out);
    FillLanguageTable();

    QTemporaryDir temp;
    iosim::SimBoard board;
    if (!temp.isValid() || !copyTree(stage, temp.path()) || !QDir::setCurrent(temp.path())
        || !board.start((temp.path() + QStringLiteral("/ttyIO")).toStdString())) {
        std::fprintf(stderr, "cannot set up the installation folder or the IO board\n");
        return 1;
    }
    qputenv("MOLD_SERIAL_DEVICE", board.devicePath().c_str());
    settings::registerHooks();
    LoadPixmaps();

    struct Setup {
        const char* name;
        int mode;
        int detections;
        QList<int> pages; // -1: simple display of the camera page
    };
    const Setup setups[] = {
        {"standard", 0, 2, {0, 1, 3, 4, 5, -1}},
        {"multidet", 3, 5, {0, 3}},
    };
    int shots = 0;
    for (int language : {0, 1}) {
        for (const Setup& s : setups) {
            store(QStringLiteral("numFailDetect"), 1, s.mode);
            store(QStringLiteral("system8"), 1, s.detections);
            store(QStringLiteral("system7"), 10, 1); // factory values shown
            store(QStringLiteral("system2"), 13, language);
            std::unique_ptr<ZaZoDadada> window;
            {
                Answerer answerer;
                window.reset(new ZaZoDadada(nullptr));
            }
            window->showFullScreen();
            settle(300);
            window->SlotSystemPara();
            window->setLoginLevel(2);
            auto* settingsWindow = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
            if (!settingsWindow) {
                std::fprintf(stderr, "the settings window was not made\n");
                return 1;
            }
            for (int page : s.pages) {
                settingsWindow->currentPage = page < 0 ? 1 : page;
                settingsWindow->DoChangePage();
                if (page < 0)
                    settingsWindow->SlotChangeShowMode();
                settle(400);
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(out, QString::fromLatin1(s.name),
                                              page < 0 ? QStringLiteral("simple") : QStringLiteral("page%1").arg(page),
                                              language == 0 ? QStringLiteral("zh") : QStringLiteral("en"));
                QGuiApplication::primaryScreen()->grabWindow(0).save(file);
                std::printf("%s\n", qPrintable(file));
                ++shots;
                if (page < 0)
                    settingsWindow->SlotChangeShowMode();
            }
            if (s.mode == 0) {
                // The records page with today's records first, and the
                // questions and warnings of the actions.
                seedRecords();
                const QString lan = language == 0 ? QStringLiteral("zh") : QStringLiteral("en");
                settingsWindow->currentPage = 0;
                settingsWindow->SlotToRecord();
                settle(400);
                const QString records = QStringLiteral("%1/records_%2.png").arg(out, lan);
                QGuiApplication::primaryScreen()->grabWindow(0).save(records);
                std::printf("%s\n", qPrintable(records));
                settingsWindow->currentPage = 4;
                settingsWindow->DoChangePage();
                settle(200);
                auto box = [&](const char* name) { return QStringLiteral("%1/box_%2_%3.png").arg(out, QLatin1String(name), lan); };
                settingsWindow->groupNameEdit->setText(QStringLiteral("a b"));
                shotOfBox(box("group_name"), 0, [&] { settingsWindow->SlotParaGroupBackup(); });
                shotOfBox(box("reset_count"), 0, [&] { settingsWindow->ResetTotal(); });
                shotOfBox(box("power_off"), 0, [&] { settingsWindow->SlotShutDown(); });
                shotOfBox(box("export"), 0, [&] { settingsWindow->SlotExportData(); });
                shotOfBox(box("no_disk"), 1, [&] { settingsWindow->SlotExportData(); });
                shots += 6;
            }
            settingsWindow->hide();
            window.reset();
        }
    }
    board.stop();
    return shots > 0 ? 0 : 1;
}
