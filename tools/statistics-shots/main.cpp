// Screenshots of the statistics screens for a look by eye, from a seeded
// week (about 120 cycles an hour, a few NG hours, two parameter groups, two
// cameras, two detections):
//   all_cameras.png     the live day, all cameras, whole cycle
//   camera_detect.png   camera 1, detection 2 of the live day
//   archived_day.png    yesterday, its second group
//   date_dialog.png     the export's date dialog over the screen
//
//   mold_statistics_shots --out DIR [--lang N]
//
// Runs in a temporary installation folder. Use render.sh to run it under
// Xvfb at 1920x1080.

#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/StatisticsTypes.h"
#include "storage/statistics/screens/CameraStatisticsWidget.h"
#include "storage/statistics/screens/DateSeletDialog.h"
#include "storage/statistics/screens/StatisticsWidget.h"
#include "toolkit/ComboBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QListWidget>
#include <QRandomGenerator>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool shoot(QWidget& window, const QString& file)
{
    QTest::qWait(300);
    QImage image;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        image = screen->grabWindow(0, 0, 0, 1920, 1080).toImage();
    if (image.isNull())
        image = window.grab().toImage();
    const bool ok = image.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toLocal8Bit().constData());
    return ok;
}

// One detection's 24 slots: about 120 cycles an hour; NG hours at a few
// places; slots from `upTo` on are still empty (the live day).
void fill(CountDetect& d, QRandomGenerator& random, int upTo, int ngPerMille)
{
    d.OK.clear();
    d.NG.clear();
    for (int k = 0; k < 24; ++k) {
        if (k >= upTo) {
            d.OK << 0;
            d.NG << 0;
            continue;
        }
        const int cycles = 110 + int(random.bounded(20));
        const bool badHour = k == 3 || k == 15 || random.bounded(12) == 0;
        const int ng = badHour ? 5 + int(random.bounded(15)) : int(random.bounded(1000)) < ngPerMille ? 1 : 0;
        d.OK << cycles - ng;
        d.NG << ng;
    }
}

CountGroup seededGroup(const QString& name, QRandomGenerator& random, int upTo)
{
    CountGroup g = ResStatisticsParam::newGroup(name);
    fill(g.allCamera.allDetect, random, upTo, 30);
    for (CountDetect& d : g.allCamera.detects)
        fill(d, random, upTo, 20);
    for (CountCamera& c : g.cameras) {
        fill(c.allDetect, random, upTo, 15);
        for (CountDetect& d : c.detects)
            fill(d, random, upTo, 10);
    }
    return g;
}

void writeDay(const QString& file, const CountGroupList& day)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE resstatistics (name TEXT NOT NULL UNIQUE, value1 TEXT, value2 TEXT)"));
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO resstatistics VALUES ('statisticsjson', ?, '')"));
        q.addBindValue(QString::fromUtf8(QJsonDocument(ResStatisticsParam::StuCountToJson(day)).toJson()));
        q.exec();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"out", "output folder", "dir", "."});
    parser.addOption({"lang", "language 0..3", "n", "0"});
    parser.process(app);
    const QString out = QDir(parser.value("out")).absolutePath();
    QDir().mkpath(out);

    QTemporaryDir work(QDir::tempPath() + "/statistics-shots-XXXXXX");
    QDir::setCurrent(work.path());
    FillLanguageTable();
    gLan = parser.value("lang").toInt();
    numCamera = 2;
    statistics::setLayout(2, 2);
    statistics::registerTypes();

    // The week: six archived days and the live day up to now.
    QRandomGenerator random(20240510);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QDateTime start(QDate::currentDate(), QTime(8, 0));
    if (start.toSecsSinceEpoch() > now)
        start = start.addDays(-1);
    QDir().mkpath("ResStatistics");
    for (int back = 6; back >= 1; --back) {
        CountGroupList day;
        day.date = start.addDays(-back).date().toString("yyyy-MM-dd");
        day.groups << seededGroup("default", random, 24) << seededGroup("mold-B", random, back % 2 ? 24 : 10);
        writeDay("ResStatistics/" + day.date + ".db", day);
    }
    CountGroupList live;
    live.date = start.date().toString("yyyy-MM-dd");
    live.groups << seededGroup("default", random, std::max(1, int((now - start.toSecsSinceEpoch()) / 3600) + 1));
    writeDay("ResStatistics.db", live);

    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    model->init("default", 2);
    StatisticsWidget* screen = StatisticsWidget::getInstance();
    const QStringList names{LanText(584), LanText(263), LanText(264)};
    screen->createWidget(names);
    statistics::connectScreen(screen, model);
    screen->showFullScreen();
    QTest::qWait(500);

    bool ok = shoot(*screen, out + "/all_cameras.png");

    screen->mainTabs()->setCurrentIndex(1);
    screen->cameraTab(1)->setCurrentIndex(2);
    ok = shoot(*screen, out + "/camera_detect.png") && ok;

    screen->mainTabs()->setCurrentIndex(0);
    screen->cameraTab(0)->setCurrentIndex(0);
    screen->dayList()->setCurrentRow(1);
    screen->UpdateRecord(screen->dayList()->item(1));
    QTest::qWait(500);
    screen->groupBox()->setCurrentIndex(1);
    ok = shoot(*screen, out + "/archived_day.png") && ok;

    DateSeletDialog dialog(nullptr);
    dialog.presets()->button(2)->click();
    dialog.show();
    dialog.move((1920 - dialog.width()) / 2, (1080 - dialog.height()) / 2);
    ok = shoot(*screen, out + "/date_dialog.png") && ok;
    dialog.hide();

    delete screen;
    delete model;
    return ok ? 0 : 1;
}
