#pragma once
// The statistics screen over a model on day files in a temporary
// installation folder: four cameras, two detections, the statistics switch
// on, the text table filled.

#include "Wait.h"
#include "StatisticsFixture.h"
#include "../../app/window/WindowTestSupport.h"

#include "app/window/AppGlobals.h"
#include "params/WizardPara.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/screens/StatisticsWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>

#include <functional>
#include <memory>

namespace stattest {

// Runs the event loop until cond holds or ms pass; returns cond().
inline bool waitFor(const std::function<bool()>& cond, int ms = moldtest::kWaitMs)
{
    return moldtest::waitFor(cond, ms);
}

class ScreenTest : public StatisticsTest {
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        windowtest::fillTextTable();
        savedCameras_ = numCamera;
        savedPara_ = gpWPara;
        para_.isStatistics = 1;
        gpWPara = &para_;
        numCamera = 4;
        statistics::setLayout(4, 2);
    }
    void TearDown() override
    {
        screen_.reset();
        model_.reset();
        gpWPara = savedPara_;
        numCamera = savedCameras_;
        StatisticsTest::TearDown();
    }
    // The model on the files of the folder, then the screen, as the start-up
    // makes them.
    void makeScreen()
    {
        model_.reset(new ResStatisticsParam());
        ResStatisticsParam::instance = model_.get();
        model_->init(QStringLiteral("default"), 2);
        screen_.reset(new StatisticsWidget(nullptr));
        StatisticsWidget::instance = screen_.get();
        screen_->createWidget({LanText(584), QStringLiteral("D1"), QStringLiteral("D2")});
        statistics::connectScreen(screen_.get(), model_.get());
    }
    // Shows the screen and waits for the first day to be on the pages.
    void showScreen()
    {
        loaded_ = 0;
        QObject::connect(model_.get(), &ResStatisticsParam::sigLoadFinish, screen_.get(), [this] { ++loaded_; });
        screen_->show();
        ASSERT_TRUE(waitFor([this] { return loaded_ > 0; }));
    }
    // Clicks a day of the list and waits for it to be loaded.
    void chooseDay(int row)
    {
        const int before = loaded_;
        screen_->dayList()->setCurrentRow(row);
        screen_->UpdateRecord(screen_->dayList()->item(row));
        ASSERT_TRUE(waitFor([&] { return loaded_ > before; }));
    }

    WizardPara para_;
    WizardPara* savedPara_ = nullptr;
    int savedCameras_ = 0;
    int loaded_ = 0;
    std::unique_ptr<ResStatisticsParam> model_;
    std::unique_ptr<StatisticsWidget> screen_;
};

} // namespace stattest
