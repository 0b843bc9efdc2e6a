#include "app/lang/LanguageTable.h"

QString gaLanStr[kLanEntries][kLanCount];
int gLan = 0;

bool FillLanguageTable(QString* error)
{
    if (error)
        *error = QStringLiteral("text table not built yet");
    return false;
}

QString LanText(int entry, int language)
{
    if (entry < 0 || entry >= kLanEntries || language < 0 || language >= kLanCount)
        return QString();
    return gaLanStr[entry][language];
}

QString LanText(int entry) { return LanText(entry, gLan); }
