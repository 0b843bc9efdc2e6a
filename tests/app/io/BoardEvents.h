#pragma once
// The reports of an IO thread in the order it made them, each with the
// simulated board's clock at that moment. note() is called from the IO
// thread (direct connections); the rest from the test.

#include "iosim/SimBoard.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdint>
#include <string>
#include <vector>

namespace iotest {

class BoardEvents {
public:
    void note(const char* what)
    {
        QMutexLocker lock(&mutex_);
        events_.push_back(what);
        times_.push_back(iosim::SimBoard::nowNs());
    }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        events_.clear();
        times_.clear();
    }
    std::vector<std::string> events() const
    {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    // The board's time of the first report `what`; -1 when none came.
    int64_t timeOf(const std::string& what) const
    {
        QMutexLocker lock(&mutex_);
        for (size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == what)
                return times_[i];
        return -1;
    }

private:
    mutable QMutex mutex_;
    std::vector<std::string> events_;
    std::vector<int64_t> times_;
};

} // namespace iotest
