#pragma once
// Column helpers for SQLite databases written by older versions, and the
// packet-count check of a command's output.

#include <QSqlDatabase>
#include <QString>

// True when the table has a column of exactly that name (case-sensitive).
// A table that does not exist, or a failing query, gives false.
bool columnExists(QSqlDatabase& db, const QString& table, const QString& column);

// Adds the column with the given type when the table lacks it. True only when
// this call added it. The database must be open; it stays open.
bool addColumnIfNotExists(QSqlDatabase& db, const QString& table, const QString& column,
                          const QString& type);

// False when a line's words include "Received" and its second word does not
// read as a non-zero decimal integer ("Received 0 packets"); true otherwise.
bool checkDevelop(QString text);
