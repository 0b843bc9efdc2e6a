#pragma once
// The settings window's actions on the real main window: the fixture of the
// action tests (test_settings_actions.cpp, test_settings_usb.cpp).

#include "SettingsFixture.h"

#include "../../app/window/WindowTestSupport.h"

#include "platform/CommandRunner.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/MessageBoxes.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

namespace settingstest {

class ActionsTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        WizardParaWidget::setEndFunction([this](int status) { ended_ << status; });
    }
    void TearDown() override
    {
        WizardParaWidget::setEndFunction({});
        WizardParaWidget::setUpdateFileChooser({});
        SettingsTest::TearDown();
    }
    void cameras(int n)
    {
        QString list;
        for (int i = 1; i <= n; ++i)
            list += QStringLiteral("%1{\"serial\":\"SIMACT000%2\",\"fps\":0}").arg(i > 1 ? "," : "").arg(i);
        writeFile("Plugins/Cameras/simcamera.json",
                  ("{\"pluginName\":\"SimCamera\",\"simulated\":false,\"cameras\":[" + list + "]}").toUtf8());
    }
    // The commands logged from line `from` on, without their time stamps.
    static QStringList commands(int from)
    {
        QStringList out;
        for (const QString& l : platform::CommandRunner::loggedCommands().mid(from))
            out << l;
        return out;
    }
    static bool logged(const QStringList& lines, const QString& command)
    {
        for (const QString& l : lines)
            if (l.endsWith(QLatin1Char(' ') + command) || l == command)
                return true;
        return false;
    }
    static int position(const QStringList& lines, const QString& command)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(QLatin1Char(' ') + command) || lines[i] == command)
                return i;
        return -1;
    }
    // Answers every box by the text it shows: YES unless `no` holds it.
    QStringList answeringBy(const QStringList& no, const std::function<void()>& f)
    {
        windowtest::ModalAnswerer answerer;
        answerer.answer = [&no](QDialog* d) {
            QString text;
            if (auto* c = qobject_cast<ChooseBox*>(d))
                text = c->text();
            d->done(no.contains(text) ? 0 : 1);
        };
        f();
        return answerer.texts;
    }
    QByteArray bytes(const QString& relative) { return readFile(relative); }

    QList<int> ended_;
};

} // namespace settingstest
