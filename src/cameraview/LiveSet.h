#pragma once
// The live parameter set as the camera views read it: gpWPara, or a set of
// defaults while there is none (tools that show a view on its own).

#include "params/WizardPara.h"

inline const WizardPara& viewLiveSet()
{
    static const WizardPara fallback;
    return gpWPara ? *gpWPara : fallback;
}
