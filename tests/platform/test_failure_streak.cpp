// The log of a failure that repeats: one line per streak with its count.

#include "MessageCapture.h"
#include "platform/FailureStreak.h"

#include <gtest/gtest.h>

namespace {

TEST(FailureStreakTest, AStreakIsLoggedAtItsStartItsEndAndAtMostEverySummaryInterval)
{
    struct Case {
        const char* what;
        qint64 summaryMs;
        int failures;
        int linesWhileFailing; // the first failure and the summaries
        const char* end;       // the count in the line when it works again
    };
    const Case cases[] = {
        {"one failure", 3600000, 1, 1, "(after 1 failed attempt)"},
        {"a streak within the interval", 3600000, 40, 1, "(after 40 failed attempts)"},
        {"every attempt past the interval", 0, 4, 4, "(after 4 failed attempts)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FailureStreak streak(QStringLiteral("count.ini"), c.summaryMs);
        moldtest::MessageCapture log;
        EXPECT_FALSE(streak.worked(QStringLiteral("count.ini written again"))) << "no streak to end";
        for (int n = 1; n <= c.failures; ++n)
            streak.failed(QStringLiteral("count.ini could not be written: attempt %1").arg(n));
        EXPECT_EQ(streak.failures(), c.failures);
        EXPECT_EQ(log.lines().size(), c.linesWhileFailing) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count("attempt 1"), 1) << "the first failure as it was";
        if (c.linesWhileFailing > 1) {
            EXPECT_EQ(log.count(QStringLiteral("count.ini: still failing, %1 failed attempts so far; the last: "
                                               "count.ini could not be written: attempt %1")
                                    .arg(c.failures)),
                      1);
        }
        EXPECT_TRUE(streak.worked(QStringLiteral("count.ini written again")));
        EXPECT_EQ(log.count(QStringLiteral("count.ini written again ") + QLatin1String(c.end)), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(streak.open());
        // A new streak is told again from its start.
        streak.failed(QStringLiteral("count.ini could not be written: a new streak"));
        EXPECT_EQ(log.count("a new streak"), 1);
    }
}

} // namespace
