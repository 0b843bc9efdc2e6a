#pragma once
// Texts of the operation records ("set") that a save of region edits writes:
// one per region added, deleted or changed, compared by index between the
// live model (before) and the edited one (after).

#include <QString>
#include <QStringList>

class CammerSingleton;

namespace regionlog {

// "矩形", "圆形" or "多边形" by shape code.
QString shapeName(int shape);
// The function as its button on the region panel names it.
QString functionName(int func);
// The function with its parameters, for an added region.
QString functionDescription(int func, int a, int b, int c);
// Record texts for camera `camera` (0-based) over detections 0..detections-1,
// each with its camera and detection prefix. `detectionName` names detection g.
QStringList changeRecords(int camera, const CammerSingleton& before, const CammerSingleton& after, int detections,
                          QString (*detectionName)(int g));

} // namespace regionlog
