#pragma once
// The text table: every operator text of the system in four languages,
// indexed by a fixed entry number. 0 simplified Chinese, 1 English,
// 2 traditional Chinese, 3 Japanese.

#include <QString>

constexpr int kLanEntries = 2048;
constexpr int kLanCount = 4;

extern QString gaLanStr[kLanEntries][kLanCount];
extern int gLan;

// Fills gaLanStr from the compiled-in table. Returns false (and a reason)
// when the table is malformed; entries stay empty then.
bool FillLanguageTable(QString* error = nullptr);

// The text of an entry in the current language (empty for an unknown entry).
QString LanText(int entry);
// The text of an entry in a given language.
QString LanText(int entry, int language);
