#include "app/io/IOThread.h"

#include "platform/Posix_QextSerialPort.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtDebug>

#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int gDataIn = 0;
int gDataInRose = 0;
int gDataInFell = 0;
int gBoardLosses = 0;
int gDataOut = 0;
EdgeCut gEdgeCut;
quint64 gEdgeCuts[EdgeCut::kInputs] = {};
quint64 gEdgeAnswered[EdgeCut::kInputs] = {};
QMutex* pMutexIO = nullptr;
Posix_QextSerialPort* gpCom = nullptr;
int gisCOM = 0;
int gIOID = 0;
quint32 gFTemp[kTempSlots] = {};

namespace {

constexpr unsigned char kHead = 0x5F;
constexpr unsigned char kTail = 0xF5;
constexpr int kOutMask = 0x1FF; // outputs 0..8
// Polls in a row without an answer before silence can mean a lost board: a
// thread that was itself kept from running for a while lost no board.
constexpr int kLostAfterPolls = 10;
// Passes after its own for which a poll is owed its reply. A slow line
// answers each poll after the next one went out, and a reply that missed
// its pass's wait is read at the start of the next; a board on a busy
// machine can fall a few passes behind: four passes (20 ms). A reply lost
// on the line must not make later echoes count as late ones for longer.
constexpr int kOwedPasses = 4;

qint64 monoMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

unsigned char calcLRC(unsigned char* data, unsigned short len)
{
    unsigned char sum = 0;
    for (unsigned short i = 0; i < len; ++i)
        sum = static_cast<unsigned char>(sum + data[i]);
    return sum;
}

QString ComDevicePath()
{
    const QString over = qEnvironmentVariable("MOLD_SERIAL_DEVICE");
    if (!over.isEmpty())
        return over;
    return QString("/dev/ttyS%1").arg(gisCOM);
}

void ComInit()
{
    ComOpen(false);
}

bool ComOpen(bool quiet)
{
    delete gpCom;
    gpCom = new Posix_QextSerialPort(ComDevicePath(), QextSerialBase::Polling);
    const bool opened = gpCom->open(QIODevice::ReadWrite);
    if (!opened && !quiet)
        qWarning().noquote() << "IO board: serial port" << gpCom->portName()
                             << "does not open (" + gpCom->errorString()
                                        + "); running without machine inputs";
    gpCom->setBaudRate(BAUD115200);
    gpCom->setDataBits(DATA_8);
    gpCom->setParity(PAR_NONE);
    gpCom->setStopBits(STOP_1);
    gpCom->setFlowControl(FLOW_OFF);
    gpCom->setTimeout(1);
    return opened;
}

bool ComSend(int cmd, int value)
{
    unsigned char frame[6];
    frame[0] = kHead;
    frame[1] = static_cast<unsigned char>(cmd);
    frame[2] = static_cast<unsigned char>(value & 0xFF);
    frame[3] = static_cast<unsigned char>((value >> 8) & 0xFF);
    frame[4] = calcLRC(frame, 4);
    frame[5] = kTail;
    // A port that did not open gets nothing (QIODevice would warn on every
    // write, 200 times a second).
    if (!gpCom || !gpCom->isOpen())
        return false;
    return gpCom->write(reinterpret_cast<const char*>(frame), sizeof frame) == qint64(sizeof frame);
}

std::atomic<int> IOThread::passMs_{5};
std::atomic<int> IOThread::replyWaitMs_{3};
std::atomic<int> IOThread::lostAfterMs_{1500};
std::atomic<int> IOThread::reopenMs_{1000};
std::atomic<int> IOThread::notAppliedMs_{OutputJudge::Timing().answerMs};
std::atomic<int> IOThread::refusalHeldMs_{OutputJudge::Timing().heldMs};
std::atomic<int> IOThread::refusalFoldMs_{OutputJudge::Timing().foldMs};

IOThread::IOThread(QObject* parent) : QThread(parent) {}

int IOThread::heartbeatNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int(ts.tv_sec % 1000000000);
}

void IOThread::setTiming(int passMs, int replyWaitMs)
{
    passMs = passMs < 1 ? 1 : passMs;
    replyWaitMs = replyWaitMs < 0 ? 0 : replyWaitMs > passMs ? passMs : replyWaitMs;
    passMs_ = passMs;
    replyWaitMs_ = replyWaitMs;
}

void IOThread::setLossTiming(int lostAfterMs, int reopenMs)
{
    lostAfterMs_ = lostAfterMs < 1 ? 1 : lostAfterMs;
    reopenMs_ = reopenMs < 1 ? 1 : reopenMs;
}

void IOThread::setNotAppliedTiming(int ms)
{
    notAppliedMs_ = ms < 1 ? 1 : ms;
}

void IOThread::setRefusalFoldTiming(int heldMs, int foldMs)
{
    refusalHeldMs_ = heldMs < 1 ? 1 : heldMs;
    refusalFoldMs_ = foldMs < 1 ? 1 : foldMs;
}

void IOThread::wakeForOutputs()
{
    QMutexLocker lock(&wakeMutex_);
    wakePending_ = true;
    wakeCond_.wakeOne();
}

int IOThread::readAndParse(int wantedOut)
{
    const qint64 waiting = gpCom ? gpCom->bytesAvailable() : 0;
    if (waiting <= 0)
        return 0;
    // Read straight behind the unconsumed rest (always shorter than a
    // frame); what does not fit stays on the line for the next read.
    const qint64 room = kBufSize - fill_;
    const qint64 n = gpCom->read(reinterpret_cast<char*>(collect_ + fill_), waiting < room ? waiting : room);
    if (n <= 0)
        return 0;
    fill_ += int(n);
    if (fill_ < kFrameLen)
        return 0;

    int statusFrames = 0;
    int pos = 0;
    while (fill_ - pos >= kFrameLen) {
        unsigned char* f = collect_ + pos;
        if (f[0] != kHead || f[6] != calcLRC(f, 6) || f[7] != kTail) {
            ++pos;
            continue;
        }
        if (f[1] == 2) {
            ++statusFrames;
            lastAnswerMs_ = monoMs();
            unanswered_ = 0;
            if (lost_) {
                // Back: told before this answer's inputs, and the outputs
                // wanted now go out in this pass, whatever it echoes.
                lost_ = false;
                outputsDue_ = true;
                reopenFailLogged_ = false;
                qWarning().noquote() << "IO board: answers again on" << ComDevicePath()
                                     << "- outputs sent again, machine inputs read again";
                emit sigBoardBack(); // next: ControlPort relays it in the GUI thread
            }
            const int in = f[2] | ((f[3] & 0x03) << 8);
            // The output word has bits 0..8: whatever the board echoes in
            // bit 9 is not ours and must not look like a difference (it
            // made every pass resend the outputs).
            const int echo = (f[4] | ((f[5] & 0x03) << 8)) & kOutMask;
            int before;
            {
                QMutexLocker lock(pMutexIO);
                before = gDataIn;
                gDataIn = in;
                gDataInRose |= in & ~before;
                gDataInFell |= before & ~in;
                // Latched with the rise, so the GUI thread takes both at once.
                if (holds_.hold(in & ~before))
                    edgeCutDue_ = true;
            }
            if (in != before)
                emit sigIOChange(); // next: ZaZoDadada::Run, queued
            if (echo != shownTold_) {
                shownTold_ = echo;
                emit sigOutputsShown(echo); // next: ControlPort relays it, then the IO strip
            }
            boardOutKnown_ = true;
            // Asked before the outputs went out: a late reply, not the
            // board refusing them. What it shows stays the word we sent
            // until a newer reply tells.
            if (!takeOwed()) {
                boardOut_ = echo;
                judgedSinceSend_ = true;
                judgeEcho(echo, wantedOut);
            } else if (echo == boardOut_) {
                // Late, yet it shows the word sent: the board has it, and
                // it answers polls sent after it. What still looks owed
                // will not come.
                forgetOwed();
            }
        } else if (f[1] == 3 || f[1] == 4) {
            // A board answering with more values than a group has slots
            // must not write past the table.
            if (tempSlot_ >= 0 && tempSlot_ < kTempSlots)
                gFTemp[tempSlot_] = quint32(f[2]) | (quint32(f[3]) << 8)
                        | (quint32(f[4]) << 16) | (quint32(f[5]) << 24);
            ++tempSlot_;
        }
        pos += kFrameLen;
    }
    fill_ -= pos;
    if (fill_ > 0 && pos > 0)
        std::memmove(collect_, collect_ + pos, size_t(fill_));
    return statusFrames;
}

bool IOThread::awaitStatus(int wantedOut, int waitMs)
{
    if (!gpCom || !gpCom->isOpen())
        return false;
    const QDeadlineTimer end(waitMs, Qt::PreciseTimer);
    for (;;) {
        if (gpCom->bytesAvailable() <= 0) {
            // Whole milliseconds, rounded up: never give up early.
            const qint64 leftNs = end.remainingTimeNSecs();
            if (leftNs <= 0)
                return false;
            if (!gpCom->waitForReadyRead(int((leftNs + 999999) / 1000000)))
                return false;
        }
        if (readAndParse(wantedOut) > 0)
            return true;
        if (end.hasExpired())
            return false;
    }
}

int IOThread::wantedWord()
{
    QMutexLocker lock(pMutexIO);
    return holds_.apply(gDataOut);
}

bool IOThread::sleepUntil(const QDeadlineTimer& end)
{
    QMutexLocker lock(&wakeMutex_);
    while (!wakePending_) {
        if (!wakeCond_.wait(&wakeMutex_, end))
            return false;
    }
    wakePending_ = false;
    return true;
}

bool IOThread::sendOutputsIfDue(int wanted)
{
    if (!boardOutKnown_ || (!outputsDue_ && wanted == boardOut_))
        return false;
    // The replies still owed answer polls sent before this word: their
    // echoes show the word before it. Not so for the same word sent again
    // after the board showed something else since: it did not take the
    // word, and each of its echoes asks for the word again (a reply of the
    // line's past taken for a new one costs a request; one skipped would
    // hold the resends back).
    const bool again = wanted == lastSent_ && judgedSinceSend_;
    if (!again) {
        expireOwed();
        for (int i = 0; i < owedCount_; ++i)
            owed_[i].beforeOutputs = true;
    }
    ComSend(1, wanted);
    boardOut_ = wanted;
    lastSent_ = wanted;
    judgedSinceSend_ = false;
    outputsDue_ = false;
    return true;
}

namespace {

QString hexWord(int word) { return QString::asprintf("0x%03X", unsigned(word)); }

// "0, 2" for bits 0 and 2.
QString outputList(int bits)
{
    QStringList out;
    for (int k = 0; k < OutputJudge::kOutputs; ++k)
        if (bits & (1 << k))
            out << QString::number(k);
    return out.join(QStringLiteral(", "));
}

} // namespace

void IOThread::judgeEcho(int echo, int wanted)
{
    // Every echo that differs asks for the word again, refused or not.
    if (echo != wanted)
        outputsDue_ = true;
    OutputJudge::Timing timing;
    timing.answerMs = notAppliedMs_.load();
    timing.heldMs = refusalHeldMs_.load();
    timing.foldMs = refusalFoldMs_.load();
    judge_.setTiming(timing);
    const qint64 now = monoMs();
    // Episodes counted meanwhile are told before whatever this echo begins.
    if (const int times = judge_.repeatsDue(now)) {
        qWarning().noquote() << "IO board did not apply the outputs" << times
                             << (times == 1 ? "more time" : "more times")
                             << "since the last warning (each began within" << timing.foldMs / 1000
                             << "s of a warning and did not last)";
        emit sigOutputsRefusedAgain(times); // next: ControlPort relays it
    }
    const int before = judge_.refusing();
    const OutputJudge::Verdict verdict = judge_.judge(echo, wanted, now);
    const int refusing = judge_.refusing();
    refusing_ = refusing;
    switch (verdict) {
    case OutputJudge::Verdict::None:
        return;
    case OutputJudge::Verdict::Refused:
        qWarning().noquote() << "IO board answers but does not apply the outputs: sent" << hexWord(wanted) + ","
                             << "it shows" << hexWord(echo) << "(outputs" << outputList(refusing) + ";"
                             << (before == 0 ? QStringLiteral("the level asked not shown for %1 ms)")
                                                       .arg(judge_.differedMs())
                                             : QStringLiteral("refusing again soon after a warning, and it lasts)"))
                             << "- sending them again after every answer";
        emit sigOutputsNotApplied(refusing); // next: ControlPort relays it
        return;
    case OutputJudge::Verdict::Changed:
    case OutputJudge::Verdict::Counted:
    case OutputJudge::Verdict::Lapsed:
        // Counted and lapsed episodes are logged with their count once it
        // is told (above), not one line each: the strip frames them.
        if (verdict == OutputJudge::Verdict::Changed)
            qWarning().noquote() << "IO board: outputs refusing now:" << outputList(refusing) << "(before:"
                                 << outputList(before) + "); it shows" << hexWord(echo) << "for" << hexWord(wanted);
        emit sigRefusingChanged(refusing); // next: ControlPort relays it, then the IO strip
        return;
    case OutputJudge::Verdict::Applied:
        qWarning().noquote() << "IO board: applies the outputs again, it shows" << hexWord(echo);
        emit sigOutputsApplied(); // next: ControlPort relays it
        return;
    }
}

void IOThread::oweReply()
{
    if (owedCount_ == kMaxOwed) {
        std::memmove(owed_, owed_ + 1, sizeof(OwedReply) * (kMaxOwed - 1));
        --owedCount_;
    }
    owed_[owedCount_++] = {passSeq_, false};
}

void IOThread::expireOwed()
{
    int gone = 0;
    while (gone < owedCount_ && passSeq_ - owed_[gone].sentPass > kOwedPasses)
        ++gone;
    if (gone == 0)
        return;
    owedCount_ -= gone;
    std::memmove(owed_, owed_ + gone, sizeof(OwedReply) * size_t(owedCount_));
}

bool IOThread::takeOwed()
{
    expireOwed();
    if (owedCount_ == 0)
        return false;
    const bool before = owed_[0].beforeOutputs;
    --owedCount_;
    std::memmove(owed_, owed_ + 1, sizeof(OwedReply) * size_t(owedCount_));
    return before;
}

void IOThread::watchBoard()
{
    const qint64 now = monoMs();
    if (!lost_) {
        // A port that does not open leaves every poll unanswered too.
        const bool silent = unanswered_ >= kLostAfterPolls && now - lastAnswerMs_ >= lostAfterMs_.load();
        if (!silent)
            return;
        const bool portOpen = gpCom && gpCom->isOpen();
        lost_ = true;
        boardOutKnown_ = false;
        outputsDue_ = false;
        forgetOwed();
        fill_ = 0; // a part frame of the old line is nobody's
        nextReopenMs_ = now;
        // Edges from before the loss are old news when the board answers
        // again. Dropped now, under the lock that latches them, so that
        // whatever the board reports after its return is kept, however late
        // the GUI thread hears of the loss (ControlPort::takeEdgesLocked
        // drops what it took before, seeing the count change).
        {
            QMutexLocker lock(pMutexIO);
            gDataInRose = 0;
            gDataInFell = 0;
            ++gBoardLosses;
            // Their cuts go with them: the GUI thread has cut the clamp for
            // the loss itself (ZaZoDadada::onBoardLost).
            holds_.drop();
            edgeCutDue_ = false;
        }
        // The loss is told instead of outputs that were not applied, and
        // what the board shows is no longer known.
        judge_.forget();
        refusing_ = 0;
        shownTold_ = -1;
        qWarning().noquote() << "IO board lost: no answer on" << ComDevicePath() << "for"
                             << now - lastAnswerMs_ << "ms" << (portOpen ? "" : "(port not open)")
                             << "- machine inputs are not read; reopening the port every"
                             << reopenMs_.load() << "ms";
        emit sigBoardLost(); // next: ControlPort relays it in the GUI thread
    }
    if (now >= nextReopenMs_) {
        nextReopenMs_ = now + reopenMs_.load();
        reopenPort();
    }
}

void IOThread::reopenPort()
{
    ++reopens_;
    fill_ = 0;
    // A new line owes no replies.
    forgetOwed();
    if (!ComOpen(true) && !reopenFailLogged_) {
        reopenFailLogged_ = true;
        qWarning().noquote() << "IO board: port" << ComDevicePath() << "does not open ("
                                    + (gpCom ? gpCom->errorString() : QString()) + "); trying again";
    }
}

void IOThread::run()
{
    // The link to the machine must not wait behind the detection's threads
    // or anything else busy on the panel's cores: the words that cut and
    // free the clamp go out when they are published, and a short output
    // word is not skipped by a thread that did not get the processor.
    // Raised where that is allowed (root, as on the panel).
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kRaisedNice);
    heartbeat = heartbeatNow();
    lastAnswerMs_ = monoMs();
    unanswered_ = 0;
    while (!isInterruptionRequested()) {
        if (heartbeatStale(heartbeatNow(), heartbeat)) {
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            // Whatever the board showed before the stall is no longer known,
            // and the silence of a stall (we asked nothing) is not the
            // board's.
            boardOutKnown_ = false;
            lastAnswerMs_ = monoMs();
            unanswered_ = 0;
            // Nor is it a time the board kept the outputs from applying.
            judge_.restartTiming();
            // The warning comes once a second while the stall lasts; the
            // thread looks every 50 ms and goes on as soon as the GUI thread
            // renewed the heartbeat (the outputs it published when it came
            // back must not wait for the rest of the second), or when the
            // owner stops it.
            for (int i = 0; i < 20 && !isInterruptionRequested()
                            && heartbeatStale(heartbeatNow(), heartbeat); ++i)
                msleep(50);
            continue;
        }

        // Passes start at most every period, counted from this start, so a
        // pass that waited for its reply does not slow the cadence and a
        // late pass does not make the next one come sooner.
        const QDeadlineTimer passEnd(passMs_.load(), Qt::PreciseTimer);

        int wantedOut = wantedWord();

        if (gIOID != 0) {
            ++passSeq_;
            // Replies that came after the last pass stopped waiting, and
            // temperature replies.
            readAndParse(wantedOut);
            if (edgeCutDue_)
                wantedOut = wantedWord();
            watchBoard();
            const bool sentOutputs = sendOutputsIfDue(wantedOut);
            edgeCutDue_ = false;

            ++pass_;
            if (pass_ == 200) {
                tempSlot_ = 0;
                ComSend(3, 0);
            } else if (pass_ == 210) {
                tempSlot_ = 8;
                pass_ = 0;
                ComSend(4, 0);
            } else {
                // A poll that never reached the line (port not open) is
                // owed no reply.
                if (ComSend(2, 0))
                    oweReply();
                // The poll's answer is read in this pass: an input change is
                // signalled now, not one pass later.
                if (awaitStatus(wantedOut, replyWaitMs_.load())) {
                    // One request a pass: what is still due after one went
                    // out at its start waits for the next pass; but the cut
                    // of a rise this reply brought goes out now. The word
                    // is the one wanted now, not at the pass's start.
                    if (!sentOutputs || edgeCutDue_)
                        sendOutputsIfDue(wantedWord());
                    edgeCutDue_ = false;
                } else {
                    // No answer to this poll: the board may be gone, and
                    // nothing is sent to it until it answers again.
                    boardOutKnown_ = false;
                    ++unanswered_;
                }
            }
        }

        // The rest of the pass. Outputs published meanwhile go out at once
        // when they differ from what the board showed in its answer.
        while (sleepUntil(passEnd) && !isInterruptionRequested()) {
            if (gIOID == 0)
                continue;
            sendOutputsIfDue(wantedWord());
        }
    }
}
