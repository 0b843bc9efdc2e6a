#pragma once
// A small file replaced whole by a thread of its own, so that the thread that
// changes it (the GUI thread) never waits for the disk. count.ini and
// subscriber.ini are written this way.
//
// write() hands the file's new content over and returns at once. Only the
// newest content is written: one a newer one overtakes before its turn is
// skipped, so the file always ends as the last content handed over. How a
// content is written is the owner's (by default filecopy::writeDurably,
// which logs a failure); `done` is told each written content and its
// outcome, in the writer's thread. A failed write is told by failed(); the
// owner hands the content over again to try again. A crash loses what was
// handed over and not yet written (the file then holds an earlier whole
// content).
//
// stop() writes what still waits, then ends the thread and joins it; the
// destructor stops. After the stop a content handed over is written at once
// in the caller's thread, so nothing is lost on the way out.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace filecopy {

class LatestFileWriter {
public:
    using WriteFn = std::function<bool(const QString& file, const QByteArray& content)>;
    using DoneFn = std::function<void(const QByteArray& content, bool written)>;

    // threadName: the writer thread's name (at most 15 characters).
    explicit LatestFileWriter(const char* threadName, WriteFn write = {}, DoneFn done = {});
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // Any thread; returns at once (but after stop()).
    void write(const QString& file, const QByteArray& content);
    // Waits until everything handed over before is written (or failed).
    void waitWritten();
    // Writes what waits, ends the thread and joins it; once.
    void stop();
    // True when the last write failed (the file holds older content).
    bool failed() const { return failed_; }

private:
    void run(const char* name);
    bool writeOne(const QString& file, const QByteArray& content);

    WriteFn write_;
    DoneFn done_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable writtenChanged_;
    QString file_;
    QByteArray content_;
    quint64 handed_ = 0;  // contents handed over so far
    quint64 written_ = 0; // of them done (written, failed or overtaken)
    bool stopped_ = false;
    bool ended_ = false; // the thread is joined
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace filecopy
