#pragma once
// The multi-detection IO screen: how many detections a cycle has, which
// configurable input triggers each of up to eight trigger rows, which
// detections each row starts and what the row does with its outputs.
//
// A grid of IOCheckComBO rows: column c is detection c; checking column c in
// row r makes r the trigger row of detection c. The exclusion rule keeps the
// rows owning their detections in ascending order, and the trigger lists are
// chained so that a row never offers an input below the previous row's.
//
// Confirm writes the screen into the edit copy gpWParaBak; the settings
// window commits it. The screen reloads from gpWParaBak every time it is
// shown, so an edit that was abandoned never comes back.
//
// The settings window is reached by name only (ResetReCheck1Text(QString),
// DoChangePage()); a parent without those slots makes the calls no-ops.

#include <QString>
#include <QWidget>

class CheckBox;
class ColorButton;
class ComboBox;
class IOWidget;
class QHBoxLayout;
class QLabel;
class WizardPara;

// One trigger row: trigger list, eight detection check boxes, cut-mode list.
class IOCheckComBO : public QWidget {
    Q_OBJECT
public:
    // The screen passes an empty title and 8 boxes; the row always holds 8.
    IOCheckComBO(IOWidget* owner, QString title, int boxes);

    // Rebuilds the trigger list with the inputs first .. count - 1 (silently)
    // and shows the boxes 0 .. count - 1.
    void SetIONum(int count, int first);
    // Rebuilds the trigger list from `first` on and passes the row's trigger
    // down to the next row.
    void updateTriginCombo(int first);
    // Trigger entries and box texts from the screen's name indexes.
    void resetName();
    // Enable: checkable, yellow. Disable: unchecked (reported), not
    // checkable, grey.
    void setCheckdisable(int column, bool enable);
    void setCheckdisables(bool enable);
    bool getCheckComboStatus(int column) const;
    void setCheckComboStatus(int column, bool on);

    QLabel* titleLabel = nullptr;
    ComboBox* trigCombo = nullptr;
    ComboBox* cutModeCombo = nullptr;
    CheckBox* checkBoxes[8] = {};
    IOWidget* owner = nullptr;
    QHBoxLayout* layout = nullptr;
    int rowIndex = 0;
    int trigIndex = 0; // chosen configurable input, 0..7
    int trigFirst = 0; // configurable input of trigger entry 0

signals:
    void clickeCheckBox(int row, int column, int state);
    void changeTrigin(int row, int trigger);

public slots:
    void Slotclick0(int state);
    void Slotclick1(int state);
    void Slotclick2(int state);
    void Slotclick3(int state);
    void Slotclick4(int state);
    void Slotclick5(int state);
    void Slotclick6(int state);
    void Slotclick7(int state);
    void SlotChangeTrigin(int index);
    void SlotChangeCutMode(int index);

private:
    void clicked(int column, int state);
};

class IOWidget : public QWidget {
    Q_OBJECT
public:
    explicit IOWidget(QWidget* parent);

    // The stored assignments re-applied after a change of the count.
    void ResetOutput();
    // Trigger lists and column labels from inNameIndex / outNameIndex.
    void ResetIOName();
    // Neighbour rules of the grid (cells outside it read unchecked and are
    // never set).
    void ChangeCheckStatus(int row, int column, int checked);
    // Loads the screen from a parameter set (the constructor: the live set;
    // every show: the edit copy).
    void initIOWidget(const WizardPara& para);

    ComboBox* countCombo = nullptr;
    ColorButton* resetButton = nullptr;
    ColorButton* confirmButton = nullptr;
    IOCheckComBO* rows[8] = {};
    CheckBox* orderCheck = nullptr;
    QWidget* settingsWindow = nullptr;
    int detectCount = 8;
    int detectTrigRow[8];
    int trigRowCutMode[8];
    int inNameIndex[8];
    int outNameIndex[8];

signals:
    void currentIndexChanged(int);

public slots:
    void reset();
    void SlotChangeDetectNum(int index);
    void SlotClickCheckBox(int row, int column, int state);
    bool CheckStatus(int row, int column);
    void SlotChangeTrigin(int row, int trigger);
    void accept();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Checked state of a cell; false outside the grid.
    bool cell(int row, int column) const;
    // setCheckdisable of a cell; nothing outside the grid.
    void enableCell(int row, int column, bool enable);
    // Disables the ranges a checked cell excludes (rows above: its column to
    // n - 1; rows below: 0 to its column), or enables them.
    void applyRanges(int row, int column, bool enable);
};
