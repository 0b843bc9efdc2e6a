#pragma once
// The menu column along the right edge of the main window: a logo, then the
// buttons that start and stop detection, open the settings and the region
// editor, resample templates, show the statistics and take snapshots. Each
// button only calls a slot of the main window; the column decides which
// buttons the machine mode and options show, and hides itself when collapsed.

#include <QWidget>

class ColorButton;
class ComboBox;
class QPushButton;
class QTimer;
class ZaZoDadada;

class IndexButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexButton(ZaZoDadada* parent);

    void Reset();
    void ResetComboChooseManualTrig();
    int CurChooseTrig() const;
    // 0: hide the column (buttons on); 1: follow `expanded`; other: leave the
    // column's visibility and show the main buttons.
    void ShowHide(int mode);
    void checkShowHide();

    ColorButton* startStopButton = nullptr;
    QTimer* hideTimer = nullptr;
    bool expanded = false;
    QPushButton* logoButton = nullptr;
    ColorButton* reTrainButton = nullptr;
    ColorButton* areaButton = nullptr;
    ColorButton* sysParaButton = nullptr;
    ColorButton* multiScreenButton = nullptr;
    ColorButton* statisticsButton = nullptr;
    ColorButton* productSnapButton = nullptr;
    ColorButton* moldSnapButton = nullptr;
    ComboBox* trigCombo = nullptr;
    ColorButton* snapButton = nullptr;
    int logoHeight = 96;

public slots:
    void SlotShowHideTimeout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
