// The settings' side in the language under test (MOLD_FIT_LANGUAGE), with a
// picture of each screen in MOLD_FIT_SHOTS: every settings page with the
// factory parameters shown (and every text the window holds, hidden pages
// included), the picture-storage dialog, the boxes of a data export run
// from the advanced page (the question, the export that started, one
// already running, its end) and its state on the main window, and the box
// of the production target speak the operator's language and fit.

#include "FitFixture.h"
#include "ForeignTexts.h"

#include "app/window/ServiceHooks.h"
#include "settings/window/WizardParaWidget.h"
#include "storage/images/SaveImageSettingDailog.h"
#include "toolkit/ColorButton.h"
#include "toolkit/EditBox.h"
#include "toolkit/MessageBoxes.h"

#include <QApplication>
#include <QPointer>

namespace {

using namespace fittest;

TEST_F(LanguageFitTest, SettingsPagesAndTheirBoxesSpeakTheOperatorsLanguage)
{
    const int language = fitLanguage();
    const QString disk = path("usb");
    QDir().mkpath(disk);
    const auto savedDisks = services::hooks().diskMountPaths;
    services::hooks().diskMountPaths = [disk] { return QStringList{disk}; };
    ZaZoDadada* w = make(language);
    ASSERT_EQ(gLan, language);
    QStringList faults;
    {
        windowtest::ModalAnswerer answerer;
        w->setLoginLevel(2);
        w->SlotSystemPara();
    }
    auto* settings = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settings);
    settings->showFactoryCheck->setValue(1);
    for (int page : {0, 1, 3, 4, 5}) {
        settings->currentPage = page;
        settings->DoChangePage();
        faults << look(QStringLiteral("settings_language%1").arg(page), settings);
    }
    faults << foreignIn("settings_held", heldTexts(settings));

    {
        SaveImageSettingDailog storage(nullptr);
        storage.show();
        faults << look("storage_language", &storage);
    }

    // The data export: asked, started (its box and the main window's
    // corner), pressed again while it runs, ended.
    settings->currentPage = 4;
    settings->DoChangePage();
    QStringList started;
    QString corner;
    QPointer<WarnBox> notice;
    const QMetaObject::Connection onStart =
        QObject::connect(settings, &WizardParaWidget::sigExportDataStart, settings, [&] {
            corner = w->statusLabel->text();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<WarnBox*>(top);
                if (box && box->isVisible()) {
                    started << box->text();
                    notice = box;
                }
            }
            settings->exportButton->click();
        });
    QStringList asked;
    {
        windowtest::ModalAnswerer answerer(1); // Yes, and each box confirmed
        settings->exportButton->click();
        asked = answerer.texts;
    }
    QObject::disconnect(onStart);
    ASSERT_EQ(asked.size(), 3) << asked.join(" | ").toStdString();
    EXPECT_EQ(asked.value(0), LanText(324));
    EXPECT_EQ(asked.value(1), LanText(654)) << "pressed again while it runs";
    EXPECT_TRUE(asked.value(2) == LanText(147) || asked.value(2) == LanText(1240)) << asked.value(2).toStdString();
    EXPECT_EQ(started.size(), 1) << started.join(" | ").toStdString();
    EXPECT_FALSE(corner.isEmpty()) << "the main window does not show the export";
    faults << foreignIn("export_boxes", asked + started) << foreignIn("export_corner", {corner});
    if (notice) {
        notice->setText(started.value(0));
        notice->show();
        faults << look("export_started", notice);
        notice->hide();
    }
    // The main window with the export's state (its other texts are judged
    // elsewhere).
    settings->hide();
    w->onExportStart();
    faults << check("export_corner", w);
    w->onExportFinish();

    {
        ProductAlarmWarnBox target(nullptr);
        target.show();
        faults << look("production_target", &target);
    }

    services::hooks().diskMountPaths = savedDisks;
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

} // namespace
