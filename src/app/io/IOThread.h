#pragma once
// The IO board link: the serial line to the board that carries the machine's
// signals, and the thread that polls it for the whole run.
//
// The board has ten digital inputs and nine digital outputs. The line runs at
// 115200 baud, 8 data bits, no parity, one stop bit, no flow control. Every
// exchange is a 6-byte request from us and 8-byte replies from the board:
//
//   request  5F cmd lo hi sum F5          sum = 8-bit sum of the 4 bytes before
//   reply    5F type b2 b3 b4 b5 sum F5   sum = 8-bit sum of the 6 bytes before
//
// Commands: 1 set outputs (value = output bits), 2 poll, 3 and 4 ask for the
// first and second temperature group. A status reply (type 2) carries the
// input bits (b2, bits 0-1 of b3 as inputs 8-9) and the board's current
// outputs (b4, bits 0-1 of b5); temperature replies (types 3, 4) a 32-bit
// value, little-endian in b2..b5.
//
// Device: "/dev/ttyS<gisCOM>". The environment variable MOLD_SERIAL_DEVICE,
// when set and not empty, replaces it with a full path (the simulated board's
// pseudo-terminal in tests and the demo, e.g. MOLD_SERIAL_DEVICE=./ttyIO).
//
// A lost board: when the board has not answered for 1.5 s (and at least ten
// polls in a row went unanswered), or its port did not open at all, the
// thread counts it lost: it logs it once, emits sigBoardLost() and from then
// on closes and reopens the port on the same path every second. The first
// status reply after that ends the loss: sigBoardBack() is emitted (before
// the inputs of that reply are signalled) and the outputs wanted now
// (gDataOut) are sent at once, whatever the board echoed. Input bits keep
// their last value while the board is lost; the main window reads none of
// them then (see ZaZoDadada::Run).
//
// Sharing: gDataIn is written only by the IO thread, gDataOut only by
// ControlPort::IOFlashOut in the GUI thread; both are read and written under
// pMutexIO, held only for the copy, and so are gDataInRose and gDataInFell
// (set by the IO thread, cleared by the GUI thread when it takes them).

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QMutex;
class Posix_QextSerialPort;

// Input bits as last reported by the board (bit k = input k, 0..9).
extern int gDataIn;
// Inputs that rose (0 to 1) and that fell (1 to 0) in the board's reports
// since the GUI thread last took them (ControlPort::IOInTrigger). A pulse
// that came and went while the GUI thread was busy is still seen once.
extern int gDataInRose;
extern int gDataInFell;
// Output bits the board must show (bit k = output k, 0..8, physical levels).
extern int gDataOut;
// Guards gDataIn and gDataOut. Created by main before the main window; the
// ControlPort constructor creates it when nobody has.
extern QMutex* pMutexIO;
// The IO board's port, made by ComInit.
extern Posix_QextSerialPort* gpCom;
// Number n of the serial device /dev/ttyS<n> (from WizardPara::comPort).
extern int gisCOM;
// Port ready: set to 1 by the ControlPort constructor; while 0 the IO thread
// exchanges nothing with the board.
extern int gIOID;
// Temperatures reported by the board, raw 32-bit values, one per slot.
// Touched by the IO thread only.
constexpr int kTempSlots = 16;
extern quint32 gFTemp[kTempSlots];

// 8-bit sum of `len` bytes (0 for none).
unsigned char calcLRC(unsigned char* data, unsigned short len);

// The device ComInit opens: MOLD_SERIAL_DEVICE, or "/dev/ttyS<gisCOM>".
QString ComDevicePath();

// Opens the board's port in polling mode for reading and writing and sets
// 115200 8N1, no flow control, 1 ms time-out (in this order). A port that
// does not open is logged; the system goes on without inputs (and the IO
// thread reports the board lost). A port made by an earlier call is closed
// and replaced.
void ComInit();
// The same, without the log line; true when the port is open.
bool ComOpen(bool quiet);

// Writes one request frame: command `cmd`, the low 16 bits of `value`.
// Nothing is written while the port is not open. True when it was written.
bool ComSend(int cmd, int value);

// Polls the board every 5 ms for the life of the program (see run()).
//
// A pass starts at most every 5 ms (measured from the start of the pass
// before). It reads what is left on the line, sends a set-outputs request
// when a status reply's echo differed from the wanted outputs, sends its
// request (poll, or a temperature request at passes 200 and 210), and then
// waits up to 3 ms for the poll's status reply, so that an input change is
// stored and signalled in the pass that asked for it. For the rest of the
// pass it sleeps; when the GUI thread publishes a changed output word
// (wakeForOutputs) it wakes at once and, if the board answered the latest
// poll and the outputs it showed differ from the new word, sends the word
// straight away (one set-outputs request per change). A wake never sends a
// poll: polls keep their cadence, and a board that did not answer the
// latest poll is sent nothing until it answers again.
class IOThread : public QThread {
    Q_OBJECT
public:
    explicit IOThread(QObject* parent = nullptr);

    // The thread's nice value where raising it is allowed (root): it runs
    // ahead of everything else busy on the panel's cores.
    static constexpr int kRaisedNice = -10;

    // Called by the GUI thread after it changed gDataOut: ends the loop's
    // sleep so that the new outputs go out without waiting for the next
    // pass. Safe from any thread.
    void wakeForOutputs();

    // ---- Test seam ----
    // Pass period and the longest wait for a poll's reply, in ms (5 and 3 in
    // the program). Tests stretch them to tell "in this pass" from "in the
    // next pass" by wide margins. Read at the start of every pass.
    static void setTiming(int passMs, int replyWaitMs);

    // Seconds on the monotonic clock of the last renewal by the GUI thread's
    // cycle; set at start and by ControlPort::updateThreadProtectTiming.
    // When it is more than 10 s old the thread stops polling, logging
    // "controlport_thread - main_thread > 10s will timeout exit" once a
    // second, and resumes by itself within 50 ms of the next renewal. The monotonic
    // clock keeps clock changes (the system sets the wall clock) from
    // stopping or hiding a stall.
    std::atomic<int> heartbeat{0};

    static int heartbeatNow();
    static bool heartbeatStale(int now, int beat) { return now - beat > 10; }

    // ---- Lost board (test seam) ----
    // Silence after which the board counts as lost, and the interval of the
    // reopen attempts while it is, in ms (1500 and 1000 in the program).
    static void setLossTiming(int lostAfterMs, int reopenMs);
    // True while the board is lost. Any thread.
    bool boardLost() const { return lost_.load(); }
    // Reopen attempts since the thread started (tests).
    int reopenCount() const { return reopens_.load(); }

signals:
    // Emitted from the IO thread after gDataIn changed; delivered queued to
    // receivers in the GUI thread.
    void sigIOChange();
    // The board stopped answering (or its port does not open); once per loss.
    void sigBoardLost();
    // The board answers again; emitted before that answer's input change.
    void sigBoardBack();

protected:
    // The loop. It ends only when interruption is requested (the owner's
    // stopIOThread, at the program's end, or its destructor).
    void run() override;

private:
    // Reads what is waiting and parses the complete frames. Returns the
    // number of status frames parsed; marks `resend` when one of them
    // echoed outputs other than `wantedOut`.
    int readAndParse(int wantedOut, bool& resend);
    // Waits up to the reply time for a status frame (the answer to the poll
    // just sent), parsing whatever arrives. True when one came.
    bool awaitStatus(int wantedOut, bool& resend, int waitMs);
    // Sleeps until `end` or a wake; true on a wake.
    bool sleepUntil(const QDeadlineTimer& end);
    // A set-outputs request; the board is then taken to show `out`.
    void sendOutputs(int out);
    // The loss rule (see the file's head), checked once a pass.
    void watchBoard();
    void reopenPort();

    static std::atomic<int> passMs_;
    static std::atomic<int> replyWaitMs_;
    static std::atomic<int> lostAfterMs_;
    static std::atomic<int> reopenMs_;

    // Lost board: state of the IO thread, but lost_ and reopens_ are read
    // by others.
    std::atomic<bool> lost_{false};
    std::atomic<int> reopens_{0};
    qint64 lastAnswerMs_ = 0;   // monotonic ms of the last status reply
    int unanswered_ = 0;        // polls in a row without a status reply
    qint64 nextReopenMs_ = 0;
    bool resendOnReturn_ = false;
    bool reopenFailLogged_ = false;

    static constexpr int kBufSize = 1024;
    static constexpr int kFrameLen = 8;
    unsigned char collect_[kBufSize] = {};
    int fill_ = 0;      // bytes in collect_ not yet consumed
    int pass_ = 0;      // 1..210, then again
    int tempSlot_ = 0;  // next slot of gFTemp

    // The board's outputs as far as we know: the echo of its last status
    // reply, or the word we sent after it. Valid only while the board
    // answered this pass's poll (or no poll went out since its answer).
    int boardOut_ = 0;
    bool boardOutKnown_ = false;
    // Polls sent whose status reply has not come yet (at most a few: a
    // reply that never comes is not waited for forever), and how many of
    // the next replies answer polls sent before the last output request:
    // their echo shows the outputs as they were and is no difference.
    int pendingPolls_ = 0;
    int staleEchoes_ = 0;

    QMutex wakeMutex_;
    QWaitCondition wakeCond_;
    bool wakePending_ = false; // under wakeMutex_
};
