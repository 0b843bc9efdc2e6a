// What the main window does when a device it relies on fails: the IO board
// that stops answering or does not apply the outputs, and the installation
// folder's disk that fills up.
//
// The IO board's reports start in the IO thread (IOThread.h), which relays
// them queued through ControlPort::InitIOThread; they end here.
//
// Lost board (reported by the IO thread through ControlPort): the machine's
// inputs are unknown, so no new cycle may start on them. The clamp is cut
// when the loss is reported (as for a lost camera): unless a detection
// already running releases it with its verdict, the board gets it cut on
// its return, and only a checked cycle releases it. While the board is lost
// the poller reads no input edge, drops pending inputs and shows the warning
// on every pass (see Run). An "info" record and a log line tell of the loss
// and of the return; the return also shows a notice. The IO thread reopens
// the port every second and sends the current outputs again when the board
// answers.
//
// A board that answers but does not apply the outputs (some output did not
// show a level asked within the few polls a board needs, resends going on;
// judged output by output in the IO thread, see OutputJudge.h): the warning
// and an "info" record tell of it once per episode, however many outputs
// refuse and however often the cycle comes round; the IO strip frames each
// refusing output red. The IO thread goes on sending the word after every
// answer. When every refusing output is seen to follow again, the warning
// goes, and a record and a notice tell of the return. Episodes that come and go within 5 minutes of a
// warning are counted in the IO thread, not told (the strip still frames
// their outputs); once the 5 minutes have passed, one box and record tell
// how many (1870, 1871 for one). One that lasts is told while it lasts.
// Nothing else changes: the cycle goes on as the inputs say.
//
// The disk (reported by platform::StorageSpace, which decides every failed
// write of the monitor's files; what is told and when is platform::
// DiskTelling's, whose rules head DiskTelling.h): this window only shows its
// news (onDiskNews), in the texts of DiskNewsText. A file system that is
// full (the reserve, ./storage.reserve made first at start, given to the
// bookkeeping so that count.ini, the statistics day and the records go on
// reaching the disk while pictures are skipped: 1522), full with the reserve
// used up (1670) or read-only (1671) is told in the live box and a record
// as soon as it begins or changes; a writer's input/output errors are told
// the same way, naming what is not being stored (1672). The live box stays
// until the operator answers it or what it tells is over. Faults that came
// and went and were only counted are told with their count in a notice of
// their own (1790, 1850), as is what the last run could not store (below):
// such a notice tells the past and stays until the operator answers it. The
// returns are records (1523, 1851, 1673). The records wait in the record
// queue while the disk does not take them, the counters and the statistics
// day stay whole in memory, and the disk watch notes what is owed (with the
// number of cycles): a note left by a run that ended then is told at the
// next start (an "info" record and a box). When the disk takes writes again
// the waiting records and count.ini are written (the statistics model saves
// its day by itself).

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/Counters.h"
#include "app/window/DiskNewsText.h"
#include "app/window/IOStatusWidget.h"
#include "lang/LanguageTable.h"
#include "platform/CommandRunner.h"
#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"
#include "app/window/WindowNotices.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QTimer>
#include <QtDebug>

#include <utility>

namespace {

// Text-table entries of these events.
constexpr int kBoardLostText = 1520;
constexpr int kBoardBackText = 1521;
constexpr int kOutputsNotAppliedText = 1660;
constexpr int kOutputsAppliedText = 1661;
// "the IO board did not apply the outputs %1 more times since the last
// warning"; one time in the singular.
constexpr int kOutputsRefusedAgainText = 1870;
constexpr int kOutputsRefusedAgainOnceText = 1871;
// "not stored in the last run: %1" (disk full; read-only; failing), and
// the names of what.
constexpr int kUnsavedText = 1620;
constexpr int kUnsavedReadOnlyText = 1675;
constexpr int kUnsavedFailingText = 1676;
constexpr int kUnsavedCountsText = 1621;
constexpr int kUnsavedStatisticsText = 1622;
constexpr int kUnsavedRecordsText = 1623;
constexpr int kUnsavedSeparatorText = 1624;
// "counts (%1 cycles)" in 1620; one cycle in the singular.
constexpr int kUnsavedCyclesText = 1674;
constexpr int kUnsavedOneCycleText = 1843;

// Shows a disk box (made on first use) with `text`, above the others.
void showDiskBox(QWidget* parent, WarnBox*& box, const QString& text)
{
    if (!box)
        box = new WarnBox(parent);
    box->setText(text);
    box->show();
    box->raise();
}

// The disk's reserve for the bookkeeping, in the installation folder.
QString reserveFile() { return QStringLiteral("./") + platform::StorageSpace::reserveName(); }
constexpr qint64 kReserveBytes = qint64(8) << 20;

} // namespace

void ZaZoDadada::keepStorageReserve()
{
    // The note of the last run is read before the reserve is made again.
    unsavedLastRun = platform::StorageSpace::takeUnsaved(reserveFile());
    // A shorter retell interval for tests (honoured only while commands are
    // recorded, as in the lab).
    const int retell = qEnvironmentVariableIntValue("MOLD_DISK_RETELL_MS");
    if (retell > 0 && platform::CommandRunner::recording())
        platform::StorageSpace::instance()->setRetellInterval(retell);
    platform::StorageSpace::instance()->keepReserve(reserveFile(), kReserveBytes);
}

void ZaZoDadada::tellUnsavedLastRun()
{
    if (unsavedLastRun.names.isEmpty())
        return;
    // Told after the counts were read and set right: only what the start
    // did not find stored.
    const platform::StorageSpace::Unsaved lost = counters::unsavedAfterStart(unsavedLastRun, cyclesTakenAtStart);
    unsavedLastRun = {};
    // Always in the same order: counts, statistics, records.
    QStringList names;
    const std::pair<const char*, int> kinds[] = {{"count.ini", kUnsavedCountsText},
                                                 {"statistics", kUnsavedStatisticsText},
                                                 {"record", kUnsavedRecordsText}};
    for (const auto& kind : kinds) {
        if (!lost.names.contains(QLatin1String(kind.first)))
            continue;
        if (kind.second == kUnsavedCountsText && lost.cycles > 0)
            names << LanText(lost.cycles == 1 ? kUnsavedOneCycleText : kUnsavedCyclesText).arg(lost.cycles);
        else
            names << LanText(kind.second);
    }
    if (names.isEmpty())
        return;
    const int cause = lost.cause == QLatin1String("failing")     ? kUnsavedFailingText
                      : lost.cause == QLatin1String("read-only") ? kUnsavedReadOnlyText
                                                                 : kUnsavedText;
    const QString text = LanText(cause).arg(names.join(LanText(kUnsavedSeparatorText)));
    qWarning().noquote() << "storage: the last run ended with writes the disk did not take ("
                             + (lost.cause.isEmpty() ? QStringLiteral("full") : lost.cause) + QStringLiteral("):")
                         << lost.names.join(QLatin1Char(' ')) << "cycles not in count.ini:" << lost.cycles;
    InsertRecord(text, QStringLiteral("info"));
    // Of the past: a notice, which stays until answered.
    toolkit::Notices::show(text);
}

void ZaZoDadada::connectHealthReports()
{
    if (gpControlIO) {
        connect(gpControlIO, &ControlPort::sigBoardLost, this, &ZaZoDadada::onBoardLost);
        connect(gpControlIO, &ControlPort::sigBoardBack, this, &ZaZoDadada::onBoardBack);
        connect(gpControlIO, &ControlPort::sigOutputsNotApplied, this, &ZaZoDadada::onOutputsNotApplied);
        connect(gpControlIO, &ControlPort::sigOutputsApplied, this, &ZaZoDadada::onOutputsApplied);
        connect(gpControlIO, &ControlPort::sigOutputsRefusedAgain, this, &ZaZoDadada::onOutputsRefusedAgain);
        // A shorter fold interval for tests (honoured only while commands
        // are recorded, as in the lab).
        const int fold = qEnvironmentVariableIntValue("MOLD_BOARD_RETELL_MS");
        if (fold > 0 && platform::CommandRunner::recording())
            IOThread::setRefusalFoldTiming(OutputJudge::Timing().heldMs, fold);
        // The strip's output lamps show what the board echoes, framed where
        // an output refuses.
        auto repaintStrip = [this] {
            if (ioStatusWidget)
                ioStatusWidget->update();
        };
        connect(gpControlIO, &ControlPort::sigOutputsShown, this, repaintStrip);
        connect(gpControlIO, &ControlPort::sigRefusingChanged, this, repaintStrip);
    }
    platform::StorageSpace* space = platform::StorageSpace::instance();
    connect(space, &platform::StorageSpace::sigNews, this, &ZaZoDadada::onDiskNews);
    // The disk takes writes again: what waits is written.
    connect(space, &platform::StorageSpace::sigSpaceReturned, this, [this] {
        if (records())
            records()->retryPending();
        CountWrite();
    });
    // Written again whenever the disk watch asks (a fault of count.ini ends
    // only by a write of count.ini that works).
    connect(space, &platform::StorageSpace::sigTryAgain, this, [this] {
        if (platform::StorageSpace::instance()->hasFault(QStringLiteral("count.ini")))
            CountWrite();
        if (records())
            records()->retryPending();
    });
    // News given before this window listened (a write during construction,
    // the statistics' first save, may already have met a full disk).
    space->deliverNews();
}

// The board's reports end here. Each comes from the IO thread
// (IOThread::watchBoard, readAndParse, judgeEcho), relayed in the GUI thread
// by ControlPort::InitIOThread; each handler names what goes on from it.

void ZaZoDadada::onBoardLost()
{
    // Next: the poller (ZaZoDadada::Run) starts no cycle while
    // gpControlIO->boardLost(); the IO thread reopens the port.
    qWarning() << "IO board lost: the clamp is cut and no cycle starts until the board answers again";
    setOut(OutClamp, 1);
    flashOut();
    for (int ch = 0; ch < 8; ++ch)
        pendingInput[ch] = filterPassed[ch] = false;
    // The IO thread dropped the cuts of the rises with the loss.
    if (gpControlIO)
        gpControlIO->dropKeptRises();
    if (noInputTimer)
        noInputTimer->stop();
    toolkit::Notices::show(LanText(kBoardLostText), window_notices::kBoardLost);
    InsertRecord(LanText(kBoardLostText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
    // The poller takes over from here (every second while the board is lost).
    if (runTimer && !runPassActive)
        runTimer->start(1);
}

void ZaZoDadada::onBoardBack()
{
    // Next: the IO thread has sent the outputs wanted now; the poller reads
    // the inputs again.
    qInfo() << "IO board back: inputs are read again; the clamp stays cut until a cycle releases it";
    toolkit::Notices::withdraw(window_notices::kBoardLost);
    toolkit::Notices::show(LanText(kBoardBackText));
    InsertRecord(LanText(kBoardBackText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
    if (runTimer && !runPassActive)
        runTimer->start(1);
}

void ZaZoDadada::onOutputsNotApplied()
{
    // Next: the IO thread sends the word after every differing echo and
    // alone decides the return (onOutputsApplied).
    qWarning().noquote() << "IO board does not apply the outputs: told (refusing:"
                         << QString::asprintf("0x%03X);", unsigned(gpControlIO ? gpControlIO->refusingOutputs() : 0))
                         << "the outputs are sent again after every answer";
    toolkit::Notices::show(LanText(kOutputsNotAppliedText), window_notices::kOutputsRefused);
    InsertRecord(LanText(kOutputsNotAppliedText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onOutputsApplied()
{
    // The IO thread saw every output that refused move to a level it had
    // kept out: not an echo that only happens to equal the word wanted.
    qInfo() << "IO board applies the outputs again";
    // The refusal is over: its warning goes, the return is told.
    toolkit::Notices::withdraw(window_notices::kOutputsRefused);
    toolkit::Notices::show(LanText(kOutputsAppliedText));
    InsertRecord(LanText(kOutputsAppliedText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

QString ZaZoDadada::outputsRefusedAgainText(int times)
{
    return LanText(times == 1 ? kOutputsRefusedAgainOnceText : kOutputsRefusedAgainText).arg(times);
}

void ZaZoDadada::onOutputsRefusedAgain(int times)
{
    // The IO thread folded episodes that came and went soon after a
    // warning; the fold interval (5 minutes) since the last warning has
    // passed.
    qWarning().noquote() << "IO board did not apply the outputs" << times
                         << (times == 1 ? "more time" : "more times") << "since the last warning: told";
    const QString text = outputsRefusedAgainText(times);
    toolkit::Notices::show(text);
    InsertRecord(text, QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onDiskNews(const platform::DiskNews& news)
{
    using Kind = platform::DiskNews::Kind;
    const QString text = disknews::text(news);
    switch (news.kind) {
    case Kind::Full:
    case Kind::Unstored:
    case Kind::ReadOnly:
    case Kind::WriteFaults:
        // Told: the live box shows it (whatever it showed), and a record,
        // written as soon as RECORD.db takes rows again.
        showDiskBox(this, storageWarnBox, text);
        InsertRecord(text, QStringLiteral("info"));
        break;
    case Kind::FaultsLeft:
        // What is still not stored, in a box not answered yet.
        if (storageWarnBox && storageWarnBox->isVisible())
            storageWarnBox->setText(text);
        break;
    case Kind::LiveOver:
        if (storageWarnBox)
            storageWarnBox->hide();
        break;
    case Kind::Repeats:
    case Kind::FullAgain:
        toolkit::Notices::show(text);
        InsertRecord(text, QStringLiteral("info"));
        break;
    case Kind::SpaceBack:
    case Kind::WritesBack:
    case Kind::HeldWritten:
        InsertRecord(text, QStringLiteral("info"));
        break;
    case Kind::None:
        break;
    }
}
