#pragma once
// A simulated IO board on a pseudo-terminal.
//
// The board answers as the real one does: every poll (command 2) with a
// status reply carrying its current inputs and echoing its current outputs;
// every set-outputs request (command 1) is applied (no reply); commands 3
// and 4 are answered with temperature replies (types 3 and 4), by default 8
// of each, from its 16 temperature slots (command 3: slots 0..7, command 4:
// slots 8..15). Tests and scripts set and pulse its inputs, make it silent,
// keep all its outputs as they are, stick single outputs at 0 or 1 (a dead
// driver, a welded relay), or put raw bytes on the line.
//
// It runs one thread of its own. Every request it receives is kept with its
// time stamp (the monotonic clock of nowNs(), in ns), and every set-outputs
// request goes to the optional output log as a line
//     "<hh:mm:ss.zzz> <seconds since start, 6 decimals> out 0x<3 hex digits>"
// beside "in 0x..." lines for input changes made through the board,
// "shows 0x..." lines for each change of the outputs it applied (and
// echoes: a word applied, an output stuck, a lagging output's level come
// due, seen at the next request) and "temp <cmd>" lines for temperature
// requests.
//
// Use from a C++ test:
//     iosim::SimBoard board;
//     ASSERT_TRUE(board.start());                 // pty made, thread running
//     qputenv("MOLD_SERIAL_DEVICE", board.devicePath().c_str());
//     ... start the program's IO thread ...
//     board.setInput(0, true);
//     board.waitFor([&] { return board.outputs() == 0x001; }, 1000);
//
// The command-line tool mold_iosim wraps the same class (see main.cpp and
// command()).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iosim {

struct Request {
    int64_t ns = 0; // receive time, monotonic clock
    int cmd = 0;
    int value = 0;  // the 16-bit value of the request
};

struct OutputWord {
    int64_t ns = 0;
    int word = 0;   // the outputs requested by a set-outputs command
};

class SimBoard {
public:
    SimBoard();
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Makes the pseudo-terminal and starts answering. linkPath: also make a
    // symbolic link there to the terminal (an existing link is replaced; any
    // other file there is an error). logPath: append the output log there.
    // Returns false with error() set when something fails.
    bool start(const std::string& linkPath = {}, const std::string& logPath = {});
    // Stops the thread, removes the link and closes the terminal.
    void stop();
    // Counts the log's seconds from this monotonic time (nowNs()) instead of
    // from start(): a board started again continues the clock of the first.
    // Set before start().
    void setClockOrigin(int64_t ns) { origin_ = ns; }
    bool running() const { return thread_.joinable(); }
    std::string error() const { return error_; }

    // The pseudo-terminal's own path (/dev/pts/N).
    std::string ptyPath() const { return ptyPath_; }
    // The path to hand to the program: the link when one was made.
    std::string devicePath() const { return linkPath_.empty() ? ptyPath_ : linkPath_; }

    // ---- Board state ----
    // Setting an input also cancels the pending end of a pulse on it.
    void setInputs(int bits);              // all ten inputs
    // All ten inputs as a sequence: words[0] now, words[i] ms[i - 1]
    // milliseconds after words[i - 1] (ms.size() == words.size() - 1).
    void setInputSequence(const std::vector<int>& words, const std::vector<int>& ms);
    void setInput(int ch, bool on);
    // Input `ch` on now and off after `ms` milliseconds; a later pulse of the
    // same input replaces the end of an earlier one.
    void pulseInput(int ch, int ms);
    int inputs() const;
    int outputs() const;                   // as applied by set-outputs commands
    void setTemperature(int slot, uint32_t value);
    void setTemperatureReplies(int count); // per command 3 or 4
    void setSilent(bool silent);           // answer nothing at all
    void setApplyOutputs(bool apply);      // false: outputs stay as they are
    // Output `ch` (0..9) stuck at `level` 0 or 1 from now on, whatever the
    // words applied say (its echo shows the stuck level); level -1 frees it:
    // it keeps its level until the next set-outputs request.
    void setStuck(int ch, int level);
    // Output `ch` (0..9) takes each level the words ask `ms` milliseconds
    // late (a slow driver: its echo follows the words that late); 0 makes it
    // follow at once again, with the level asked last. A stuck output stays
    // stuck.
    void setLag(int ch, int ms);
    // Bits the status echo carries besides the applied outputs (a board that
    // reports bit 9 of its own).
    void setEchoExtraBits(int bits);
    // A slow line: each status reply is sent only when the next poll comes,
    // so every poll is answered by the reply to the one before it.
    void setReplyLag(bool lag);
    // Writes bytes to the line as they stand (garbage, split or odd frames).
    void sendRaw(const std::vector<uint8_t>& bytes);

    // ---- Records ----
    std::vector<Request> requests() const; // the most recent 200000
    size_t requestCount() const;           // all received since start or clear
    std::vector<OutputWord> outputWords() const; // the most recent 200000
    std::vector<uint8_t> rawReceived() const; // the first 64 KiB received
    void clearRecords();

    // Polls `condition` every 2 ms until it holds or `timeoutMs` passed.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    static int64_t nowNs();

    // ---- Command interface (one text line) ----
    //   in <bits>            all ten inputs (decimal or 0x hex)
    //   set <ch> <0|1>       one input
    //   pulse <ch> [ms]      input on now, off after ms (default 200)
    //   seq <bits> [<ms> <bits>]...
    //                        all ten inputs: the first word now, each next
    //                        word ms after the one before (a contact that
    //                        bounces: "seq 1 10 0 15 1"; inputs apart:
    //                        "seq 1 100 9")
    //   temp <slot> <value>  temperature slot 0..15
    //   temp-replies <n>     temperature replies per request (default 8)
    //   silent <0|1>         stop / resume answering
    //   apply <0|1>          apply set-outputs requests (0: outputs stuck)
    //   stick <ch> <0|1>     one output stuck at 0 or 1
    //   unstick <ch>         that output follows the words again
    //   lag <ch> <ms>        that output follows the words ms late (0: at once)
    //   polls                logs "polls <n>": the requests received so far
    //                        (the monitor's polls: its activity, not time)
    //   raw <hex bytes>      e.g. "raw 5F 02 01 00 00 00 62 F5"
    // Empty lines and lines starting with '#' do nothing. Returns false with
    // a message for anything else.
    bool command(const std::string& line, std::string* errorText = nullptr);

    // Frame helpers (the board's own, independent of the program's code).
    static std::vector<uint8_t> statusFrame(int inputs, int outputs);
    static std::vector<uint8_t> replyFrame(int type, uint32_t value);

private:
    void loop();
    void handleBytes(const uint8_t* data, size_t n, int64_t ns);
    void handleRequest(int cmd, int value, int64_t ns);
    void writeLine(const std::vector<uint8_t>& bytes);
    void logLine(const std::string& text);
    void wake();
    void dropPulses(int ch); // pending pulse ends of input ch (-1: all); mutex_ held
    // Applies the input words of a sequence that are due by `ns`; the log
    // lines go to `lines`. mutex_ held.
    void applyStepsLocked(int64_t ns, std::vector<std::string>& lines);
    // Lagging outputs take the levels that are due by `ns`; mutex_ held.
    void settleLagsLocked(int64_t ns);

    int master_ = -1;
    int slave_ = -1;         // kept open so the line stays up between users
    int wakePipe_[2] = {-1, -1};
    std::string ptyPath_, linkPath_, error_;
    std::FILE* log_ = nullptr;
    int64_t startNs_ = 0;
    int64_t origin_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_; // everything below
    int inputs_ = 0;
    int outputs_ = 0;
    uint32_t temps_[16] = {};
    int tempReplies_ = 8;
    bool silent_ = false;
    bool apply_ = true;
    int stuckMask_ = 0;   // outputs stuck ...
    int stuckLevels_ = 0; // ... at these levels
    int echoExtra_ = 0;
    // Lagging outputs: per output its lag and the levels asked, oldest
    // first, each with the time it is due (only changes are queued).
    struct LagLine {
        int64_t lagNs = 0;
        std::deque<std::pair<int64_t, int>> due;
    };
    LagLine lags_[10];
    int lagMask_ = 0;
    bool replyLag_ = false;
    std::vector<uint8_t> heldReply_;
    struct Pulse { int64_t dueNs; int ch; };
    std::vector<Pulse> pulses_;
    // The words of a sequence still to come (each at its time), in order.
    std::deque<std::pair<int64_t, int>> steps_;
    std::vector<uint8_t> pending_;      // received bytes not yet framed
    std::deque<Request> requests_;
    size_t requestCount_ = 0;
    std::deque<OutputWord> outputWords_;
    std::vector<uint8_t> raw_;
    std::mutex writeMutex_;             // one writer on the line at a time
};

} // namespace iosim
