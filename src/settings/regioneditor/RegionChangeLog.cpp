// The change records of a region save.

#include "settings/regioneditor/RegionChangeLog.h"

#include "lang/LanguageTable.h"
#include "regions/CammerSingleton.h"

#include <algorithm>

namespace regionlog {

namespace {

// ", parameter %1 changed from %2 to %3" for values without a text of their own.
constexpr int kValueChangeText = 1081;

// Text `entry` filled with the old and the new value; empty when unchanged.
QString change(int entry, int before, int after)
{
    if (before == after)
        return QString();
    return LanText(entry).arg(before).arg(after);
}

QString valueChange(const char* name, int before, int after)
{
    if (before == after)
        return QString();
    return LanText(kValueChangeText).arg(QLatin1String(name), QString::number(before), QString::number(after));
}

// Spot grey limits packed in C: low byte minimum, high byte maximum.
int greyMin(int c)
{
    return c & 0xff;
}

int greyMax(int c)
{
    return (c >> 8) & 0xff;
}

bool sameShape(const CammerSingleton& x, const CammerSingleton& y, int g, int r)
{
    if (x.roiShape[g][r] != y.roiShape[g][r])
        return false;
    switch (y.roiShape[g][r]) {
    case ShapeRect:
        return x.rects[g][r] == y.rects[g][r];
    case ShapeCircle:
        return x.circles[g][r] == y.circles[g][r];
    default:
        return x.polygons[g][r] == y.polygons[g][r];
    }
}

// The record of a region present before and after, or empty when its stored
// content did not change.
QString changedRegion(const CammerSingleton& live, const CammerSingleton& edit, int g, int o)
{
    const int lf = live.roiFunc[g][o], ef = edit.roiFunc[g][o];
    const int la = live.paramA[g][o], ea = edit.paramA[g][o];
    const int lb = live.paramB[g][o], eb = edit.paramB[g][o];
    const int lc = live.paramC[g][o], ec = edit.paramC[g][o];
    const int ln = live.roiOutput[o], en = edit.roiOutput[o];
    const bool moved = !sameShape(live, edit, g, o);
    const bool valuesChanged = la != ea || lb != eb || lc != ec || ln != en;
    if (!moved && lf == ef && !valuesChanged)
        return QString();

    const QString funcPart = lf == ef ? LanText(84) : LanText(82) + functionName(lf) + LanText(83);
    QString paramPart;
    switch (ef) {
    case FuncDefect:
        paramPart = LanText(97).arg(change(94, la, ea), change(95, lb, eb), change(96, lc, ec));
        break;
    case FuncSpot:
        paramPart = LanText(89).arg(change(85, greyMin(lc), greyMin(ec)), change(86, greyMax(lc), greyMax(ec)),
                                    change(87, la, ea), change(88, lb, eb));
        break;
    case FuncLocate:
        paramPart = LanText(93).arg(change(90, la, ea), change(91, lb, eb), change(92, lc, ec));
        break;
    default:
        paramPart = functionName(ef) + valueChange("A", la, ea) + valueChange("B", lb, eb)
            + valueChange("C", lc, ec);
        break;
    }
    paramPart += valueChange("N", ln, en);
    const QString position = moved ? LanText(98) : QString();
    return LanText(99).arg(shapeName(edit.roiShape[g][o]), QString::number(o + 1), funcPart, paramPart, position);
}

} // namespace

QString shapeName(int shape)
{
    if (shape == ShapeRect)
        return LanText(74);
    if (shape == ShapeCircle)
        return LanText(75);
    return LanText(76);
}

QString functionName(int func)
{
    static const int entries[] = {25, 15, 17, 21, 392, 393, 398, 521, 626, -1, 583};
    if (func == FuncColorSpot)
        return QStringLiteral("颜色斑点");
    if (func < 0 || func > FuncAngle)
        return QString();
    return LanText(entries[func]);
}

QString functionDescription(int func, int a, int b, int c)
{
    switch (func) {
    case FuncDefect:
        // Sensitivity, filter size, alarm area.
        return LanText(78).arg(a).arg(c).arg(b);
    case FuncSpot:
        return LanText(77).arg(greyMin(c)).arg(greyMax(c)).arg(a).arg(b);
    case FuncLocate:
        // Search speed, accuracy, least match.
        return LanText(79).arg(c).arg(a).arg(b);
    default:
        return functionName(func);
    }
}

QStringList changeRecords(int camera, const CammerSingleton& live, const CammerSingleton& edit, int detections,
                          QString (*detectionName)(int g))
{
    QStringList texts;
    const int limit = CammerSingleton::kMaxRois;
    for (int g = 0; g < detections && g < CammerSingleton::kDetections; ++g) {
        const int liveCount = std::clamp(live.roiCount[g], 0, limit);
        const int editCount = std::clamp(edit.roiCount[g], 0, limit);
        const int n = std::max(liveCount, editCount);
        if (n == 0)
            continue;
        const QString prefix = LanText(73).arg(QString::number(camera + 1), detectionName(g));
        for (int o = 0; o < n; ++o) {
            const QString number = QString::number(o + 1);
            QString text;
            if (o >= liveCount)
                text = LanText(80).arg(shapeName(edit.roiShape[g][o]), number,
                                       functionDescription(edit.roiFunc[g][o], edit.paramA[g][o],
                                                           edit.paramB[g][o], edit.paramC[g][o]));
            else if (o >= editCount)
                text = LanText(81).arg(shapeName(live.roiShape[g][o]), number, functionName(live.roiFunc[g][o]));
            else
                text = changedRegion(live, edit, g, o);
            if (!text.isEmpty())
                texts << prefix + text;
        }
    }
    return texts;
}

} // namespace regionlog
