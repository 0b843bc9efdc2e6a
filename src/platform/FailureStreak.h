#pragma once
// The log of a failure that repeats: one line per streak, with its count.
//
// A writer whose file cannot be written tries again and again (each cycle,
// each record, each check of the disk watch). Logged per attempt, one lasting
// fault fills the log with the same line many times a minute. A
// FailureStreak logs instead:
//   - the first failure of a streak: a warning with the text given;
//   - while the streak lasts, at most one warning every summaryMs (5 minutes
//     by default): how many attempts failed so far, with the last text;
//   - the first attempt that works again: one line with how many attempts
//     failed in the streak.
// The writer keeps calling failed()/worked() at every attempt; what is
// logged is decided here. Any thread (one lock, never held while logging).

#include <QElapsedTimer>
#include <QString>

#include <mutex>

namespace platform {

class FailureStreak {
public:
    static constexpr qint64 kSummaryMs = 5 * 60 * 1000;

    // what: the writer's name at the start of the summary and end lines
    // ("count.ini", "statistics: ResStatistics.db", ...).
    explicit FailureStreak(QString what, qint64 summaryMs = kSummaryMs);

    // An attempt failed; text says how. True when this call logged (the
    // first failure of a streak, or a summary that was due).
    bool failed(const QString& text);
    // An attempt worked. True when it ended a streak (logged with the count
    // of failed attempts, and `text` when given).
    bool worked(const QString& text = QString());
    // Attempts failed in the open streak (0: none open).
    int failures() const;
    bool open() const { return failures() > 0; }

    // "1 failed attempt", "3 failed attempts".
    static QString attempts(int n);

private:
    const QString what_;
    const qint64 summaryMs_;
    mutable std::mutex lock_;
    int failures_ = 0;
    QElapsedTimer lastTold_; // when a line of the open streak was logged
};

} // namespace platform
