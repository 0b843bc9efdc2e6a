// IO channel names (gaName): name.txt, or made up from the machine mode.

#include "lang/LanguageTable.h"
#include "params/WizardPara.h"

#include <QFile>
#include <QTextStream>

void WizardPara::SetIONames() const
{
    QFile file(QStringLiteral("name.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        in.setCodec("UTF-8");
        for (int i = 0; i < 8; ++i)
            gaName[i] = in.atEnd() ? QString() : in.readLine();
        return;
    }

    // Entries per mode for names 0..7.
    static const int kStandard[8] = {301, 302, 303, 304, 305, 306, 307, 304};
    static const int kTwoColor[8] = {301, 302, 376, 377, 305, 378, 307, 304};
    static const int kTurntable[8] = {379, 380, 381, 382, 378, 306, 307, 304};
    const int* entries = nullptr;
    switch (sysFun) {
    case SysFunStandard: entries = kStandard; break;
    case SysFunTwoColor: entries = kTwoColor; break;
    case SysFunTurntable: entries = kTurntable; break;
    case SysFunMultiDetect: SetMultiDetectNames(); return;
    default: return;
    }
    for (int i = 0; i < 8; ++i)
        gaName[i] = LanText(entries[i]);
}

void WizardPara::SetMultiDetectNames() const
{
    // Configurable inputs 1, 3..9 and outputs 1, 2, 4..9; input 2 is the
    // safety door, output 3 the alarm.
    gaName[0] = InName(inNameIndex[0], gLan);
    gaName[1] = LanText(302);
    for (int k = 1; k < 8; ++k)
        gaName[1 + k] = InName(inNameIndex[k], gLan);
    gaName[9] = OutName(outNameIndex[0], gLan);
    gaName[10] = OutName(outNameIndex[1], gLan);
    gaName[11] = LanText(307);
    for (int k = 2; k < 8; ++k)
        gaName[10 + k] = OutName(outNameIndex[k], gLan);
}
