#include "app/window/Counters.h"

#include "platform/FailureStreak.h"
#include "platform/FileCopy.h"
#include "platform/LatestFileWriter.h"
#include "platform/StorageSpace.h"

#include <QDebug>
#include <QList>
#include <QSettings>
#include <QVariant>
#include <QVariantList>
#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

int gAllNum[8] = {};
int gFailNum[8] = {};
int gAllCycleNum[8] = {};
int gFailCycleNum[8] = {};
int gSyncNGNum = 0;
int gSyncNGCycleNum = 0;

namespace counters {

// The reset generation of the counters in memory. Every reset raises it
// (nextGeneration()), and every text of the counters carries it
// ("resetgen=").
// - A generation counts as stored once a text carrying it, or a later one,
//   is in count.ini (the count file writer wrote it whole) or committed by
//   the statistics thread in the live statistics file (row "countini"),
//   whichever comes first: gStoredGen below. gHandledGen is the newest one
//   written, failed or committed. A clear asked from outside is answered as
//   done only once its generation is stored (waitStored()).
// - At start count.ini is read first, then the statistics' committed copy
//   (reconcile()): the copy with the later generation wins whatever its
//   counts; with the same generation, the one counting more cycles, then
//   more detections; a whole committed copy wins over a damaged count.ini,
//   and a committed copy that is not whole never wins.
// GUI thread (raised under gStoreMutex); the count file writer reads the
// generation of the text it was given, never this one.
int gResetGen = 0;

namespace {

constexpr int kMaxCount = 100000000;

// The machine cycles of each camera in a text of text() (0 where missing).
void cycleListOf(const QByteArray& text, int* cycles)
{
    for (int c = 0; c < 8; ++c)
        cycles[c] = 0;
    const QByteArray key = "\nlist_allcyclenum=";
    const int at = text.indexOf(key);
    if (at < 0)
        return;
    const int end = text.indexOf('\n', at + 1);
    const QList<QByteArray> entries = text.mid(at + key.size(), end < 0 ? -1 : end - at - key.size()).split(',');
    for (int c = 0; c < entries.size() && c < 8; ++c)
        cycles[c] = entries.at(c).trimmed().toInt();
}

// The machine cycles of each camera that count.ini holds (read at start, or
// in the text last written): a failed write tells the disk watch how many
// cycles of its text count.ini lacks. The GUI thread sets it at start, the
// thread that writes count.ini after each write.
std::mutex gStoredLock;
int gStoredCycles[8] = {};

void noteStored(const int* cycles)
{
    std::lock_guard<std::mutex> lock(gStoredLock);
    for (int c = 0; c < 8; ++c)
        gStoredCycles[c] = cycles[c];
}

// The cycles of the camera whose count in `cycles` is furthest ahead of
// count.ini.
int cyclesNotStored(const int* cycles)
{
    std::lock_guard<std::mutex> lock(gStoredLock);
    int most = 0;
    for (int c = 0; c < 8; ++c)
        most = qMax(most, cycles[c] - gStoredCycles[c]);
    return most;
}

void readList(QSettings& settings, const char* key, int* target)
{
    for (int c = 0; c < 8; ++c)
        target[c] = 0;
    const QVariant value = settings.value(QLatin1String(key), QVariantList());
    // One value reads back as a plain text, several as a list.
    const QVariantList list = value.type() == QVariant::String ? QVariantList{value}
                                                              : value.toList();
    for (int c = 0; c < list.size() && c < 8; ++c) {
        bool ok = false;
        const qlonglong v = list.at(c).toString().trimmed().toLongLong(&ok);
        target[c] = ok && v >= 0 && v <= kMaxCount ? int(v) : 0;
    }
}

// "key=v0, v1, ..., v7", as QSettings writes an INI list of numbers.
QByteArray listLine(const char* key, const int* values)
{
    QByteArray line = key;
    line += '=';
    for (int c = 0; c < 8; ++c) {
        if (c > 0)
            line += ", ";
        line += QByteArray::number(values[c]);
    }
    return line + '\n';
}

QByteArray numberLine(const char* key, int value) { return key + ('=' + QByteArray::number(value)) + '\n'; }

} // namespace

void read(QSettings& settings)
{
    readList(settings, "list_allnum", gAllNum);
    readList(settings, "list_failnum", gFailNum);
    gSyncNGNum = settings.value(QStringLiteral("gSyncNGNum"), 0).toInt();
    readList(settings, "list_allcyclenum", gAllCycleNum);
    readList(settings, "list_failcyclenum", gFailCycleNum);
    gSyncNGCycleNum = settings.value(QStringLiteral("gSyncNGcycleNum"), 0).toInt();
    gResetGen = qMax(0, settings.value(QStringLiteral("resetgen"), 0).toInt());
    noteStored(gAllCycleNum);
}

QByteArray text()
{
    // The INI text is made here and the file replaced whole: QSettings
    // writes through QSaveFile, which renames an empty or cut file into
    // place when the disk is full, and the counts would read as 0.
    // The check line comes first: a file cut anywhere after it fails the
    // check, one cut inside it has no counts.
    const QByteArray body = listLine("list_allnum", gAllNum) + listLine("list_failnum", gFailNum)
        + numberLine("gSyncNGNum", gSyncNGNum) + listLine("list_allcyclenum", gAllCycleNum)
        + listLine("list_failcyclenum", gFailCycleNum) + numberLine("gSyncNGcycleNum", gSyncNGCycleNum)
        + numberLine("resetgen", gResetGen);
    return "[General]\ncountcheck=" + checkOf(body) + '\n' + body;
}

bool write(QSettings& settings)
{
    if (!filecopy::writeDurably(settings.fileName(), text())) {
        qWarning() << "count.ini could not be written:" << settings.fileName();
        return false;
    }
    // Nothing is pending in settings: this only reloads what it reads.
    settings.sync();
    return true;
}

namespace {

// What became of the texts of each reset generation (waitStored).
std::mutex gStoreMutex;
std::condition_variable gStoreChanged;
int gHandledGen = 0; // the newest generation written, failed or committed
int gStoredGen = 0;  // the newest generation in count.ini or committed

int generationOf(const QByteArray& text)
{
    const int at = text.indexOf("\nresetgen=");
    if (at < 0)
        return 0;
    const int end = text.indexOf('\n', at + 1);
    return text.mid(at + 10, end < 0 ? -1 : end - at - 10).trimmed().toInt();
}

// The machine cycles of the camera that counted most, in a text of text().
int cyclesOf(const QByteArray& text)
{
    int cycles[8];
    cycleListOf(text, cycles);
    return *std::max_element(cycles, cycles + 8);
}

void noteHandled(const QByteArray& text, bool stored)
{
    const int generation = generationOf(text);
    {
        std::lock_guard<std::mutex> lock(gStoreMutex);
        gHandledGen = qMax(gHandledGen, generation);
        if (stored)
            gStoredGen = qMax(gStoredGen, generation);
    }
    gStoreChanged.notify_all();
}

// The failures of count.ini's writes, logged once per streak (it is tried
// again at every cycle and whenever the disk watch asks).
platform::FailureStreak& writeFailures()
{
    static platform::FailureStreak streak(QStringLiteral("count.ini"));
    return streak;
}

// The last text the statistics committed (the count file writer's queue
// notes it): count.ini's write of that very text holds nothing the disk
// lacks.
std::mutex gCommittedTextMutex;
QByteArray gCommittedText;

bool committedByStatistics(const QByteArray& text)
{
    std::lock_guard<std::mutex> lock(gCommittedTextMutex);
    return !text.isEmpty() && text == gCommittedText;
}

// Replaces file whole with text; a failure is told to the disk watch and
// tried once more when that gave up the disk's reserve. Works on the text
// alone (a copy of the counters taken when the write was asked for): it may
// run in the count file writer's thread while the GUI thread counts.
//
// A text the statistics committed already that finds no room once the
// reserve is given loses nothing: the counts are on the disk (the next start
// takes them from the statistics), count.ini only lags behind until its next
// write (the next cycle, or the disk's return). Such a failure is logged, not
// told to the disk watch as counts held in memory: a full disk whose
// statistics still take the counts is not one that stores no counts.
bool writeReported(const QString& file, const QByteArray& text)
{
    platform::StorageSpace* space = platform::StorageSpace::instance();
    int held[8];
    cycleListOf(text, held);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString why;
        if (filecopy::writeDurably(file, text, &why, filecopy::Access::Shared, filecopy::Report::Caller)) {
            writeFailures().worked(QStringLiteral("count.ini written again: %1").arg(file));
            noteStored(held);
            space->caughtUp(QStringLiteral("count.ini"));
            return true;
        }
        writeFailures().failed(QStringLiteral("count.ini could not be written: %1").arg(why));
        const int error = filecopy::lastWriteError();
        if ((error == ENOSPC || error == EDQUOT) && space->reserveGiven() && committedByStatistics(text))
            return false;
        // With the cycles this text holds: the next start compares them
        // with what it finds stored (the text may have reached the file
        // although the write failed, when only the folder's sync did); and
        // with the call that failed, which a later write must go through
        // before the disk watch takes the fault as over.
        if (!space->reportWriteFailure(QStringLiteral("count.ini"), filecopy::lastWriteError(), cyclesNotStored(held),
                                       cyclesOf(text), generationOf(text), filecopy::lastWriteCall()))
            return false;
    }
    return false;
}
} // namespace

bool store(QSettings*& settings)
{
    if (!settings || !writeReported(settings->fileName(), text()))
        return false;
    // Nothing is pending in settings: this only reloads what it reads.
    settings->sync();
    return true;
}

namespace {

// The count file writer: one thread, the newest text; each text's outcome
// decides whether a reset it carries is stored.
class Writer {
public:
    void queue(const QString& file, const QByteArray& text, bool committed)
    {
        // Committed by the statistics: a reset it carries is stored.
        if (committed) {
            noteHandled(text, true);
            std::lock_guard<std::mutex> lock(gCommittedTextMutex);
            gCommittedText = text;
        }
        file_.write(file, text);
    }
    void flush() { file_.waitWritten(); }
    void stop() { file_.stop(); }

private:
    filecopy::LatestFileWriter file_{"count.ini", writeReported, noteHandled};
};

Writer& writer()
{
    static Writer w;
    return w;
}

std::function<void(const QString&, const QByteArray&)> gRoute;
std::function<void()> gRouteFlush;
QByteArray gCommitted;

int total(const int* list)
{
    qint64 sum = 0;
    for (int c = 0; c < 8; ++c)
        sum += list[c];
    return int(qMin<qint64>(sum, kMaxCount * 8LL));
}

} // namespace

void submit(const QString& file)
{
    const QByteArray now = text();
    if (gRoute)
        gRoute(file, now);
    else
        writeLater(file, now);
}

void setRoute(std::function<void(const QString&, const QByteArray&)> route, std::function<void()> flush)
{
    gRoute = std::move(route);
    gRouteFlush = std::move(flush);
}

void writeLater(const QString& file, const QByteArray& text, bool committed)
{
    writer().queue(file, text, committed);
}

void flush()
{
    if (gRouteFlush)
        gRouteFlush();
    writer().flush();
}

void stopWriter()
{
    writer().stop();
}

void setCommitted(const QByteArray& text)
{
    gCommitted = text;
}

QByteArray committed() { return gCommitted; }

bool reconcile(const QString& file, bool fileDamaged)
{
    if (gCommitted.isEmpty())
        return false;
    const QByteArray fromFile = text();
    const int fileCycles = total(gAllCycleNum);
    const int fileAll = total(gAllNum);
    const int fileGen = gResetGen;
    const bool whole = !checkText(gCommitted, true).damaged;
    const int cycles = total(gAllCycleNum);
    const bool ahead = cycles > fileCycles || (cycles == fileCycles && total(gAllNum) > fileAll);
    // A committed copy that is not whole is never taken.
    const char* why = nullptr;
    if (whole && fileDamaged)
        why = "count.ini is damaged";
    else if (whole && gResetGen > fileGen)
        why = "count.ini missed a reset";
    else if (whole && gResetGen == fileGen && ahead)
        why = "count.ini is behind the statistics (its last write was lost)";
    if (!why) {
        checkText(fromFile, true); // count.ini's counters stay
        return false;
    }
    qWarning().nospace() << why << "; the counters are taken from the statistics: " << fileCycles << " -> "
                         << cycles << " cycles, reset generation " << fileGen << " -> " << gResetGen;
    writeLater(file, text(), true);
    return true;
}

namespace {
// A new reset generation: above every one read or handed on before.
int nextGeneration()
{
    std::lock_guard<std::mutex> lock(gStoreMutex);
    gResetGen = qMax(gResetGen, qMax(gHandledGen, gStoredGen)) + 1;
    return gResetGen;
}
} // namespace

namespace {

// The counters a clear takes away, in two groups: the per-camera detections
// (every clear) and the cycles with the NG sums (a clear of everything).
struct Taken {
    int all[8] = {};
    int fail[8] = {};
    int allCycle[8] = {};
    int failCycle[8] = {};
    int syncNG = 0;
    int syncNGCycle = 0;
};
enum Group { Detections = 1, Cycles = 2 };

struct Unsettled {
    int generation;
    int groups;
    Taken taken;
};
std::vector<Unsettled> gUnsettled;
// The generation of the last clear of each group that stays: one that
// cannot be undone, or one settled as stored.
int gLastKept[3] = {};

int addCapped(int a, int b)
{
    return int(qMin<qint64>(qint64(a) + b, kMaxCount));
}

// Adds the counts of `groups` in `from` to `to`.
void addGroups(Taken& to, const Taken& from, int groups)
{
    for (int c = 0; c < 8; ++c) {
        if (groups & Detections) {
            to.all[c] = addCapped(to.all[c], from.all[c]);
            to.fail[c] = addCapped(to.fail[c], from.fail[c]);
        }
        if (groups & Cycles) {
            to.allCycle[c] = addCapped(to.allCycle[c], from.allCycle[c]);
            to.failCycle[c] = addCapped(to.failCycle[c], from.failCycle[c]);
        }
    }
    if (groups & Cycles) {
        to.syncNG = addCapped(to.syncNG, from.syncNG);
        to.syncNGCycle = addCapped(to.syncNGCycle, from.syncNGCycle);
    }
}

Taken live()
{
    Taken t;
    for (int c = 0; c < 8; ++c) {
        t.all[c] = gAllNum[c];
        t.fail[c] = gFailNum[c];
        t.allCycle[c] = gAllCycleNum[c];
        t.failCycle[c] = gFailCycleNum[c];
    }
    t.syncNG = gSyncNGNum;
    t.syncNGCycle = gSyncNGCycleNum;
    return t;
}

void setLive(const Taken& t)
{
    for (int c = 0; c < 8; ++c) {
        gAllNum[c] = t.all[c];
        gFailNum[c] = t.fail[c];
        gAllCycleNum[c] = t.allCycle[c];
        gFailCycleNum[c] = t.failCycle[c];
    }
    gSyncNGNum = t.syncNG;
    gSyncNGCycleNum = t.syncNGCycle;
}

int clearGroups(int groups, bool kept)
{
    for (int c = 0; c < 8; ++c) {
        if (groups & Detections)
            gAllNum[c] = gFailNum[c] = 0;
        if (groups & Cycles)
            gAllCycleNum[c] = gFailCycleNum[c] = 0;
    }
    if (groups & Cycles)
        gSyncNGNum = gSyncNGCycleNum = 0;
    const int generation = nextGeneration();
    for (int g : {Detections, Cycles})
        if (kept && (groups & g))
            gLastKept[g] = generation;
    return generation;
}

} // namespace

int clearAll()
{
    return clearGroups(Detections | Cycles, true);
}

int clearDetections()
{
    return clearGroups(Detections, true);
}

int clearUndoable(Clear what)
{
    const int groups = what == Clear::All ? Detections | Cycles : Detections;
    const Taken before = live();
    const int generation = clearGroups(groups, false);
    gUnsettled.push_back({generation, groups, before});
    return generation;
}

void settle(int generation, bool stored)
{
    auto it = std::find_if(gUnsettled.begin(), gUnsettled.end(),
                           [generation](const Unsettled& u) { return u.generation == generation; });
    if (it == gUnsettled.end())
        return;
    const Unsettled done = *it;
    gUnsettled.erase(it);
    if (stored) {
        for (int g : {Detections, Cycles})
            if (done.groups & g)
                gLastKept[g] = qMax(gLastKept[g], generation);
        return;
    }
    Taken now = live();
    for (int g : {Detections, Cycles}) {
        if (!(done.groups & g))
            continue;
        // The next clear of the group after this one.
        Unsettled* later = nullptr;
        for (Unsettled& u : gUnsettled)
            if ((u.groups & g) && u.generation > generation && (!later || u.generation < later->generation))
                later = &u;
        if (later)
            addGroups(later->taken, done.taken, g); // it takes them away, or gives them back
        else if (gLastKept[g] < generation)
            addGroups(now, done.taken, g); // no later clear: back into the counters
        // (otherwise a later clear that stays took them away)
    }
    setLive(now);
    // The restored counters are later than any text of the clear.
    nextGeneration();
    qWarning().nospace() << "a counter clear (reset generation " << generation
                         << ") could not be stored: undone, the counters are as before it";
}

int unsettledClears()
{
    return int(gUnsettled.size());
}

StoreState storeState(int generation)
{
    std::lock_guard<std::mutex> lock(gStoreMutex);
    if (gStoredGen >= generation)
        return StoreState::Stored;
    return gHandledGen >= generation ? StoreState::Failed : StoreState::Pending;
}

int resetGeneration()
{
    return gResetGen;
}

bool waitStored(int generation, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(gStoreMutex);
    gStoreChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return gHandledGen >= generation || gStoredGen >= generation; });
    return gStoredGen >= generation;
}

platform::StorageSpace::Unsaved unsavedAfterStart(platform::StorageSpace::Unsaved note, int takenAtStart)
{
    const QString counts = QStringLiteral("count.ini");
    if (!note.names.contains(counts))
        return note;
    // The cycles the counters now lack (-1: not known).
    int lacking = -1;
    if (note.counted >= 0 && note.generation == gResetGen) {
        int most = 0;
        for (int c = 0; c < 8; ++c)
            most = qMax(most, gAllCycleNum[c]);
        lacking = qMax(0, note.counted - most);
    } else if (note.counted >= 0 && note.generation < gResetGen) {
        lacking = 0; // the counters hold a later reset: what came before it is cleared
    } else if (note.cycles > 0) {
        // An older note, or a reset the start did not find stored: the
        // cycles noted, less those the start took from the statistics.
        lacking = qMax(0, note.cycles - takenAtStart);
    }
    if (lacking < 0)
        return note;
    note.cycles = lacking;
    if (lacking == 0) {
        note.names.removeAll(counts);
        if (committed() == text())
            note.names.removeAll(QStringLiteral("statistics"));
    }
    return note;
}

} // namespace counters
