// The machine mode's derived detection and trigger assignment.

#include "params/WizardPara.h"

#include <algorithm>

void WizardPara::DeriveModeAssignment(int* leftSide)
{
    switch (sysFun) {
    case SysFunStandard:
        gDNum = 2;
        ioRowCount = 4;
        detectEnable[0] = isProductDetect;
        detectEnable[1] = 1;
        trigInLine[0] = 0; // mold open end
        // The mold detection waits for the ejector back end in
        // semi-automatic mode, and with separate detection signals, where
        // that input starts the cycle that cuts the clamp: the same cycle
        // must check the mold and release the clamp.
        trigInLine[1] = (isSemiAuto || isSeparateSignal) ? 2 : 0;
        for (int k = 4; k <= 7; ++k)
            outContact[k] = ngThimblePulse ? 0 : 1;
        break;

    case SysFunTwoColor:
    case SysFunTurntable: {
        gDNum = 4;
        ioRowCount = 4;
        const int p = isProductDetect ? 1 : 0;
        if (moldSide < 0 || moldSide > 3)
            moldSide = 0;
        const bool twoColor = sysFun == SysFunTwoColor;
        if (moldSide == 0) {
            detectEnable[0] = p;
            detectEnable[1] = 1;
            detectEnable[2] = 0;
            detectEnable[3] = 0;
            if (leftSide)
                *leftSide = 1;
            trigInLine[0] = 0;
            trigInLine[1] = twoColor ? 2 : (isSemiAuto ? 2 : 0);
        } else if (moldSide == 1) {
            detectEnable[0] = 0;
            detectEnable[1] = 0;
            detectEnable[2] = p;
            detectEnable[3] = 1;
            if (leftSide)
                *leftSide = 0;
            trigInLine[0] = twoColor ? 0 : 3;
            trigInLine[1] = twoColor ? 3 : (isSemiAuto ? 2 : 3);
        } else {
            detectEnable[0] = p;
            detectEnable[1] = 1;
            detectEnable[2] = p;
            detectEnable[3] = 1;
            trigInLine[0] = twoColor ? 0 : 255;
            trigInLine[1] = twoColor ? 255 : (isSemiAuto ? 2 : 255);
        }
        break;
    }

    case SysFunMultiDetect: {
        // detectCount is 2..8 after loading; an edit copy is held to the
        // arrays' bounds as well.
        const int count = std::max(0, std::min(detectCount, 8));
        gDNum = count;
        ioRowCount = count;
        for (int d = 0; d < 8; ++d) {
            if (d >= count) {
                detectEnable[d] = 0;
                trigInLine[d] = -1;
                continue;
            }
            const int row = detectRow[d];
            if (row < 0 || row > 7) {
                // -1, or a row that does not exist: no IO row.
                detectRowLoaded[d] = -1;
                detectEnable[d] = 0;
                trigInLine[d] = -1;
                continue;
            }
            detectRowLoaded[d] = row;
            int choice = rowTrigger[row];
            if (choice < 0 || choice > 7)
                choice = 0;
            detectEnable[d] = 1;
            trigInLine[d] = TriginNo[choice] - 1;
        }
        break;
    }

    default:
        // Loading keeps sysFun within 0..3; an edit copy outside it derives
        // nothing.
        break;
    }
}
