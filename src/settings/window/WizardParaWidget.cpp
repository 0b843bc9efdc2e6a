// Construction of the settings window: geometry and font, the five pages'
// controls with their ranges, fields and connections, the page buttons, the
// read-back timer, the record connection, the IO screen, the serial text and
// the parameter-group list.

#include "settings/window/WizardParaWidget.h"
#include "settings/window/RecordRowsModel.h"

#include "params/ParamSaver.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

#include <utility>

QFont_Pix::QFont_Pix(const QString& family, int pixelSize)
    : QFont(family)
{
    setPixelSize(pixelSize);
}

namespace {

const char* const kFont = "wqy-microhei";

// Text-table entries: the factory parameters' colour options, two options of
// the IO page, the advanced page's picture-storage button and four of its
// options.
constexpr int kColorMinAreaText = 1947;
constexpr int kColorMaxAreaText = 1948;
constexpr int kColorSpotText = 1949;
constexpr int kProductNgNoEjectorText = 1945;
constexpr int kInputRedetectText = 1946;
constexpr int kPictureStorageText = 1940;
constexpr int kContinuousCopyText = 1941;
constexpr int kImageZoomText = 1942;
constexpr int kProductTemplateNgText = 1943;
constexpr int kMoldTemplateNgText = 1944;

// The text column of the records page: a row stored with a message box's
// line breaks (before records were kept as one line) reads as one line too.
class RecordTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        if (value.type() == QVariant::String)
            return OperationRecords::oneLine(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }
};
// Type size of the editors' titles (the toolkit's).
constexpr int kTitlePixels = 27;

// The font at the largest pixel size (down to `smallest`) at which every
// line of text fits into width x height.
QFont fittedFont(QFont font, const QString& text, int width, int height, int smallest)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int px = font.pixelSize(); px >= smallest; --px) {
        font.setPixelSize(px);
        const QFontMetrics fm(font);
        int widest = 0;
        for (const QString& line : lines)
            widest = qMax(widest, fm.horizontalAdvance(line.trimmed()));
        if (widest <= width && fm.lineSpacing() * lines.size() <= height)
            break;
    }
    return font;
}

// A check box of a page: its text entry, place and field.
struct CheckRow {
    int entry;
    int x;
    int y;
    int WizardPara::*field;
};

bool liveMultiDetect()
{
    return gpWPara && gpWPara->sysFun == SysFunMultiDetect;
}

} // namespace

void WizardParaWidget::fitTitle(EditBox* box, const QString& text)
{
    QLabel* title = box->titleLabel();
    QFont font = title->font();
    font.setPixelSize(kTitlePixels);
    font = fittedFont(font, text, title->width() - 4, 50, 16);
    const int blank = text.indexOf(QLatin1Char(' '), text.size() / 3);
    if (font.pixelSize() <= 16 && blank > 0) {
        // Two lines rather than a type too small to read.
        QString two = text;
        two[blank] = QLatin1Char('\n');
        title->setText(two);
        font = fittedFont(font, two, title->width() - 4, 50, 12);
    } else {
        title->setText(text);
    }
    title->setFont(font);
}

bool WizardParaWidget::checkOutputNum(int output)
{
    return liveMultiDetect() || output <= 3;
}

WizardParaWidget::WizardParaWidget(ZaZoDadada* parent)
    : QWidget(parent)
    , win_(parent)
{
    // 1. Geometry and font.
    setGeometry(gShowW / 2 - 900, gShowH / 2 - 475, 1800, 950);
    setFont(QFont_Pix(QString::fromLatin1(kFont), 25));

    // 2.-3. Pages (the live mode decides the texts and rows once).
    buildSystemPage();
    buildCameraPage();
    buildIOPage();
    buildAdvancedPage();
    buildRecordsPage();
    buildPageButtons();

    // Read-back timer of the one-press exposure (nothing starts it).
    autoExposeTimer = new QTimer(this);
    connect(autoExposeTimer, SIGNAL(timeout()), this, SLOT(SlotAutoExposeTimeTimeout()));

    // 5. Record viewer connection "dbList" (made, not opened: the records
    // page has its days read by the records' writer, off this thread).
    recordDb = QSqlDatabase::contains(QStringLiteral("dbList"))
                   ? QSqlDatabase::database(QStringLiteral("dbList"), false)
                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbList"));

    // 6. IO assignment screen.
    const services::Hooks& hooks = services::hooks();
    if (hooks.makeIOWidget) {
        ioWidget = hooks.makeIOWidget(this);
        if (ioWidget)
            ioWidget->hide();
    } else {
        services::notAvailable("IO assignment screen");
    }

    // 7. Serial text: the first word of ./serialNB.txt.
    QFile serial(QStringLiteral("./serialNB.txt"));
    if (serial.open(QIODevice::ReadOnly)) {
        QTextStream in(&serial);
        in >> serialText;
        serial.close();
    }

    // Actions of the system, advanced and records pages.
    const std::pair<ColorButton*, const char*> actions[] = {
        {resetCountButton, SLOT(ResetTotal())},        {shutDownButton, SLOT(SlotShutDown())},
        {backupButton, SLOT(SlotParaGroupBackup())},   {groupRestoreButton, SLOT(SlotParaGroupRestore())},
        {groupDeleteButton, SLOT(SlotParaGroupDelete())}, {exportButton, SLOT(SlotExportData())},
        {updateButton, SLOT(SlotUpdateApp())},         {modifyTimeButton, SLOT(SlotModifyTime())},
        {recordButton, SLOT(SlotToRecord())},          {exitButton, SLOT(SlotExit())},
        {saveImageButton, SLOT(SlotSaveImageSetting())}, {calibrateButton, SLOT(SlotCalibration())},
        {factoryResetButton, SLOT(SlotRestoreFactorySet())}, {versionButton, SLOT(SlotToVerion())},
    };
    for (const auto& a : actions)
        connect(a.first, SIGNAL(clicked()), this, a.second);
    connect(languageCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotChangeLan(int)));
    connect(dayList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(UpdateRecord(QListWidgetItem*)));
    if (parent) {
        connect(this, SIGNAL(sigExportDataStart()), parent, SLOT(onExportStart()));
        connect(this, SIGNAL(sigExportDataFinish()), parent, SLOT(onExportFinish()));
    }

    // 8. Parameter-group folder and list.
    groupDir = QDir(WizardPara::groupRoot());
    if (!groupDir.exists())
        groupDir.mkpath(QStringLiteral("."));
    ParaGroupUpdateList();

    hide();
}

WizardParaWidget::~WizardParaWidget()
{
    // A read of the records still under way answers nobody.
    if (recordsGate_)
        recordsGate_->close();
    // A restore held the parameter saver until the program ends.
    if (holdingSaves_)
        params::holdSaves(false);
    recordTable->setModel(nullptr);
    delete recordModel_;
    recordModel_ = nullptr;
    const QString name = recordDb.connectionName();
    recordDb = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

EditBox* WizardParaWidget::addEditBox(int min, int max, const QString& title, const QString& unit, int type,
                                      int divisor, const QRect& place, Field field)
{
    auto* box = new EditBox(min, max, this, title, unit, type, divisor);
    box->setGeometry(place);
    fitTitle(box, title);
    allPageWidgets_ << box;
    if (field)
        bindings_.append({box, std::move(field)});
    return box;
}

CheckBox* WizardParaWidget::addCheck(const QString& text, const QRect& place, Field field)
{
    auto* box = new CheckBox(this, text);
    // A box ends where the next column begins; a long text (English,
    // Japanese) gets a smaller type rather than running into it.
    QRect r = place;
    const int columnEnd = r.x() < 1380 ? (r.x() < 930 ? 930 : 1375) : 1800;
    r.setWidth(qMin(r.width(), columnEnd - r.x()));
    box->setGeometry(r);
    QString shown = text;
    QFont font = fittedFont(box->font(), shown, r.width() - 45, r.height(), shown.contains(QLatin1Char('\n')) ? 11 : 18);
    if (!shown.contains(QLatin1Char('\n')) && fittedFont(font, shown, r.width() - 45, r.height(), 18).pixelSize() < 19) {
        // Too long for one line: two lines, broken at the blank nearest the middle.
        const int middle = shown.size() / 2;
        int at = -1;
        for (int d = 0; d < middle && middle + d < shown.size() && at < 0; ++d) {
            if (shown.at(middle + d) == QLatin1Char(' '))
                at = middle + d;
            else if (shown.at(middle - d) == QLatin1Char(' '))
                at = middle - d;
        }
        if (at > 0) {
            shown[at] = QLatin1Char('\n');
            box->setText(shown);
            font = fittedFont(box->font(), shown, r.width() - 45, r.height(), 12);
        }
    }
    box->setFont(font);
    allPageWidgets_ << box;
    if (field)
        bindings_.append({box, std::move(field)});
    return box;
}

ComboBox* WizardParaWidget::addCombo(const QStringList& items, const QRect& place, Field field, int itemHeight)
{
    auto* combo = new ComboBox(this);
    combo->setFont(QFont_Pix(QString::fromLatin1(kFont), 25));
    combo->setItemHeight(itemHeight);
    for (int i = 0; i < items.size(); ++i)
        combo->addItem(items[i], i);
    combo->setGeometry(place);
    allPageWidgets_ << combo;
    if (field)
        bindings_.append({combo, std::move(field)});
    return combo;
}

ColorButton* WizardParaWidget::addButton(const QString& text, const QRect& place, int style)
{
    auto* button = new ColorButton(text, this, style);
    button->setGeometry(place);
    // A text wider than the button gets a smaller type.
    const int size = ColorButton::fontSizeFor(style, gLan);
    QFont font = button->font();
    font.setPixelSize(size);
    const int fitted = fittedFont(font, text, place.width() - 8, place.height() - 4, 14).pixelSize();
    if (fitted < size)
        button->setStyleSheet(ColorButton::styleSheetFor(fitted));
    allPageWidgets_ << button;
    return button;
}

void WizardParaWidget::buildSystemPage()
{
    const bool multi = liveMultiDetect();
    const QString sec = LanText(540);
    const int pitch = multi ? 53 : 60;
    for (int k = 0; k < 8; ++k) {
        if (k >= 2 && !multi)
            break;
        QString title;
        if (k < 2)
            title = multi ? LanText(508 + k) : LanText(161 + k);
        else
            title = LanText(485 + k - 2);
        delayBox[k] = addEditBox(0, 10000, title, sec, 2, 10, QRect(30, 105 + pitch * k, 900, 50),
                                 [k](WizardPara& p) -> int& { return p.trigInDelay[k]; });
        systemPage_ << delayBox[k];
    }
    const QString reTitle =
        multi ? LanText(511).arg(LanText(476 + qBound(1, gpWPara->detectCount, 8))) : LanText(167);
    reDetectBox = addEditBox(0, 10, reTitle, QString(), 0, 1, QRect(30, 275, 900, 50),
                             [](WizardPara& p) -> int& { return p.reCheckCount; });
    filterSizeBox = addEditBox(1, 10, LanText(22), QString(), 0, 1, QRect(30, 395, 900, 50),
                               [](WizardPara& p) -> int& { return p.filterSize; });
    alarmAreaBox = addEditBox(0, 1000, LanText(24), QString(), 0, 1, QRect(30, 455, 900, 50),
                              [](WizardPara& p) -> int& { return p.alarmArea; });
    colorMinBox = addEditBox(0, 100000, LanText(kColorMinAreaText), QString(), 0, 1, QRect(30, 515, 900, 50),
                             [](WizardPara& p) -> int& { return p.colorMinArea; });
    colorMaxBox = addEditBox(0, 100000, LanText(kColorMaxAreaText), QString(), 0, 1, QRect(30, 575, 900, 50),
                             [](WizardPara& p) -> int& { return p.colorMaxArea; });
    systemPage_ << reDetectBox;

    const int mode = gpWPara ? gpWPara->sysFun : 0;
    productCheck = addCheck(multi ? LanText(510) : LanText(175), QRect(930, 115, 440, 50),
                            [](WizardPara& p) -> int& { return p.isProductDetect; });
    semiAutoCheck = addCheck(LanText(174), QRect(930, 175, 440, 50),
                             [](WizardPara& p) -> int& { return p.isSemiAuto; });
    // Stored as box value - 1 (0 on, -1 off); read back by accept.
    motionCheck = addCheck(LanText(176), QRect(930, 235, 440, 50), {});
    twoSameCheck = addCheck(mode == SysFunTwoColor || mode == SysFunTurntable ? LanText(514) : LanText(177),
                            QRect(930, 295, 440, 50), [](WizardPara& p) -> int& { return p.isTwoSamePara; });
    pswUsedCheck = addCheck(LanText(170), QRect(930, 355, 440, 50),
                            [](WizardPara& p) -> int& { return p.isPswUsed; });
    autoUpdateCheck = addCheck(LanText(400), QRect(930, 415, 440, 50),
                               [](WizardPara& p) -> int& { return p.isTemplateAutoUpdate; });
    resetCountButton = addButton(LanText(172), QRect(1640, 110, 150, 55));
    QStringList languages;
    for (int l = 0; l < kLanCount; ++l)
        languages << LanText(317, l);
    languageCombo = addCombo(languages, QRect(1640, 175, 150, 55), {});
    shutDownButton = addButton(LanText(209), QRect(1640, 240, 150, 55));
    systemPage_ << resetCountButton << languageCombo << shutDownButton << pswUsedCheck << semiAutoCheck
                << productCheck << twoSameCheck << motionCheck << autoUpdateCheck;
}

void WizardParaWidget::buildCameraPage()
{
    restoreDefaultButton = addButton(LanText(526), QRect(220, 60, 120, 60));
    autoExposeButton = addButton(LanText(500), QRect(350, 60, 120, 60));
    showModeButton = addButton(LanText(300), QRect(650, 60, 120, 60));
    changeCameraButton = addButton(LanText(163), QRect(780, 60, 120, 60));
    tuneCameraButton = addButton(LanText(396), QRect(1550, 60, 200, 55));
    connect(restoreDefaultButton, SIGNAL(clicked()), this, SLOT(SlotRestoreDefaultSettings()));
    connect(autoExposeButton, SIGNAL(clicked()), this, SLOT(SlotAutoExposeTime()));
    connect(showModeButton, SIGNAL(clicked()), this, SLOT(SlotChangeShowMode()));
    connect(changeCameraButton, SIGNAL(clicked()), this, SLOT(SlotChangeCamera()));
    connect(tuneCameraButton, SIGNAL(clicked()), this, SLOT(SlotTuneCamera()));

    // Live editors: not bound, they write the edit copy themselves.
    exposeBox = addEditBox(1, 100, LanText(164), QString(), 0, 1, QRect(30, 120, 900, 50), {});
    adjustBox = addEditBox(0, 64, LanText(165), QString(), 0, 1, QRect(30, 180, 900, 50), {});
    sharpBox = addEditBox(0, 100, LanText(241), QString(), 0, 1, QRect(30, 240, 900, 50), {});
    contrastBox = addEditBox(0, 200, LanText(242), QString(), 0, 1, QRect(30, 300, 900, 50), {});
    gammaBox = addEditBox(0, 250, LanText(364), QString(), 0, 1, QRect(30, 360, 900, 50), {});
    speedBox = addEditBox(0, 32, LanText(244), QString(), 0, 1, QRect(30, 420, 900, 50),
                          [](WizardPara& p) -> int& { return p.speed; });
    connect(exposeBox, SIGNAL(valueChanged(int)), this, SLOT(SetExposeTime(int)));
    connect(adjustBox, SIGNAL(valueChanged(int)), this, SLOT(SetAdjust(int)));
    connect(sharpBox, SIGNAL(valueChanged(int)), this, SLOT(SetSharp(int)));
    connect(contrastBox, SIGNAL(valueChanged(int)), this, SLOT(SetContrast(int)));
    connect(gammaBox, SIGNAL(valueChanged(int)), this, SLOT(SetGamma(int)));

    wdrCheck = addCheck(LanText(388), QRect(930, 70, 870, 50), {});
    vMirrorCheck = addCheck(LanText(618), QRect(930, 130, 870, 60), {});
    hMirrorCheck = addCheck(LanText(617), QRect(930, 190, 870, 60), {});
    connect(wdrCheck, SIGNAL(stateChanged(int)), this, SLOT(SetAutoWDR(int)));
    connect(vMirrorCheck, SIGNAL(clicked()), this, SLOT(SetVMirror()));
    connect(hMirrorCheck, SIGNAL(clicked()), this, SLOT(SetHMirror()));

    struct Row {
        int entry;
        int x;
        int y;
        int WizardPara::*field;
    };
    const Row rows[] = {
        {337, 930, 250, &WizardPara::isNoLensOpt},       {270, 930, 310, &WizardPara::isColor},
        {271, 930, 370, &WizardPara::isGrayHue},         {519, 930, 430, &WizardPara::sysUsage},
        {621, 930, 490, &WizardPara::isNoRefreshAfterAlarm}, {200, 930, 550, &WizardPara::isShowAllPara},
        {196, 930, 610, &WizardPara::isDefectDetect},    {197, 930, 670, &WizardPara::isSpotDetect},
        {198, 930, 730, &WizardPara::isIgnoreArea},      {199, 930, 790, &WizardPara::isManualLocate},
        {390, 1400, 130, &WizardPara::isBlackArea},      {391, 1400, 190, &WizardPara::isWhiteArea},
        {520, 1400, 250, &WizardPara::isWhiteCount},     {625, 1400, 310, &WizardPara::isBlackCount},
        {582, 1400, 370, &WizardPara::isMatchBrightness}, {583, 1400, 430, &WizardPara::isAngleCorrect},
        {397, 1400, 490, &WizardPara::isSimilarity},
    };
    cameraFactory << sharpBox << contrastBox << gammaBox << speedBox << wdrCheck << vMirrorCheck
                  << hMirrorCheck;
    for (const Row& r : rows) {
        auto field = r.field;
        CheckBox* box = addCheck(LanText(r.entry), QRect(r.x, r.y, 870, 50),
                                 [field](WizardPara& p) -> int& { return p.*field; });
        cameraFactory << box;
        if (r.entry == 200)
            showAllParaCheck = box;
    }
    colorSpotCheck = addCheck(LanText(kColorSpotText), QRect(1400, 550, 870, 50),
                              [](WizardPara& p) -> int& { return p.isColorSpot; });
    cameraAlways_ << showModeButton << changeCameraButton << restoreDefaultButton << autoExposeButton
                  << exposeBox << adjustBox << tuneCameraButton;
}

void WizardParaWidget::buildIOPage()
{
    const bool multi = liveMultiDetect();
    const QString sec = LanText(540);
    const QString times = LanText(660);
    struct Num {
        int entry;
        int min;
        int max;
        int type;
        int divisor;
        bool seconds;
        int x;
        int y;
        int WizardPara::*field;
        bool factory;
    };
    const Num nums[] = {
        {336, 0, 10000, 2, 1, true, 30, 60, &WizardPara::inputTimeout, false},
        {166, 0, 100, 2, 10, true, 480, 60, &WizardPara::preCutClamp, false},
        {168, 0, 1000, 2, 10, true, 30, 120, &WizardPara::thimblePulse, false},
        {169, 0, 1000, 2, 10, true, 480, 120, &WizardPara::clampPulse, false},
        {667, 0, 100, 2, 10, true, 30, 180, &WizardPara::out4Pulse, false},
        {524, 0, 100, 2, 10, true, 480, 180, &WizardPara::debounceTime, false},
        {662, 0, 100, 0, 1, false, 30, 240, &WizardPara::moldOkCount, true},
        {630, 0, 100, 0, 1, false, 480, 240, &WizardPara::shieldThimble, true},
    };
    for (const Num& n : nums) {
        auto field = n.field;
        EditBox* box = addEditBox(n.min, n.max, LanText(n.entry), n.seconds ? sec : times, n.type, n.divisor,
                                  QRect(n.x, n.y, 420, 50), [field](WizardPara& p) -> int& { return p.*field; });
        box->setSampleMode();
        fitTitle(box, box->titleLabel()->text());
        (n.factory ? ioFactory : ioAlways) << box;
    }

    const int comboH = multi ? 45 : 50;
    const int comboPitch = multi ? 48 : 60;
    spareInCombo = addCombo({LanText(455), LanText(404), LanText(405), LanText(406)},
                            QRect(765, 310, 130, comboH), [](WizardPara& p) -> int& { return p.spareInSync; });
    spareOutCombo = addCombo({LanText(455), LanText(407), LanText(408), LanText(409)},
                             QRect(765, 310 + comboPitch, 130, comboH),
                             [](WizardPara& p) -> int& { return p.spareOutSync; });
    ioAlways << spareInCombo << spareOutCombo;
    // One contact combo per output, stopping at the first the mode lacks;
    // read back by accept (only those that exist).
    for (int i = 0; i < 9 && checkOutputNum(i); ++i)
        contactCombo[i] = addCombo({LanText(204), LanText(211)},
                                   QRect(765, 310 + comboPitch * (2 + i), 130, comboH), {});

    const CheckRow checks[] = {
        {179, 930, 60, &WizardPara::isStopNoClamp},
        {kProductNgNoEjectorText, 930, 120, &WizardPara::isProductNgNoThimble},
        {190, 930, 180, &WizardPara::ngThimblePulse},
        {659, 930, 240, &WizardPara::ngClampPulse},
        {202, 930, 300, &WizardPara::isOkNgPulse},
        {193, 930, 360, &WizardPara::cutClampAfterMoldOk},
        {513, 930, 420, &WizardPara::cutThimbleAfterProdOk},
        {265, 930, 480, &WizardPara::isDoorTrigger},
        {195, 930, 540, &WizardPara::isDoorClearsAlarm},
        {515, 930, 600, &WizardPara::isCutThimbleOnAlarm},
        {562, 930, 660, &WizardPara::isCutClampOnAlarm},
        {629, 930, 720, &WizardPara::isProductNgDoorSkip},
        {666, 930, 780, &WizardPara::isMoldNgTimedOutput},
        {178, 1380, 300, &WizardPara::cutThimbleOnClamp},
        {192, 1380, 360, &WizardPara::isProductNoThimble},
        {677, 1380, 420, &WizardPara::isNoDetectSignalRelease},
        {kInputRedetectText, 1380, 480, &WizardPara::isInputResetReCheck},
    };
    for (const CheckRow& c : checks) {
        auto field = c.field;
        ioChecks << addCheck(LanText(c.entry), QRect(c.x, c.y, 870, 50),
                             [field](WizardPara& p) -> int& { return p.*field; });
    }

    QStringList ports;
    for (int i = 1; i <= 8; ++i)
        ports << QStringLiteral("  COM%1").arg(i);
    portCombo = addCombo(ports, QRect(1630, 60, 160, 50), [](WizardPara& p) -> int& { return p.comPort; });
    modeCombo = addCombo({LanText(384), LanText(385), LanText(386), LanText(472)}, QRect(1630, 120, 160, 50),
                         [](WizardPara& p) -> int& { return p.sysFunCfg; });
    connect(modeCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotChangeSysFun(int)));
    moldSideCombo = addCombo({LanText(376), LanText(377), LanText(383)}, QRect(1630, 180, 160, 50),
                             [](WizardPara& p) -> int& { return p.moldSide; });
    customIOButton = addButton(LanText(473), QRect(1630, 180, 160, 50));
    ioNameButton = addButton(LanText(498), QRect(1630, 240, 160, 50));
    connect(customIOButton, SIGNAL(clicked()), this, SLOT(SlotShowIOWidget()));
    connect(ioNameButton, SIGNAL(clicked()), this, SLOT(SlotShowCustomIONameWidget()));
}

void WizardParaWidget::buildAdvancedPage()
{
    groupNameEdit = new Edit(Edit::kLetterPad | Edit::kPadInParent, this, 1);
    groupNameEdit->setGeometry(30, 115, 250, 60);
    groupNameEdit->setFont(QFont_Pix(QString::fromLatin1(kFont), 25));
    allPageWidgets_ << groupNameEdit;
    backupButton = addButton(LanText(182), QRect(297, 115, 150, 60));
    groupCombo = addCombo({}, QRect(30, 180, 250, 60), {}, 60);
    connect(groupCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(SlotParaGroupChange(int)));
    groupRestoreButton = addButton(LanText(183), QRect(297, 180, 150, 60));
    groupDeleteButton = addButton(LanText(184), QRect(297, 245, 150, 60));
    exportButton = addButton(LanText(326), QRect(560, 115, 150, 60));
    updateButton = addButton(LanText(325), QRect(560, 180, 150, 60));
    modifyTimeButton = addButton(LanText(401), QRect(560, 245, 150, 60));
    recordButton = addButton(LanText(206), QRect(720, 115, 150, 60));
    exitButton = addButton(LanText(210), QRect(720, 180, 150, 60));
    // Below the numeric editors, so that it does not cover "退出系统".
    saveImageButton = addButton(LanText(kPictureStorageText), QRect(30, 650, 150, 60));
    calibrateButton = addButton(LanText(458), QRect(720, 245, 150, 60));
    advanced << groupNameEdit << backupButton << groupCombo << groupRestoreButton << groupDeleteButton
             << exportButton << updateButton << modifyTimeButton << recordButton << exitButton
             << saveImageButton << calibrateButton;

    struct Num {
        int entry;
        int min;
        int max;
        bool seconds;
        int x;
        int y;
        int WizardPara::*field;
    };
    const Num nums[] = {
        {213, 1, 8000, false, 30, 310, &WizardPara::maxOffset},
        {403, 0, 180, false, 480, 310, &WizardPara::rotateAngle},
        {663, 0, 10, false, 30, 365, &WizardPara::locateAccuracy},
        {664, 0, 10, false, 480, 365, &WizardPara::pyramidLayers},
        {188, 0, 4, false, 30, 420, &WizardPara::diffAmplify},
        {181, 1, 20, false, 480, 420, &WizardPara::minSpot},
        {243, 30, 9999, true, 30, 475, &WizardPara::screenOffTime},
        {189, 0, 1000, true, 480, 475, &WizardPara::logoutTime},
        {186, 0, 20000, false, 30, 530, &WizardPara::picNumNG},
        {187, 0, 20000, false, 480, 530, &WizardPara::picNumOK},
        {185, 1, 100, false, 30, 585, &WizardPara::tempNum},
    };
    for (const Num& n : nums) {
        auto field = n.field;
        EditBox* box = addEditBox(n.min, n.max, LanText(n.entry), n.seconds ? LanText(540) : QString(), 0, 1,
                                  QRect(n.x, n.y, 420, 50), [field](WizardPara& p) -> int& { return p.*field; });
        box->setSampleMode();
        fitTitle(box, box->titleLabel()->text());
        if (n.entry == 243)
            box->setUse0(true);
        advanced << box;
    }

    const bool japanese = gLan == 3;
    passwordEdit = new Edit(Edit::kNumeric | Edit::kPadInParent, this, 1);
    passwordConfirmEdit = new Edit(Edit::kNumeric | Edit::kPadInParent, this, 1);
    passwordEdit->setGeometry(japanese ? QRect(1130, 115, 195, 50) : QRect(1020, 115, 250, 50));
    passwordConfirmEdit->setGeometry(japanese ? QRect(1425, 115, 195, 50) : QRect(1370, 115, 250, 50));
    for (Edit* e : {passwordEdit, passwordConfirmEdit}) {
        e->setEchoMode(QLineEdit::Password);
        e->setFont(QFont_Pix(QString::fromLatin1(kFont), 25));
        allPageWidgets_ << e;
        advanced << e;
    }
    changePwdButton = addButton(LanText(171), QRect(1630, 115, 150, 50));
    connect(changePwdButton, SIGNAL(clicked()), this, SLOT(ChangePwd()));
    advanced << changePwdButton;

    const CheckRow checks[] = {
        {254, 930, 170, &WizardPara::isShowFactoryPara},
        {272, 930, 225, &WizardPara::isShowSnapshot},
        {194, 930, 280, &WizardPara::isPswSkipMold},
        {341, 930, 335, &WizardPara::isPswAddTemplate},
        {556, 930, 390, &WizardPara::isPswStopDetect},
        {470, 930, 500, &WizardPara::isShowRoiLive},
        {622, 930, 555, &WizardPara::isAddAllTemplates},
        {624, 930, 610, &WizardPara::sampleSeparately},
        {554, 1380, 170, &WizardPara::isStatistics},
        {558, 1380, 225, &WizardPara::isLogOn},
        {623, 1380, 280, &WizardPara::isSeparateSignal},
        {658, 1380, 335, &WizardPara::lostCameraBox},
        {671, 1380, 390, &WizardPara::isContinuousDraw},
        {676, 1380, 445, &WizardPara::isRectToQuad},
        {kContinuousCopyText, 1380, 500, &WizardPara::isContinuousCopy},
        {kImageZoomText, 1380, 610, &WizardPara::isImageZoom},
    };
    for (const CheckRow& c : checks) {
        auto field = c.field;
        // Beside the buttons of the right edge the boxes end before them.
        const int width = c.x == 1380 && (c.y == 225 || c.y == 280) ? 245 : c.entry == 554 ? 720 : 870;
        CheckBox* box = addCheck(LanText(c.entry), QRect(c.x, c.y, width, 50),
                                 [field](WizardPara& p) -> int& { return p.*field; });
        advanced << box;
        if (c.entry == 254)
            showFactoryCheck = box;
    }
    testImagesCheck = addCheck(LanText(201), QRect(930, 445, 880, 50), {});
    advanced << testImagesCheck;
    for (int k = 0; k < 2; ++k) {
        advanced << addCheck(LanText(k == 0 ? kProductTemplateNgText : kMoldTemplateNgText), QRect(930, 665 + 55 * k, 870, 50),
                             [k](WizardPara& p) -> int& { return p.templateIsNg[k]; });
    }
    factoryResetButton = addButton(LanText(551), QRect(1630, 225, 150, 50));
    versionButton = addButton(LanText(615), QRect(1630, 280, 150, 50));
    advanced << factoryResetButton << versionButton;
}

void WizardParaWidget::buildRecordsPage()
{
    const QFont_Pix font(QString::fromLatin1(kFont), 25);
    dayList = new QListWidget(this);
    dayList->setGeometry(5, 50, 200, 795);
    dayList->setFont(font);
    recordTable = new QTableView(this);
    recordTable->setGeometry(205, 50, 1600, 795);
    recordTable->setFont(font);
    recordTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A record longer than its column wraps onto more lines of a taller row
    // (UpdateRecord sizes the rows).
    recordTable->setWordWrap(true);
    // By the pixel: a row of a long record may be taller than the table.
    recordTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    recordTable->setItemDelegateForColumn(2, new RecordTextDelegate(recordTable));
    recordTable->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);"
        "margin:2px,2px,2px,2px;padding-top:30px;padding-bottom:30px;}"
        "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"));
    allPageWidgets_ << dayList << recordTable;
}

void WizardParaWidget::buildPageButtons()
{
    const int entries[5] = {215, 128, 262, 266, 205};
    const char* const targets[5] = {SLOT(SlotToCommon()), SLOT(SlotToCamera()), SLOT(SlotToNetwork()),
                                  SLOT(SlotToIO()), SLOT(SlotToAdvance())};
    for (int i = 0; i < 5; ++i) {
        pageButton[i] = addButton(LanText(entries[i]), QRect(45 + 300 * i, 845, 210, 90));
        allPageWidgets_.removeOne(pageButton[i]);
        connect(pageButton[i], SIGNAL(clicked()), this, targets[i]);
    }
    confirmButton = addButton(LanText(121), QRect(1545, 845, 210, 90));
    allPageWidgets_.removeOne(confirmButton);
    connect(confirmButton, SIGNAL(clicked()), this, SLOT(accept()));
}
