#pragma once
// The "set" record of a confirmed parameter change: "修改了系统参数" followed
// by one change text per changed value, in the operator's language.

#include <QString>

class WizardPara;

namespace settings {

// Entry 235 and the change texts of every named value that differs between
// the live set `before` and the confirmed set `after` (the password compared
// as text).
QString changeRecord(const WizardPara& before, const WizardPara& after);

} // namespace settings
