#pragma once
// The GUI thread's view of the IO board.
//
// ControlPort keeps the output image (each output's contact type applied),
// publishes it to the IO thread through gDataOut, reports rising inputs to
// the machine-cycle poller, applies the spare input/output synchronisation
// and reacts to the safety door opening. It owns the IO thread and starts it.
// Every operation runs in the GUI thread. The parameters (contact types,
// spare synchronisation, machine mode) are read from gpWPara on every call.
//
// Channel numbers outside inputs 0..9 and outputs 0..8 are refused: setting
// does nothing, reading returns 0.

#include "app/io/Rises.h"

#include <QObject>

#include <functional>

class IOThread;

enum IOIn { InMoldOpen = 0, InSafetyDoor = 1, InThimbleBack = 2, InSpare = 3 };
enum IOOut { OutClamp = 0, OutThimble = 1, OutAlarm = 2, OutReserve = 3 };
constexpr int kIOInCount = 10;
constexpr int kIOOutCount = 9;

class ControlPort : public QObject {
    Q_OBJECT
public:
    // Marks the port ready (gIOID), opens the serial port (ComInit), requests
    // every output off and publishes.
    ControlPort();
    // Stops and deletes the IO thread and closes the port. The program never
    // destroys its ControlPort; tests do.
    ~ControlPort() override;
    // Stops the IO thread and waits for it (the program's end); the port
    // stays open. Nothing happens when it never started.
    void stopIOThread();

    // Sets output `ch` in the output image: physical level `on` (non-zero is
    // on), inverted when the output's contact type is 1. With
    // WizardPara::spareOutSync == ch + 1, output 3 takes the same level.
    // Nothing reaches the board before the next IOFlashOut.
    void IOSetOut(int ch, int on);
    // IOSetOut(ch, 0) for ch = 0..8.
    void IOResetAllOut();
    // Publishes the output image to gDataOut; emits sigIOChange() when it
    // differs from the image published last. A changed gDataOut wakes the IO
    // thread, which sends it to the board without waiting for its next pass.
    // With the image goes the cut at the input edge (gEdgeCut, IOThread.h):
    // what the edge-cut source says a rise of each input would cut now.
    void IOFlashOut();

    // ---- Rises and their cuts (Rises.h, the rule) ----
    // The cycle as a rise would find it now; the main window sets it.
    // Without one no input edge cuts anything by itself.
    using RiseCycleSource = std::function<RiseCycle()>;
    void setRiseCycleSource(RiseCycleSource source) { riseCycleSource_ = std::move(source); }
    // Publishes the cut at the edge alone (IOFlashOut publishes it too): for
    // a state change of the cycle that publishes no word (a countdown ended).
    void publishEdgeCut();
    // The rise IOInTrigger just returned for `ch` waits for the countdowns:
    // its cut holds until releaseRise(ch) (the pass that takes or drops it).
    void keepRise(int ch);
    bool riseKept(int ch) const { return ledger_.kept(ch); }
    void releaseRise(int ch);
    // Every kept rise is dropped and its cut ends now (detection stopped).
    void dropKeptRises();
    // Answers every rise IOInTrigger returned that is not kept: the IO
    // thread's cut for it ends and the published word holds. The poller
    // calls it at the end of each pass, after its last IOFlashOut.
    void answerRises();
    // which != 0: bit `ch` of the output image (the physical level);
    // which == 0: bit `ch` of the input image latched by the last IOInTrigger.
    int IOState(int which, int ch);
    // Whether output `ch` is requested on: its physical level read through
    // its contact type (false for a channel outside 0..8).
    bool requestedOn(int ch) const;
    // 1 when input `ch` became active since the last call for `ch`: it is
    // active now and was not then, or the board reported it rising in
    // between (a pulse that came and went while the GUI thread was busy
    // still counts once). Also runs the safety-door action (see the
    // implementation).
    int IOInTrigger(int ch);

    // Creates and starts the IO thread. Its sigIOChange() is connected to
    // the slot "Run()" of `runReceiver` (the main window), automatic type,
    // hence delivered queued in the receiver's thread. Without a receiver
    // the caller connects ioThread itself. Only the first call acts.
    void InitIOThread(QObject* runReceiver = nullptr);
    // Renews the IO thread's heartbeat.
    void updateThreadProtectTiming();
    // True between the IO thread's report that the board is lost and its
    // report that it answers again, as the GUI thread has received them.
    // While it holds, the inputs are the last ones the board sent before it
    // went quiet: nothing may take them for the machine's.
    bool boardLost() const { return boardLost_; }
    // True while some output refuses, as the GUI thread has received the IO
    // thread's reports: from its report that the board answers but does not
    // apply the outputs (or that a counted episode began) to its report that
    // it applies them again (or that the counted episode ended, or the
    // board's loss).
    bool outputsNotApplied() const { return refusing_ != 0; }
    // The outputs that refuse meanwhile (bit k: output k), as the IO thread
    // judged them (OutputJudge.h); 0 outside such an episode.
    int refusingOutputs() const { return refusing_; }
    // Whether output `ch` refuses (false for a channel outside 0..8).
    bool refuses(int ch) const { return ch >= 0 && ch < kIOOutCount && (refusing_ >> ch & 1); }
    // Takes the refusing outputs as the IO thread reports them (the relays
    // of its reports use it; tests call it directly).
    void noteRefusing(int refusing) { refusing_ = refusing; }

    // ---- What the board shows ----
    // The outputs the board echoed in its latest answer as the GUI thread has
    // received it (bit k = physical level of output k), -1 while unknown:
    // before its first answer and from a loss until it answers again.
    int shownOut() const { return shownOut_; }
    // Whether the board shows output `ch` on, read through its contact type
    // as requestedOn() reads the output image; false while unknown.
    bool shownOn(int ch) const;
    // Whether the board refuses output `ch`: the IO thread judged that it
    // does not follow the word (refuses) and the board shows it otherwise
    // than the word published last asks. The monitor's own cut, held at an
    // input edge until the cycle answers it, is no refusal; neither is a
    // word the board has not had its time to apply. True while nothing is
    // known; false for a channel outside 0..8.
    bool shownDiffers(int ch) const;
    // Takes the word the board echoes (the relay of IOThread::sigOutputsShown;
    // -1: unknown) and emits sigOutputsShown(). Tests call it directly.
    void noteOutputsShown(int word);

    bool prevLevel[kIOInCount];
    int outImage;
    int inImage;
    IOThread* ioThread;

    // ---- Test seam ----
    // Back to the values at program load: gDataIn, gDataOut, gIOID, the
    // image published last, gisSafeDoorOpen, gFTemp, the IO thread's timing.
    static void resetSharedState();

signals:
    // The published output image changed. The main window connects it
    // queued, so its receiver runs after the current call chain.
    void sigIOChange();
    // The IO thread's reports of a lost board and of its return, relayed
    // in the GUI thread (boardLost() already tells the new state). The main
    // window tells the operator (ZaZoDadada::onBoardLost, onBoardBack).
    void sigBoardLost();
    void sigBoardBack();
    // The same for a board that answers but does not apply the outputs
    // (ZaZoDadada::onOutputsNotApplied, onOutputsApplied): once per told
    // episode each, however many outputs refuse.
    void sigOutputsNotApplied();
    void sigOutputsApplied();
    // The set of refusing outputs changed without a telling (the main
    // window repaints the IO strip): within an episode, or an episode that
    // came soon after a telling began or ended, counted.
    void sigRefusingChanged();
    // The episodes counted since the latest telling, told once the fold
    // interval has passed (ZaZoDadada::onOutputsRefusedAgain).
    void sigOutputsRefusedAgain(int times);
    // What the board shows changed or became unknown (shownOut() tells it).
    // The main window repaints the IO strip.
    void sigOutputsShown();

private:
    // Takes the rises the IO thread saw since the last call into risen_
    // (and their cut counts into the ledger), and a fall of the safety door
    // into doorFell_ (the caller holds pMutexIO). After a loss of the board
    // (gBoardLosses changed) what it took before is dropped first: the IO
    // thread dropped the rest, and the cuts, when it declared the loss.
    void takeEdgesLocked();

    // The cut at the input edge as IOFlashOut publishes it (physical).
    void edgeCutNow(int mask[], int level[]) const;

    RiseCycleSource riseCycleSource_;
    RiseLedger ledger_;

    bool boardLost_ = false;
    int refusing_ = 0;
    int shownOut_ = -1;
    int lossesSeen_ = 0; // gBoardLosses at the last take
    // Per input: it rose in the board's reports and no IOInTrigger for it
    // has taken that yet (the spare input's rise also counts for the input
    // it stands in for).
    bool risen_[kIOInCount] = {};
    // The safety door opened in the board's reports since the last look.
    bool doorFell_ = false;
};

// The one instance, made by the main window.
extern ControlPort* gpControlIO;
// The safety door opened since the cycle started (cleared by the poller at
// each cycle start).
extern bool gisSafeDoorOpen;
