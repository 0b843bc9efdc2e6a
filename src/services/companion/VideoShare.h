#pragma once
// The screen's picture for the companion program: one I420 frame in System V
// shared memory, guarded by a System V semaphore (value 1 while the frame is
// free; each side takes it around each copy or read).
//
// Threads: the share table and the attachments belong to the GUI thread;
// the copier (VideoThread::run) converts and writes in its own thread from
// its own copy of the table. A copy waits at most 200 ms for the frame lock
// and otherwise skips the frame, so a companion that dies or stalls holding
// the lock never blocks the copier or whoever stops it.

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QThread>

#include <atomic>
#include <functional>

class QTimer;
class ViewWatch2KSQ;

// Handle on one System V semaphore set (semaphore 0 is the frame lock).
class CNT_Semaphore {
public:
    explicit CNT_Semaphore(int key);
    // Destroying a handle leaves the value alone: the lock stays binary.
    ~CNT_Semaphore() = default;

    // semget(key, nsems, IPC_CREAT | 0666), then the value set to 1; the id
    // is kept only when both succeed. Returns semget's result.
    int create_sem(int nsems);
    // semget(key, 0, 0); keeps a valid id. Returns it.
    int get_sem();
    // Takes the lock, waiting at most timeoutMs; false when it was not taken
    // (no set, time-out, set removed). SEM_UNDO: a process that dies holding
    // the lock gives it back.
    bool P_sem(int timeoutMs = 200);
    // Gives the lock back (SEM_UNDO, the counterpart of P_sem).
    void V_sem();

    int key;
    int semid = -1;
};

struct VideoShareInfo {
    int cameraid = 0;
    int width = 0;
    int height = 0;
    int size = 0; // width * height * 3 / 2 (I420)
    int shmid = -1;
    int semid = -1;
    void* shmaddr = nullptr; // null when the segment is not usable here
    QSharedPointer<CNT_Semaphore> semaphore;
    int fps = 20;
};

// The IPC keys of a share: ftok(path, n) with n = "100" or "200" followed by
// the share id's digits (1000 and 2000 for share 0).
int videoShareMemKey(int id);
int videoShareSemKey(int id);
// The folder the keys are made from ("/tmp"; tests use their own).
extern QString gVideoShareKeyPath;

// Frame copier: grabs the main window every 80 ms (GUI thread) while a
// viewer watches, and copies each new picture into its share at most once
// per 80 ms (own thread).
//
// A viewer watches while the link is ready (the companion is connected to
// its server and registered) and some process other than this one has the
// share's segment attached: the companion (or its streaming helper) maps
// the frame to read it. Nobody else attached, or the link not ready: no
// grab at all. A grab paints the whole window in the GUI thread, tens of
// milliseconds on a busy panel; nobody may pay for it while nobody looks.
class VideoThread : public QThread {
    Q_OBJECT
public:
    VideoThread(QMap<int, VideoShareInfo> shares, ViewWatch2KSQ* owner);
    ~VideoThread() override;

    // The copier's nice value: below everything else of the program.
    static constexpr int kLoweredNice = 10;

    // Stops the grab timer and the copier; returns once the copier has left
    // its loop.
    void idestory();
    // Converts one picture of any size (scaled to the share's size first)
    // and writes it into share id. False when nothing was written.
    bool UpdateMemory(int id, const QImage& picture);

    // Where the picture comes from when set (otherwise the main window,
    // gpWin; tests set one).
    static std::function<QImage()>& grabSource();
    // Frames written since start (tests, benchmarks).
    int framesWritten() const { return written_.load(); }
    // Pictures grabbed since start (tests, benchmarks).
    int grabs() const { return grabs_.load(); }
    // Whether a viewer watches share 0 now (see the class comment). GUI
    // thread.
    bool viewerWatching();

public slots:
    void updateData_main2cache();

protected:
    void run() override;

private:
    std::atomic<bool> running{true};
    ViewWatch2KSQ* owner;
    QTimer* grabTimer = nullptr;
    QMap<int, VideoShareInfo> shares;
    QMap<int, QImage> frameCache;
    // Pictures put into frameCache (under frameMutex); the copier copies a
    // picture once.
    quint64 cached_ = 0;
    QMutex frameMutex;
    std::atomic<int> written_{0};
    std::atomic<int> grabs_{0};
};
