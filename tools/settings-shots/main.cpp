// Screenshots of the settings window for a look by eye: pages 0, 1, 3, 4, 5
// and the simple display in the standard mode, pages 0 and 3 in the
// multi-detection mode (five detections, factory values shown), and the
// network dialog with a wired and a wireless card (network_{zh,en}.png)
// and the wireless card's dialog (network_card_{zh,en}.png),
// each in simplified Chinese and English.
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
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkSettingDialog.h"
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
