#pragma once
// Holds the disk's syncs of a test process, so that a test can tell whether
// something waits for the disk without measuring any time.
//
// The library defines fsync, fdatasync, syncfs and sync() itself and passes
// each call on to the C library's. While a SyncHold stands, a sync made by
// any other thread blocks until the hold ends (a disk that takes forever);
// one made by the thread that holds (the GUI thread of a test) is counted
// and passes, so that a test never hangs on its own thread (a blocked sync
// goes on after a minute at the latest, should the test never release). A test then
// checks that the work it drove happened while another thread was blocked
// in a sync (blocked() > 0) and that its own thread made no sync.
//
// The holder's sleeps in usleep (SQLite's wait for a lock another
// connection holds) are counted too: a holding thread that sleeps waits for
// a thread blocked in a sync, which is what a test of "never waits for the
// disk" looks for. With endOnOwnSleep() the first such sleep ends the hold,
// so that a test of code that does wait fails at once instead of waiting
// until SQLite gives up.
//
// The executable must export its symbols (ENABLE_EXPORTS), so that the
// SQLite driver's calls, made from a plug-in, reach these definitions.

namespace moldtest {

class SyncHold {
public:
    SyncHold();  // holds from now on (the calling thread is the holder)
    ~SyncHold(); // releases every blocked sync
    SyncHold(const SyncHold&) = delete;
    SyncHold& operator=(const SyncHold&) = delete;

    void release();
    // Threads blocked in a sync right now.
    static int blocked();
    // Syncs the holding thread made since the hold began.
    static int ownSyncs();
    // Sleeps (usleep) of the holding thread since the hold began.
    static int ownSleeps();
    // The holding thread's first sleep releases the hold.
    void endOnOwnSleep();
};

} // namespace moldtest
