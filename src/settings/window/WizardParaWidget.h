#pragma once
// The settings window: one 1800 x 950 child of the main window, built once
// (hidden) and shown by the menu's "系统参数" after the live parameter set was
// copied into the edit copy gpWParaBak.
//
// Five pages (0 system, 1 camera, 3 input/output, 4 advanced, 5 records;
// 2 is never shown: the network button opens a dialog), a row of page
// buttons and Confirm. The editors show and change gpWParaBak only; the
// camera page's live editors also push their value to the edited camera at
// once (the camera views read gpWParaBak while this window is visible).
// Confirm (accept) validates, records, commits, saves and applies the edit
// copy; leaving any other way drops the edits and puts the cameras back.
//
// Files: WizardParaWidget.cpp (construction), WizardParaPages.cpp (show,
// hide, pages, painting), WizardParaCamera.cpp (live camera setters, camera
// switch, defaults, simple display), WizardParaAccept.cpp (Confirm).

#include "params/ParamSaver.h"

#include <QDir>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class CheckBox;
class ColorButton;
class ComboBox;
class Edit;
class EditBox;
class QListWidget;
class QListWidgetItem;
class QTableView;
class QTimer;
class WizardPara;
class ZaZoDadada;

// A font of a family at a pixel size (default point size, weight, no italics).
class QFont_Pix : public QFont {
public:
    QFont_Pix(const QString& family, int pixelSize);
};

class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    explicit WizardParaWidget(ZaZoDadada* parent);
    ~WizardParaWidget() override;

    // The field of a parameter set an editor shows (per-camera fields take
    // the edited camera).
    using Field = std::function<int&(WizardPara&)>;

    // True when the live mode is multi-detection or output <= 3.
    static bool checkOutputNum(int output);
    // Re-places the system page's rows below n delay rows.
    void ResetEBoxTrigDelayPos(int n);
    // Fills every editor from gpWParaBak and lays out the current page.
    void WizardParaInit();

    // ================= state =================
    int currentPage = 0;       // 0 system, 1 camera, 3 IO, 4 advanced, 5 records
    int editCamera = 0;        // camera the camera page edits (0-based)
    int showMode = 0;          // 1 = simple display of the camera page
    bool wdrOffPending = false; // WDR switched off live; speed to be sent again
    QString serialText;
    QSqlDatabase recordDb;     // "dbList"
    QDir groupDir;             // ./paraGroup
    QTimer* autoExposeTimer = nullptr;
    QWidget* ioWidget = nullptr; // IO assignment screen (null: not available)

    // ================= controls =================
    // System page.
    EditBox* delayBox[8] = {};
    EditBox* reDetectBox = nullptr;
    EditBox* filterSizeBox = nullptr;
    EditBox* alarmAreaBox = nullptr;
    EditBox* colorMinBox = nullptr;
    EditBox* colorMaxBox = nullptr;
    CheckBox* productCheck = nullptr;
    CheckBox* semiAutoCheck = nullptr;
    CheckBox* motionCheck = nullptr;
    CheckBox* twoSameCheck = nullptr;
    CheckBox* pswUsedCheck = nullptr;
    CheckBox* autoUpdateCheck = nullptr;
    ColorButton* resetCountButton = nullptr;
    ComboBox* languageCombo = nullptr;
    ColorButton* shutDownButton = nullptr;
    // Camera page.
    ColorButton* restoreDefaultButton = nullptr;
    ColorButton* autoExposeButton = nullptr;
    ColorButton* showModeButton = nullptr;
    ColorButton* changeCameraButton = nullptr;
    ColorButton* tuneCameraButton = nullptr;
    EditBox* exposeBox = nullptr;
    EditBox* adjustBox = nullptr;
    EditBox* sharpBox = nullptr;
    EditBox* contrastBox = nullptr;
    EditBox* gammaBox = nullptr;
    EditBox* speedBox = nullptr;
    CheckBox* wdrCheck = nullptr;
    CheckBox* vMirrorCheck = nullptr;
    CheckBox* hMirrorCheck = nullptr;
    CheckBox* showAllParaCheck = nullptr;
    CheckBox* colorSpotCheck = nullptr;
    QVector<QWidget*> cameraFactory; // the factory group of the camera page
    // IO page.
    QVector<QWidget*> ioAlways;
    QVector<QWidget*> ioFactory;     // shielding and mold-OK editors
    ComboBox* spareInCombo = nullptr;
    ComboBox* spareOutCombo = nullptr;
    ComboBox* contactCombo[9] = {};
    QVector<CheckBox*> ioChecks;
    ComboBox* portCombo = nullptr;
    ComboBox* modeCombo = nullptr;
    ComboBox* moldSideCombo = nullptr;
    ColorButton* customIOButton = nullptr;
    ColorButton* ioNameButton = nullptr;
    // Advanced page.
    QVector<QWidget*> advanced;
    Edit* groupNameEdit = nullptr;
    ComboBox* groupCombo = nullptr;
    Edit* passwordEdit = nullptr;
    Edit* passwordConfirmEdit = nullptr;
    CheckBox* showFactoryCheck = nullptr;
    CheckBox* testImagesCheck = nullptr;
    ColorButton* backupButton = nullptr;
    ColorButton* groupRestoreButton = nullptr;
    ColorButton* groupDeleteButton = nullptr;
    ColorButton* exportButton = nullptr;
    ColorButton* updateButton = nullptr;
    ColorButton* modifyTimeButton = nullptr;
    ColorButton* recordButton = nullptr;
    ColorButton* exitButton = nullptr;
    ColorButton* saveImageButton = nullptr;
    ColorButton* calibrateButton = nullptr;
    ColorButton* changePwdButton = nullptr;
    ColorButton* factoryResetButton = nullptr;
    ColorButton* versionButton = nullptr;
    // Records page.
    QListWidget* dayList = nullptr;
    QTableView* recordTable = nullptr;
    // Page buttons and Confirm.
    ColorButton* pageButton[5] = {};
    ColorButton* confirmButton = nullptr;

signals:
    void sigExportDataStart();
    void sigExportDataFinish();

public slots:
    // Confirm: the operator confirms the parameters on their page.
    void accept();
    // The same commit ahead of another action (language, power-off, exit,
    // clock, group backup): the edits are saved, but that is no
    // confirmation of factory values that hold the clamp cut.
    void acceptBeforeAction();
    // True while a Confirm waits for its save's outcome (the window is open).
    bool confirmSaving() const { return confirmSave_.pending; }
    // Sets the title of the re-detection editor (the IO assignment screen
    // calls it by name).
    void ResetReCheck1Text(const QString& text);
    void SetExposeTime(int v);
    void SetAdjust(int v);
    void SetSharp(int v);
    void SetContrast(int v);
    void SetGamma(int v);
    void SetAutoWDR(int v);
    void SetHMirror();
    void SetVMirror();
    void ChangePwd();
    void SlotTuneCamera();
    void DoChangePage();
    void SlotRestoreDefaultSettings();
    void SlotChangeShowMode();
    void SlotChangeCamera();
    void SlotAutoExposeTime();
    void SlotAutoExposeTimeTimeout();
    void SlotParaGroupChange(int index);
    void ParaGroupUpdateList();
    void SlotToCommon();
    void SlotToCamera();
    void SlotToNetwork();
    void SlotToIO();
    void SlotToAdvance();
    void SlotChangeSysFun(int index);
    void SlotShowIOWidget();
    void SlotShowCustomIONameWidget();
    int GetoutSet() const { return editCamera; }
    // Parameter groups (ParaGroups.cpp).
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();
    // Records, counters and the system actions (SettingsActions.cpp).
    void SlotToRecord();
    void UpdateRecord(QListWidgetItem* item);
    void SlotClearRecord();
    void ResetTotal();
    void SlotCalibration();
    void SlotRestoreFactorySet();
    void SlotToVerion();
    void SlotSaveImageSetting();
    void SlotShutDown();
    void SlotChangeLan(int lan);
    void SlotExit();
    void SlotModifyTime();
    // Export to and update from a USB disk (ExportUpdate.cpp).
    void SlotExportData();
    void SlotUpdateApp();

public:
    // A group name the operator may type: 1-64 letters or digits of any
    // script, "_", "-" or ".", but not "." or "..".
    static bool validGroupName(const QString& name);
    // The update package a chosen file becomes ("newupdate.tar.gz", ...), or
    // an empty text for a file that is no update package.
    static QString updatePackageName(const QString& path);
    // Copies the installation folder and the raw frames to <mount>/<stamp>/
    // and then empties the raw-frame folders; false when any step failed
    // (the frames are then kept). Runs on a worker thread.
    static bool exportTo(const QString& mount, const QString& stamp, int cameras, int detections);
    // How the program ends after a reboot, power-off or exit was issued
    // (default: Exit(status)). Tests put in their own.
    static void setEndFunction(std::function<void(int status)> end);
    // The file dialog of the update (default: a QFileDialog on the mount
    // paths); returns the chosen path or an empty text.
    static void setUpdateFileChooser(std::function<QString(QWidget* parent, const QStringList& mounts)> choose);
    bool exportRunning() const { return exportRunning_; }
    // True from a day's choice on the records page until its rows are shown.
    bool recordsLoading() const { return recordsLoading_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Binding {
        QWidget* editor; // EditBox, CheckBox or ComboBox
        Field field;
    };
    // Construction steps (WizardParaWidget.cpp).
    void buildSystemPage();
    void buildCameraPage();
    void buildIOPage();
    void buildAdvancedPage();
    void buildRecordsPage();
    void buildPageButtons();
    EditBox* addEditBox(int min, int max, const QString& title, const QString& unit, int type, int divisor,
                        const QRect& place, Field field);
    CheckBox* addCheck(const QString& text, const QRect& place, Field field);
    ComboBox* addCombo(const QStringList& items, const QRect& place, Field field, int itemHeight = 50);
    ColorButton* addButton(const QString& text, const QRect& place, int style = 3);
    // Sets an editor's title, in a smaller type or on two lines when it is
    // wider than the title's place.
    static void fitTitle(EditBox* box, const QString& text);
    void fillCameraEditors();
    // Shows a page unless it is shown already; a restricted page first
    // needs the advanced login.
    void goToPage(int page, bool restricted);
    void readEditorsBack();
    // Sends every camera value that differs between the edit copy and the
    // live set to the cameras again (after the edit copy was reset), and the
    // speed after WDR was switched off.
    void restoreCameras(const WizardPara& edited);
    void commitEdits(bool confirmedByOperator);
    // The Confirm's save runs in the parameter saver (params/ParamSaver.h):
    // the window stays open until its outcome is back; a failure is told
    // with its reason and keeps the window open (and the hold of factory
    // values), a success ends the hold and closes the window.
    void saveConfirmed();
    void closeWhenSaved();
    void confirmedSaveDone();
    void closeAfterAccept();
    void hideKeepingEdits();
    // Hides the window (keeping the edit) and shows one of the main window's
    // screens in its place (null: not available).
    void handOver(QWidget* screen, const char* what);
    void paintCaptions(class QPainter& p);

    ZaZoDadada* win_;
    QVector<Binding> bindings_;
    QVector<QWidget*> systemPage_;
    QVector<QWidget*> cameraAlways_;
    QVector<QWidget*> allPageWidgets_;
    // Set while the window hides itself (Confirm, the IO-name and camera
    // order screens): such a hide keeps the edit copy.
    bool ownHide_ = false;
    bool exportRunning_ = false;
    // The Confirm's save: handed to the saver and not yet told (further
    // Confirms wait), its outcome once back, and whether commitEdits is
    // still running (the outcome is acted on when it ends).
    struct ConfirmSave {
        bool pending = false;
        bool arrived = false;
        bool inCommit = false;
        bool ok = false;
        QString why;
        params::SaveFault fault = params::SaveFault::None;
    } confirmSave_;
    // The live set is not what PARAM.db holds (its save failed): the next
    // Confirm saves it even without a change.
    bool saveOwed_ = false;
    // The records page: the rows shown, and the read asked last (an answer
    // to an earlier one is dropped). Reads run off the GUI thread.
    class RecordRowsModel* recordModel_ = nullptr;
    quint64 recordsAsked_ = 0;
    bool recordsLoading_ = false;
    std::shared_ptr<class AnswerGate> recordsGate_;
    void showRecords(quint64 ticket, const QVector<QStringList>& rows, bool readable);
    // The day list: row 0 the day whose rows RECORD.db holds (liveDay_),
    // then the archived days, newest first; `selected` (an archive's name)
    // chosen when listed, else row 0.
    QString liveDay_;
    void fillDayList(const QString& selected);
    // The records rotated RECORD.db (posted from their writer): a page
    // shown lists the new day on top and the ended one below it.
    void followRecordDay(const QString& ended, const QString& archive);
    // The change records of committed sets not yet on the disk, written
    // once a save succeeds.
    QStringList unsavedRecords_;
    void recordSavedChanges();
    // Box 1782 with the reason in the operator's language.
    static QString saveFailedText(params::SaveFault fault);
    // True (after a box saying so) while a parameter group switch the disk
    // left half done waits for the restart: nothing may be saved.
    bool switchAwaitsRestart();
    // Returns once every save handed to the parameter saver is done; the
    // GUI thread's events run meanwhile.
    void waitForParameterSaves();
    // A restore holds the saver from its start until the program ends
    // (released only when it failed with the old files in place).
    bool holdingSaves_ = false;
    // Issues "reboot" (or "init 0") after the databases were closed; with
    // recorded commands the program then ends with status 0.
    void endWith(const QString& command);
    // Asks a question on the shared choice box; true for YES.
    static bool ask(const QString& question);
    static void warn(const QString& text);
    // The mount paths of the present USB disks, asking entry 320 until one
    // is present; empty when the operator gave up.
    QStringList waitForDisk();
    // accept, the parameters saved, an "operate" record of the text entry,
    // the watchdog stopped and the databases closed: the way to a restart.
    void confirmRecordAndClose(int entry);
    // The selected group (its row and name) and the operator's YES to the
    // question entry; false when there is none or the answer was NO.
    bool askForSelectedGroup(int question, int* row, QString* name);
};
