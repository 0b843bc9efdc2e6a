#pragma once
// The real main window with the settings window registered, built offscreen
// in a temporary installation folder (staged factory files, pictures and the
// simulated camera plug-in) with the simulated IO board on a pseudo-terminal.

#include "TempInstall.h"

#include "iosim/SimBoard.h"

#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class WizardParaWidget;
class ZaZoDadada;

namespace settingstest {

// Rows of table sysparam: name -> the value's whitespace-separated parts.
using Dump = QMap<QString, QStringList>;

class SettingsTest : public moldtest::TempInstallTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds the main window (modal boxes of the start-up answered NO).
    ZaZoDadada* make();
    // Destroys the main window (a new start follows with make()).
    void shutDown();
    // The settings window of the main window, opened from the menu.
    WizardParaWidget* open();
    WizardParaWidget* settings() const;

    // Runs f with every modal box answered by `result`; the box texts come
    // back in order.
    QStringList answering(int result, const std::function<void()>& f);

    // Table sysparam of PARAM.db in the installation folder.
    Dump dump();
    // Sets one stored number (row, 1-based position) before a start.
    void store(const QString& row, int position, int value);
    // Positions (row, 1-based position) where two dumps differ.
    static QVector<QPair<QString, int>> differences(const Dump& a, const Dump& b);
    // Rows (remarks, type) of table RECORD in RECORD.db.
    QList<QPair<QString, QString>> records();
    // simcamera.log lines of one camera from line `from` on, as "call args".
    QStringList cameraCalls(const QString& serial, int from = 0);
    int cameraLogLines();

    iosim::SimBoard board_;
    std::unique_ptr<ZaZoDadada> window_;
};

} // namespace settingstest
