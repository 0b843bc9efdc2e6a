// SIGINT, SIGTERM and SIGHUP become one call in the event loop's thread; the
// handler does nothing else, and after the first signal the default actions
// are back (a second signal ends the program at once).

#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>

#include <csignal>
#include <thread>
#include <vector>
#include "Wait.h"

namespace {

bool isDefault(int sig)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

TEST(QuitSignals, TheFirstSignalBecomesOneCallInTheLoopAndTheDefaultsComeBack)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QObject context;
        std::vector<int> calls;
        Qt::HANDLE callThread = nullptr;
        ASSERT_TRUE(platform::catchQuitSignals(&context, [&](int s) {
            calls.push_back(s);
            callThread = QThread::currentThreadId();
        }));
        EXPECT_FALSE(platform::catchQuitSignals(&context, [](int) {})) << "installed once";
        EXPECT_FALSE(isDefault(SIGINT));
        EXPECT_EQ(platform::quitSignal(), 0);

        // Taken on another thread, as a signal may land on any thread
        // (raise delivers it there before it returns).
        std::thread([sig] { ::raise(sig); }).join();
        // Noted at once, before the loop has run the call.
        EXPECT_EQ(platform::quitSignal(), sig);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_TRUE(isDefault(s)) << s;

        ASSERT_TRUE(moldtest::waitFor([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<int>{sig});
        EXPECT_EQ(callThread, QThread::currentThreadId()) << "in the context's thread";

        platform::releaseQuitSignals();
        EXPECT_EQ(platform::quitSignal(), 0);
    }
}

} // namespace
