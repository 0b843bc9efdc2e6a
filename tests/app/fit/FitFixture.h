#pragma once
// The fixture of the fit checks: a temporary installation with the staged
// program files, the simulated IO board, the main window made in a language
// (MOLD_FIT_LANGUAGE), and check(): a picture of a screen to MOLD_FIT_SHOTS
// and its texts judged (TextFit.h).

#include "TempInstall.h"
#include "TextFit.h"
#include "../window/WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "Static/geometry.h"
#include "settings/update/UpdateRegistration.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>
#include "Wait.h"

namespace statistics {
void registerTypes();
void registerHooks();
} // namespace statistics
namespace settings {
void registerHooks();
void registerSubscreenHooks();
void registerNetworkHooks();
} // namespace settings
void registerRegionEditor();

namespace fittest {

inline const char* const kTags[kLanCount] = {"zh", "en", "tw", "ja"};

inline int fitLanguage() { return qBound(0, qEnvironmentVariableIntValue("MOLD_FIT_LANGUAGE"), kLanCount - 1); }

class TextFitTest : public moldtest::TempInstallTest {
protected:
    static void SetUpTestSuite()
    {
        startup::registerFontSubstitutions();
        statistics::registerTypes();
        statistics::registerHooks();
        settings::registerHooks();
        registerRegionEditor();
        settings::registerUpdateHooks();
        settings::registerSubscreenHooks();
        settings::registerNetworkHooks();
    }

    void SetUp() override
    {
        TempInstallTest::SetUp();
        copyStage();
        windowtest::fillTextTable();
        LoadPixmaps();
        ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
        qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
        ControlPort::resetSharedState();
        shots_ = qEnvironmentVariable("MOLD_FIT_SHOTS");
        if (!shots_.isEmpty())
            QDir().mkpath(shots_);
    }
    void TearDown() override
    {
        window_.reset();
        board_.stop();
        qunsetenv("MOLD_SERIAL_DEVICE");
        TempInstallTest::TearDown();
    }

    // Stores value `value` at 1-based position `position` of row `row` of
    // the parameter set.
    void store(const QString& row, int position, int value)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fitParams");
            db.setDatabaseName(path("PARAM.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare("select value from sysparam where name=?");
            q.addBindValue(row);
            ASSERT_TRUE(q.exec() && q.next()) << row.toStdString();
            QStringList values = q.value(0).toString().split(' ');
            ASSERT_GE(values.size(), position);
            values[position - 1] = QString::number(value);
            QSqlQuery u(db);
            u.prepare("update sysparam set value=? where name=?");
            u.addBindValue(values.join(' '));
            u.addBindValue(row);
            ASSERT_TRUE(u.exec());
        }
        QSqlDatabase::removeDatabase("fitParams");
    }

    ZaZoDadada* make(int language)
    {
        store("system2", 13, language);
        gSource = -1; // no region editor left open by an earlier window
        {
            windowtest::ModalAnswerer answerer;
            window_.reset(new ZaZoDadada(nullptr));
        }
        window_->showFullScreen();
        EXPECT_TRUE(moldtest::waitFor([this] { return window_->isVisible() && window_->width() == gShowW; }));
        return window_.get();
    }

    // Lets pending layouts and paints happen, takes the picture and judges
    // the texts; a fault line per text that does not fit.
    QStringList check(const QString& name, QWidget* screen)
    {
        if (!moldtest::waitFor([screen] { return screen->isVisible(); }))
            return {name + QStringLiteral(": not shown")};
        if (screen->isWindow() && !QTest::qWaitForWindowExposed(screen, 20000))
            return {name + QStringLiteral(": not exposed")};
        for (int i = 0; i < 5; ++i) {
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        if (!shots_.isEmpty())
            screen->grab().save(QStringLiteral("%1/%2_%3.png").arg(shots_, name, QLatin1String(kTags[gLan])));
        const moldtest::FitReport report = moldtest::checkTextFit(screen);
        lastReport_ = report;
        QStringList faults;
        if (report.texts.isEmpty())
            faults << QStringLiteral("%1: no text drawn").arg(name);
        for (const QString& f : report.faults)
            faults << name + QStringLiteral(": ") + f;
        return faults;
    }

    // A fault when `widget` drew `text` in other lines than the text breaks it
    // into (a line the widget had to wrap itself; in Chinese and Japanese such
    // a wrap breaks inside a word).
    QStringList brokenElsewhere(const QString& name, const QWidget* widget, const QString& text) const
    {
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines << line.trimmed();
        const QStringList drawn = drawnLines(widget);
        if (drawn == lines)
            return {};
        return {name + QStringLiteral(": lines broken elsewhere than the text breaks them: ") + drawn.join(QStringLiteral(" / "))};
    }

    // The lines `widget` itself drew in the last check(), top to bottom (the
    // runs of one line joined, outer blanks dropped).
    QStringList drawnLines(const QWidget* widget) const
    {
        QList<moldtest::DrawnText> runs;
        for (const moldtest::DrawnText& t : lastReport_.texts)
            if (t.widget == widget)
                runs << t;
        std::sort(runs.begin(), runs.end(), [](const moldtest::DrawnText& a, const moldtest::DrawnText& b) {
            return a.rect.center().y() < b.rect.center().y();
        });
        QList<QList<moldtest::DrawnText>> lines;
        for (const moldtest::DrawnText& t : runs) {
            if (lines.isEmpty() || t.rect.center().y() - lines.last().first().rect.center().y() > t.rect.height() / 2)
                lines.append(QList<moldtest::DrawnText>());
            lines.last() << t;
        }
        QStringList out;
        for (QList<moldtest::DrawnText>& line : lines) {
            std::sort(line.begin(), line.end(), [](const moldtest::DrawnText& a, const moldtest::DrawnText& b) {
                return a.rect.left() < b.rect.left();
            });
            QString text;
            for (const moldtest::DrawnText& t : line)
                text += t.text;
            out << text.trimmed();
        }
        return out;
    }

    iosim::SimBoard board_;
    std::unique_ptr<ZaZoDadada> window_;
    QString shots_;
    moldtest::FitReport lastReport_;
};

} // namespace fittest
