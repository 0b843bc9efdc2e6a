#include "NetCore/Core/pooled_worker.h"

#include "NetCore/Core/taskrecord.h"

#include <QSemaphore>
#include <QThreadPool>

namespace {
const int kTickModulo = 1000000000;
} // namespace

int netcore_tick()
{
    // Monotonic: a change of the wall clock neither revives nor kills a
    // heartbeat.
    return int((netcore_monotonic_ms() / 10) % kTickModulo);
}

int netcore_tick_age(int tick)
{
    int age = netcore_tick() - tick;
    if (age < 0)
        age += kTickModulo; // the tick wrapped since it was taken
    return age;
}

bool netcore_start_worker(QThreadPool& pool, const std::function<void(QSemaphore*, bool*)>& body)
{
    pool.waitForDone(-1); // a worker whose start failed is ending
    QSemaphore started(0);
    bool ok = false;
    QSemaphore* sp = &started;
    bool* okp = &ok;
    pool.start([body, sp, okp]() { body(sp, okp); });
    started.acquire();
    return ok; // the worker no longer touches sp and okp once it released
}
