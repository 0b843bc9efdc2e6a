#pragma once

// Small helpers shared by the files of the main window's machine cycle.

#include "params/WizardPara.h"

#include <QWidget>

namespace window_internal {

inline bool visible(const QWidget* w) { return w && w->isVisible(); }

inline bool twoSided(const WizardPara& p) { return p.sysFun == SysFunTwoColor || p.sysFun == SysFunTurntable; }

} // namespace window_internal
