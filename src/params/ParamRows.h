#pragma once
// Layout of the parameter set in table "sysparam" of PARAM.db: 23 rows
// (name, value). A value lists the row's integers in decimal, joined by one
// blank; the "password" row holds the password text.

#include <QString>
#include <QStringList>
#include <QVector>

class WizardPara;

namespace params {

// The rows in the order they are saved.
QStringList sysparamRowNames();
// The rows in the order they are loaded.
QStringList sysparamLoadOrder();

// Addresses of the fields stored in row `name`, in value order (empty for
// "password" and unknown names). Positions without a field point at
// fillValue; the interface language points at the global gLan.
QVector<int*> rowFields(WizardPara& set, const QString& name);

// The stored text of a row for a set ("password": the password).
QString rowValue(const WizardPara& set, const QString& name);

// Reads a stored value into the fields: whitespace-separated integers in
// order; a missing or non-numeric value reads as 0, and so does every field
// after it; values beyond the fields are ignored.
void readRowValue(const QString& value, const QVector<int*>& fields);

} // namespace params
