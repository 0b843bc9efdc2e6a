#pragma once
// The statistics screen: hourly and per-shift counts of the live day or of
// an archived day, per parameter group, camera and detection; the shift
// hours; the export of a date range to the USB disk.
//
// One full-screen instance for the whole run, in the GUI thread; its export
// worker lives in a thread of its own.

#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class CamereaTabWidget;
class ColorButton;
class ComboBox;
class ExportResultWorker;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QThread;
class ResStatisticsParam;
class WarnBox;

class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    static StatisticsWidget* instance;
    // The single instance, made hidden and without parent on first use.
    static StatisticsWidget* getInstance();

    explicit StatisticsWidget(QWidget* parent = nullptr);
    // Stops the export thread (the single instance lives for the whole run;
    // tests make and drop their own).
    ~StatisticsWidget() override;
    // Ends the export thread after its current job (the program's end).
    void stopExportThread();

    void createWidget(QStringList names);

    // ---- read by tests and tools ----
    QTabWidget* mainTabs() const { return mainTabs_; }
    CamereaTabWidget* cameraTab(int i) const { return i >= 0 && i < 9 ? cameraTabs_[i] : nullptr; }
    ComboBox* groupBox() const { return groupBox_; }
    // 0 morning start, 1 morning end, 2 night start, 3 night end.
    ComboBox* hourBox(int i) const { return hourBoxes_[i]; }
    QListWidget* dayList() const { return dayList_; }
    ColorButton* returnButton() const { return returnButton_; }
    ColorButton* exportButton() const { return exportButton_; }
    ExportResultWorker* exportWorker() const { return worker_; }
    bool exportIdle() const { return idle_; }

signals:
    void sigUpdateRecord(int row, QString dayFile);
    void sigExportData(QPair<QString, QString> dates);
    void sigExportProgress(int total, int done);
    void sigExportDataFinish();

public slots:
    void UpdateRecord(QListWidgetItem* item);
    void slotUpdateRecord(bool ok);
    void checkUpdate();
    void updateList();
    void updateGroupsList(bool block);
    void initWidget();
    void SlotConfirm();
    void SlotExportData();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onGroupChanged(const QString& text);
    void refreshCurrentPage();
    void onExportFinished(bool ok);
    // The mount path of the USB disk, asking to insert one while there is
    // none; empty when the operator gives up.
    QString findDisk();

    ExportResultWorker* worker_ = nullptr;
    QThread* exportThread_ = nullptr;
    bool idle_ = true;
    QTabWidget* mainTabs_ = nullptr;
    CamereaTabWidget* cameraTabs_[9] = {};
    ComboBox* groupBox_ = nullptr;
    ComboBox* hourBoxes_[4] = {};
    QListWidget* dayList_ = nullptr;
    ColorButton* returnButton_ = nullptr;
    ColorButton* exportButton_ = nullptr;
    WarnBox* startNotice_ = nullptr;
};

namespace statistics {
// Connects the screen and the model both ways: the chosen day, the loaded
// day, each counted record and each archived day.
void connectScreen(StatisticsWidget* screen, ResStatisticsParam* model);
} // namespace statistics
