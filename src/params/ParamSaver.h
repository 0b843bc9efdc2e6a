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
// Saves are done in the order they were handed over. A save that has not
// begun when a newer one comes is replaced by it (both are told the newer
// one's outcome): at most one waits, so memory stays bounded. The thread
// runs only while there is work and is joined when the next save begins, by
// waitSaved()/stopSaver(), and at the latest at the process's exit. A save
// handed over and not yet committed is lost on a crash; the stored set then
// is the one before it, whole.
//
// The synchronous WizardPara::SaveDatatoFile() waits for the saver first, so
// that saves never overtake each other.

#include <QList>
#include <QPair>
#include <QSqlDatabase>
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
bool storeSysparamRows(QSqlDatabase db, const SysparamRows& rows, QString* why, int* changed = nullptr);

struct SaveOutcome {
    bool ok = false;
    QString why; // what failed (empty when ok)
};

// Hands a save of `set` to the saver. `done` runs in the thread of `context`
// (not at all when context is gone first).
void saveInBackground(const WizardPara& set, QObject* context, std::function<void(const SaveOutcome&)> done);
// Waits (at most ms; < 0: without end) until every save handed over is done.
// Any thread. True when none is left.
bool waitSaved(int ms = -1);
// Waits for the saves handed over and joins the saver (a way out).
void stopSaver();

} // namespace params
