#pragma once
// Switching live files and folders of the installation folder for prepared
// copies, all or nothing across a crash or a power cut. The parameter groups
// use it (a restore switches PARAM.db, every template folder and sysadd.txt;
// a save switches the group's folder and sysadd.txt), and the start of the
// program, before PARAM.db is opened, finishes or drops a switch that was cut
// short.
//
// Layout, in the folder .groupswitch of the installation folder (the same
// file system as the live entries, so that each move is one rename):
//   plan.json    what is being prepared (action, group); written first
//   new/<n>      the prepared copy of entry n
//   old/<n>      live entry n, once moved aside by the switch
//   switch.json  the marker: written and synced once every prepared copy is
//                complete and on the disk, removed once the switch took
//                effect (and its record was written)
//   end.json     how a marked switch ended ("switched" or "put-back"),
//                written only when a failing disk keeps its marker from
//                being removed
//
// Without the marker nothing live has been touched: the prepared copies are
// dropped (rolled back). With it every prepared copy is whole: the switch is
// finished by renames (rolled forward), its record written, and only then is
// the marker removed. A marker with end.json beside it stands for a switch
// that is over: only its leftovers are removed.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace params {

class GroupSwitch {
public:
    // Writes the switch's record and returns once it is stored (or could not
    // be): the marker is removed right after, so a crash then must find the
    // record.
    using RecordWriter = std::function<void(const QString& text, const QString& type)>;
    // Called at each step of a switch and of its recovery with the step's
    // name: "copied:<n>" (entry n prepared), "prepared" (every copy made,
    // no marker yet), "marked" (marker on the disk, nothing moved),
    // "renamed:<k>" (k renames of live entries done), "switched" (all done,
    // record not written), "unmarked" (marker removed, or its end noted
    // where the disk keeps it; old set not deleted);
    // at recovery "recover-renamed:<k>". Returning false stops the switch
    // there as a crash would: nothing more is done or cleaned up.
    using StepHook = std::function<bool(const QString& step)>;

    // root: the installation folder; action ("restore", "save") and group
    // name go into the plan and the marker, for the log and the next start.
    GroupSwitch(const QString& root, const QString& action, const QString& group);
    // Drops what was prepared unless the switch was committed or stopped.
    ~GroupSwitch();
    GroupSwitch(const GroupSwitch&) = delete;
    GroupSwitch& operator=(const GroupSwitch&) = delete;

    // Starts preparing: the leftovers of an earlier switch without a marker
    // are removed and the plan is written. False when the folder cannot be
    // made, or when the marker of an unfinished switch is still there.
    bool begin();
    // Entry (a path relative to root) is replaced by a copy of source.
    bool replaceWithCopy(const QString& entry, const QString& source);
    // Entry is replaced by a file holding data.
    bool replaceWithText(const QString& entry, const QByteArray& data);
    // Entry is replaced by a folder the caller fills: its path ("" on
    // failure). Everything in it is synced by commit().
    QString replaceWithFolder(const QString& entry);
    // Entry is removed by the switch (nothing happens when it is missing).
    bool remove(const QString& entry);
    // The record that tells of the switch; written once it took effect,
    // also by the next start when that finishes it.
    void setRecord(const QString& text, const QString& type);

    enum class Result { Switched, Failed, Stopped, Unfinished };
    // Syncs the prepared copies, writes the marker, renames, writes the
    // record through writeRecord, removes the marker and the old set.
    // Switched: the new entries are live (should the disk keep the marker,
    // the next start only removes the leftovers, or, when not even end.json
    // could be written, finishes the switch again: nothing to rename, the
    // record written once more).
    // Failed: nothing live changed (or was put back for good), error()
    // tells why.
    // Stopped: the step hook stopped it.
    // Unfinished: the disk failed during the renames and the switch could
    // be neither completed nor put back for good; the live entries may be
    // half switched, the marker stays and the next start finishes the
    // switch (or puts the old entries back when it cannot). error() tells
    // why.
    Result commit(const RecordWriter& writeRecord);
    QString error() const { return error_; }
    // True when the step hook stopped the preparation.
    bool stopped() const { return stopped_; }

    // True while a switch under root is marked and not over: the live
    // entries may be half switched, and nothing may write them (nor make
    // them anew) before the next start has finished the switch.
    static bool pending(const QString& root);

    static void setStepHook(StepHook hook);
    // The folder of the prepared copies and the marker.
    static QString stagingFolder(const QString& root);
    // The entries a group folder brings into the installation folder: its
    // visible files and folders, except the names the program keeps for
    // its own bookkeeping (sysadd.txt, paraGroup).
    static QStringList groupEntries(const QString& groupFolder);

    struct Entry {
        QString path;
        bool replace = true; // false: only removed
    };

private:
    bool add(const QString& entry, bool replace, QString* staged);
    bool failPreparation(const QString& why);
    bool preparedStep();

    QString root_;
    QString action_;
    QString group_;
    QString recordText_;
    QString recordType_;
    std::vector<Entry> entries_;
    QString error_;
    bool begun_ = false;
    bool done_ = false;
    bool stopped_ = false;
};

struct SwitchRecovery {
    enum class Outcome {
        Nothing,    // no switch was under way
        Finished,   // the marker was there: the switch is complete now
        RolledBack, // cut short before its marker: the old set stays
        CleanedUp,  // cut short after its marker was removed (or its end
                    // noted in end.json): only leftovers
        Failed      // could be neither finished nor put back (see the log)
    };
    Outcome outcome = Outcome::Nothing;
    QString action;
    QString group;
    QString recordText;
    QString recordType;
    int renames = 0; // renames done by the recovery
};

// First half of the recovery at start, before PARAM.db is opened: finishes
// the renames of a switch whose marker is there (an empty file standing in
// the place of an entry the switch had moved aside, as a program that
// opened PARAM.db after a switch left half done makes it, is dropped: it
// holds nothing) (or, when that fails, puts
// the old entries back; Failed when that cannot be made to last either).
// Logs what it found and did.
SwitchRecovery recoverGroupSwitch(const QString& root);
// Second half, once records can be written: for a finished switch its record
// (through writeRecord), then the marker and the leftovers are removed.
void completeGroupSwitchRecovery(const QString& root, const SwitchRecovery& recovery,
                                 const GroupSwitch::RecordWriter& writeRecord);

} // namespace params
