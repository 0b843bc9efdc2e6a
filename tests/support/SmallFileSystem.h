#pragma once
// A small file system for the full-disk tests: a size-limited tmpfs mounted
// on a folder of the test, inside a mount namespace of the test process's
// own, so the host's mounts are never touched and the mount goes with the
// process. Needs root (CAP_SYS_ADMIN); tests skip without it.
//
// Call enterOwnMounts() before the threads that must see the mount are
// made (threads made later by the calling thread share its namespace).

#include <QString>

namespace platform {
class StorageSpace;
}

namespace moldtest {

class SmallFileSystem {
public:
    SmallFileSystem() = default;
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Gives the calling thread (and the threads it makes afterwards) a
    // private mount namespace; once per process. False, with the reason,
    // when the system does not allow it.
    static bool enterOwnMounts(QString* why = nullptr);
    // Has every test of the program run in a mount namespace of its own,
    // entered before any test makes a thread. Called once, at namespace
    // scope of a test file:
    //     const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();
    static bool enterOwnMountsBeforeTests();

    // Mounts a tmpfs of `bytes` on dir (made when missing).
    bool mount(const QString& dir, qint64 bytes, QString* why = nullptr);
    void unmount();
    // Mounts it again read-only (a disk the kernel turned read-only after
    // an error) or writable again; its files stay.
    bool setReadOnly(bool readOnly, QString* why = nullptr);
    QString dir() const { return dir_; }

    // Writes a filler file until the file system takes no more; release()
    // removes it again.
    bool fill();
    void release();
    // Cuts `bytes` off the end of the filler file (part of the room back).
    void release(qint64 bytes);
    // Free bytes as statvfs reports them.
    qint64 freeBytes() const;

private:
    QString dir_;
    bool mounted_ = false;
};

// Makes a file one the disk keeps (immutable: it can be neither removed nor
// renamed, while its folder still takes new files), as on a rename or
// removal that fails with an I/O error; kept = false takes it back. Needs
// root and a file system that knows the flag (ext4, tmpfs).
bool setKept(const QString& file, bool kept);

// Points the disk watch at dir as a start points it at the installation's
// disk, from a clean state: low below 64 KiB, room again above 256 KiB, a
// look every 50 ms. Returns the watch.
platform::StorageSpace* watchDisk(const QString& dir);

} // namespace moldtest
