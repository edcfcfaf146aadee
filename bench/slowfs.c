/* A slow file system for benchmarks, preloaded: every open and every read of
 * a file under $SLOWFS_DIR waits $SLOWFS_MS milliseconds (100), as on a share
 * far away. A posix_fadvise(POSIX_FADV_WILLNEED) or readahead on such a file
 * asks for the whole file at once: its reads then wait only until that
 * request has come back, one latency after it was made, so that requests
 * issued together overlap. Calls run on the caller's thread, so opens made on
 * several threads overlap too.
 *   LD_PRELOAD=build/libbench_slowfs.so SLOWFS_DIR=/abs/folder program */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { kFds = 65536 };
static atomic_char slow_fd[kFds];
static _Atomic long long ready_at[kFds]; /* ns; 0: no request in flight */

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long latency_ns(void)
{
    const char* ms = getenv("SLOWFS_MS");
    return (ms ? atoll(ms) : 100) * 1000000LL;
}

static void sleep_until(long long when)
{
    long long left = when - now_ns();
    if (left <= 0) return;
    struct timespec t = {left / 1000000000LL, left % 1000000000LL};
    while (nanosleep(&t, &t) != 0) {
    }
}

static int under_slow_dir(int dirfd, const char* path)
{
    const char* dir = getenv("SLOWFS_DIR");
    if (!dir || !*dir || !path) return 0;
    char full[PATH_MAX];
    if (path[0] == '/') {
        strncpy(full, path, sizeof full - 1);
        full[sizeof full - 1] = 0;
    } else {
        if (dirfd != AT_FDCWD) return 0;
        if (!getcwd(full, sizeof full)) return 0;
        size_t n = strlen(full);
        if (n + 1 + strlen(path) + 1 > sizeof full) return 0;
        full[n] = '/';
        strcpy(full + n + 1, path);
    }
    const size_t d = strlen(dir);
    return strncmp(full, dir, d) == 0 && (full[d] == '/' || full[d] == 0);
}

static int opened(int fd, int slow)
{
    if (fd >= 0 && fd < kFds) {
        atomic_store(&ready_at[fd], 0);
        atomic_store(&slow_fd[fd], (char)slow);
    }
    return fd;
}

static int is_slow(int fd) { return fd >= 0 && fd < kFds && atomic_load(&slow_fd[fd]); }

/* Before a read: wait for the request in flight, or pay a latency of its own. */
static void before_read(int fd)
{
    if (!is_slow(fd)) return;
    const long long r = atomic_load(&ready_at[fd]);
    sleep_until(r ? r : now_ns() + latency_ns());
}

#define REAL(name, ...)                 \
    typedef __VA_ARGS__;                \
    static fn_t real = 0;               \
    if (!real) real = (fn_t)dlsym(RTLD_NEXT, name)

static int do_openat(int dirfd, const char* path, int flags, mode_t mode)
{
    REAL("openat", int (*fn_t)(int, const char*, int, ...));
    const int slow = under_slow_dir(dirfd, path);
    if (slow) sleep_until(now_ns() + latency_ns());
    return opened(real(dirfd, path, flags, mode), slow);
}

int open(const char* path, int flags, ...)
{
    va_list a;
    va_start(a, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(a, mode_t) : 0;
    va_end(a);
    return do_openat(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list a;
    va_start(a, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(a, mode_t) : 0;
    va_end(a);
    return do_openat(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int fd)
{
    REAL("close", int (*fn_t)(int));
    opened(fd, 0);
    return real(fd);
}

ssize_t read(int fd, void* to, size_t n)
{
    REAL("read", ssize_t (*fn_t)(int, void*, size_t));
    before_read(fd);
    return real(fd, to, n);
}

ssize_t pread(int fd, void* to, size_t n, off_t at)
{
    REAL("pread", ssize_t (*fn_t)(int, void*, size_t, off_t));
    before_read(fd);
    return real(fd, to, n, at);
}
ssize_t pread64(int fd, void* to, size_t n, off_t at) __attribute__((alias("pread")));

static void request(int fd)
{
    if (is_slow(fd) && !atomic_load(&ready_at[fd])) atomic_store(&ready_at[fd], now_ns() + latency_ns());
}

int posix_fadvise(int fd, off_t at, off_t n, int advice)
{
    REAL("posix_fadvise", int (*fn_t)(int, off_t, off_t, int));
    if (advice == POSIX_FADV_WILLNEED) request(fd);
    return real(fd, at, n, advice);
}
int posix_fadvise64(int fd, off_t at, off_t n, int advice) __attribute__((alias("posix_fadvise")));

ssize_t readahead(int fd, off64_t at, size_t n)
{
    REAL("readahead", ssize_t (*fn_t)(int, off64_t, size_t));
    request(fd);
    return real(fd, at, n);
}
