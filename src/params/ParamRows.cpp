#include "params/ParamRows.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"

#include <QRegExp>

namespace params {

QStringList sysparamRowNames()
{
    QStringList names = {QStringLiteral("trigInDelay"), QStringLiteral("exposeTime"), QStringLiteral("sharp"),
                         QStringLiteral("contrast"), QStringLiteral("adjustPlus"), QStringLiteral("numFailDetect"),
                         QStringLiteral("numAllDetect"), QStringLiteral("isPswUsed"), QStringLiteral("password")};
    for (int i = 1; i <= 14; ++i)
        names << QStringLiteral("system%1").arg(i);
    return names;
}

QStringList sysparamLoadOrder()
{
    QStringList names = {QStringLiteral("trigInDelay"), QStringLiteral("exposeTime"), QStringLiteral("adjustPlus"),
                         QStringLiteral("numFailDetect"), QStringLiteral("numAllDetect"), QStringLiteral("isPswUsed"),
                         QStringLiteral("password"), QStringLiteral("system1"), QStringLiteral("system2"),
                         QStringLiteral("system3"), QStringLiteral("system4"), QStringLiteral("sharp"),
                         QStringLiteral("contrast")};
    for (int i = 5; i <= 14; ++i)
        names << QStringLiteral("system%1").arg(i);
    return names;
}

namespace {

void addArray(QVector<int*>& out, int* array, int from, int to)
{
    for (int i = from; i <= to; ++i)
        out << &array[i];
}

void addFill(QVector<int*>& out, WizardPara& s, int times)
{
    for (int i = 0; i < times; ++i)
        out << &s.fillValue;
}

} // namespace

QVector<int*> rowFields(WizardPara& s, const QString& name)
{
    QVector<int*> f;
    if (name == QLatin1String("trigInDelay")) {
        addArray(f, s.trigInDelay, 0, 7);
    } else if (name == QLatin1String("exposeTime")) {
        addArray(f, s.exposeTime, 0, 3);
    } else if (name == QLatin1String("sharp")) {
        addArray(f, s.sharp, 0, 3);
    } else if (name == QLatin1String("contrast")) {
        addArray(f, s.contrast, 0, 3);
    } else if (name == QLatin1String("adjustPlus")) {
        addArray(f, s.adjustPlus, 0, 3);
    } else if (name == QLatin1String("numFailDetect")) {
        // The stored mode is the one chosen in the settings; loading takes it
        // as the active mode (the caller redirects the first field).
        f << &s.sysFunCfg << &s.moldSide << &s.fillValue << &s.isWDR << &s.isColorSpot << &s.isBlackArea
          << &s.isWhiteArea << &s.isSimilarity;
    } else if (name == QLatin1String("numAllDetect")) {
        addArray(f, s.gamma, 0, 7);
    } else if (name == QLatin1String("isPswUsed")) {
        f << &s.isPswUsed;
    } else if (name == QLatin1String("system1")) {
        f << &s.isSemiAuto << &s.isProductDetect << &s.isTwoSamePara << &s.motionCorrect << &s.isStopNoClamp
          << &s.preCutClamp << &s.reCheckCount << &s.picNumOK << &s.isRectToQuad;
    } else if (name == QLatin1String("system2")) {
        f << &s.cutThimbleOnClamp << &s.tempNum << &s.minSpot << &s.picNumNG << &s.thimblePulse << &s.clampPulse
          << &s.ngThimblePulse << &s.cutClampAfterMoldOk << &s.isProductNoThimble << &s.isPswSkipMold
          << &s.isPswAddTemplate << &s.lostCameraBox << &gLan << &s.spareOutSync << &s.maxOffset
          << &s.screenOffTime << &s.speed << &s.inputTimeout;
    } else if (name == QLatin1String("system3")) {
        f << &s.spareInSync << &s.isDoorClearsAlarm << &s.diffAmplify << &s.isDefectDetect << &s.isSpotDetect
          << &s.isIgnoreArea << &s.isManualLocate << &s.isShowAllPara << &s.logoutTime << &s.reserved1
          << &s.isDoorTrigger;
    } else if (name == QLatin1String("system4")) {
        f << &s.isTemplateAutoUpdate << &s.filterSize << &s.alarmArea;
    } else if (name == QLatin1String("system5")) {
        f << &s.exposeTime[4] << &s.exposeTime[5] << &s.adjustPlus[4] << &s.adjustPlus[5] << &s.sharp[4]
          << &s.sharp[5] << &s.contrast[4] << &s.contrast[5] << &s.isOkNgPulse << &s.rotateAngle
          << &s.isCutThimbleOnAlarm << &s.sysUsage << &s.isCutClampOnAlarm;
    } else if (name == QLatin1String("system6")) {
        f << &s.exposeTime[6] << &s.exposeTime[7] << &s.adjustPlus[6] << &s.adjustPlus[7] << &s.sharp[6]
          << &s.sharp[7] << &s.contrast[6] << &s.contrast[7] << &s.debounceTime << &s.isStatistics << &s.reserved2
          << &s.isPswStopDetect;
    } else if (name == QLatin1String("system7")) {
        f << &s.comPort << &s.isColor << &s.isGrayHue << &s.isShowSnapshot << &s.outContact[0] << &s.outContact[1]
          << &s.outContact[2] << &s.isNoLensOpt << &s.outContact[3] << &s.isShowFactoryPara << &s.reserved3
          << &s.reserved4 << &s.isShowRoiLive << &s.sampleSeparately;
        addArray(f, s.outContact, 4, 8);
        f << &s.isWhiteCount;
    } else if (name == QLatin1String("system8")) {
        f << &s.detectCount;
        addArray(f, s.rowTrigger, 0, 7);
        addArray(f, s.rowCutMode, 0, 7);
        f << &s.cutThimbleAfterProdOk << &s.isLogOn << &s.isMatchBrightness;
    } else if (name == QLatin1String("system9")) {
        addArray(f, s.detectRow, 0, 7);
        f << &s.locateAccuracy << &s.pyramidLayers << &s.isMoldNgTimedOutput << &s.out4Pulse << &s.isContinuousDraw
          << &s.isNoDetectSignalRelease << &s.isProductNgNoThimble << &s.isContinuousCopy << &s.reserved5
          << &s.isInputResetReCheck << &s.reserved6 << &s.fillValue;
    } else if (name == QLatin1String("system10")) {
        addArray(f, s.inNameIndex, 0, 7);
        addArray(f, s.outNameIndex, 0, 7);
        f << &s.days << &s.lostUpanAlarm << &s.useDiskSaveImage << &s.fillValue;
    } else if (name == QLatin1String("system11")) {
        addArray(f, s.reservedA, 0, 7);
        addArray(f, s.reservedB, 0, 7);
        f << &s.isSequential << &s.templateIsNg[0] << &s.templateIsNg[1] << &s.fillValue;
    } else if (name == QLatin1String("system12")) {
        f << &s.isAngleCorrect;
        addArray(f, s.isHMirror, 0, 7);
        addArray(f, s.isVMirror, 0, 7);
        f << &s.isNoRefreshAfterAlarm << &s.isAddAllTemplates << &s.isSeparateSignal;
    } else if (name == QLatin1String("system13")) {
        addFill(f, s, 16);
        f << &s.isBlackCount << &s.isProductNgDoorSkip << &s.fillValue << &s.shieldThimble;
    } else if (name == QLatin1String("system14")) {
        f << &s.ngClampPulse << &s.fillValue << &s.moldOkCount << &s.isImageZoom;
        addFill(f, s, 16);
    }
    return f;
}

QString rowValue(const WizardPara& set, const QString& name)
{
    if (name == QLatin1String("password"))
        return QString::fromUtf8(set.password, int(qstrnlen(set.password, sizeof(set.password))));
    // rowFields only takes addresses; nothing is written through them here.
    const QVector<int*> fields = rowFields(const_cast<WizardPara&>(set), name);
    QStringList parts;
    parts.reserve(fields.size());
    for (const int* field : fields)
        parts << QString::number(*field);
    return parts.join(QLatin1Char(' '));
}

void readRowValue(const QString& value, const QVector<int*>& fields)
{
    const QStringList words = value.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    bool failed = false;
    for (int i = 0; i < fields.size(); ++i) {
        int v = 0;
        if (!failed && i < words.size()) {
            bool ok = false;
            v = words.at(i).toInt(&ok);
            if (!ok) {
                failed = true;
                v = 0;
            }
        }
        *fields[i] = v;
    }
}

} // namespace params
