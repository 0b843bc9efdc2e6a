#pragma once
// A small file replaced whole (filecopy::writeDurably) by a thread of its
// own, so that the thread that changes it (the GUI thread) never waits for
// the disk.
//
// write() hands the file's new content over and returns at once. Only the
// newest content is written: one a newer one overtakes before its turn is
// skipped, so the file always ends as the last content handed over. A
// failed write is logged and told by failed(); the caller hands the content
// over again to try again. A
// crash loses what was handed over and not yet written (the file then holds
// an earlier whole content). The destructor writes what still waits, then
// ends the thread and joins it.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace filecopy {

class LatestFileWriter {
public:
    // threadName: the writer thread's name (at most 15 characters).
    explicit LatestFileWriter(const char* threadName);
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // Any thread; returns at once.
    void write(const QString& file, const QByteArray& content);
    // Waits until everything handed over before is written (or failed).
    void waitWritten();
    // True when the last write failed (the file holds older content).
    bool failed() const { return failed_; }

private:
    void run(const char* name);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    QString file_;
    QByteArray content_;
    quint64 handed_ = 0;  // contents handed over so far
    quint64 written_ = 0; // of them done (written, failed or overtaken)
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace filecopy
