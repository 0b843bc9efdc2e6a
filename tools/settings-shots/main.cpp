// Screenshots of the settings window for a look by eye: pages 0, 1, 3, 4, 5
// and the simple display in the standard mode, pages 0 and 3 in the
// multi-detection mode (five detections, factory values shown), each in
// simplified Chinese and English.
//
//   mold_settings_shots --out DIR --stage DIR
//
//   mold_settings_shots --out DIR --stage DIR --update-server http://127.0.0.1:PORT
//     the version library against that (stand-in) update server instead:
//     update_{zh,en}.png and update_question_{zh,en}.png.
//
// Runs the real main window (simulated cameras of the staged plug-in, the
// simulated IO board on a pseudo-terminal, recorded shell commands) in a
// temporary installation folder. Use render.sh to run it under Xvfb at
// 1920x1080.

#include "Static/geometry.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "settings/update/VersionDownloadDialog.h"
#include "settings/update/v_SelectBox.h"
#include "settings/window/SettingsRegistration.h"
#include "settings/window/WizardParaWidget.h"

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

// The version library over an empty screen, then with its question box.
int updateShots(const QString& out, const QString& server)
{
    QFile file(QStringLiteral("updateserver.txt"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(server.toUtf8() + '\n');
    file.close();
    gShowW = 1920;
    gShowH = 1080;
    QWidget backdrop;
    backdrop.setGeometry(0, 0, gShowW, gShowH);
    backdrop.setStyleSheet(QStringLiteral("background:rgb(40,40,40);"));
    backdrop.show();
    int shots = 0;
    for (int language : {0, 1}) {
        gLan = language;
        const QString tag = language == 0 ? QStringLiteral("zh") : QStringLiteral("en");
        VersionDownloadDialog dialog(&backdrop);
        dialog.show();
        settle(400);
        const QString file = QStringLiteral("%1/update_%2.png").arg(out, tag);
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("%s\n", qPrintable(file));
        ++shots;
        dialog.questionBox()->setText(LanText(1462));
        dialog.questionBox()->show();
        settle(300);
        const QString question = QStringLiteral("%1/update_question_%2.png").arg(out, tag);
        QGuiApplication::primaryScreen()->grabWindow(0).save(question);
        std::printf("%s\n", qPrintable(question));
        dialog.questionBox()->hide();
    }
    return shots == 4 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("MOLD_RECORD_COMMANDS", "1");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder of the pictures."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("stage"), QStringLiteral("Staged installation folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("update-server"), QStringLiteral("Update server of the version library shots."),
                      QStringLiteral("url")});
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
    if (parser.isSet(QStringLiteral("update-server")))
        return updateShots(out, parser.value(QStringLiteral("update-server")));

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
            settingsWindow->hide();
            window.reset();
        }
    }
    board.stop();
    return shots > 0 ? 0 : 1;
}
