#include "settings/window/ChangeLog.h"

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/BoxParts.h"

#include <cstring>

namespace settings {

namespace {

enum Kind {
    Value,    // template 245: name, old, new
    Switch,   // template 240: name, then "启用" / "不用"
};

struct Row {
    int WizardPara::*field;
    Kind kind;
    int name;
};

// The values after the camera texts, in record order.
const Row kLaterRows[] = {
    {&WizardPara::speed, Value, 244},
    {&WizardPara::isColor, Switch, 270},
    {&WizardPara::isGrayHue, Switch, 271},
    {&WizardPara::isMatchBrightness, Switch, 582},
    {&WizardPara::isWDR, Switch, 388},
    {&WizardPara::isNoLensOpt, Switch, 337},
    {&WizardPara::sysUsage, Switch, 519},
    {&WizardPara::isDefectDetect, Switch, 196},
    {&WizardPara::isSpotDetect, Switch, 197},
    {&WizardPara::isIgnoreArea, Switch, 198},
    {&WizardPara::isManualLocate, Switch, 199},
    {&WizardPara::isAngleCorrect, Switch, 583},
    {&WizardPara::isShowAllPara, Switch, 200},
    {&WizardPara::isBlackArea, Switch, 390},
    {&WizardPara::isWhiteArea, Switch, 391},
    {&WizardPara::isWhiteCount, Switch, 520},
    {&WizardPara::isBlackCount, Switch, 625},
    {&WizardPara::isSimilarity, Switch, 397},
    {&WizardPara::comPort, Value, 269},
    {&WizardPara::inputTimeout, Value, 336},
    {&WizardPara::preCutClamp, Value, 166},
    {&WizardPara::thimblePulse, Value, 168},
    {&WizardPara::clampPulse, Value, 169},
    {&WizardPara::spareInSync, Value, 203},
    {&WizardPara::spareOutSync, Value, 334},
};

const Row kLastRows[] = {
    {&WizardPara::isProductNoThimble, Switch, 192},
    {&WizardPara::ngThimblePulse, Switch, 190},
    {&WizardPara::ngClampPulse, Switch, 659},
    {&WizardPara::cutClampAfterMoldOk, Switch, 193},
    {&WizardPara::isDoorClearsAlarm, Switch, 195},
    {&WizardPara::isDoorTrigger, Switch, 265},
    {&WizardPara::isOkNgPulse, Switch, 202},
    {&WizardPara::tempNum, Value, 185},
    {&WizardPara::picNumNG, Value, 186},
    {&WizardPara::picNumOK, Value, 187},
    {&WizardPara::diffAmplify, Value, 188},
    {&WizardPara::logoutTime, Value, 189},
    {&WizardPara::maxOffset, Value, 213},
    {&WizardPara::screenOffTime, Value, 243},
    {&WizardPara::minSpot, Value, 181},
    {&WizardPara::rotateAngle, Value, 403},
    {&WizardPara::isPswSkipMold, Switch, 194},
    {&WizardPara::isPswAddTemplate, Switch, 341},
    {&WizardPara::isPswUsed, Switch, 170},
};

QString valueText(const QString& name, int before, int after)
{
    return LanText(245).arg(name).arg(before).arg(after);
}

QString switchText(const QString& name, bool on)
{
    return LanText(240).arg(name) + LanText(on ? 250 : 251);
}

// A detection delay (kept in tenths) in seconds, as its box shows it.
QString delaySeconds(int tenths)
{
    return toolkit::scaledValueText(tenths, 2, 10);
}

void appendRows(QString& out, const WizardPara& a, const WizardPara& b, const Row* rows, int count)
{
    for (int i = 0; i < count; ++i) {
        const Row& r = rows[i];
        const int before = a.*r.field;
        const int after = b.*r.field;
        if (before == after)
            continue;
        out += r.kind == Value ? valueText(LanText(r.name), before, after) : switchText(LanText(r.name), after != 0);
    }
}

} // namespace

QString changeRecord(const WizardPara& a, const WizardPara& b)
{
    QString out = LanText(235);
    auto delay = [&](int d, int name) {
        if (a.trigInDelay[d] != b.trigInDelay[d])
            out += LanText(236)
                           .arg(LanText(name))
                           .arg(delaySeconds(a.trigInDelay[d]))
                           .arg(delaySeconds(b.trigInDelay[d]));
    };
    delay(0, 263);
    delay(1, 264);
    if (a.reCheckCount != b.reCheckCount)
        out += LanText(239).arg(LanText(264)).arg(a.reCheckCount).arg(b.reCheckCount);
    if (a.filterSize != b.filterSize)
        out += valueText(LanText(22), a.filterSize, b.filterSize);
    if (a.alarmArea != b.alarmArea)
        out += valueText(LanText(24), a.alarmArea, b.alarmArea);
    const Row early[] = {
        {&WizardPara::isSemiAuto, Switch, 174},
        {&WizardPara::isProductDetect, Switch, 175},
    };
    appendRows(out, a, b, early, 2);
    // Motion correction: 0 is on.
    if (a.motionCorrect != b.motionCorrect)
        out += switchText(LanText(176), b.motionCorrect == 0);
    const Row middle[] = {
        {&WizardPara::isTwoSamePara, Switch, 177},
        {&WizardPara::isTemplateAutoUpdate, Switch, 400},
    };
    appendRows(out, a, b, middle, 2);

    // Every camera slot, whatever the number of cameras in use.
    for (int c = 0; c < 8; ++c) {
        struct Cam {
            const int* before;
            const int* after;
            int entry;
        };
        const Cam cams[] = {
            {a.exposeTime, b.exposeTime, 237}, {a.adjustPlus, b.adjustPlus, 238}, {a.sharp, b.sharp, 246},
            {a.contrast, b.contrast, 247},     {a.gamma, b.gamma, 365},
        };
        for (const Cam& cam : cams)
            if (cam.before[c] != cam.after[c])
                out += LanText(cam.entry).arg(c + 1).arg(cam.before[c]).arg(cam.after[c]);
    }

    appendRows(out, a, b, kLaterRows, int(sizeof kLaterRows / sizeof kLaterRows[0]));
    const int names[4] = {273, 274, 275, 281};
    for (int i = 0; i < 4; ++i)
        if (a.outContact[i] != b.outContact[i])
            out += valueText(LanText(names[i]), a.outContact[i], b.outContact[i]);
    // The mold side has a name of its own.
    if (a.moldSide != b.moldSide)
        out += valueText(QString::fromUtf8("左右模选择"), a.moldSide, b.moldSide);
    if (a.cutThimbleOnClamp != b.cutThimbleOnClamp)
        out += switchText(LanText(178), b.cutThimbleOnClamp != 0);
    if (a.isStopNoClamp != b.isStopNoClamp)
        out += LanText(240).arg(LanText(179)) + LanText(b.isStopNoClamp != 0 ? 252 : 253);
    appendRows(out, a, b, kLastRows, int(sizeof kLastRows / sizeof kLastRows[0]));
    if (std::strncmp(a.password, b.password, sizeof a.password) != 0)
        out += LanText(249);
    return out;
}

} // namespace settings
