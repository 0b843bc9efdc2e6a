#pragma once
// What the reactors share about their worker: the heartbeat tick and the
// start handshake of the one worker thread of their pool.

#include <functional>

class QSemaphore;
class QThreadPool;

// Heartbeat tick: monotonic time in 10 ms steps, wrapping after 10^9 ticks.
int netcore_tick();

// Ticks since tick, across a wrap of the counter.
int netcore_tick_age(int tick);

// Starts body on the pool, after a worker that is still ending has ended, and
// waits until body has released the semaphore it gets; returns the flag body
// set by then (true: started). body must set the flag before releasing.
bool netcore_start_worker(QThreadPool& pool, const std::function<void(QSemaphore*, bool*)>& body);
