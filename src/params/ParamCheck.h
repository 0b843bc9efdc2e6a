#pragma once
// Damaged databases are never run on silently.
//
// PARAM.db is checked at every start before it is opened: SQLite's
// "PRAGMA quick_check" and the rows of table "sysparam" that every stored
// parameter set has. Every successful save of the parameters (the system
// parameters or a region model) keeps a last good copy, PARAM.db.good,
// written aside, synced and renamed into place.
//
// At start a damaged PARAM.db is moved aside as PARAM.db.bad-<yyyyMMddhhmmss>
// and replaced by the last good copy. Without a good copy the factory
// database takes its place, and the marker PARAM.db.unset says that the
// parameters in use were never set on this machine: while it is there the
// main window keeps the clamp cut (a mold is not guarded with factory
// delays and outputs). The marker goes when the operator confirms the
// parameters in the settings window; it survives restarts until then.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace params {

// What a check found; `why` is empty for a good file.
struct DbCheck {
    bool good = false;
    QString why;
};

// quick_check of an SQLite file plus the tables it must hold. A missing or
// empty file is damaged (opening would make an empty database).
DbCheck checkDatabase(const QString& path, const QStringList& requiredTables = {});
// checkDatabase plus the rows of "sysparam" every stored parameter set has.
DbCheck checkParamDatabase(const QString& path);

// Files beside PARAM.db in the installation folder `root`.
QString goodCopyPath(const QString& root = QStringLiteral("."));
QString unsetMarkerPath(const QString& root = QStringLiteral("."));

// Copies root/PARAM.db to its last good copy (durably). Called after every
// successful save through the PARAM.db connection. False (logged) when the
// copy could not be written; the earlier copy then stays.
bool keepGoodCopy(const QString& root = QStringLiteral("."));

// keepGoodCopy for the folder of a PARAM.db connection (nothing for a
// database of another name).
void keepGoodCopyOf(const QSqlDatabase& db);

struct StartCheck {
    enum class Outcome {
        Good,     // PARAM.db is whole
        Restored, // damaged, replaced by the last good copy
        Unset,    // damaged with no good copy: factory values, clamp cut
        StillUnset // the parameters were not set since an earlier Unset
    };
    Outcome outcome = Outcome::Good;
    QString why;   // what was wrong with PARAM.db
    QString aside; // file name the damaged PARAM.db was moved to
};

// The start-up check of root/PARAM.db (before it is opened). Sets the
// state that parametersUnset() reports. `stamp` names the aside copy.
StartCheck checkParamsAtStart(const QString& root, const QString& stamp);

// Another database checked at start (RECORD.db): when damaged it is moved
// aside as <file>.bad-<stamp> (its name into *aside) and a copy of `blank`
// takes its place. Returns the check of the file as found.
DbCheck replaceIfDamaged(const QString& path, const QStringList& requiredTables, const QString& blank,
                         const QString& stamp, QString* aside);

// A parameter group's folder before a restore: its PARAM.db is checked as
// the live one is at start; `why` names the file and what is wrong.
DbCheck checkGroupFolder(const QString& folder);

// True while the parameters in use are factory values put in place of a
// damaged PARAM.db and not confirmed since.
bool parametersUnset();
// The operator confirmed the parameters (saved just before): the marker is
// removed and the saved file becomes the last good copy.
void markParametersSet(const QString& root = QStringLiteral("."));
// Test seam: forget the in-memory state.
void resetParameterState();

} // namespace params
