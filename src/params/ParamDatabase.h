#pragma once
// The PARAM.db connection that the parameter set and the region models store
// through. The main window opens it once; everything else finds it by name.

#include <QSqlDatabase>
#include <QString>

namespace params {

// Adds (or reuses) the SQLite connection `connection` on `path` and opens it.
// The returned handle is invalid-but-named when opening failed.
QSqlDatabase openParamDatabase(const QString& path = QStringLiteral("PARAM.db"),
                               const QString& connection = QStringLiteral("dbIn"));

// The named connection without opening it ("dbIn" unless changed through
// WizardPara::setParamConnectionName).
QSqlDatabase paramDatabase();

// Closes and removes the connection (tests, shut-down).
void closeParamDatabase(const QString& connection = QStringLiteral("dbIn"));

} // namespace params
