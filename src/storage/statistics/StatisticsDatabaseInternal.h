#pragma once

// What the live file's saving and the archiving of ended days share
// (ResStatisticsDatabase.cpp and ResStatisticsArchive.cpp).

#include <QJsonObject>
#include <QString>

namespace statistics::dbdetail {

const char* const kSaveSql =
    "INSERT INTO resstatistics (name, value1, value2) VALUES (:name, :value1, :value2) "
    "ON CONFLICT(name) DO UPDATE SET value1 = excluded.value1, value2 = excluded.value2";
// The row of the live file that holds an ended day whose archive could not
// be written yet (value1 its record, value2 its date).
const char* const kOwedRow = "endedday";
const char* const kOwedIdKey = "owedid";
// The row of the live file with the id of the day it holds (value1).
const char* const kDayIdRow = "dayid";

QString newDayId();
QString liveFile();
// The files SQLite keeps beside a database between or after transactions.
void removeSideFiles(const QString& file);
QJsonObject parseRecord(const QString& text);

} // namespace statistics::dbdetail
