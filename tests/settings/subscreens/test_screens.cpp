// The help viewer, the camera order screen and the hardware list; the last
// two also on the real main window with simulated cameras.

#include "StubSettings.h"

#include "../../app/window/WindowTestSupport.h"
#include "../../params/ParamTestUtil.h"
#include "../window/SettingsFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "settings/subscreens/HardwareConfigurationWidget.h"
#include "settings/subscreens/HelpWidget.h"
#include "settings/subscreens/SubscreenRegistration.h"
#include "settings/subscreens/WidgetChangeCamera.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QFile>

#include <gtest/gtest.h>

namespace subscreenstest {
namespace {

class ScreenTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        windowtest::fillTextTable();
        gLan = 0;
        gHelpC = 0;
    }
    void TearDown() override
    {
        gLan = 0;
        TempInstallTest::TearDown();
    }
    // `count` pictures in a folder, page k (in name order) `width` + k wide;
    // written in reverse name order.
    void writePages(const QString& folder, int count, int width = 10, QColor colour = Qt::red)
    {
        QDir().mkpath(path(folder));
        for (int k = count - 1; k >= 0; --k) {
            QImage page(width + k, width == 1920 ? 1080 : 10, QImage::Format_RGB32);
            page.fill(colour);
            ASSERT_TRUE(page.save(path(QStringLiteral("%1/p%2.png").arg(folder).arg(k, 2, 10, QLatin1Char('0')))));
        }
    }
};

TEST_F(ScreenTest, HelpShowsAtMostFiftyPagesInNameOrder)
{
    writePages("help", 60);
    writeFile("help/00-broken.png", "not a picture");
    writeFile("help/readme.txt", "not a page");
    HelpWidget help(nullptr);
    ASSERT_EQ(help.pageCount(), 50);
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(help.page(k).width(), 10 + k) << k;
    EXPECT_EQ(help.geometry(), QRect(0, 0, gShowW, gShowH));

    gHelpC = 49;
    help.nextButton->click();
    EXPECT_EQ(gHelpC, 0);
    help.lastButton->click();
    EXPECT_EQ(gHelpC, 49);
    help.alarmButton->click();
    EXPECT_EQ(gHelpC, 6);
    help.show();
    help.returnButton->click();
    EXPECT_FALSE(help.isVisible());
}

TEST_F(ScreenTest, HelpFolderFollowsTheLanguage)
{
    writePages("help", 2);
    writePages("help-en", 3);
    // An installation from before the traditional Chinese and Japanese pages:
    // both show the English ones.
    const std::pair<int, int> older[] = {{0, 2}, {1, 3}, {2, 3}, {3, 3}};
    for (const auto& [language, pages] : older) {
        gLan = language;
        EXPECT_EQ(HelpWidget(nullptr).pageCount(), pages) << language;
    }
    writePages("help-tw", 4);
    writePages("help-ja", 5);
    const std::pair<int, int> all[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}};
    for (const auto& [language, pages] : all) {
        gLan = language;
        EXPECT_EQ(HelpWidget(nullptr).pageCount(), pages) << language;
    }
}

// The help pages of each language, as drawn at build time: the same pages in
// the same order (the viewer's alarm button opens the seventh), and every
// button or page they name in quotes is one the panel shows in that language.
TEST_F(ScreenTest, HelpPagesNameWhatThePanelShows)
{
    struct Language {
        const char* file;
        int slot;
        QRegularExpression quoted;
    };
    const Language languages[] = {
        {"zh", 0, QRegularExpression(QStringLiteral("“([^”]+)”"))},
        {"en", 1, QRegularExpression(QStringLiteral("\"([^\"]+)\""))},
        {"tw", 2, QRegularExpression(QStringLiteral("「([^」]+)」"))},
        {"ja", 3, QRegularExpression(QStringLiteral("「([^」]+)」"))},
    };
    const QString sources = qEnvironmentVariable("MOLD_SOURCE_DIR");
    ASSERT_FALSE(sources.isEmpty());
    int pageCount = -1;
    for (const Language& language : languages) {
        QFile file(sources + QStringLiteral("/resources/help/pages-%1.txt").arg(language.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << language.file;
        const QString text = QString::fromUtf8(file.readAll());
        QStringList pages;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("# ")))
                pages.append(QString());
            else if (!pages.isEmpty())
                pages.last() += line;
        }
        if (pageCount < 0)
            pageCount = pages.size();
        EXPECT_EQ(pages.size(), pageCount) << language.file;
        ASSERT_GT(pages.size(), HelpWidget::kAlarmPage) << language.file;
        EXPECT_TRUE(pages[HelpWidget::kAlarmPage].contains(LanText(61, language.slot).trimmed()))
            << language.file << ": the alarm page names the re-detect button";

        // A text the panel breaks onto lines (a button's) reads as its words.
        QSet<QString> panel;
        for (int entry = 0; entry < kLanEntries; ++entry) {
            panel.insert(gaLanStr[entry][language.slot].trimmed());
            panel.insert(gaLanStr[entry][language.slot].simplified());
        }
        auto match = language.quoted.globalMatch(text);
        int names = 0;
        while (match.hasNext()) {
            const QString name = match.next().captured(1);
            ++names;
            EXPECT_TRUE(panel.contains(name)) << language.file << ": \"" << name.toStdString()
                                              << "\" is shown nowhere on the panel";
        }
        EXPECT_GT(names, 20) << language.file;
    }
}

TEST_F(ScreenTest, HelpNeverAsksForAPageThatWasNotLoaded)
{
    {
        HelpWidget none(nullptr); // no ./help/ at all
        EXPECT_EQ(none.pageCount(), 0);
        gHelpC = 4;
        none.nextButton->click();
        none.lastButton->click();
        none.alarmButton->click();
        EXPECT_EQ(gHelpC, 4);
        none.grab(); // paints without a page
    }
    writePages("help", 3, 1920);
    HelpWidget three(nullptr);
    three.alarmButton->click();
    EXPECT_EQ(gHelpC, 2); // the last page stands in for the alarm page
    gHelpC = 6;           // as the region editor may set it
    const QImage shot = three.grab().toImage();
    EXPECT_EQ(gHelpC, 2);

    // The grey strip behind the buttons covers (1290,0)-(1919,69) exactly.
    const QRgb gray = QColor(Qt::gray).rgb();
    EXPECT_EQ(shot.pixel(1290, 0), gray);
    EXPECT_EQ(shot.pixel(1919, 69), gray);
    EXPECT_EQ(shot.pixel(1295, 30), gray);
    EXPECT_EQ(shot.pixel(1289, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel(1290, 70), QColor(Qt::red).rgb());
}

TEST_F(ScreenTest, CameraOrderIsWiderInJapanese)
{
    const int cameras = numCamera;
    numCamera = 3;
    struct Case {
        int language, width, comboX;
    };
    for (const Case& c : {Case{0, 550, 360}, Case{1, 550, 360}, Case{3, 750, 375}}) {
        gLan = c.language;
        WidgetChangeCamera order(nullptr);
        EXPECT_EQ(order.geometry(), QRect((gShowW - c.width) / 2, (gShowH - 560) / 2, c.width, 560)) << c.language;
        EXPECT_EQ(order.cameraCombo[2]->geometry(), QRect(c.comboX, 130, 160, 50)) << c.language;
        EXPECT_EQ(order.confirmButton->geometry(), QRect(30, 490, c.width - 61, 50)) << c.language;
    }
    numCamera = cameras;
}

TEST_F(ScreenTest, HardwareListReadsConfTxt)
{
    writeFile("conf.txt", "A_b\tx_y\tignored\nA_b\tlast_one\n\nkey_only\n");
    QList<QPair<QString, QString>> list{{"stale", "entry"}};
    HardwareConfigurationWidget::loadConfiguration(list);
    EXPECT_EQ(list, (QList<QPair<QString, QString>>{{"A b", "x y"}, {"A b", "last one"}, {"key only", ""}}));
    QMap<QString, QString> map;
    HardwareConfigurationWidget::loadConfiguration(map);
    EXPECT_EQ(map, (QMap<QString, QString>{{"A_b", "last one"}, {"key_only", ""}}));

    QFile::remove(path("conf.txt"));
    HardwareConfigurationWidget empty(nullptr);
    EXPECT_EQ(empty.layout->count(), 1); // the Confirm button alone
    EXPECT_EQ(empty.countLabel, nullptr);
    EXPECT_EQ(empty.size(), QSize(1500, 800));
}

// ---- on the real main window ----

class MainWindowScreenTest : public settingstest::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        settings::registerSubscreenHooks();
    }
    void TearDown() override
    {
        if (window_ && realSettings_)
            window_->wizardParaWidget = realSettings_;
        SettingsTest::TearDown();
    }
    void cameras(int count, bool simulated, int kind)
    {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list << QStringLiteral(R"({"serial":"SIMORDER%1","fps":0,"kind":%2})").arg(i, 4, 10, QLatin1Char('0')).arg(kind);
        writeFile("Plugins/Cameras/simcamera.json",
                  QStringLiteral(R"({"pluginName":"SimCamera","simulated":%1,"cameras":[%2]})")
                      .arg(simulated ? "true" : "false", list.join(','))
                      .toUtf8());
    }
    // The main window's settings window replaced by the stand-in.
    void standIn()
    {
        realSettings_ = window_->wizardParaWidget;
        window_->wizardParaWidget = &stub_;
    }
    StubSettings stub_;
    QWidget* realSettings_ = nullptr;
};

TEST_F(MainWindowScreenTest, CameraOrderIsStoredBySerialNumber)
{
    cameras(3, true, 0);
    make();
    ASSERT_EQ(numCamera, 3);
    auto* order = qobject_cast<WidgetChangeCamera*>(window_->changeCameraWidget);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->cameraOrder, (QVector<int>{0, 1, 2}));
    ASSERT_EQ(order->cameraCombo[0]->count(), 3);
    EXPECT_EQ(order->cameraCombo[0]->itemText(2), "3  号");
    standIn();
    order->show();

    // Cameras 2, 2, 3: refused, nothing stored.
    const QByteArray before = readFile("SN.db");
    order->cameraCombo[0]->setCurrentIndex(1);
    QStringList texts = answering(QDialog::Accepted, [&] { order->confirmButton->click(); });
    EXPECT_EQ(texts, QStringList{"2号重复设置，请重新修改！"});
    EXPECT_EQ(readFile("SN.db"), before);
    EXPECT_TRUE(order->isVisible());
    EXPECT_EQ(stub_.shutDowns, 0);

    // Cameras 3, 1, 2.
    order->cameraCombo[0]->setCurrentIndex(2);
    order->cameraCombo[1]->setCurrentIndex(0);
    order->cameraCombo[2]->setCurrentIndex(1);
    texts = answering(QDialog::Accepted, [&] { order->confirmButton->click(); });
    EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
    EXPECT_FALSE(order->isVisible());
    EXPECT_EQ(stub_.shutDowns, 1);
    const QMap<QString, QString> rows = paramtest::readRows(QStringLiteral("SN.db"));
    QStringList stored;
    for (int k = 0; k < 8; ++k)
        stored << rows.value(QStringLiteral("serialNB%1").arg(k));
    EXPECT_EQ(stored, QStringList({"SIMORDER0003", "SIMORDER0001", "SIMORDER0002", "0", "0", "0", "0", "0"}));

    // SN.db without its table: the failure is shown and no restart offered.
    {
        QProcess drop;
        drop.start("sqlite3", {path("SN.db"), "drop table sysparam"});
        ASSERT_TRUE(drop.waitForFinished(10000));
    }
    order->show();
    texts = answering(QDialog::Accepted, [&] { order->confirmButton->click(); });
    EXPECT_EQ(texts, QStringList{LanText(1380)});
    EXPECT_TRUE(order->isVisible());
    EXPECT_EQ(stub_.shutDowns, 1);
}

TEST_F(MainWindowScreenTest, OneCameraGivesOneChoice)
{
    cameras(1, true, 0);
    make();
    auto* order = qobject_cast<WidgetChangeCamera*>(window_->changeCameraWidget);
    ASSERT_NE(order, nullptr);
    ASSERT_NE(order->cameraCombo[0], nullptr);
    EXPECT_EQ(order->cameraCombo[1], nullptr);
    EXPECT_EQ(order->cameraCombo[0]->count(), 1);
    EXPECT_EQ(order->cameraCombo[0]->itemText(0), "1  号");
}

TEST_F(MainWindowScreenTest, HardwareListShowsConfTxtAndTheCameraCount)
{
    writeFile("conf.txt", "CPU_Model\tIntel_i5\textra_part\n\nDisk\t\nCount\t5\nMemory\n");
    struct Case {
        bool simulated;
        int kind;
        const char* count;
    };
    for (const Case& c : {Case{true, 0, "0"}, Case{false, 1, "3"}}) {
        SCOPED_TRACE(c.count);
        cameras(3, c.simulated, c.kind);
        make();
        auto* list = qobject_cast<HardwareConfigurationWidget*>(window_->hardwareWidget);
        ASSERT_NE(list, nullptr);
        auto label = [list](int row, int column) {
            QLayoutItem* item = list->layout->itemAtPosition(row, column);
            return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        };
        const struct {
            const char* key;
            const char* value;
            Qt::GlobalColor colour;
        } rows[] = {{"CPU Model", "Intel i5", Qt::yellow}, {"Disk", "", Qt::cyan}, {"Count", "", Qt::yellow},
                    {"Memory", "", Qt::cyan}};
        for (int r = 0; r < 4; ++r) {
            ASSERT_NE(label(r, 0), nullptr) << r;
            EXPECT_EQ(label(r, 0)->text(), rows[r].key) << r;
            EXPECT_EQ(label(r, 1)->text(), rows[r].value) << r;
            EXPECT_EQ(label(r, 0)->palette().color(QPalette::Inactive, QPalette::WindowText),
                      QColor(rows[r].colour))
                << r;
            EXPECT_EQ(label(r, 1)->palette().color(QPalette::Active, QPalette::WindowText), QColor(rows[r].colour))
                << r;
        }
        EXPECT_EQ(list->countLabel, label(2, 1));
        EXPECT_EQ(list->layout->itemAtPosition(4, 0)->widget(), list->confirmButton);
        list->show();
        EXPECT_EQ(list->countLabel->text(), c.count);
        list->slotConfirm();
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(window_->wizardParaWidget->isVisible());
        window_->wizardParaWidget->hide();
        shutDown();
    }
}

} // namespace
} // namespace subscreenstest
