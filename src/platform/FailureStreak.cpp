#include "platform/FailureStreak.h"

#include <QtDebug>

#include <utility>

namespace platform {

FailureStreak::FailureStreak(QString what, qint64 summaryMs) : what_(std::move(what)), summaryMs_(summaryMs) {}

QString FailureStreak::attempts(int n)
{
    return n == 1 ? QStringLiteral("1 failed attempt") : QStringLiteral("%1 failed attempts").arg(n);
}

bool FailureStreak::failed(const QString& text)
{
    int failures = 0;
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        failures = ++failures_;
        first = failures == 1;
        if (!first && lastTold_.isValid() && lastTold_.elapsed() < summaryMs_)
            return false;
        lastTold_.start();
    }
    if (first)
        qWarning().noquote() << text;
    else
        qWarning().noquote() << QStringLiteral("%1: still failing, %2 so far; the last: %3")
                                    .arg(what_, attempts(failures), text);
    return true;
}

bool FailureStreak::worked(const QString& text)
{
    int failures = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        failures = failures_;
        failures_ = 0;
        lastTold_.invalidate();
    }
    if (failures == 0)
        return false;
    const QString head = text.isEmpty() ? QStringLiteral("%1: works again").arg(what_) : text;
    qInfo().noquote() << QStringLiteral("%1 (after %2)").arg(head, attempts(failures));
    return true;
}

int FailureStreak::failures() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return failures_;
}

} // namespace platform
