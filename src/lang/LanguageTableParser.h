#pragma once
// Reading the text table file.
//
// The file is UTF-8 text, one entry per line:
//   entry-number TAB simplified-Chinese TAB English TAB traditional-Chinese TAB Japanese
// Lines that are blank or start with '#' are skipped. Inside a text,
// "\n" is a line feed, "\r" a carriage return, "\t" a tab and "\\" a
// backslash; any other backslash is an error. Everything else, leading and
// trailing blanks included, belongs to the text.

#include "lang/LanguageTable.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct LanguageRow {
    int entry = -1;
    QString text[kLanCount];
};

// Parses the whole file. On success fills rows (in file order) and returns
// true. On the first fault returns false with a message that names the line:
// malformed UTF-8, a wrong number of fields, an entry number that is not a
// number, out of range (0..kLanEntries-1) or repeated, or a bad escape.
bool ParseLanguageTable(const QByteArray& data, QVector<LanguageRow>* rows, QString* error);
