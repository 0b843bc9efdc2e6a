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
// A board that answers but does not apply the outputs (its echo has shown
// another word than the one sent for a second, resends going on): the
// warning and an "info" record tell of it, once; the IO thread goes on
// sending the word after every answer. When its echo shows the word, a
// record and a notice tell of it. Nothing else changes: the cycle goes on
// as the inputs say.
//
// Full disk (reported by platform::StorageSpace): pictures are skipped by the
// writer, the counters and the statistics day stay whole in memory and are
// written when there is room, and records wait in the record queue. The
// operator sees a warning once per episode; its "info" record waits with
// the other records. When there is room again the warning goes, the waiting
// records are written, a record tells of the return and count.ini is
// written (the statistics model saves its day by itself).

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/window/IOStatusWidget.h"
#include "lang/LanguageTable.h"
#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"
#include "toolkit/MessageBoxes.h"

#include <QTimer>
#include <QtDebug>

namespace {

// Text-table entries of these events.
constexpr int kBoardLostText = 1520;
constexpr int kBoardBackText = 1521;
constexpr int kDiskFullText = 1522;
constexpr int kDiskBackText = 1523;
constexpr int kOutputsNotAppliedText = 1660;
constexpr int kOutputsAppliedText = 1661;

} // namespace

void ZaZoDadada::connectHealthReports()
{
    if (gpControlIO) {
        connect(gpControlIO, &ControlPort::sigBoardLost, this, &ZaZoDadada::onBoardLost);
        connect(gpControlIO, &ControlPort::sigBoardBack, this, &ZaZoDadada::onBoardBack);
        connect(gpControlIO, &ControlPort::sigOutputsNotApplied, this, &ZaZoDadada::onOutputsNotApplied);
        connect(gpControlIO, &ControlPort::sigOutputsApplied, this, &ZaZoDadada::onOutputsApplied);
    }
    platform::StorageSpace* space = platform::StorageSpace::instance();
    connect(space, &platform::StorageSpace::sigFull, this, &ZaZoDadada::onStorageFull);
    connect(space, &platform::StorageSpace::sigSpaceReturned, this, &ZaZoDadada::onStorageBack);
    // A write during construction (the statistics' first save) may already
    // have met a full disk.
    if (space->isFull())
        onStorageFull();
}

void ZaZoDadada::onBoardLost()
{
    qWarning() << "IO board lost: the clamp is cut and no cycle starts until the board answers again";
    setOut(OutClamp, 1);
    flashOut();
    for (bool& pending : pendingInput)
        pending = false;
    if (noInputTimer)
        noInputTimer->stop();
    if (gpWarnBox) {
        gpWarnBox->setText(LanText(kBoardLostText));
        gpWarnBox->show();
    }
    InsertRecord(LanText(kBoardLostText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
    // The poller takes over from here (every second while the board is lost).
    if (runTimer && !runPassActive)
        runTimer->start(1);
}

void ZaZoDadada::onBoardBack()
{
    qInfo() << "IO board back: inputs are read again; the clamp stays cut until a cycle releases it";
    if (gpWarnBox) {
        gpWarnBox->setText(LanText(kBoardBackText));
        gpWarnBox->show();
    }
    InsertRecord(LanText(kBoardBackText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
    if (runTimer && !runPassActive)
        runTimer->start(1);
}

void ZaZoDadada::onOutputsNotApplied()
{
    qWarning() << "IO board does not apply the outputs: told; the outputs are sent again after every answer";
    if (gpWarnBox) {
        gpWarnBox->setText(LanText(kOutputsNotAppliedText));
        gpWarnBox->show();
    }
    InsertRecord(LanText(kOutputsNotAppliedText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onOutputsApplied()
{
    qInfo() << "IO board applies the outputs again";
    if (gpWarnBox) {
        gpWarnBox->setText(LanText(kOutputsAppliedText));
        gpWarnBox->show();
    }
    InsertRecord(LanText(kOutputsAppliedText), QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onStorageFull()
{
    if (!storageWarnBox)
        storageWarnBox = new WarnBox(this);
    storageWarnBox->setText(LanText(kDiskFullText));
    storageWarnBox->show();
    storageWarnBox->raise();
    // Written as soon as RECORD.db takes rows again.
    InsertRecord(LanText(kDiskFullText), QStringLiteral("info"));
}

void ZaZoDadada::onStorageBack()
{
    if (storageWarnBox)
        storageWarnBox->hide();
    if (records())
        records()->flushPending();
    InsertRecord(LanText(kDiskBackText), QStringLiteral("info"));
    CountWrite();
}
