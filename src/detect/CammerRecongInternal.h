#pragma once
// Small helpers shared by the engine's checking and training files.

#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QElapsedTimer>

#include <opencv2/core.hpp>

namespace recong_internal {

// The live parameter set, or the defaults where there is none (tests).
inline const WizardPara& para()
{
    static const WizardPara defaults;
    return gpWPara ? *gpWPara : defaults;
}

inline bool validDetection(int g) { return g >= 0 && g < CammerRecong::kDetections; }

// The quarter box used when a detection has no usable locate or angle
// region: from (W/4, H/4), 3W/4 wide and 3H/4 high.
inline cv::Rect fallbackRect(int w, int h) { return cv::Rect(w / 4, h / 4, 3 * w / 4, 3 * h / 4); }

inline bool isCheckless(int f) { return f == FuncIgnore || f == FuncLocate || f == FuncAngle; }

inline double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1.0e6; }

} // namespace recong_internal
