#pragma once
// Helpers of the parameter tests: a PARAM.db in the test's folder, opened on
// the connection the parameter set uses, and a reader that goes through the
// sqlite3 tool, so every check also proves the file is plain SQLite.

#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <ostream>
#include <string>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace paramtest {

// Creates ./PARAM.db from the factory SQL text and opens "dbIn" on it.
void createFactoryDb();
// Creates ./PARAM.db with an empty table sysparam (plus the given rows) and
// opens "dbIn" on it.
void createDb(const QMap<QString, QString>& rows = {});
// Closes and removes "dbIn".
void closeDb();

// Runs one statement on ./PARAM.db through the sqlite3 tool.
void sqlExec(const QString& sql);
// All rows of sysparam read through the sqlite3 tool.
QMap<QString, QString> readRows(const QString& file = QStringLiteral("PARAM.db"));
// Rows as a standard map, for readable comparisons.
std::map<std::string, std::string> toStd(const QMap<QString, QString>& rows);
// The same rows read through a second Qt connection (quick, for loops).
QMap<QString, QString> readRowsQt();
// The factory rows (from the SQL text of the installation).
QMap<QString, QString> factoryRows();

// Sets the texts of the entries the parameter code names, in all languages.
void fillTexts();

} // namespace paramtest
