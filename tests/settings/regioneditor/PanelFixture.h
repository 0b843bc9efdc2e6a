#pragma once
// The real main window with the region editor registered, in a temporary
// installation folder (staged factory files, pictures, simulated cameras
// with no frame rate) and the simulated IO board on a pseudo-terminal.

#include "TempInstall.h"
#include "WindowTestSupport.h"

#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "settings/regioneditor/DrawROIWidget.h"

#include <QStringList>

#include <memory>

class CammerWidget;

namespace paneltest {

class PanelTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window with `cameras` simulated cameras.
    ZaZoDadada* make(int cameras = 2);
    // For screenshots: the window full screen with a panel made anew in
    // `language` (the window read its own language from PARAM.db).
    ZaZoDadada* makeInLanguage(int language, int cameras = 2);
    DrawROIWidget* panel() const;
    CammerWidget* view(int c) const;
    // Opens the editor as the menu does (uiState 3, then the hook).
    void openEditor();
    // End Set with every question answered `answer` (1 YES, 0 NO); the texts
    // of the boxes that came up.
    QStringList endSet(int answer);
    QStringList saveData(int answer);
    // Waits for the panel's stores and takes their outcomes.
    void settleStores();
    // sqlite3 CLI output of a query on a database file of the installation.
    QString sqlite(const QString& file, const QString& sql) const;
    // Remarks of the "set" records, in order.
    QStringList setRecords() const;
    // Rows of table cammer<c> as "name|value" lines.
    QString cameraRows(int c) const;

    iosim::SimBoard board_;
    std::unique_ptr<ZaZoDadada> window_;
};

} // namespace paneltest
