#pragma once
// The one way a C++ test waits for what it checks: QTest::qWaitFor with a
// deadline that only ends a wait that would otherwise hang. The event loop
// runs meanwhile, so queued signals and timers of the calling thread go on.
//
//   ASSERT_TRUE(moldtest::waitFor([&] { return QFile::exists(file); }))
//       << "the picture on the disk";
//
// A wait ends as soon as its condition holds, so the deadline costs nothing
// when all is well; on two busy cores a short one would fail a sound test.
// Time-outs a helper passes on are floors: below kWaitMs counts as kWaitMs.

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>

namespace moldtest {

constexpr int kWaitMs = 30000;

template <typename Condition>
bool waitFor(Condition condition, int deadlineMs = kWaitMs)
{
    // Events first, as qWaitFor does: what the condition's change posted to
    // this thread has been delivered when it holds. Short slices: qWaitFor
    // hands its whole time-out to processEvents, which does not return while
    // events keep coming (a live view, a busy reactor).
    QDeadlineTimer deadline(std::max(deadlineMs, kWaitMs));
    do {
        if (QTest::qWaitFor(condition, 20))
            return true;
    } while (!deadline.hasExpired());
    return condition();
}

} // namespace moldtest
