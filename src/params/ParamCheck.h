#pragma once
// Damaged databases are never run on silently.
//
// PARAM.db is checked at every start before it is opened. Damage is what
// loading cannot use: SQLite's "PRAGMA quick_check" fails, or table
// "sysparam" is missing or cannot be read. A file that lacks some rows (an
// older database) is no damage: loading takes the factory file's values for
// them, and the next save stores them.
//
// The last good copy, PARAM.db.good (written aside, synced and renamed into
// place), holds only parameters someone chose: every successful save of the
// settings or of a region model, a parameter group restored, and, once, the
// file found at a start when there is no copy yet (unless it is the factory
// database itself). A start never refreshes it from whatever it finds.
//
// At start a damaged PARAM.db is moved aside as PARAM.db.bad-<yyyyMMddhhmmss>
// (the newest few such copies are kept, older ones go) and replaced by the
// last good copy; a missing one is put back from the
// copy. Without a good copy the factory database takes the damaged file's
// place, and the marker PARAM.db.unset says that the parameters in use were
// never set on this machine: while it is there the main window keeps the
// clamp cut (a mold is not guarded with factory delays and outputs). The
// marker goes only when the operator confirms the parameters on their page
// of the settings window; it survives restarts until then. The factory set
// takes the interface language kept in language.txt, so that the panel
// keeps speaking the operator's language while the clamp is held.
//
// A damaged PARAM.db that can be neither moved nor replaced (a read-only
// disk) is not run on: the run takes the values of the last good copy, or of
// the factory file when there is no readable copy, read only, with nothing
// written, and the clamp held cut as for factory values.
//
// A write that a full disk refuses gives up the disk's reserve
// (platform::StorageSpace) and is tried once more.

#include <QMap>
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
// checkDatabase plus table "sysparam", whose rows can all be read.
DbCheck checkParamDatabase(const QString& path);

// Files beside PARAM.db in the installation folder `root`.
QString goodCopyPath(const QString& root = QStringLiteral("."));
QString unsetMarkerPath(const QString& root = QStringLiteral("."));
// The factory parameter database of the installation folder.
QString factoryPath(const QString& root = QStringLiteral("."));

// The rows of table "sysparam" of the database at path, read through a
// read-only connection of their own; empty when none can be read.
QMap<QString, QString> readSysparam(const QString& path);

// Copies root/PARAM.db to its last good copy (durably). Called after every
// successful save through the PARAM.db connection. False (logged once per
// streak) when the copy could not be written or the parameters are unset;
// the earlier copy then stays. A copy the disk did not take is told by the
// disk watch ("PARAM.db.good") until it is written: the saver writes it
// again whenever the disk watch asks (keepGoodCopyInBackground).
bool keepGoodCopy(const QString& root = QStringLiteral("."));

// keepGoodCopy for the folder of a PARAM.db connection (nothing for a
// database of another name).
void keepGoodCopyOf(const QSqlDatabase& db);

struct StartCheck {
    enum class Outcome {
        Good,       // PARAM.db is whole (or missing with no good copy: the
                    // main window puts the factory file in place)
        Restored,   // damaged, replaced by the last good copy
        Unset,      // damaged with no good copy: factory values, clamp cut
        StillUnset, // the parameters were not set since an earlier Unset
        RestoredMissing, // missing, put back from the last good copy
        Unreplaced  // damaged and could not be replaced (nothing could be
                    // written or moved): the clamp is held cut in this run
    };
    Outcome outcome = Outcome::Good;
    QString why;   // what was wrong with PARAM.db (Unreplaced: and why it stayed)
    QString aside; // file name the damaged PARAM.db was moved to
    // Unreplaced: the file this run takes its parameters from instead of the
    // damaged one, opened read only (the last good copy, else the factory
    // file); empty when neither can be read.
    QString runOn;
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

// The interface language (0..3) kept beside PARAM.db; -1 when none is kept.
int keptLanguage(const QString& root = QStringLiteral("."));
// Keeps `language` for the next start (written only when it changed).
void keepLanguage(int language, const QString& root = QStringLiteral("."));

// True while the parameters in use are factory values put in place of a
// damaged PARAM.db and not confirmed since (or a damaged PARAM.db that could
// not be replaced runs).
bool parametersUnset();
// The operator confirmed the parameters (saved just before): the marker is
// removed and the saved file becomes the last good copy.
void markParametersSet(const QString& root = QStringLiteral("."));
// Test seam: forget the in-memory state.
void resetParameterState();

} // namespace params
