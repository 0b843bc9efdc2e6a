#pragma once
// Engine runs of several cameras at one moment (a countdown ending, a
// re-detection, a trigger), side by side.
//
// Each job runs the three stages of one camera's engine (HomoTransShape,
// ShapeMatch(d), Run(d)) and touches only that camera's engine and buffers.
// With two or more jobs they go to a pool of worker threads (one per core)
// and the calling thread waits for all of them without running an event
// loop; OpenCV's own threads are limited meanwhile so that the pool and
// OpenCV do not fight over the cores. A single job runs inline.
//
// Records the engines write while in the pool are held back and handed to
// the record sink on the calling thread, job by job in job order, each just
// before that job's `after(i)`, so records and whatever `after` does come out
// in the same order as when the cameras ran one after another.

#include <cstddef>
#include <functional>
#include <vector>

class CammerRecong;

namespace detect {

struct EngineJob {
    CammerRecong* engine = nullptr;  // nullptr: nothing to run, `after` still called
    int detection = 0;
};

// Runs every job, then calls after(i) for i = 0.. on the calling thread.
void runEngines(const std::vector<EngineJob>& jobs, const std::function<void(std::size_t)>& after);

// Worker threads of the pool: the cores the process may run on (at least 1).
int engineWorkers();

// Ends the pool's workers and joins them (the program's end, from the thread
// that runs the engines, while none runs); later runs go one after another
// on the calling thread.
void stopEngineWorkers();

} // namespace detect
