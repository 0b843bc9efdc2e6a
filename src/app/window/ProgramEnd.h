#pragma once
// How the monitor ends. Every way out runs one orderly stop, once, in the GUI
// thread: the IO thread, the Modbus worker, the result-image writer (it
// finishes the pictures it has taken), the USB mirror and the disk watcher,
// the statistics threads and then the count file writer (it writes the
// counters' last state first), the remote services (companion link with its
// screen share: shared memory and semaphore removed; HTTP interface; pushes),
// the parameter saver and the records' writer (each stores what it was
// handed first), the engine workers and the global thread pool are told to
// stop and are joined, before main returns and before any global is torn
// down.
//
// The ways out and the exit status each gives:
//   0        an ordinary end: the event loop quit, the settings' exit, a
//            restart or power-off that recording mode only logs
//   1        the display connection broke (Qt ends the program with 1; the
//            threads are stopped on that way too)
//   2        an unknown command-line option (a short usage is printed)
//   3        no display to open (one line says what to do)
//   128 + n  stopped by signal n after the orderly stop: 129 SIGHUP,
//            130 SIGINT (Ctrl-C), 143 SIGTERM. A second signal during the
//            stop ends the program at once with the signal's own action.

#include <QString>

class QObject;

namespace programend {

constexpr int kStatusQuit = 0;
constexpr int kStatusDisplayLost = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusNoDisplay = 3;
inline int signalStatus(int signal) { return 128 + signal; }

// Before the application object is made: "-h"/"--help" print the usage and
// give 0; otherwise -1 (go on). Qt's own options are left to Qt.
int helpRequested(int argc, char** argv);
// After the application object is made (Qt has taken its own options out of
// argv): an option left over prints the usage and gives kStatusUsage;
// otherwise -1.
int checkLeftOptions(int argc, char** argv);
// Until the application object stands: a platform that cannot start (no
// display) prints one line saying what to do and ends the process with
// kStatusNoDisplay instead of Qt's abort. endConstruction() restores the
// message handler and passes on what Qt said meanwhile.
void beginConstruction();
void endConstruction();

// SIGINT, SIGTERM and SIGHUP quit the event loop with 128 + signal; Exit()
// and the process's exit (as Qt's on a broken display connection) run the
// orderly stop first. Once, after the logging is set up.
void install(QObject* app);
// Makes the guard on the process's exit run before the globals made so far
// are torn down (called again once the event loop runs).
void armExitGuard();
// 128 + the signal that asked for the stop, or -1 when none came.
int requestedStatus();

// The orderly stop (GUI thread; the first call does it, later ones return).
void stopAll(const QString& why);
bool stopped();

} // namespace programend
