#pragma once
// The system parameter set: every setting of the monitor in one plain record
// of integers, plus the user password and the identity of the current
// parameter group. It is copied and compared as a whole.
//
// Two instances live for the whole run: gpWPara (the live set that the whole
// program reads) and gpWParaBak (the edit copy of the settings screens).
//
// Storage: 23 rows of table "sysparam" in PARAM.db (see ParamRows.h for the
// row layout), the group index in ./sysadd.txt, the IO names optionally in
// ./name.txt. All relative paths resolve against the working directory (the
// installation folder).

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;

// Machine modes.
enum SysFun {
    SysFunStandard = 0,    // 2 detections: 0 product, 1 mold cavity
    SysFunTwoColor = 1,    // 4: left product, left mold, right product, right mold
    SysFunTurntable = 2,   // 4, as the two-colour mode
    SysFunMultiDetect = 3, // detectCount (2..8), each with its own IO row
};

class WizardPara {
public:
    WizardPara();
    WizardPara(const WizardPara&) = default;
    WizardPara& operator=(const WizardPara&) = default;

    // Every field, the password up to its terminator, groupName and
    // groupIndex (not groupDir).
    bool operator==(const WizardPara& other) const;
    bool operator!=(const WizardPara& other) const { return !(*this == other); }

    // ---- Persistence in PARAM.db (connection paramConnectionName()) ----
    // Writes the 23 rows in one transaction (only those whose stored value
    // differs: a save without change writes nothing), in the calling thread,
    // after any save handed to the saver (params/ParamSaver.h); the good
    // copy is refreshed only when rows were written. True when they were
    // committed; a failure leaves the stored rows as they were.
    bool SaveDatatoFile();
    // Reads the group index, the 23 rows (inserting missing ones), repairs
    // values out of range, derives the machine mode's trigger assignment and
    // sets the IO names. leftSide: the main window's side flag, written by the
    // two-colour and turntable modes (null: not written).
    void LoadDatafromFile(int* leftSide = nullptr);
    // Inserts row `name` with value "0" when it does not exist.
    void SaveChkDBItem(const QString& name);

    // Name of the SQLite connection the set is stored through ("dbIn").
    static QString paramConnectionName();
    static void setParamConnectionName(const QString& name);

    // ---- Machine mode ----
    // Derives gDNum, ioRowCount, detectEnable, trigInLine, detectRowLoaded
    // (and outContact 4..7 in the standard mode) from sysFun and the stored
    // inputs. Run by loading; the settings confirm runs it on the edit copy.
    void DeriveModeAssignment(int* leftSide = nullptr);

    // ---- Parameter groups (./paraGroup/<name>/, ./sysadd.txt) ----
    QString getCurGroupName() const { return groupName; }
    // Refreshes groupDir and groupName from ./paraGroup and groupIndex.
    void updateGroupName();
    // Stores groupIndex in sysadd.txt ("<n>\n") and refreshes the name.
    void SaveAddFile();
    // Reads groupIndex from sysadd.txt (creating it with -1 when it cannot be
    // read) and refreshes the name. First step of loading.
    void ReadAddFile();
    // After the group folders changed (a group added or deleted): sets
    // groupIndex again from groupName's new position (-1 when the group is
    // gone, or when no group was selected), stores it and refreshes the name.
    void GroupListChanged();
    // The group folders: sub-folders of ./paraGroup sorted by name,
    // case-sensitively.
    static QStringList groupList();
    static QString groupRoot() { return QStringLiteral("./paraGroup"); }

    // ---- IO names (gaName) ----
    // name.txt when it opens, otherwise the mode's names (last load step).
    void SetIONames() const;
    // The multi-detection names from inNameIndex / outNameIndex (also used by
    // the settings confirm on the edit copy).
    void SetMultiDetectNames() const;

    // ---- Test seam ----
    // Called after each row of a save (SaveDatatoFile, or the saver's thread)
    // with the number of rows gone through so far (tests use it to stop the
    // process mid-save).
    static void setSaveStepHook(std::function<void(int)> hook);

    // ================= Fields, in declaration order =================
    // Per-camera image settings (index = camera).
    int exposeTime[8];
    int adjustPlus[8];
    int sharp[8];
    int contrast[8];
    int gamma[8];

    // Detection timing and IO channels.
    int trigInDelay[8];
    int trigInLine[8];    // derived: 0-based input; -1 none; 255 = two inputs
    int inPolarity[9];    // always 0, not stored
    int outContact[9];    // 0 break, 1 close (inverts the output)
    int isSemiAuto;
    int detectEnable[8];  // derived

    // Cycle, output and algorithm options.
    int isTwoSamePara;
    int isStopNoClamp;
    int motionCorrect;    // 0 on, -1 off
    int cutThimbleOnClamp;
    int isPswUsed;
    int isTemplateAutoUpdate;
    int isProductDetect;
    int tempNum;
    int picNumNG;
    int picNumOK;
    int screenOffTime;
    int speed;
    int diffAmplify;
    int logoutTime;
    int reCheckCount;
    int thimblePulse;
    int clampPulse;
    int out4Pulse;
    int inputTimeout;
    int debounceTime;
    int filterSize;
    int alarmArea;
    int colorMinArea;     // not stored
    int colorMaxArea;     // not stored
    int locateAccuracy;
    int pyramidLayers;
    int isProductNoThimble;
    int ngThimblePulse;
    int ngClampPulse;
    int spareInSync;      // input 4 stands in for: 0 nothing, 1 open, 2 safety, 3 back
    int cutClampAfterMoldOk;
    int cutThimbleAfterProdOk;
    int isOkNgPulse;
    int isCutThimbleOnAlarm;
    int isCutClampOnAlarm;
    int isMoldNgTimedOutput;
    int isNoDetectSignalRelease;
    int isProductNgNoThimble;
    int isInputResetReCheck;
    int isPswSkipMold;
    int isPswAddTemplate;
    int isPswStopDetect;
    int isDoorClearsAlarm;
    int isDefectDetect;
    int isSpotDetect;
    int isIgnoreArea;
    int isManualLocate;
    int isShowAllPara;
    int isDoorTrigger;
    int reserved1;
    int isStatistics;
    int spareOutSync;     // output 4 follows: 0 nothing, 1 clamp, 2 ejector, 3 alarm
    int maxOffset;
    int reserved2;
    int templateIsNg[8];
    int isShowRoiLive;
    int isLogOn;
    int reserved3;
    int isMatchBrightness;
    int isAngleCorrect;
    int isNoRefreshAfterAlarm;
    int isAddAllTemplates;
    int sampleSeparately;
    int isProductNgDoorSkip;
    int shieldThimble;
    int lostCameraBox;
    int moldOkCount;
    int isContinuousDraw;
    int isRectToQuad;
    int isContinuousCopy;
    int reserved4;
    int isImageZoom;
    int comPort;          // /dev/ttyS<n>
    int isColor;
    int isGrayHue;
    int isNoLensOpt;
    int minSpot;
    int isShowSnapshot;
    int isShowFactoryPara;
    int isSeparateSignal;
    int sysFun;           // active machine mode (SysFun), set only by loading
    int sysFunCfg;        // mode chosen in the settings; stored
    int moldSide;         // 0 left, 1 right, 2 (or 3) both
    int preCutClamp;
    int isWDR;
    int isBlackArea;
    int isWhiteArea;
    int isWhiteCount;
    int isBlackCount;
    int isColorSpot;      // reset to 0 at every load
    int isSimilarity;
    int rotateAngle;
    int fillValue;        // scratch value of the stored positions without a field
    char password[100];   // zero-terminated ASCII, at most 32 characters
    int days;
    int lostUpanAlarm;
    int useDiskSaveImage;
    int reserved5;
    int detectCount;      // SysFunMultiDetect: 2..8
    int detectRow[8];     // SysFunMultiDetect: IO row of detection d, -1 none
    int rowTrigger[8];    // SysFunMultiDetect: index into TriginNo per IO row
    int rowCutMode[8];    // SysFunMultiDetect: cut mode per IO row
    int detectRowLoaded[8]; // derived
    int inNameIndex[8];   // index into gInName per configurable input
    int outNameIndex[8];  // index into gOutName per configurable output
    int ioRowCount;       // derived
    int isSequential;
    int sysUsage;
    int reservedA[8];
    int reservedB[8];
    int isHMirror[8];
    int isVMirror[8];
    QString groupName;    // "default" when none
    QDir groupDir;        // ./paraGroup
    int groupIndex;       // -1 none
    int reserved6;
};

// The live set and the settings' edit copy (made by the main window).
extern WizardPara* gpWPara;
extern WizardPara* gpWParaBak;
// Detections per cycle, set by the mode derivation.
extern int gDNum;

// IO channel names shown by the IO strip and screens. Standard, two-colour
// and turntable modes: 0..3 inputs 0..3, 4..7 outputs 0..3. Multi-detection:
// 0..8 inputs 0..8, 9..17 outputs 0..8.
constexpr int kIONameCount = 18;
extern QString gaName[kIONameCount];

// Selectable names of configurable inputs and outputs, UTF-8, four language
// slots (simplified Chinese, English, traditional Chinese, English again).
constexpr int kInNameCount = 16;
constexpr int kOutNameCount = 14;
extern const char* const gInName[kInNameCount][4];
extern const char* const gOutName[kOutNameCount][4];
// The name in a language (index or language out of range: index 0 / slot 0).
QString InName(int index, int language);
QString OutName(int index, int language);

// 1-based physical inputs an IO row of the multi-detection mode may choose as
// trigger; rowTrigger indexes this list.
extern const int TriginNo[8];
