// Screenshots of the settings window for a look by eye: pages 0, 1, 3, 4, 5,
// the simple display, the records page and the boxes of some actions in the
// standard mode, pages 0 and 3 in the multi-detection mode (five detections,
// factory values shown), and the network dialog with a wired and a wireless
// card (network_{zh,en}.png) and the wireless card's dialog
// (network_card_{zh,en}.png), each in simplified Chinese and English.
//
//   mold_settings_shots --out DIR --stage DIR
//
//   mold_settings_shots --out DIR --stage DIR --update-server http://127.0.0.1:PORT
//     the version library against that (stand-in) update server instead:
//     update_{zh,en}.png and update_question_{zh,en}.png.
// With --screen NAME (io, ionames, cameraorder, help, hardware) it shows only
// that screen of the settings in the language --language N (default 0), in the
// multi-detection mode with eight detections and three simulated cameras,
// and writes DIR/NAME_<zh|en|tw|ja>.png.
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
#include "settings/subscreens/SubscreenRegistration.h"
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkSettingDialog.h"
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
    const char* tags[] = {"zh", "en", "tw", "ja"};
    for (int language : {0, 1, 2, 3}) {
        gLan = language;
        const QString tag = QLatin1String(tags[language]);
        VersionDownloadDialog dialog(&backdrop);
        dialog.show();
        settle(400);
        const QString file = QStringLiteral("%1/update_%2.png").arg(out, tag);
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("%s\n", qPrintable(file));
        ++shots;
        dialog.questionBox()->setText(LanText(1745).arg(QStringLiteral("V17_a.tar.gz")));
        dialog.questionBox()->show();
        settle(300);
        const QString question = QStringLiteral("%1/update_question_%2.png").arg(out, tag);
        QGuiApplication::primaryScreen()->grabWindow(0).save(question);
        std::printf("%s\n", qPrintable(question));
        ++shots;
        dialog.questionBox()->hide();
    }
    return shots == 8 ? 0 : 1;
}

// A sample hardware list for the hardware screen.
const char kSampleConf[] = "Model\tMM-8_Pro\nCPU\tIntel_Core_i5\nMemory\t8_GB\nDisk\t128_GB_SSD\n"
                           "IO_board\tRS-232_9_in_/_9_out\nCount\t\nLens\t\n";

// Shows one screen alone on the running main window and saves it.
int shootScreen(const QString& name, int language, const QString& out)
{
    store(QStringLiteral("numFailDetect"), 1, 3);
    store(QStringLiteral("system8"), 1, 8);
    store(QStringLiteral("system2"), 13, language);
    QFile cameras(QStringLiteral("Plugins/Cameras/simcamera.json"));
    if (cameras.open(QIODevice::WriteOnly))
        cameras.write(R"({"pluginName":"SimCamera","simulated":true,"cameras":[{"serial":"SIMSHOT0001"},)"
                      R"({"serial":"SIMSHOT0002"},{"serial":"SIMSHOT0003"}]})");
    cameras.close();
    QFile conf(QStringLiteral("conf.txt"));
    if (!conf.exists() && conf.open(QIODevice::WriteOnly))
        conf.write(kSampleConf);
    conf.close();

    std::unique_ptr<ZaZoDadada> window;
    {
        Answerer answerer;
        window.reset(new ZaZoDadada(nullptr));
    }
    window->showFullScreen();
    settle(300);
    QWidget* screen = nullptr;
    // The IO screens and the camera order are opened from the settings
    // window, which first copies the live set into the edit copy.
    const bool fromSettings = name == QLatin1String("io") || name == QLatin1String("ionames")
                              || name == QLatin1String("cameraorder");
    auto* settingsWindow = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
    if (fromSettings && settingsWindow) {
        window->SlotSystemPara();
        window->setLoginLevel(2);
        settle(200);
    }
    if (name == QLatin1String("io") && settingsWindow) {
        settingsWindow->SlotShowIOWidget();
        screen = settingsWindow->ioWidget;
    } else if (name == QLatin1String("ionames") && settingsWindow) {
        settingsWindow->SlotShowCustomIONameWidget();
        screen = window->ioNameWidget;
    } else if (name == QLatin1String("cameraorder") && settingsWindow) {
        settingsWindow->SlotTuneCamera();
        screen = window->changeCameraWidget;
    } else if (name == QLatin1String("help")) {
        screen = window->helpWidget;
    } else if (name == QLatin1String("hardware")) {
        screen = window->hardwareWidget;
    }
    if (!screen) {
        std::fprintf(stderr, "no screen %s\n", qPrintable(name));
        return 1;
    }
    screen->show();
    screen->raise();
    settle(400);
    const char* const languages[] = {"zh", "en", "tw", "ja"};
    const QString file = QStringLiteral("%1/%2_%3.png").arg(out, name, QLatin1String(languages[language & 3]));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
    screen->hide();
    window.reset();
    return 0;
}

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

// The network dialog over two cards of its own card files (an /etc stand-in
// in the installation folder and an injected interface list).
void networkShot(const QString& out, int language)
{
    QDir().mkpath(QStringLiteral("etc/netplan"));
    auto write = [](const QString& name, const QByteArray& text) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    };
    write(QStringLiteral("etc/netplan/netplan_prejson.txt"),
          R"({"netcard_info":[{"name":"enp2s0","address":"192.168.10.20","netmask":"255.255.255.0",
             "gateway":"192.168.10.1","mac":"00:1b:21:3a:4f:10","describe":"LAN",
             "describe_netplan":"enp2s0","ispriority":true}]})");
    write(QStringLiteral("etc/netplan/wifi_prejson.txt"),
          R"({"netcard_info":[{"name":"wlp3s0","iswifi":true,"use":false,"isdhcp":true,
             "mac":"84:fd:d1:22:90:07","describe":"WLAN","hotname":"plant"}]})");
    write(QStringLiteral("proc_net_dev"),
          "Inter-|   Receive\n face |bytes\n    lo: 100 1 0 0 0 0 0 0 100\n"
          "enp2s0: 5000 10 0 0 0 0 0 0 500\nwlp3s0: 0 0 0 0 0 0 0 0 0\n");
    gLan = language;
    NetworkManager* manager = NetworkManager::getInstance();
    netscreen::NetPaths paths = netscreen::NetPaths::forEtc(QDir::current().filePath("etc"));
    paths.procNetDev = QDir::current().filePath("proc_net_dev");
    manager->setPaths(paths);
    NetworkSettingDialog dialog(nullptr);
    gpNetDialog = &dialog;
    dialog.show();
    stu_speedinfo running;
    running.isrun = true;
    running.speedtext = QStringLiteral("1.50kb/s");
    manager->speedMap.insert(QStringLiteral("enp2s0"), running);
    manager->speedMap.insert(QStringLiteral("wlp3s0"), stu_speedinfo());
    dialog.slotTimeout_ChKState();
    dialog.slotTimeout_KSQState();
    settle(400);
    const QString file = QStringLiteral("%1/network_%2.png")
                             .arg(out, language == 0 ? QStringLiteral("zh") : QStringLiteral("en"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
    // The card dialog of the wireless card over it.
    Network_CardItem_SetDia card(manager->readNetInfo().value(QStringLiteral("wlp3s0")), &dialog);
    card.move((dialog.width() - card.width()) / 2, (dialog.height() - card.height()) / 2);
    card.show();
    settle(400);
    const QString cardFile = QStringLiteral("%1/network_card_%2.png")
                                 .arg(out, language == 0 ? QStringLiteral("zh") : QStringLiteral("en"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(cardFile);
    std::printf("%s\n", qPrintable(cardFile));
    card.hide();
    manager->NDSpeed_Touch(false, 500);
    gpNetDialog = nullptr;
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
    parser.addOption({QStringLiteral("screen"), QStringLiteral("One screen alone: io, ionames, cameraorder, help, hardware."),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("language"), QStringLiteral("Language of --screen (0 to 3)."), QStringLiteral("n"),
                      QStringLiteral("0")});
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
    settings::registerSubscreenHooks();
    LoadPixmaps();
    if (parser.isSet(QStringLiteral("update-server")))
        return updateShots(out, parser.value(QStringLiteral("update-server")));
    if (parser.isSet(QStringLiteral("screen"))) {
        const int rc = shootScreen(parser.value(QStringLiteral("screen")),
                                   qBound(0, parser.value(QStringLiteral("language")).toInt(), 3), out);
        board.stop();
        return rc;
    }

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
                // The day is read off the GUI thread.
                for (int i = 0; i < 100 && settingsWindow->recordsLoading(); ++i)
                    settle(50);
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
    for (int language : {0, 1}) {
        networkShot(out, language);
        ++shots;
    }
    board.stop();
    return shots > 0 ? 0 : 1;
}
