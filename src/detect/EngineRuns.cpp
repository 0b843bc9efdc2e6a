#include "detect/EngineRuns.h"

#include "detect/CammerRecong.h"

#include <QThread>

#include <malloc.h>
#include <sched.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace detect {

namespace {

void runOne(const EngineJob& job)
{
    if (!job.engine)
        return;
    job.engine->HomoTransShape(job.detection);
    job.engine->ShapeMatch(job.detection);
    job.engine->Run(job.detection);
}

// Fixed worker threads, made on first use and kept for the process: a batch
// is a list of tasks the workers take one by one; the caller waits on a
// condition variable until the batch is done.
//
// Each worker's allocations come from an allocator arena of its own, which
// keeps what a run freed (at 5 MP over a hundred MB per worker) so that the
// next run finds it without faulting it in again. When no batch came for
// kTrimIdle, the first worker hands those free pages back to the system.
class Pool {
public:
    static constexpr std::chrono::seconds kTrimIdle{40};

    explicit Pool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this, i] { loop(i == 0); });
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    int size() const { return static_cast<int>(threads_.size()); }

    // Runs task(i) for i in [0, n) on the workers; returns when all are done.
    // Callers from several threads take turns.
    void run(std::size_t n, const std::function<void(std::size_t)>& task)
    {
        std::lock_guard<std::mutex> turn(callers_);
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = &task;
        next_ = 0;
        count_ = n;
        left_ = n;
        wake_.notify_all();
        done_.wait(lock, [this] { return left_ == 0; });
        task_ = nullptr;
    }

private:
    void loop(bool trims)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto due = [this] { return quit_ || (task_ && next_ < count_); };
        for (;;) {
            if (trims && ranSinceTrim_) {
                if (!wake_.wait_until(lock, lastBatch_ + kTrimIdle, due)) {
                    ranSinceTrim_ = false;
                    lock.unlock();
                    malloc_trim(0);
                    lock.lock();
                    continue;
                }
            } else {
                wake_.wait(lock, due);
            }
            if (quit_)
                return;
            const std::size_t i = next_++;
            const std::function<void(std::size_t)>* task = task_;
            lock.unlock();
            (*task)(i);
            lock.lock();
            if (--left_ == 0) {
                lastBatch_ = std::chrono::steady_clock::now();
                ranSinceTrim_ = true;
                done_.notify_all();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex callers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t left_ = 0;
    bool quit_ = false;
    std::chrono::steady_clock::time_point lastBatch_;
    bool ranSinceTrim_ = false;
};

// The cores this process may run on (its affinity), not all of the machine's.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

// Made on first use and never destroyed by the process's own end: the
// program ends it with stopEngineWorkers() while everything else still
// stands (a worker must not meet OpenCV's thread-local data torn down).
std::mutex gPoolMutex;
Pool* gPool = nullptr;
bool gPoolStopped = false;

// The pool, or null once it was stopped.
Pool* pool()
{
    std::lock_guard<std::mutex> lock(gPoolMutex);
    if (!gPool && !gPoolStopped)
        gPool = new Pool(usableCores());
    return gPool;
}

} // namespace

int engineWorkers()
{
    Pool* p = pool();
    return p ? p->size() : 1;
}

void stopEngineWorkers()
{
    Pool* p = nullptr;
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        p = gPool;
        gPool = nullptr;
        gPoolStopped = true;
    }
    delete p; // joins the workers
}

void runEngines(const std::vector<EngineJob>& jobs, const std::function<void(std::size_t)>& after)
{
    std::size_t running = 0;
    for (const EngineJob& j : jobs)
        if (j.engine)
            ++running;
    Pool* workers = running > 1 ? pool() : nullptr;
    if (!workers) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            runOne(jobs[i]);
            if (after)
                after(i);
        }
        return;
    }

    std::vector<CammerRecong::HeldRecords> held(jobs.size());
    // OpenCV's thread count is left alone: setting it rebuilds OpenCV's
    // pool under the feet of other threads inside a parallel OpenCV call
    // (the screen share's colour conversion, the writer's encoding), which
    // crashed the program. Parallel OpenCV calls that meet a busy pool run
    // in their own thread.
    workers->run(jobs.size(), [&](std::size_t i) {
        CammerRecong::holdRecords(&held[i]);
        try {
            runOne(jobs[i]);
        } catch (...) {
            // The stages catch their own failures; nothing may end a worker.
        }
        CammerRecong::holdRecords(nullptr);
    });
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        CammerRecong::writeRecords(held[i]);
        if (after)
            after(i);
    }
}

} // namespace detect
