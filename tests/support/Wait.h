#pragma once
// The one way a C++ test waits for what it checks: QTest::qWaitFor with a
// deadline that only ends a wait that would otherwise hang. The event loop
// runs meanwhile, so queued signals and timers of the GUI thread go on.
//
//   ASSERT_TRUE(moldtest::waitFor([&] { return QFile::exists(file); }))
//       << "the picture on the disk";

#include <QTest>

namespace moldtest {

// Generous on purpose: the suite runs on two busy cores.
constexpr int kWaitMs = 30000;

template <typename Condition>
bool waitFor(Condition condition, int deadlineMs = kWaitMs)
{
    return QTest::qWaitFor(condition, deadlineMs);
}

} // namespace moldtest
