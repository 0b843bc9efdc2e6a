#include "platform/LatestFileWriter.h"

#include "platform/FileCopy.h"

#include <pthread.h>

namespace filecopy {

LatestFileWriter::LatestFileWriter(const char* threadName)
    : thread_([this, threadName] { run(threadName); })
{
}

LatestFileWriter::~LatestFileWriter()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LatestFileWriter::write(const QString& file, const QByteArray& content)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        file_ = file;
        content_ = content;
        ++handed_;
    }
    wake_.notify_one();
}

void LatestFileWriter::waitWritten()
{
    std::unique_lock<std::mutex> guard(lock_);
    const quint64 target = handed_;
    done_.wait(guard, [&] { return written_ >= target; });
}

void LatestFileWriter::run(const char* name)
{
    pthread_setname_np(pthread_self(), name);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || written_ < handed_; });
        if (written_ == handed_)
            return; // stopping, and nothing waits
        const quint64 taken = handed_;
        const QString file = file_;
        const QByteArray content = content_;
        guard.unlock();
        const bool ok = writeDurably(file, content); // a failure is logged there
        guard.lock();
        // The newest outcome (one overtaken and skipped tells nothing).
        failed_ = !ok;
        written_ = taken;
        done_.notify_all();
    }
}

} // namespace filecopy
