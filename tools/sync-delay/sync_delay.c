/* A slow flash card for tests and benchmarks: an LD_PRELOAD library that
 * makes every fsync, fdatasync, syncfs, sync_file_range and msync wait
 * MOLD_SYNC_DELAY_MS milliseconds (default 100) before it does the real call.
 * With MOLD_SYNC_DELAY_FILE set, the delay is read from that file (a number
 * of milliseconds) at every call instead, so a test can change it while the
 * program runs; a missing or empty file means MOLD_SYNC_DELAY_MS.
 *
 * With MOLD_SYNC_LOG set to a file name, each call appends one line to that
 * file: "<tid> <pid> <thread name> <call> <start ns> <ns spent> <file>"
 * (monotonic clock; the file the descriptor names, "-" for msync), so a
 * reader can tell which thread waited for the disk, when, and for what.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long delay_ms(void)
{
    const char* file = getenv("MOLD_SYNC_DELAY_FILE");
    if (file && *file) {
        int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[32];
            ssize_t n = read(fd, text, sizeof text - 1);
            close(fd);
            if (n > 0) {
                text[n] = 0;
                long ms = atol(text);
                return ms > 0 ? ms : 0;
            }
        }
    }
    static long value = -1;
    if (value < 0) {
        const char* text = getenv("MOLD_SYNC_DELAY_MS");
        value = text ? atol(text) : 100;
        if (value < 0)
            value = 0;
    }
    return value;
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void wait_like_a_card(void)
{
    long ms = delay_ms();
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

static void note(const char* call, long long start, int fd_synced)
{
    const char* log = getenv("MOLD_SYNC_LOG");
    if (!log || !*log)
        return;
    long long spent = now_ns() - start;
    pid_t tid = (pid_t)syscall(SYS_gettid);
    char name[32] = "?";
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/comm", (int)tid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = read(fd, name, sizeof name - 1);
        name[n > 0 ? n : 0] = 0;
        char* nl = strchr(name, '\n');
        if (nl)
            *nl = 0;
        for (char* p = name; *p; ++p)
            if (*p == ' ')
                *p = '_';
        close(fd);
    }
    char target[256] = "-";
    if (fd_synced >= 0) {
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd_synced);
        ssize_t n = readlink(path, target, sizeof target - 1);
        target[n > 0 ? n : 1] = 0;
        for (char* p = target; *p; ++p)
            if (*p == ' ' || *p == '\n')
                *p = '_';
    }
    char line[512];
    int len = snprintf(line, sizeof line, "%d %d %s %s %lld %lld %s\n", (int)tid, (int)getpid(),
                       name[0] ? name : "?", call, start, spent, target);
    fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)len) < 0) {
        }
        close(fd);
    }
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int fsync(int fd)
{
    long long start = now_ns();
    wait_like_a_card();
    int r = REAL(fsync)(fd);
    note("fsync", start, fd);
    return r;
}

int fdatasync(int fd)
{
    long long start = now_ns();
    wait_like_a_card();
    int r = REAL(fdatasync)(fd);
    note("fdatasync", start, fd);
    return r;
}

int syncfs(int fd)
{
    long long start = now_ns();
    wait_like_a_card();
    int r = REAL(syncfs)(fd);
    note("syncfs", start, fd);
    return r;
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags)
{
    long long start = now_ns();
    wait_like_a_card();
    int r = REAL(sync_file_range)(fd, offset, nbytes, flags);
    note("sync_file_range", start, fd);
    return r;
}

int msync(void* addr, size_t length, int flags)
{
    long long start = now_ns();
    if (flags & MS_SYNC)
        wait_like_a_card();
    int r = REAL(msync)(addr, length, flags);
    note("msync", start, -1);
    return r;
}
