#pragma once

// Small helpers shared by the files of the main window's machine cycle.

#include "params/WizardPara.h"

#include <QWidget>

namespace window_internal {

inline bool visible(const QWidget* w) { return w && w->isVisible(); }

inline bool twoSided(const WizardPara& p) { return p.sysFun == SysFunTwoColor || p.sysFun == SysFunTurntable; }

// Sets a flag for the lifetime of the scope (a guard against re-entry from
// a nested event loop).
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace window_internal
