#include "SyncHold.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gChange = PTHREAD_COND_INITIALIZER;
bool gHeld = false;
pthread_t gHolder;
int gBlocked = 0;
int gOwnSyncs = 0;
int gOwnSleeps = 0;
bool gEndOnOwnSleep = false;

// Blocks a sync of another thread while the hold stands.
void gate()
{
    pthread_mutex_lock(&gLock);
    if (gHeld) {
        if (pthread_equal(pthread_self(), gHolder)) {
            ++gOwnSyncs;
        } else {
            // A test that never releases (it failed, or its own thread waits
            // for a blocked one) is not hung for ever: after a minute the
            // sync goes on.
            timespec until {};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 60;
            ++gBlocked;
            while (gHeld && pthread_cond_timedwait(&gChange, &gLock, &until) == 0) {
            }
            --gBlocked;
        }
    }
    pthread_mutex_unlock(&gLock);
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    gate();
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

int fdatasync(int fd)
{
    gate();
    static const auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}

int syncfs(int fd)
{
    gate();
    static const auto call = real<int (*)(int)>("syncfs");
    return call(fd);
}

void sync()
{
    gate();
    static const auto call = real<void (*)()>("sync");
    call();
}

// SQLite waits for a lock by sleeping in usleep between tries. This adds no
// sleep and waits for nothing: it passes the caller's own sleep on unchanged
// and only notes that the holding thread made one (the evidence that it
// waited for another thread's lock, which no clock could give).
int usleep(useconds_t microseconds)
{
    pthread_mutex_lock(&gLock);
    if (gHeld && pthread_equal(pthread_self(), gHolder)) {
        ++gOwnSleeps;
        if (gEndOnOwnSleep) {
            gHeld = false;
            pthread_cond_broadcast(&gChange);
        }
    }
    pthread_mutex_unlock(&gLock);
    static const auto call = real<int (*)(useconds_t)>("usleep");
    return call(microseconds);
}

} // extern "C"

namespace moldtest {

SyncHold::SyncHold()
{
    pthread_mutex_lock(&gLock);
    gHeld = true;
    gHolder = pthread_self();
    gOwnSyncs = 0;
    gOwnSleeps = 0;
    gEndOnOwnSleep = false;
    pthread_mutex_unlock(&gLock);
}

void SyncHold::endOnOwnSleep()
{
    pthread_mutex_lock(&gLock);
    gEndOnOwnSleep = true;
    pthread_mutex_unlock(&gLock);
}

SyncHold::~SyncHold() { release(); }

void SyncHold::release()
{
    pthread_mutex_lock(&gLock);
    gHeld = false;
    pthread_cond_broadcast(&gChange);
    pthread_mutex_unlock(&gLock);
}

int SyncHold::blocked()
{
    pthread_mutex_lock(&gLock);
    const int n = gBlocked;
    pthread_mutex_unlock(&gLock);
    return n;
}

int SyncHold::ownSyncs()
{
    pthread_mutex_lock(&gLock);
    const int n = gOwnSyncs;
    pthread_mutex_unlock(&gLock);
    return n;
}

int SyncHold::ownSleeps()
{
    pthread_mutex_lock(&gLock);
    const int n = gOwnSleeps;
    pthread_mutex_unlock(&gLock);
    return n;
}

} // namespace moldtest
