#pragma once
// The PARAM.db connection that the parameter set and the region models store
// through. The main window opens it once; everything else finds it by name.

#include <QSqlDatabase>
#include <QString>

namespace params {

// Adds (or reuses) the SQLite connection `connection` on `path` and opens it
// (read only: every write through it fails and nothing of the file changes).
// The returned handle is invalid-but-named when opening failed.
QSqlDatabase openParamDatabase(const QString& path = QStringLiteral("PARAM.db"),
                               const QString& connection = QStringLiteral("dbIn"), bool readOnly = false);

// The named connection without opening it ("dbIn" unless changed through
// WizardPara::setParamConnectionName).
QSqlDatabase paramDatabase();

// Closes and removes the connection (tests, shut-down).
void closeParamDatabase(const QString& connection = QStringLiteral("dbIn"));

} // namespace params
