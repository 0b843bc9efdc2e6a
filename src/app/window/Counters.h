#pragma once
// Production counters, kept across restarts in ./cnt_net/workspace/count.ini.

#include "platform/StorageSpace.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QSettings;

// Per camera 0..7.
extern int gAllNum[8];        // detections evaluated
extern int gFailNum[8];       // NG detections
extern int gAllCycleNum[8];   // machine cycles
extern int gFailCycleNum[8];  // cycles with an NG on the camera
// Detections / cycles with an NG on any camera.
extern int gSyncNGNum;
extern int gSyncNGCycleNum;

namespace counters {

// The counter file below the installation folder.
inline QString countFilePath() { return QStringLiteral("./cnt_net/workspace/count.ini"); }

// Sets every counter to 0 and loads the keys of `settings`: a list key gives
// at most eight entries (one per camera slot), each outside 0..100000000
// read as 0; the two single keys are taken as they are.
void read(QSettings& settings);
// Replaces the file of `settings` whole (filecopy::writeDurably) with the
// six keys in INI form (each list with exactly eight values), on the disk at
// once, so a power cut loses no finished cycle. False when the file could
// not be written; it then stays as it was.
bool write(QSettings& settings);
// What loadChecked found in the counter file.
struct FileCheck {
    bool damaged = false; // present, but not a whole counter file
    int keysRead = 0;     // of the six keys, those read whole
    QString aside;        // the damaged file's new name (empty: not moved)
};

// count.ini as written now: after "[General]" a check line
// "countcheck=<16 hex digits>" (the first 64 bits of the SHA-256 of every
// byte after that line), then the six keys, then "resetgen=<n>", the reset
// generation. A file with a check line is whole only when the check matches
// (a file cut anywhere, or with a changed digit, is damaged); a file
// without one (written by an older version) is read as before.
QByteArray checkOf(const QByteArray& body);
// The start's load of the counter file of `settings`. A whole file (or none)
// is read as read() does. A damaged one (empty, bytes no INI text has, lines
// that are no INI line, a count that is no number, none of the six keys)
// is not read as zeros: every count that still parses is taken (a list's
// entries each in its slot), the others are 0, and the file is kept aside
// as count.ini.bad-<stamp>; the caller stores the counts and tells it.
FileCheck loadChecked(QSettings& settings, const QString& stamp);
// The check alone (also the check line above): whether text is a whole counter file, with the keys read
// whole; with apply, the counts that parse go into the counters (all set to
// 0 first).
FileCheck checkText(const QByteArray& text, bool apply);

// write() through *settings, for the life of the program. The counters in
// memory stay the truth: a write that fails (a full disk) leaves the file as
// it was and is reported to platform::StorageSpace (tried once more when
// that gave up the disk's reserve), and the next store writes everything
// counted by then, once. The count file writer below writes the same way.
bool store(QSettings*& settings);

// ---- count.ini off the GUI thread -------------------------------------
//
// The cycle never waits for the disk: submit() takes the counters' text in
// the GUI thread and hands it on; the count file writer, a thread of its
// own, replaces count.ini with it (filecopy::writeDurably, failures told to
// platform::StorageSpace like store()), in order, only the newest text when
// several wait.
//
// count.ini and the day's statistics count the same cycles: with the
// statistics set up (setRoute), the text first goes to the statistics
// thread, which commits it in the live statistics file (row "countini")
// together with, or after, the day that counted those cycles, and only then
// hands it to the writer. A kill or a power cut between the two leaves
// count.ini behind the statistics, never ahead; the next start takes the
// stored text when it counts more (reconcile()).

// The counters as count.ini's text ("[General]" and the six keys).
QByteArray text();

// Hands the counters to the writer for `file` (through the route when one
// is set). GUI thread.
void submit(const QString& file);
// The route through the statistics thread: route(file, text) must end in
// writeLater(file, text); flush waits for what it holds. Empty functions
// take the route away.
void setRoute(std::function<void(const QString&, const QByteArray&)> route, std::function<void()> flush);
// Queues text for file in the writer (started on first use). Any thread.
// committed: the statistics hold this text already (a reset it carries is
// stored whatever becomes of count.ini, and a write of it that finds no room
// once the disk's reserve is given is not told as counts held in memory).
void writeLater(const QString& file, const QByteArray& text, bool committed = false);
// Waits until everything submitted so far is on the disk or failed.
void flush();
// Writes what is still queued and joins the writer (the program's end).
// Later texts are written at once in the caller's thread.
void stopWriter();

// The counters the statistics committed last, read at start before the
// counters (empty: none). reconcile() then takes them, whole, over the
// counters read from count.ini
// - when count.ini was damaged (fileDamaged),
// - when they carry a later reset generation (count.ini missed a reset),
// - with the same generation, when they count more detections and cycles
//   (count.ini lost its last write),
// and queues count.ini; true when it did. A committed copy that is itself
// not whole is never taken.
void setCommitted(const QByteArray& text);
bool reconcile(const QString& file, bool fileDamaged = false);

// ---- resets ---------------------------------------------------------------
//
// Every reset raises the reset generation, carried in count.ini and in the
// statistics' committed copy: a start that finds the two apart takes the
// later reset, whatever the counts. A reset is stored once a text with its
// generation is in count.ini or committed by the statistics.

// All counters to 0 (the settings screen, the HTTP clear). GUI thread.
// Returns the reset's generation.
int clearAll();
// The per-camera detection counters only (the Modbus clear). GUI thread.
int clearDetections();

// A clear asked from outside (HTTP, Modbus) is answered as done only once it
// is stored; one answered as not stored must leave the counters as if it had
// never been asked, so that asking again is safe. The clear takes effect at
// once (the screen and the registers show it, the cycles that follow count
// from 0) and keeps what it took away until settle() says what became of it:
// - stored: the clear stays;
// - not stored: what it took away is added back to the counts made since,
//   and the reset generation moves on, so that the restored counters are
//   later than any text of the clear that still reaches the disk. What a
//   later clear of the same counters has taken away meanwhile is that
//   clear's business: the amounts go to it (when it is still unsettled) or
//   stay cleared (when it is settled or cannot be undone).
// The caller submits the counters after both (CountWrite). GUI thread.
enum class Clear { All, Detections };
int clearUndoable(Clear what);
void settle(int generation, bool stored);
// Clears not settled yet.
int unsettledClears();

// What became of the texts of reset `generation` so far (never waits).
enum class StoreState { Pending, Stored, Failed };
StoreState storeState(int generation);
// The generation of the last reset (0: none since the file was made).
int resetGeneration();
// Waits (never in the GUI thread's cycle path) until a text of generation
// `generation` or later was stored or failed, at most timeoutMs; true when
// it is in count.ini or committed by the statistics. The caller submits the
// counters first (CountWrite).
bool waitStored(int generation, int timeoutMs);
// The text setCommitted() was given (after reconcile() the counters equal it
// when the statistics hold what count.ini holds).
QByteArray committed();

// ---- what the last run could not store -----------------------------------
//
// What of the last run's note (platform::StorageSpace::takeUnsaved) is still
// lost once the start read count.ini and reconciled it with the statistics'
// committed copy (reconcile()): the names and the cycles to tell. The
// cycles the failed count.ini write held are compared with those the
// counters start with: only what they lack is lost, whatever the writer
// believed (a write that reached the file though its folder's sync failed,
// or a run that ended before the note heard of a later write). With none
// lost and the statistics holding the very counts, the statistics were not
// lost either. A note without those cycles (an older one), or one of a
// reset the counters do not hold: the cycles noted, less takenAtStart (the
// cycles the start took from the statistics over count.ini); none noted:
// count.ini stays named, its cycles unknown.
platform::StorageSpace::Unsaved unsavedAfterStart(platform::StorageSpace::Unsaved note, int takenAtStart);

} // namespace counters
