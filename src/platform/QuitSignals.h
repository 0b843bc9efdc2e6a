#pragma once
// SIGINT, SIGTERM and SIGHUP as an ordinary call in the GUI thread.
//
// The signal handler itself only writes the signal's number into a pipe
// (async-signal-safe); a socket notifier in the thread of `context` reads it
// and calls `onSignal` from the event loop. The first signal puts the
// default actions back, so a second one ends the program at once (a stop
// that hangs can always be cut short from the terminal).

#include <QObject>

#include <functional>

namespace platform {

// Installs the handlers (once per process; false when the pipe or the
// handlers could not be set up). onSignal runs in context's thread.
bool catchQuitSignals(QObject* context, std::function<void(int signal)> onSignal);

// The signal that asked the program to stop (0: none yet). Readable from any
// thread, also before the event loop has run the call.
int quitSignal();

// Removes the handlers and the notifier again (tests).
void releaseQuitSignals();

} // namespace platform
