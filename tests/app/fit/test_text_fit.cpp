// Every screen of the assembled program in one language (MOLD_FIT_LANGUAGE,
// 0 to 3; CTest runs one process per language, since the statistics screen
// and the other singletons keep the language they were made in): the main
// window with its menu column and IO strip, the settings pages and their
// sub-screens, boxes, keypads, login box, region editor, statistics, help and
// version library are shown on a 1920x1080 screen (Xvfb, the panel's
// WenQuanYi fonts) and each must fit its texts (TextFit.h). A picture of
// each screen goes to MOLD_FIT_SHOTS (<build>/fit-shots) as
// <screen>_<zh|en|tw|ja>.png.

#include "FitFixture.h"
#include "TempInstall.h"
#include "TextFit.h"
#include "../window/WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/PasswordBox.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "app/window/ServiceHooks.h"
#include "settings/network/NetworkCardItem.h"
#include "settings/network/NetworkSettingDialog.h"
#include "settings/update/UpdateRegistration.h"
#include "settings/update/VersionDownloadDialog.h"
#include "storage/images/MirrorNotice.h"
#include "settings/update/v_SelectBox.h"
#include "settings/window/ChangeLog.h"
#include "settings/window/WizardParaWidget.h"
#include "storage/images/SaveImageSettingDailog.h"
#include "storage/statistics/screens/DateSeletDialog.h"
#include "storage/statistics/screens/StatisticsWidget.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QPushButton>
#include <QPainter>
#include <QLabel>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include "Wait.h"

namespace {

using namespace fittest;

TEST_F(TextFitTest, ScreenIsWholeDisplay)
{
    // The checks below assume the panel's 1920x1080 screen (Xvfb).
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->geometry().size(), QSize(1920, 1080)) << "run under Xvfb -screen 0 1920x1080x24";
}

// The check on small windows of its own, one per kind of fault, and one
// that fits.
TEST(TextFitCheck, FindsEachKindOfFault)
{
    struct PaintedText : QWidget {
        QRect room;
        QString text;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    };
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(20);
    const QString longText = QStringLiteral("A text far too long for its place");
    struct Case {
        const char* name;
        std::function<void(QWidget*)> build;
        const char* fault; // expected start of a fault line; nullptr: none
    };
    const Case cases[] = {
        {"fits",
         [&](QWidget* w) {
             auto* a = new QLabel(QStringLiteral("Short"), w);
             a->setGeometry(10, 10, 200, 40);
             auto* b = new QPushButton(QStringLiteral("OK"), w);
             b->setGeometry(10, 60, 200, 40);
             auto* c = new QLabel(QStringLiteral("words that wrap onto lines"), w);
             c->setWordWrap(true);
             c->setGeometry(220, 10, 120, 120);
         },
         nullptr},
        {"label narrower than its text",
         [&](QWidget* w) { (new QLabel(longText, w))->setGeometry(10, 10, 80, 40); }, "clipped"},
        {"label cut by its parent",
         [&](QWidget* w) {
             auto* frame = new QWidget(w);
             frame->setGeometry(10, 10, 60, 40);
             (new QLabel(longText, frame))->setGeometry(0, 0, 400, 40);
         },
         "clipped"},
        {"text drawn into a smaller room",
         [&](QWidget* w) {
             auto* painted = new PaintedText;
             painted->setParent(w);
             painted->setGeometry(0, 0, 400, 100);
             painted->room = QRect(10, 10, 60, 30);
             painted->text = longText;
         },
         "cut to its room"},
        {"two labels over each other",
         [&](QWidget* w) {
             (new QLabel(QStringLiteral("First label"), w))->setGeometry(10, 10, 300, 40);
             (new QLabel(QStringLiteral("Second"), w))->setGeometry(60, 10, 200, 40);
         },
         "overlap"},
        {"table column narrower than its cell",
         [&](QWidget* w) {
             auto* table = new QTableWidget(1, 1, w);
             table->setGeometry(10, 10, 380, 120);
             table->setItem(0, 0, new QTableWidgetItem(longText));
             table->setColumnWidth(0, 90);
         },
         "elided"},
        {"label running under a button",
         [&](QWidget* w) {
             (new QLabel(longText, w))->setGeometry(10, 10, 380, 40);
             auto* b = new QPushButton(w);
             b->setGeometry(100, 5, 80, 50);
             b->setAutoFillBackground(true);
             b->setStyleSheet(QStringLiteral("background:black;border:none;"));
         },
         "runs under"},
        {"long label whose end runs under a button",
         [&](QWidget* w) {
             (new QLabel(longText, w))->setGeometry(10, 10, 380, 40);
             auto* b = new QPushButton(w);
             b->setGeometry(260, 5, 130, 50); // under its last two letters
             b->setAutoFillBackground(true);
             b->setStyleSheet(QStringLiteral("background:black;border:none;"));
         },
         "runs under"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setFont(font);
        window.setGeometry(0, 0, 400, 140);
        c.build(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
        const moldtest::FitReport report = moldtest::checkTextFit(&window);
        EXPECT_FALSE(report.texts.isEmpty());
        if (!c.fault) {
            EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join('\n').toStdString();
            continue;
        }
        EXPECT_FALSE(report.faults.filter(QRegularExpression(QStringLiteral("^") + QLatin1String(c.fault))).isEmpty())
            << report.faults.join('\n').toStdString();
    }
}

// The check itself: a key's text made too long (in a table of this test
// only: entry 121, the keypad's Confirm) is found, in the language under
// test. (One main window per process: the statistics screen, a singleton,
// is filled by each window that is made.)
TEST_F(TextFitTest, TextMadeTooLongIsFound)
{
    const int language = fitLanguage();
    gLan = language;
    const QString saved = gaLanStr[121][language];
    // Too long even for the smallest font the keys go down to.
    gaLanStr[121][language] = saved.repeated(10);
    QStringList faults;
    {
        NumberInput pad(nullptr);
        pad.show();
        faults = check("keypad_too_long", &pad);
    }
    gaLanStr[121][language] = saved;
    ASSERT_FALSE(faults.isEmpty());
    EXPECT_FALSE(faults.filter(saved + saved).isEmpty()) << faults.join('\n').toStdString();
    // The same keypad with the table as it is fits.
    NumberInput pad(nullptr);
    pad.show();
    const QStringList fitting = check("keypad", &pad);
    EXPECT_TRUE(fitting.isEmpty()) << fitting.join('\n').toStdString();
}

TEST_F(TextFitTest, EveryScreenFitsItsTexts)
{
    const int language = fitLanguage();
    ZaZoDadada* w = make(language);
    gpWPara->isPswUsed = 1; // the login level shows on the IO strip
    gpWPara->isShowSnapshot = 1;
    gpWPara->isStatistics = 1;
    w->cycleTime = 9999; // the longest cycle the clock shows, 999.9 s
    ASSERT_EQ(gLan, language);
    QStringList faults;
    // A question that comes up on the way is answered NO at once.
    windowtest::ModalAnswerer answerer;

    // Main window with the menu column and the IO strip.
    w->indexButton->show();
    w->indexButton->raise();
    faults << check("main", w);
    w->indexButton->hide();

    // Login box with its keypad, then the keypads alone.
    if (gpPasswordBox) {
        gpPasswordBox->show();
        faults << check("login", gpPasswordBox);
        gpPasswordBox->hide();
    }
    for (QWidget* pad : {static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad)}) {
        if (!pad)
            continue;
        pad->show();
        pad->raise();
        faults << check(pad == gpNumPad ? "numpad" : "charpad", pad);
        pad->hide();
    }

    // The boxes with the widest multi-line texts of the table.
    QList<QPair<int, int>> widest; // (width, entry)
    const QFontMetrics box(QFont(QStringLiteral("wqy-microhei"), 30));
    for (int e = 0; e < kLanEntries; ++e) {
        const QString text = LanText(e);
        if (!text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('%')))
            continue;
        int wide = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            wide = std::max(wide, box.horizontalAdvance(line));
        widest << qMakePair(wide, e);
    }
    std::sort(widest.begin(), widest.end(), [](auto a, auto b) { return a.first > b.first; });
    for (int i = 0; i < std::min(3, int(widest.size())); ++i) {
        const QString text = LanText(widest[i].second).replace(QLatin1String("\\n"), QLatin1String("\n"));
        gpWarnBox->setText(text);
        gpWarnBox->show();
        faults << check(QStringLiteral("warnbox%1").arg(i), gpWarnBox);
        gpWarnBox->hide();
        gpChooseBox->setText(text);
        gpChooseBox->show();
        faults << check(QStringLiteral("choosebox%1").arg(i), gpChooseBox);
        gpChooseBox->hide();
    }
    // The USB mirror's box with each of its causes.
    for (int cause = 0; cause < 3; ++cause) {
        gpWarnBox->setText(MirrorNotice::text(cause));
        gpWarnBox->show();
        faults << check(QStringLiteral("mirrorbox%1").arg(cause), gpWarnBox);
        gpWarnBox->hide();
    }
    // The parameter-group refusals and the switches a failing disk left
    // half done, filled in as the settings window does. Their lines are broken between words by the table, so the box shows
    // each line whole: one the box had to wrap would break where the words
    // run on (Japanese has no blanks to break at).
    const QPair<int, QString> refusals[] = {
        {1646, LanText(1646).arg(QStringLiteral("North_Line_2"), QStringLiteral("PARAM.db"))},
        {1647, LanText(1647).arg(QStringLiteral("PARAM.db"))},
        {1648, LanText(1648).arg(QStringLiteral("1024.5"), QStringLiteral("3.2"))},
        {1649, LanText(1649).arg(QStringLiteral("1024.5"), QStringLiteral("3.2"))},
        {1730, LanText(1730).arg(QStringLiteral("1200"), QStringLiteral("35"))},
        {1731, LanText(1731).arg(QStringLiteral("1200"), QStringLiteral("35"))},
        {1506, LanText(1506).arg(QStringLiteral("North_Line_2"))},
        {1507, LanText(1507).arg(QStringLiteral("North_Line_2"))}};
    for (const auto& refusal : refusals) {
        gpWarnBox->setText(refusal.second);
        gpWarnBox->show();
        const QString name = QStringLiteral("groupbox%1").arg(refusal.first);
        faults << check(name, gpWarnBox);
        faults << brokenElsewhere(name, gpWarnBox, refusal.second);
        gpWarnBox->hide();
    }

    // A Confirm that cannot save, with each reason, and the refusal while a
    // group switch waits for the restart: each line whole, as the text
    // breaks it.
    const QPair<QString, QString> saveBoxes[] = {
        {QStringLiteral("savebox_full"), LanText(1782).arg(LanText(1810))},
        {QStringLiteral("savebox_readonly"), LanText(1782).arg(LanText(1811))},
        {QStringLiteral("savebox_ioerror"), LanText(1782).arg(LanText(1812))},
        {QStringLiteral("savebox_damaged"), LanText(1782).arg(LanText(1813))},
        {QStringLiteral("savebox_switching"), LanText(1782).arg(LanText(1814))},
        {QStringLiteral("savebox_other"), LanText(1782).arg(LanText(1815))},
        {QStringLiteral("savebox_restart"), LanText(1816)}};
    for (const auto& box : saveBoxes) {
        gpWarnBox->setText(box.second);
        gpWarnBox->show();
        faults << check(box.first, gpWarnBox);
        faults << brokenElsewhere(box.first, gpWarnBox, box.second);
        gpWarnBox->hide();
    }

    // Settings window: every page, the simple display, the records.
    w->setLoginLevel(2);
    w->SlotSystemPara();
    auto* settingsWindow = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settingsWindow);
    for (int page : {0, 1, 3, 4, 5}) {
        settingsWindow->currentPage = page;
        settingsWindow->DoChangePage();
        faults << check(QStringLiteral("settings%1").arg(page), settingsWindow);
    }
    settingsWindow->currentPage = 1;
    settingsWindow->DoChangePage();
    settingsWindow->SlotChangeShowMode();
    faults << check("settings1_simple", settingsWindow);
    settingsWindow->SlotChangeShowMode();
    // The settings window over the main window: nothing of the window's
    // own shows half under its edge.
    settingsWindow->currentPage = 0;
    settingsWindow->DoChangePage();
    faults << check("settings_on_main", w);
    // The records page with a row of each login level, on the main window.
    for (int level : {0, 1, 2}) {
        w->setLoginLevel(level);
        w->InsertRecord(LanText(255), QStringLiteral("operate"));
    }
    w->setLoginLevel(2);
    // And a change of the product delay, 0.5 S to 0.6 S.
    {
        WizardPara changed = *gpWPara;
        changed.trigInDelay[0] = 6;
        WizardPara before = changed;
        before.trigInDelay[0] = 5;
        w->InsertRecord(settings::changeRecord(before, changed), QStringLiteral("set"));
    }
    // A damaged network configuration with one setting kept.
    w->InsertRecord(LanText(1746).arg(1).arg(LanText(1728).arg(QStringLiteral("config.json.bad-20261213221500"))),
                    QStringLiteral("info"));
    settingsWindow->SlotToRecord();
    EXPECT_TRUE(moldtest::waitFor([settingsWindow] { return !settingsWindow->recordsLoading(); }));
    faults << check("records", w);

    // Sub-screens of the settings.
    settingsWindow->SlotShowIOWidget();
    if (settingsWindow->ioWidget) {
        faults << check("io", settingsWindow->ioWidget);
        settingsWindow->ioWidget->hide();
    }
    settingsWindow->SlotShowCustomIONameWidget();
    if (w->ioNameWidget) {
        faults << check("ionames", w->ioNameWidget);
        w->ioNameWidget->hide();
    }
    settingsWindow->SlotTuneCamera();
    if (w->changeCameraWidget) {
        faults << check("cameraorder", w->changeCameraWidget);
        w->changeCameraWidget->hide();
    }
    if (w->hardwareWidget) {
        w->hardwareWidget->show();
        w->hardwareWidget->raise();
        faults << check("hardware", w->hardwareWidget);
        w->hardwareWidget->hide();
    }
    settingsWindow->hide();

    {
        NetworkSettingDialog dialog(nullptr);
        gpNetDialog = &dialog;
        dialog.show();
        faults << check("network", &dialog);
        dialog.hide();
        gpNetDialog = nullptr;
    }
    // The dialog of one network card, wired and wireless.
    {
        NetworkSettingDialog host(nullptr);
        gpNetDialog = &host;
        host.show();
        for (bool wifi : {false, true}) {
            stu_netinfo card;
            card.iswifi = wifi;
            card.name = wifi ? QStringLiteral("wlan0") : QStringLiteral("eth0");
            card.address = QStringLiteral("192.168.100.200");
            card.netmask = QStringLiteral("255.255.255.0");
            card.gateway = QStringLiteral("192.168.100.1");
            card.dns = QStringLiteral("114.114.114.114");
            Network_CardItem_SetDia dialog(card, &host);
            dialog.show();
            faults << check(wifi ? "netcard_wifi" : "netcard", &dialog);
            dialog.hide();
        }
        host.hide();
        gpNetDialog = nullptr;
    }
    {
        VersionDownloadDialog library(nullptr);
        library.show();
        faults << check("versions", &library);
        // Its question, progress and result boxes with each of their texts.
        const QPair<v_SelectBox*, int> boxes[] = {{library.questionBox(), 1745}, {library.progressBox(), 1463},
                                                  {library.resultBox(), 1464}, {library.resultBox(), 1465}};
        for (const auto& b : boxes) {
            // The question names the package.
            b.first->setText(b.second == 1745 ? LanText(1745).arg(QStringLiteral("V18.0.1.62_turntable_release.tar.gz"))
                                              : LanText(b.second));
            b.first->show();
            faults << check(QStringLiteral("versions_box%1").arg(b.second), b.first);
            b.first->hide();
        }
        library.hide();
    }

    // The picture storage settings and the statistics' date choice.
    {
        SaveImageSettingDailog storage(nullptr);
        storage.show();
        faults << check("storage", &storage);
        storage.hide();
        DateSeletDialog dates(nullptr);
        dates.show();
        faults << check("dates", &dates);
        dates.hide();
    }

    // Help.
    if (w->helpWidget) {
        w->helpWidget->show();
        w->helpWidget->raise();
        faults << check("help", w->helpWidget);
        w->helpWidget->hide();
    }

    // Region editor.
    w->uiState = 0;
    w->SlotAdjustArea();
    if (w->drawRoiWidget && w->drawRoiWidget->isVisible()) {
        faults << check("regioneditor", w);
        w->SlotReturn();
    }

    // The alarm: all cameras, the region editor as alarm panel beside the
    // IO strip with the long cycle's time.
    w->uiState = 2;
    w->showCamera = numCamera;
    w->ChangeCammer();
    w->indexButton->hide();
    ASSERT_TRUE(services::hooks().openRegionEditor);
    services::hooks().openRegionEditor();
    faults << check("alarm", w);
    if (services::hooks().regionEditorRestart)
        services::hooks().regionEditorRestart();
    w->uiState = 0;

    // Statistics.
    w->SlotShowStatistics();
    faults << check("statistics", StatisticsWidget::getInstance());
    StatisticsWidget::getInstance()->hide();

    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// A machine with one camera: its view over the whole screen, the menu
// column and the IO strip, image zoom off.
TEST_F(TextFitTest, OneCameraMainWindowFitsItsTexts)
{
    const int language = fitLanguage();
    writeFile("Plugins/Cameras/simcamera.json",
              R"({"pluginName":"SimCamera","simulated":true,"cameras":[{"serial":"SIMFIT0001","fps":0}]})");
    ZaZoDadada* w = make(language);
    ASSERT_EQ(numCamera, 1);
    gpWPara->isPswUsed = 1;
    w->cycleTime = 9999;
    QStringList faults;
    windowtest::ModalAnswerer answerer;
    ASSERT_EQ(gpWPara->isImageZoom, 0);
    EXPECT_FALSE(w->zoomSlider->isVisible()) << "the zoom slider over the picture with image zoom off";
    faults << check("onecamera_main", w);
    w->indexButton->show();
    w->indexButton->raise();
    faults << check("onecamera_menu", w);
    w->indexButton->hide();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// The hold of factory parameters put in for a damaged PARAM.db (no good
// copy), in the language the panel had: its boxes and the main window with
// the clamp held, then, after Confirm on the parameters' page, the main
// window with the clamp released (and a picture of the records page).
TEST_F(TextFitTest, TheParameterHoldFitsBeforeAndAfterConfirm)
{
    const int language = fitLanguage();
    store("system2", 13, language);
    writeFile("language.txt", QByteArray::number(language) + '\n'); // kept by an earlier run
    {
        QFile param(path("PARAM.db"));
        ASSERT_TRUE(param.open(QIODevice::ReadWrite));
        ASSERT_EQ(param.write(QByteArray(512, '\x5a')), 512);
    }
    gSource = -1;
    {
        windowtest::ModalAnswerer answerer;
        window_.reset(new ZaZoDadada(nullptr));
    }
    ZaZoDadada* w = window_.get();
    w->showFullScreen();
    ASSERT_TRUE(moldtest::waitFor([w] { return w->isVisible() && w->width() == gShowW; }));
    // The start's own box comes once the window shows; it is closed when
    // it comes, and the checks below show it on their own.
    bool told = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&told] {
        if (gpWarnBox && gpWarnBox->isVisible()) {
            gpWarnBox->done(0);
            told = true;
        }
    });
    closer.start(50);
    ASSERT_TRUE(moldtest::waitFor([&told] { return told; })) << "no box of the hold";
    closer.stop();
    windowtest::ModalAnswerer answerer;
    ASSERT_EQ(gLan, language) << "the held panel speaks another language";
    ASSERT_TRUE(ZaZoDadada::clampHeld());
    QStringList faults;
    for (int entry : {1642, 1644}) {
        gpWarnBox->setText(LanText(entry).replace(QLatin1String("\\n"), QLatin1String("\n")));
        gpWarnBox->show();
        faults << check(QStringLiteral("hold_box%1").arg(entry), gpWarnBox);
        gpWarnBox->hide();
    }
    faults << check("hold_main", w);

    w->setLoginLevel(2);
    w->SlotSystemPara();
    auto* settingsWindow = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settingsWindow);
    settingsWindow->accept();
    // The save runs in a thread of its own; the hold ends when it reports.
    EXPECT_TRUE(moldtest::waitFor([] { return !ZaZoDadada::clampHeld(); }));
    EXPECT_FALSE(gpControlIO->requestedOn(OutClamp));
    faults << check("hold_confirmed_main", w);
    w->SlotSystemPara();
    settingsWindow->SlotToRecord();
    EXPECT_TRUE(moldtest::waitFor([settingsWindow] { return !settingsWindow->recordsLoading(); }));
    // The records page with the hold's records is pictured for a look; how
    // the page shows long records is judged by the records page's checks.
    check("hold_confirmed_records", w);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// The multi-detection mode with eight detections: the IO strip with all its
// inputs and outputs, the settings' pages with the detections' rows, and the
// IO screen. (After the walk above: a second window fills the statistics
// screen once more, which is not looked at here.)
TEST_F(TextFitTest, MultiDetectionScreensFitTheirTexts)
{
    const int language = fitLanguage();
    store("numFailDetect", 1, 3);
    store("system8", 1, 8);
    ZaZoDadada* w = make(language);
    gpWPara->isPswUsed = 1;
    QStringList faults;
    windowtest::ModalAnswerer answerer;
    w->indexButton->show();
    w->indexButton->raise();
    faults << check("multidet_main", w);
    w->indexButton->hide();
    w->setLoginLevel(2);
    w->SlotSystemPara();
    auto* settingsWindow = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settingsWindow);
    for (int page : {0, 1, 3, 4}) {
        settingsWindow->currentPage = page;
        settingsWindow->DoChangePage();
        faults << check(QStringLiteral("multidet_settings%1").arg(page), settingsWindow);
    }
    settingsWindow->SlotShowIOWidget();
    if (settingsWindow->ioWidget) {
        faults << check("multidet_io", settingsWindow->ioWidget);
        settingsWindow->ioWidget->hide();
    }
    settingsWindow->hide();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

} // namespace
