// The statistics screen and the export, in the language under test
// (MOLD_FIT_LANGUAGE): every page of the screen, its export button told
// apart from the settings' data export, the date dialog, the boxes
// of an export run from the screen (no disk, the dates, the export that
// started, one already running, its end) and its progress on the main
// window speak the operator's language and fit, with a picture of each in
// MOLD_FIT_SHOTS. A stand-in exporter holds the export open until the test
// has seen it running.

#include "FitFixture.h"
#include "ForeignTexts.h"

#include "app/window/ServiceHooks.h"
#include "settings/window/WizardParaWidget.h"
#include "storage/statistics/screens/CameraStatisticsWidget.h"
#include "storage/statistics/screens/DateSeletDialog.h"
#include "storage/statistics/screens/ExportResultWorker.h"
#include "storage/statistics/screens/StatisticsWidget.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>

namespace {

using namespace fittest;

// Prints a "Done" line per day file, then waits for ./exporter_go.
const char* const kHeldExporter = R"(#!/bin/sh
IFS=','
for f in $1; do echo "Done $f"; done
while [ ! -e ./exporter_go ]; do sleep 0.05; done
exit 0
)";

// The statistics screen's fixture: the language checks of ForeignTexts.h.
class StatisticsFitTest : public LanguageFitTest {};

TEST_F(StatisticsFitTest, StatisticsScreensAndTheExportSpeakTheOperatorsLanguage)
{
    const int language = fitLanguage();
    writeFile(QString::fromLatin1(ExportResultWorker::kProgram), kHeldExporter);
    QFile::setPermissions(path(QString::fromLatin1(ExportResultWorker::kProgram)),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* day : {"2026-12-12", "2026-12-13"})
        writeFile(QStringLiteral("ResStatistics/%1.db").arg(QLatin1String(day)), QByteArray());
    const QString disk = path("usb");
    QDir().mkpath(disk);
    writeFile("mounts", QStringLiteral("/dev/sdz1 %1 vfat rw 0 0\n").arg(disk).toUtf8());
    const auto savedDisks = services::hooks().diskMountPaths;
    QStringList disks;
    services::hooks().diskMountPaths = [&disks] { return disks; };

    // The screen is made and filled by the first window of the process:
    // one made for an earlier test goes, so that this window fills its own.
    delete StatisticsWidget::instance;
    ZaZoDadada* w = make(language);
    ASSERT_EQ(gLan, language);
    QStringList faults;

    // Every camera page with every detection page.
    w->SlotShowStatistics();
    StatisticsWidget* screen = StatisticsWidget::getInstance();
    screen->exportWorker()->setMountsFile(path("mounts"));
    // The statistics' export and the settings' data export are told apart.
    auto* settings = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settings);
    EXPECT_NE(screen->exportButton()->text(), settings->exportButton->text());
    faults << look("statistics_walk", screen);
    for (int c = 0; c < screen->mainTabs()->count(); ++c) {
        screen->mainTabs()->setCurrentIndex(c);
        auto* tab = qobject_cast<QTabWidget*>(screen->mainTabs()->widget(c));
        ASSERT_TRUE(tab);
        for (int d = 0; d < tab->count(); ++d) {
            tab->setCurrentIndex(d);
            faults << look(QStringLiteral("statistics_walk_camera%1_detection%2").arg(c).arg(d), screen);
        }
    }
    screen->mainTabs()->setCurrentIndex(0);

    // The date dialog alone.
    {
        DateSeletDialog dates(nullptr);
        dates.show();
        faults << look("statistics_dates", &dates);
        dates.hide();
    }

    // An export from the screen: no disk at first (the question is answered
    // No), then a disk; the dates accepted; a second export pressed while it
    // runs; its end.
    QStringList boxTexts;
    bool datesAsked = false;
    WarnBox* notice = nullptr; // the box telling that the export started
    {
        windowtest::ModalAnswerer answerer;
        answerer.answer = [&](QDialog* dialog) {
            boxTexts << heldTexts(dialog);
            if (qobject_cast<DateSeletDialog*>(dialog)) {
                datesAsked = true;
                static_cast<DateSeletDialog*>(dialog)->okButton()->click();
                return;
            }
            dialog->done(0);
        };
        screen->exportButton()->click();
        EXPECT_EQ(answerer.texts.join(" | ").toStdString(), LanText(320).toStdString());
        disks = QStringList{disk};

        QString progress;
        QStringList noticeTexts;
        QObject::connect(screen, &StatisticsWidget::sigExportProgress, screen, [&] {
            if (!progress.isEmpty())
                return;
            progress = w->statusLabel->text();
            for (WarnBox* box : screen->findChildren<WarnBox*>()) {
                if (box->isVisible()) {
                    noticeTexts << box->text();
                    notice = box;
                }
            }
            // Pressed again while it runs.
            screen->exportButton()->click();
            writeFile("exporter_go", QByteArray());
        });
        screen->exportButton()->click();
        ASSERT_TRUE(moldtest::waitFor([&] { return screen->exportIdle() && answerer.texts.size() >= 4; }))
            << answerer.texts.join(" | ").toStdString();
        EXPECT_TRUE(datesAsked);
        EXPECT_EQ(answerer.texts.value(2).toStdString(), LanText(654).toStdString());
        // Its end, told as it went (the move onto the disk may be refused
        // where commands are only recorded).
        EXPECT_TRUE(answerer.texts.value(3) == LanText(147) || answerer.texts.value(3) == LanText(1240))
            << answerer.texts.value(3).toStdString();
        EXPECT_EQ(noticeTexts.size(), 1) << "the box telling that the export started";
        EXPECT_EQ(noticeTexts.value(0).toStdString(), LanText(1912).toStdString());
        faults << foreignIn("statistics_export_progress", {progress});
        faults << foreignIn("statistics_export_notice", noticeTexts);
    }
    faults << foreignIn("statistics_export_boxes", boxTexts);

    // The box that the export started and the progress, as they showed.
    ASSERT_TRUE(notice);
    notice->show();
    faults << look("statistics_export_started", notice);
    notice->hide();
    screen->hide();
    // The main window's fit with the progress, and the progress's language.
    w->onExportProgress(3, 2);
    faults << check("statistics_export_progress", w);
    faults << foreignIn("statistics_export_progress", {w->statusLabel->text()});
    EXPECT_TRUE(w->statusLabel->text().contains(QStringLiteral("66%"))) << w->statusLabel->text().toStdString();
    w->onExportFinish();

    services::hooks().diskMountPaths = savedDisks;
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

} // namespace
