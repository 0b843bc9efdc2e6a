#include "params/WizardPara.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

WizardPara* gpWPara = nullptr;
WizardPara* gpWParaBak = nullptr;
int gDNum = 2;
QString gaName[kIONameCount];

const int TriginNo[8] = {1, 3, 4, 5, 6, 7, 8, 9};

const char* const gInName[kInNameCount][4] = {
    {"开模到位", "Mol op", "開模到位", "Mol op"},
    {"安全门关", "clo door", "安全門關", "clo door"},
    {"安全门开", "op door", "安全門開", "op door"},
    {"顶针退", "Thim O", "頂針退", "Thim O"},
    {"顶针进", "Thim I", "頂針進", "Thim I"},
    {"开模阀", "Mol val", "開模閥", "Mol val"},
    {"机械手", "Manip", "機械手", "Manip"},
    {"复位键", "Res but", "復位鍵", "Res but"},
    {"滑块退", "Slid back", "滑塊退", "Slid back"},
    {"机手上行", "Mac up", "機手上行", "Mac up"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
};

const char* const gOutName[kOutNameCount][4] = {
    {"允许合模", "Al clam", "允許合模", "Al clam"},
    {"允许顶针", "Al thim", "允許頂針", "Al thim"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O"},
    {"允许绞牙", "Al thread", "允許絞牙", "Al thread"},
    {"允许旋转", "Rot", "允許旋轉", "Rot"},
    {"允许左移", "L shift", "允許左移", "L shift"},
    {"允许右移", "R shift", "允許右移", "R shift"},
    {"允许移模", "Mov mol", "允許移模", "Mov mol"},
    {"机手动作", "Mac mov", "機手動作", "Mac mov"},
};

namespace {

QString pickName(const char* const (*table)[4], int count, int index, int language)
{
    if (index < 0 || index >= count)
        index = 0;
    if (language < 0 || language >= 4)
        language = 0;
    return QString::fromUtf8(table[index][language]);
}

} // namespace

QString InName(int index, int language) { return pickName(gInName, kInNameCount, index, language); }
QString OutName(int index, int language) { return pickName(gOutName, kOutNameCount, index, language); }

// Every integer field of the record, in declaration order. Used for the
// whole-record comparison; the size check below catches a field added to the
// class but not to this list.
#define WIZARDPARA_INT_FIELDS(X)                                                                       \
    X(exposeTime) X(adjustPlus) X(sharp) X(contrast) X(gamma) X(trigInDelay) X(trigInLine)             \
    X(inPolarity) X(outContact) X(isSemiAuto) X(detectEnable) X(isTwoSamePara) X(isStopNoClamp)        \
    X(motionCorrect) X(cutThimbleOnClamp) X(isPswUsed) X(isTemplateAutoUpdate) X(isProductDetect)      \
    X(tempNum) X(picNumNG) X(picNumOK) X(screenOffTime) X(speed) X(diffAmplify) X(logoutTime)          \
    X(reCheckCount) X(thimblePulse) X(clampPulse) X(out4Pulse) X(inputTimeout) X(debounceTime)         \
    X(filterSize) X(alarmArea) X(colorMinArea) X(colorMaxArea) X(locateAccuracy) X(pyramidLayers)      \
    X(isProductNoThimble) X(ngThimblePulse) X(ngClampPulse) X(spareInSync) X(cutClampAfterMoldOk)      \
    X(cutThimbleAfterProdOk) X(isOkNgPulse) X(isCutThimbleOnAlarm) X(isCutClampOnAlarm)                \
    X(isMoldNgTimedOutput) X(isNoDetectSignalRelease) X(isProductNgNoThimble) X(isInputResetReCheck)   \
    X(isPswSkipMold) X(isPswAddTemplate) X(isPswStopDetect) X(isDoorClearsAlarm) X(isDefectDetect)     \
    X(isSpotDetect) X(isIgnoreArea) X(isManualLocate) X(isShowAllPara) X(isDoorTrigger) X(reserved1)   \
    X(isStatistics) X(spareOutSync) X(maxOffset) X(reserved2) X(templateIsNg) X(isShowRoiLive)         \
    X(isLogOn) X(reserved3) X(isMatchBrightness) X(isAngleCorrect) X(isNoRefreshAfterAlarm)            \
    X(isAddAllTemplates) X(sampleSeparately) X(isProductNgDoorSkip) X(shieldThimble) X(lostCameraBox)  \
    X(moldOkCount) X(isContinuousDraw) X(isRectToQuad) X(isContinuousCopy) X(reserved4) X(isImageZoom) \
    X(comPort) X(isColor) X(isGrayHue) X(isNoLensOpt) X(minSpot) X(isShowSnapshot)                     \
    X(isShowFactoryPara) X(isSeparateSignal) X(sysFun) X(sysFunCfg) X(moldSide) X(preCutClamp)         \
    X(isWDR) X(isBlackArea) X(isWhiteArea) X(isWhiteCount) X(isBlackCount) X(isColorSpot)              \
    X(isSimilarity) X(rotateAngle) X(fillValue) X(days) X(lostUpanAlarm) X(useDiskSaveImage)           \
    X(reserved5) X(detectCount) X(detectRow) X(rowTrigger) X(rowCutMode) X(detectRowLoaded)            \
    X(inNameIndex) X(outNameIndex) X(ioRowCount) X(isSequential) X(sysUsage) X(reservedA) X(reservedB) \
    X(isHMirror) X(isVMirror) X(groupIndex) X(reserved6)

namespace {

#define WIZARDPARA_FIELD_SIZE(f) +sizeof(WizardPara::f)
constexpr std::size_t kListedSize = 0 WIZARDPARA_INT_FIELDS(WIZARDPARA_FIELD_SIZE) + sizeof(WizardPara::password)
    + sizeof(WizardPara::groupName) + sizeof(WizardPara::groupDir);
#undef WIZARDPARA_FIELD_SIZE
// Only alignment padding (at most one pointer's worth per class-type member)
// may separate the listed members from the class size.
static_assert(sizeof(WizardPara) >= kListedSize && sizeof(WizardPara) - kListedSize < 2 * sizeof(void*),
              "a WizardPara field is missing from WIZARDPARA_INT_FIELDS");

bool fieldEqual(int a, int b) { return a == b; }
template <std::size_t N>
bool fieldEqual(const int (&a)[N], const int (&b)[N])
{
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

} // namespace

WizardPara::WizardPara()
{
#define WIZARDPARA_ZERO(f) std::memset(&f, 0, sizeof(f));
    WIZARDPARA_INT_FIELDS(WIZARDPARA_ZERO)
#undef WIZARDPARA_ZERO
    std::memset(password, 0, sizeof(password));

    colorMaxArea = 1000;
    locateAccuracy = 5;
    pyramidLayers = 5;
    days = 31;
    detectCount = 2;
    detectEnable[1] = 1;
    groupName = QStringLiteral("default");
    groupDir = QDir();
    groupIndex = -1;
}

bool WizardPara::operator==(const WizardPara& other) const
{
#define WIZARDPARA_COMPARE(f)            \
    if (!fieldEqual(f, other.f))         \
        return false;
    WIZARDPARA_INT_FIELDS(WIZARDPARA_COMPARE)
#undef WIZARDPARA_COMPARE
    if (std::strncmp(password, other.password, sizeof(password)) != 0)
        return false;
    return groupName == other.groupName;
}
