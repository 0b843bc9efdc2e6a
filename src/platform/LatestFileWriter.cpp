#include "platform/LatestFileWriter.h"

#include "platform/FileCopy.h"

#include <pthread.h>

namespace filecopy {

LatestFileWriter::LatestFileWriter(const char* threadName, WriteFn write, DoneFn done)
    : write_(std::move(write)), done_(std::move(done)), thread_([this, threadName] { run(threadName); })
{
}

LatestFileWriter::~LatestFileWriter() { stop(); }

void LatestFileWriter::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    wake_.notify_one();
    thread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
    }
    writtenChanged_.notify_all();
}

bool LatestFileWriter::writeOne(const QString& file, const QByteArray& content)
{
    const bool ok = write_ ? write_(file, content) : writeDurably(file, content);
    failed_ = !ok;
    if (done_)
        done_(content, ok);
    return ok;
}

void LatestFileWriter::write(const QString& file, const QByteArray& content)
{
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (stopped_) {
            // After the stop: written at once, nothing lost.
            guard.unlock();
            writeOne(file, content);
            return;
        }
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
    writtenChanged_.wait(guard, [&] { return written_ >= target || ended_; });
}

void LatestFileWriter::run(const char* name)
{
    pthread_setname_np(pthread_self(), name);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopped_ || written_ < handed_; });
        if (written_ == handed_)
            return; // stopped, and nothing waits
        const quint64 taken = handed_;
        const QString file = file_;
        const QByteArray content = content_;
        guard.unlock();
        // The newest outcome counts (one overtaken and skipped tells nothing).
        writeOne(file, content);
        guard.lock();
        written_ = taken;
        writtenChanged_.notify_all();
    }
}

} // namespace filecopy
