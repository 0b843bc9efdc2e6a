#pragma once
// How the monitor's SQLite files keep a commit over a power cut.
//
// A file that is copied or moved as a file (PARAM.db and the group copies,
// RECORD.db and its day archives, the archived statistics days) keeps the
// rollback journal, with synchronous=EXTRA: the journal's removal is synced
// in its folder, so the journal never comes back hot after a power cut and
// rolls a committed transaction back. Nothing but the main file ever sits
// beside it between transactions, so a plain file copy takes all of it.
//
// The live statistics file, written after every detection, uses the
// write-ahead log with synchronous=FULL: one sync a commit. Its connection
// stays open while it is written (closing the last connection would
// checkpoint and remove the log every time); makeRollback() folds the log
// back into the file before anyone moves, replaces or copies it.

#include <QSqlDatabase>

namespace platform {

// PRAGMA synchronous=EXTRA on an open rollback-journal connection. False
// (logged, unless quiet) when the statement failed.
bool makeDurable(QSqlDatabase& db, bool quiet = false);
// PRAGMA journal_mode=WAL and synchronous=FULL on an open connection.
bool makeWriteAhead(QSqlDatabase& db, bool quiet = false);
// PRAGMA journal_mode=DELETE: the log is checkpointed into the file and
// removed (it must be the only connection to the file).
bool makeRollback(QSqlDatabase& db);

} // namespace platform
