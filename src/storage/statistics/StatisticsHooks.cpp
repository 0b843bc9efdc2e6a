// Connects the production statistics to the main window and the other
// subsystems through the service hooks.

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "platform/DamagedFiles.h"
#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/screens/StatisticsWidget.h"

namespace statistics {

void registerHooks()
{
    services::Hooks& hooks = services::hooks();
    hooks.setUpStatistics = [](ZaZoDadada* window, const QString& group, int detections, bool on,
                               const QStringList& names) {
        setLayout(numCamera, detections);
        ResStatisticsParam* model = ResStatisticsParam::getInstance();
        model->init(group, detections);
        // count.ini follows the statistics: its text is committed with the
        // day that counted it, and only then written (see Counters.h).
        ResStatisticsParam::countersText = [] { return counters::text(); };
        counters::setCommitted(model->storedCounters());
        counters::setRoute(
            [](const QString& file, const QByteArray& text) {
                if (ResStatisticsParam::instance)
                    ResStatisticsParam::instance->storeCounters(file, text, &counters::writeLater);
                else
                    counters::writeLater(file, text, false);
            },
            [] {
                if (ResStatisticsParam::instance)
                    ResStatisticsParam::instance->waitForDatabase();
            });
        // The damaged file was kept aside and a blank one put in its place.
        if (model->liveFileReplaced())
            damaged::tell(LanText(1726), LanText(1727).arg(startup::asideNote(model->liveFileAside())));
        model->setTimer(on);
        QObject::connect(window, SIGNAL(sendRecord(int,int,QList<bool>,bool)), model,
                         SLOT(addRecord(int,int,QList<bool>,bool)));

        StatisticsWidget* screen = StatisticsWidget::getInstance();
        screen->createWidget(names);
        connectScreen(screen, model);
        QObject::connect(screen, &StatisticsWidget::sigExportProgress, window, &ZaZoDadada::onExportProgress);
        QObject::connect(screen, &StatisticsWidget::sigExportDataFinish, window, &ZaZoDadada::onExportFinish);
    };
    hooks.showStatistics = [] { StatisticsWidget::getInstance()->showFullScreen(); };
    hooks.statisticsSetTimer = [](bool on) { ResStatisticsParam::getInstance()->setTimer(on); };
    hooks.statisticsCheckDetectCount = [](int n) {
        setLayout(numCamera, n);
        ResStatisticsParam::getInstance()->checkCameraDetectCount(n);
    };
    hooks.statisticsSetGroup = [](const QString& name) {
        ResStatisticsParam::getInstance()->curGroupName = name;
        setCurrentGroup(name);
    };
    hooks.stopStatistics = [] {
        if (ResStatisticsParam::instance)
            ResStatisticsParam::instance->stopDatabaseThread();
        counters::setRoute(nullptr, nullptr);
        if (StatisticsWidget::instance)
            StatisticsWidget::instance->stopExportThread();
    };
    hooks.loadProductionCount = [](const QString& start, const QString& finish, QJsonObject& result,
                                   const QString& group) {
        return ResStatisticsDatabase::loadCount(start, finish, result, group);
    };
}

} // namespace statistics
