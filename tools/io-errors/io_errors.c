/* A failing disk for tests: an LD_PRELOAD library that makes calls on files
 * below one folder fail with EIO, as a card with bad blocks does.
 *
 * MOLD_IO_ERRORS_DIR: the folder whose files fail (absolute; a relative
 * path given to open is taken from the working directory). Nothing else
 * is touched.
 * MOLD_IO_ERRORS_FILE: a file of words, read again at every call, so a
 * test can change it while the program runs (missing or empty: no
 * failure):
 *   sync          every fsync, fdatasync and syncfs fails (nothing is
 *                 synced; writes succeed)
 *   new           every open that would create a file fails (also an
 *                 unnamed one, O_TMPFILE)
 *   write-once:S  the first write to a file whose path holds S fails
 *                 (once per process)
 *   sync:S        every sync of a file whose path holds S fails
 *   write:S       every write to a file whose path holds S fails
 *   new:S         every open that would create a file whose path holds S
 *                 fails
 *   rename:S      every rename from or to a path that holds S fails
 *   open:S        every open for writing of a file whose path holds S
 *                 fails (SQLite then opens a database read-only by itself)
 *   no-room:S     every write to a file whose path holds S fails with
 *                 ENOSPC, while the file system has room (as one folder
 *                 out of its quota or allocation group)
 *   read-only     the folder's file system has turned read-only: every
 *                 open for writing, write, sync, rename, removal, new
 *                 folder and truncation fails with EROFS (files opened
 *                 before included), and statvfs reports ST_RDONLY
 * (S is a part of the path, such as a file's name: "sync:count.ini" fails
 * count.ini's syncs and those of "count.ini.writing" beside it, and no
 * other file's.)
 * Each failure appends a line "<call> <file>" to MOLD_IO_ERRORS_LOG when it
 * is set (a write failed for want of room: "write-no-room <file>").
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int once_done = 0;
/* Set while a failure is logged: the log's own write never fails. */
static __thread int in_note = 0;

/* The words of the control file (empty when none). */
static void rules(char* out, size_t size)
{
    out[0] = 0;
    const char* file = getenv("MOLD_IO_ERRORS_FILE");
    if (!file || !*file)
        return;
    int fd = REAL(open)(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    out[n > 0 ? n : 0] = 0;
}

static int has_word(const char* text, const char* word)
{
    size_t len = strlen(word);
    for (const char* p = text; (p = strstr(p, word)) != NULL; p += len) {
        int start = p == text || p[-1] == ' ' || p[-1] == '\n' || p[-1] == '\t';
        char end = p[len];
        if (start && (end == 0 || end == ' ' || end == '\n' || end == '\t'))
            return 1;
    }
    return 0;
}

/* Whether the rules hold "<call>:S" with S a part of file (any of them). */
static int names_file(const char* text, const char* call, const char* file)
{
    char key[32];
    snprintf(key, sizeof key, "%s:", call);
    size_t len = strlen(key);
    for (const char* p = text; (p = strstr(p, key)) != NULL; p += len) {
        if (!(p == text || p[-1] == ' ' || p[-1] == '\n' || p[-1] == '\t'))
            continue;
        char part[256];
        size_t i = 0;
        for (const char* q = p + len; q[i] && q[i] != ' ' && q[i] != '\n' && q[i] != '\t' && i < sizeof part - 1;
             ++i)
            part[i] = q[i];
        part[i] = 0;
        if (part[0] && strstr(file, part))
            return 1;
    }
    return 0;
}

static int below_dir(const char* path)
{
    const char* dir = getenv("MOLD_IO_ERRORS_DIR");
    if (!dir || !*dir || !path)
        return 0;
    size_t len = strlen(dir);
    return strncmp(path, dir, len) == 0 && (path[len] == '/' || path[len] == 0);
}

static void fd_path(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

static void abs_path(int dirfd, const char* path, char* out, size_t size)
{
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char base[PATH_MAX] = "";
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            base[0] = 0;
    } else {
        fd_path(dirfd, base, sizeof base);
    }
    snprintf(out, size, "%s/%s", base, path);
}

static void note(const char* call, const char* file)
{
    const char* log = getenv("MOLD_IO_ERRORS_LOG");
    if (!log || !*log)
        return;
    char line[PATH_MAX + 64];
    int len = snprintf(line, sizeof line, "%s %s\n", call, file);
    int fd = REAL(open)(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        in_note = 1;
        if (write(fd, line, (size_t)len) < 0) {
        }
        in_note = 0;
        close(fd);
    }
}

/* Whether the folder's file system is read-only now ("read-only"). */
static int read_only(void)
{
    char text[512];
    rules(text, sizeof text);
    return has_word(text, "read-only");
}

/* EROFS when file (absolute) lies below the folder of a read-only file
   system, else 0; the call is noted. */
static int refused(const char* call, const char* file)
{
    if (in_note || !below_dir(file) || !read_only())
        return 0;
    note(call, file);
    return EROFS;
}

static int refused_at(const char* call, int dirfd, const char* path)
{
    if (!path)
        return 0;
    char file[PATH_MAX];
    abs_path(dirfd, path, file, sizeof file);
    return refused(call, file);
}

static int refused_fd(const char* call, int fd)
{
    if (in_note)
        return 0;
    char file[PATH_MAX];
    fd_path(fd, file, sizeof file);
    return refused(call, file);
}

/* The error an open of path (from dirfd) with flags must fail with (0:
   none). */
static int open_fails(int dirfd, const char* path, int flags)
{
    if (path && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)))) {
        const int error = refused_at("open", dirfd, path);
        if (error)
            return error;
    }
    if (path && (flags & O_ACCMODE) != O_RDONLY) {
        char text[512];
        rules(text, sizeof text);
        if (strstr(text, "open:")) {
            char file[PATH_MAX];
            abs_path(dirfd, path, file, sizeof file);
            if (below_dir(file) && names_file(text, "open", file)) {
                note("open", file);
                return EIO;
            }
        }
    }
    /* An unnamed file made in a folder (O_TMPFILE) is a new file too. */
    const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (!(flags & O_CREAT) && !unnamed)
        return 0;
    if (!path)
        return 0;
    char text[512];
    rules(text, sizeof text);
    if (!has_word(text, "new") && !strstr(text, "new:"))
        return 0;
    char file[PATH_MAX];
    abs_path(dirfd, path, file, sizeof file);
    if (!below_dir(file))
        return 0;
    if (!has_word(text, "new") && (unnamed || !names_file(text, "new", file)))
        return 0;
    struct stat s;
    if (!unnamed && fstatat(AT_FDCWD, file, &s, 0) == 0)
        return 0; /* it exists: no new file */
    note("open", file);
    return EIO;
}

static int sync_fails(int fd)
{
    const int error = refused_fd("sync", fd);
    if (error)
        return error;
    char text[512];
    rules(text, sizeof text);
    if (!has_word(text, "sync") && !strstr(text, "sync:"))
        return 0;
    char file[PATH_MAX];
    fd_path(fd, file, sizeof file);
    if (!below_dir(file))
        return 0;
    if (!has_word(text, "sync") && !names_file(text, "sync", file))
        return 0;
    note("sync", file);
    return EIO;
}

static int write_fails(int fd)
{
    if (in_note)
        return 0;
    const int error = refused_fd("write", fd);
    if (error)
        return error;
    char text[512];
    rules(text, sizeof text);
    if (strstr(text, "write:")) {
        char file[PATH_MAX];
        fd_path(fd, file, sizeof file);
        if (below_dir(file) && names_file(text, "write", file)) {
            note("write", file);
            return EIO;
        }
    }
    if (strstr(text, "no-room:")) {
        char file[PATH_MAX];
        fd_path(fd, file, sizeof file);
        if (below_dir(file) && names_file(text, "no-room", file)) {
            note("write-no-room", file);
            return ENOSPC;
        }
    }
    if (once_done)
        return 0;
    const char* word = strstr(text, "write-once:");
    if (!word)
        return 0;
    char part[256];
    size_t i = 0;
    for (word += strlen("write-once:"); word[i] && word[i] != ' ' && word[i] != '\n' && i < sizeof part - 1; ++i)
        part[i] = word[i];
    part[i] = 0;
    char file[PATH_MAX];
    fd_path(fd, file, sizeof file);
    if (!below_dir(file) || !part[0] || !strstr(file, part))
        return 0;
    once_done = 1;
    note("write", file);
    return EIO;
}

#define OPEN_MODE(flags, mode)                                                                                       \
    mode_t mode = 0;                                                                                                 \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                           \
        va_list args;                                                                                                \
        va_start(args, flags);                                                                                       \
        mode = va_arg(args, mode_t);                                                                                 \
        va_end(args);                                                                                                \
    }

int open(const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    const int error = open_fails(AT_FDCWD, path, flags);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    const int error = open_fails(AT_FDCWD, path, flags);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    const int error = open_fails(dirfd, path, flags);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    OPEN_MODE(flags, mode)
    const int error = open_fails(dirfd, path, flags);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(openat64)(dirfd, path, flags, mode);
}

int fsync(int fd)
{
    const int error = sync_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    const int error = sync_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(fdatasync)(fd);
}

int syncfs(int fd)
{
    const int error = sync_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(syncfs)(fd);
}

ssize_t write(int fd, const void* data, size_t size)
{
    const int error = write_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(write)(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    const int error = write_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    const int error = write_fails(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(pwrite64)(fd, data, size, offset);
}

/* Whether a rename from old (from olddirfd) to new (from newdirfd) must fail. */
static int rename_fails(int olddirfd, const char* from, int newdirfd, const char* to)
{
    if (!from || !to)
        return 0;
    const int error = refused_at("rename", newdirfd, to);
    if (error)
        return error;
    char text[512];
    rules(text, sizeof text);
    if (!strstr(text, "rename:"))
        return 0;
    char a[PATH_MAX], b[PATH_MAX];
    abs_path(olddirfd, from, a, sizeof a);
    abs_path(newdirfd, to, b, sizeof b);
    if (!((below_dir(a) && names_file(text, "rename", a)) || (below_dir(b) && names_file(text, "rename", b))))
        return 0;
    note("rename", b);
    return EIO;
}

int rename(const char* from, const char* to)
{
    const int error = rename_fails(AT_FDCWD, from, AT_FDCWD, to);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(rename)(from, to);
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to)
{
    const int error = rename_fails(olddirfd, from, newdirfd, to);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(renameat)(olddirfd, from, newdirfd, to);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags)
{
    const int error = rename_fails(olddirfd, from, newdirfd, to);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(renameat2)(olddirfd, from, newdirfd, to, flags);
}

/* The calls only a read-only file system refuses. */
#define REFUSED_AT(call, dirfd, path)                                                                                \
    do {                                                                                                             \
        const int error = refused_at(call, dirfd, path);                                                             \
        if (error) {                                                                                                 \
            errno = error;                                                                                           \
            return -1;                                                                                               \
        }                                                                                                            \
    } while (0)

int unlink(const char* path)
{
    REFUSED_AT("unlink", AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REFUSED_AT("unlink", dirfd, path);
    return REAL(unlinkat)(dirfd, path, flags);
}

int rmdir(const char* path)
{
    REFUSED_AT("rmdir", AT_FDCWD, path);
    return REAL(rmdir)(path);
}

int mkdir(const char* path, mode_t mode)
{
    REFUSED_AT("mkdir", AT_FDCWD, path);
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    REFUSED_AT("mkdir", dirfd, path);
    return REAL(mkdirat)(dirfd, path, mode);
}

int truncate(const char* path, off_t length)
{
    REFUSED_AT("truncate", AT_FDCWD, path);
    return REAL(truncate)(path, length);
}

int ftruncate(int fd, off_t length)
{
    const int error = refused_fd("truncate", fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    const int error = refused_fd("truncate", fd);
    if (error) {
        errno = error;
        return -1;
    }
    return REAL(ftruncate64)(fd, length);
}

/* The read-only flag of a file system that turned read-only. */
static void mark_read_only(const char* file, struct statvfs* s)
{
    char text[512];
    rules(text, sizeof text);
    if (below_dir(file) && has_word(text, "read-only"))
        s->f_flag |= ST_RDONLY;
}

int statvfs(const char* path, struct statvfs* s)
{
    const int done = REAL(statvfs)(path, s);
    if (done == 0 && path) {
        char file[PATH_MAX];
        abs_path(AT_FDCWD, path, file, sizeof file);
        mark_read_only(file, s);
    }
    return done;
}

int fstatvfs(int fd, struct statvfs* s)
{
    const int done = REAL(fstatvfs)(fd, s);
    if (done == 0) {
        char file[PATH_MAX];
        fd_path(fd, file, sizeof file);
        mark_read_only(file, s);
    }
    return done;
}
