#pragma once
// Saving the parameter set without the GUI thread waiting for the disk.
//
// A save of PARAM.db syncs the file several times (rollback journal,
// synchronous=EXTRA); on a slow card that takes a second, and the machine
// cycle runs in the GUI thread. saveInBackground() takes the rows of the set
// in the calling thread and hands them to the saver, a thread of its own
// ("params save"), which writes them through a connection of its own on the
// file of the PARAM.db connection, refreshes the good copy when the save
// changed the stored set (a save without change writes neither), and
// reports the outcome back to the thread of a context object.
//
// The region editor's stores of the region tables, and the Confirm's of
// mirrored region tables (storeInBackground), go the same way.
//
// Saves and stores are done in the order they were handed over. One that
// has not begun when a newer one of the same table comes is replaced by it
// (both are told the newer one's outcome): at most one per table waits, so
// memory stays bounded. The thread runs only while there is work and is
// joined when the next save begins, by waitSaved()/stopSaver(), and at the
// latest at the process's exit. A save handed over and not yet committed is
// lost on a crash; the stored table then is the one before it, whole.
//
// The synchronous WizardPara::SaveDatatoFile() waits for the saver first, so
// that saves never overtake each other.
//
// A switch of the parameter files (a group restore) first holds the saver
// (holdSaves), then waits for the saves handed over before (afterSaves), and
// only then moves PARAM.db. While the saver is held, and while a switch the
// disk left half done waits for the next start (its marker is there), every
// save is refused with SaveFault::Switching and PARAM.db is not opened: a
// save there would make a new, empty PARAM.db in the place of the moved one
// or write the old set into the restored file.

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>

class QObject;
class WizardPara;

namespace params {

// The rows of table sysparam as (name, value), in the order they are saved.
using SysparamRows = QList<QPair<QString, QString>>;
SysparamRows sysparamRows(const WizardPara& set);

// Stores rows into table sysparam of an open connection in one
// transaction: a row whose stored value differs is updated, a missing row
// added, an equal one left alone (nothing is written when nothing differs).
// False, with the reason in *why, when the rows could not be committed; the
// stored rows then stay as they were. *changed: rows written.
// *error: the failing statement's error, for saveFault().
bool storeSysparamRows(QSqlDatabase db, const SysparamRows& rows, QString* why, int* changed = nullptr,
                       QSqlError* error = nullptr);

// Why a save failed, as the operator is told it.
enum class SaveFault {
    None,
    Full,        // no room on the disk
    ReadOnly,    // the file system is read-only
    WriteErrors, // the disk reports I/O errors
    Damaged,     // the file is no (whole) parameter database
    Switching,   // the parameter files are being switched (group restore)
    Other        // anything else: the file cannot be written
};
// The fault of a failed statement on `file`. Read-only only when the file
// system says so (its read-only flag), never from SQLite's answer alone.
SaveFault saveFault(const QSqlError& error, const QString& file);
// The text entry that names the fault in the operator's language (a part of
// a sentence, for the boxes' %1); -1 for None.
int saveFaultText(SaveFault fault);

struct SaveOutcome {
    bool ok = false;
    QString why; // what failed (empty when ok)
    SaveFault fault = SaveFault::None;
};

// A store into PARAM.db run by the saver on a connection of its own: true
// when committed; on failure *error holds the statement's error. *changed:
// rows written (0: nothing differed, the good copy is left alone).
using Store = std::function<bool(QSqlDatabase db, QSqlError* error, int* changed)>;

// Hands a save of `set` to the saver. `done` runs in the thread of `context`
// (not at all when context is gone first).
void saveInBackground(const WizardPara& set, QObject* context, std::function<void(const SaveOutcome&)> done);
// Hands `store` to the saver, after every save handed over before. `key`
// names what it writes (a table): a waiting store of the same key is
// replaced by this one.
void storeInBackground(const QString& key, Store store, QObject* context,
                       std::function<void(const SaveOutcome&)> done);
// Runs `then` in the thread of `context` once every save handed over before
// is done (at once when none is waiting or running).
void afterSaves(QObject* context, std::function<void()> then);
// Hands the saver a refresh of root's good copy of PARAM.db (keepGoodCopy),
// after every save handed over before; one waiting is enough.
void keepGoodCopyInBackground(const QString& root);
// Refuses every save from now on (SaveFault::Switching) until released.
void holdSaves(bool hold);
bool savesHeld();
// Waits (at most ms; < 0: without end) until every save handed over is done.
// Any thread. True when none is left.
bool waitSaved(int ms = -1);
// Waits for the saves handed over and joins the saver (a way out).
void stopSaver();

} // namespace params
