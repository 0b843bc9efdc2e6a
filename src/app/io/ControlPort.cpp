#include "app/io/ControlPort.h"

#include "app/io/IOThread.h"
#include "params/WizardPara.h"
#include "platform/Posix_QextSerialPort.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <iterator>

static_assert(kIOInCount == EdgeCut::kInputs, "the edge cut covers every input");

ControlPort* gpControlIO = nullptr;
bool gisSafeDoorOpen = false;

namespace {

// The image published last; lives for the whole run beside the object.
int gLastPublished = 0;

bool validIn(int ch) { return ch >= 0 && ch < kIOInCount; }
bool validOut(int ch) { return ch >= 0 && ch < kIOOutCount; }

int outContact(int ch) { return gpWPara ? gpWPara->outContact[ch] : 0; }
int spareOutSync() { return gpWPara ? gpWPara->spareOutSync : 0; }
int spareInSync() { return gpWPara ? gpWPara->spareInSync : 0; }
int sysFun() { return gpWPara ? gpWPara->sysFun : SysFunStandard; }

} // namespace

ControlPort::ControlPort()
    : outImage(0), inImage(0), ioThread(nullptr)
{
    std::memset(prevLevel, 0, sizeof prevLevel);
    if (!pMutexIO)
        pMutexIO = new QMutex;
    gIOID = 1;
    ComInit();
    IOResetAllOut();
    IOFlashOut();
}

void ControlPort::stopIOThread()
{
    if (!ioThread)
        return;
    ioThread->requestInterruption();
    ioThread->wakeForOutputs(); // ends its sleep now
    ioThread->wait();
    delete ioThread;
    ioThread = nullptr;
}

ControlPort::~ControlPort()
{
    stopIOThread();
    delete gpCom;
    gpCom = nullptr;
    if (gpControlIO == this)
        gpControlIO = nullptr;
}

void ControlPort::IOSetOut(int ch, int on)
{
    if (!validOut(ch))
        return;
    int level = on != 0 ? 1 : 0;
    if (outContact(ch) != 0)
        level ^= 1;
    outImage = level ? (outImage | (1 << ch)) : (outImage & ~(1 << ch));
    if (spareOutSync() == ch + 1)
        outImage = level ? (outImage | (1 << OutReserve)) : (outImage & ~(1 << OutReserve));
}

void ControlPort::IOResetAllOut()
{
    for (int ch = 0; ch < kIOOutCount; ++ch)
        IOSetOut(ch, 0);
}

void ControlPort::edgeCutNow(int mask[], int level[]) const
{
    for (int ch = 0; ch < kIOInCount; ++ch)
        mask[ch] = level[ch] = 0;
    if (!riseCycleSource_)
        return;
    const RiseCycle cycle = riseCycleSource_();
    // The poller reads inputs 0..7.
    for (int ch = 0; ch < RiseCycle::kChannels; ++ch) {
        const int outputs = riserule::cut(cycle, ch);
        for (int k = 0; k < kIOOutCount; ++k) {
            if (!(outputs >> k & 1))
                continue;
            // Requested on, read through the contact type as IOSetOut does.
            const int on = outContact(k) != 0 ? 0 : 1;
            mask[ch] |= 1 << k;
            level[ch] = on ? level[ch] | (1 << k) : level[ch] & ~(1 << k);
            if (spareOutSync() == k + 1) {
                mask[ch] |= 1 << OutReserve;
                level[ch] = on ? level[ch] | (1 << OutReserve) : level[ch] & ~(1 << OutReserve);
            }
        }
    }
    // The spare input rising counts as a rise of the input it stands in for.
    const int sync = spareInSync();
    if (sync >= 1 && sync <= 3) {
        const int m = mask[sync - 1];
        mask[InSpare] |= m;
        level[InSpare] = (level[InSpare] & ~m) | (level[sync - 1] & m);
    }
}

void ControlPort::publishEdgeCut()
{
    int cutMask[kIOInCount];
    int cutLevel[kIOInCount];
    edgeCutNow(cutMask, cutLevel);
    QMutexLocker lock(pMutexIO);
    for (int ch = 0; ch < kIOInCount; ++ch) {
        gEdgeCut.mask[ch] = cutMask[ch];
        gEdgeCut.level[ch] = cutLevel[ch];
    }
}

void ControlPort::IOFlashOut()
{
    int cutMask[kIOInCount];
    int cutLevel[kIOInCount];
    edgeCutNow(cutMask, cutLevel);
    bool changed;
    {
        QMutexLocker lock(pMutexIO);
        changed = gDataOut != outImage;
        gDataOut = outImage;
        for (int ch = 0; ch < kIOInCount; ++ch) {
            gEdgeCut.mask[ch] = cutMask[ch];
            gEdgeCut.level[ch] = cutLevel[ch];
        }
    }
    // The IO thread sends a changed word at once instead of at its next pass.
    if (changed && ioThread)
        ioThread->wakeForOutputs();
    if (outImage != gLastPublished) {
        gLastPublished = outImage;
        emit sigIOChange();
    }
}

bool ControlPort::shownOn(int ch) const
{
    if (!validOut(ch) || shownOut_ < 0)
        return false;
    const bool level = (shownOut_ >> ch) & 1;
    return outContact(ch) != 0 ? !level : level;
}

bool ControlPort::shownDiffers(int ch) const
{
    if (!validOut(ch))
        return false;
    if (shownOut_ < 0)
        return true;
    return refuses(ch) && ((shownOut_ ^ gLastPublished) >> ch & 1);
}

void ControlPort::noteOutputsShown(int word)
{
    shownOut_ = word;
    emit sigOutputsShown(); // next: the main window repaints the IO strip
}

bool ControlPort::requestedOn(int ch) const
{
    if (!validOut(ch))
        return false;
    const bool level = (outImage >> ch) & 1;
    return outContact(ch) != 0 ? !level : level;
}

int ControlPort::IOState(int which, int ch)
{
    if (which != 0)
        return validOut(ch) ? (outImage >> ch) & 1 : 0;
    return validIn(ch) ? (inImage >> ch) & 1 : 0;
}

int ControlPort::IOInTrigger(int ch)
{
    if (!validIn(ch))
        return 0;
    {
        QMutexLocker lock(pMutexIO);
        inImage = gDataIn;
        takeEdgesLocked();
    }
    // Input 3 can stand in for input 0, 1 or 2.
    const int sync = spareInSync();
    if (sync >= 1 && sync <= 3 && (inImage & (1 << InSpare)))
        inImage |= 1 << (sync - 1);

    const bool level = (inImage >> ch) & 1;
    const int result = ((level && !prevLevel[ch]) || risen_[ch]) ? 1 : 0;
    risen_[ch] = false;
    // The pass answers this rise (or keeps it): Rises.h, rule 3.
    if (result)
        ledger_.look(ch);

    // Safety door opened (input 1 fell): the alarm output goes off and the
    // opening is remembered for the alarm panel. prevLevel[1] only follows
    // the call for input 1, so a pass of the poller may run this twice; the
    // second run changes nothing. The alarm is judged by its requested state
    // (the physical bit read through its contact type): on an inverted
    // contact a raised alarm is a clear bit.
    // Also a door that opened and closed again since the last look.
    const bool doorFell = doorFell_;
    doorFell_ = false;
    const int mode = sysFun();
    if (mode == SysFunStandard || mode == SysFunMultiDetect) {
        const bool doorNow = (inImage >> InSafetyDoor) & 1;
        if ((prevLevel[InSafetyDoor] && !doorNow) || doorFell) {
            if (requestedOn(OutAlarm))
                IOSetOut(OutAlarm, 0);
            IOFlashOut();
            gisSafeDoorOpen = true;
        }
    }

    prevLevel[ch] = level;
    return result;
}

void ControlPort::takeEdgesLocked()
{
    if (lossesSeen_ != gBoardLosses) {
        lossesSeen_ = gBoardLosses;
        std::fill(std::begin(risen_), std::end(risen_), false);
        ledger_.clear();
        doorFell_ = false;
    }
    const int sync = spareInSync();
    const int spareFor = sync >= 1 && sync <= 3 ? sync - 1 : -1;
    for (int ch = 0; ch < kIOInCount; ++ch) {
        if (gDataInRose & (1 << ch)) {
            risen_[ch] = true;
            if (ch == InSpare && spareFor >= 0)
                risen_[spareFor] = true;
        }
    }
    ledger_.take(gDataInRose, gEdgeCuts, spareFor);
    if (gDataInFell & (1 << InSafetyDoor))
        doorFell_ = true;
    gDataInRose = 0;
    gDataInFell = 0;
}

void ControlPort::keepRise(int ch)
{
    ledger_.keep(ch);
}

void ControlPort::releaseRise(int ch)
{
    ledger_.release(ch);
}

void ControlPort::dropKeptRises()
{
    for (int ch = 0; ch < kIOInCount; ++ch)
        ledger_.release(ch);
    answerRises();
}

void ControlPort::answerRises()
{
    bool answered;
    {
        QMutexLocker lock(pMutexIO);
        answered = ledger_.answer(gEdgeAnswered);
    }
    // The IO thread's cut may end: the board gets the published word now.
    if (answered && ioThread)
        ioThread->wakeForOutputs();
}

void ControlPort::InitIOThread(QObject* runReceiver)
{
    if (ioThread)
        return;
    ioThread = new IOThread;
    // The IO thread's reports, queued into this thread before any Run()
    // that the same answer causes; relayed to the main window
    // (ZaZoDadadaHealth.cpp). The edges from before a loss were dropped by
    // the IO thread when it declared it (see takeEdgesLocked): nothing is
    // dropped here, however late this runs, so what the board reported
    // after a quick return stays.
    connect(ioThread, &IOThread::sigBoardLost, this, [this] {
        boardLost_ = true;
        noteRefusing(0); // a loss ends it (the IO thread's rule)
        noteOutputsShown(-1);
        emit sigBoardLost(); // next: ZaZoDadada::onBoardLost
    });
    connect(ioThread, &IOThread::sigBoardBack, this, [this] {
        boardLost_ = false;
        emit sigBoardBack(); // next: ZaZoDadada::onBoardBack
    });
    connect(ioThread, &IOThread::sigOutputsNotApplied, this, [this](int refusing) {
        noteRefusing(refusing);
        emit sigOutputsNotApplied(); // next: ZaZoDadada::onOutputsNotApplied
    });
    connect(ioThread, &IOThread::sigRefusingChanged, this, [this](int refusing) {
        noteRefusing(refusing);
        emit sigRefusingChanged(); // next: the main window repaints the IO strip
    });
    connect(ioThread, &IOThread::sigOutputsApplied, this, [this] {
        noteRefusing(0);
        emit sigOutputsApplied(); // next: ZaZoDadada::onOutputsApplied
    });
    connect(ioThread, &IOThread::sigOutputsRefusedAgain, this, [this](int times) {
        emit sigOutputsRefusedAgain(times); // next: ZaZoDadada::onOutputsRefusedAgain
    });
    connect(ioThread, &IOThread::sigOutputsShown, this, &ControlPort::noteOutputsShown);
    if (runReceiver)
        connect(ioThread, SIGNAL(sigIOChange()), runReceiver, SLOT(Run()));
    ioThread->start(QThread::InheritPriority);
}

void ControlPort::updateThreadProtectTiming()
{
    if (ioThread)
        ioThread->heartbeat = IOThread::heartbeatNow();
}

void ControlPort::resetSharedState()
{
    if (!pMutexIO)
        pMutexIO = new QMutex;
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0;
        gDataInRose = 0;
        gDataInFell = 0;
        gDataOut = 0;
        gBoardLosses = 0;
        gEdgeCut = EdgeCut();
        for (int k = 0; k < EdgeCut::kInputs; ++k)
            gEdgeCuts[k] = gEdgeAnswered[k] = 0;
    }
    gIOID = 0;
    gLastPublished = 0;
    gisSafeDoorOpen = false;
    IOThread::setTiming(5, 3);
    IOThread::setLossTiming(1500, 1000);
    IOThread::setNotAppliedTiming(OutputJudge::Timing().answerMs);
    IOThread::setRefusalFoldTiming(OutputJudge::Timing().heldMs, OutputJudge::Timing().foldMs);
    for (quint32& t : gFTemp)
        t = 0;
}
