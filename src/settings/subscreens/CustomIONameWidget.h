#pragma once
// The IO names screen: a name from a fixed list for each of the eight
// configurable inputs (physical 1, 3..9) and outputs (physical 1, 2, 4..9).
// Confirm writes the choices into the edit copy gpWParaBak and into the IO
// screen, which shows the new names at once, and returns to the settings
// window. Every show reloads the lists from gpWParaBak.

#include <QWidget>

class ColorButton;
class ComboBox;
class IOWidget;
class QGridLayout;
class QLabel;
class ZaZoDadada;

// Fixed labels of the configurable inputs and outputs, per language slot.
extern const char* const gCustomInputName[8][4];
extern const char* const gCustomOutputName[8][4];

class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    // A child of the main window; the settings window and its IO screen are
    // taken from it (they must exist before).
    explicit CustomIONameWidget(ZaZoDadada* parent);
    // The same with the settings window and IO screen given (either may be
    // null).
    CustomIONameWidget(QWidget* parent, QWidget* settings, IOWidget* io);

    // Lists from the IO screen's name indexes (once, at start).
    void init();

    QWidget* settingsWindow = nullptr;
    IOWidget* ioWidget = nullptr;
    ComboBox* inputCombo[8] = {};
    ComboBox* outputCombo[8] = {};
    QLabel* inputLabel[8] = {};
    QLabel* outputLabel[8] = {};
    ColorButton* confirmButton = nullptr;
    QGridLayout* layout = nullptr;

public slots:
    void accept();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
};
