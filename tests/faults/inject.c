// inject.c: a fault injector loaded with LD_PRELOAD. It counts the calls a process makes of a
// few system and library routines and makes one of them fail, as a full disk, a failing disk,
// descriptor exhaustion or an exhausted memory or process limit would:
//
//   FCFAULT_CALL    which routine fails: write, pwrite, fsync, rename, link, open, mmap, malloc
//                   or thread (pthread_create)
//   FCFAULT_N       the index of the call that fails, counted from 1 from main's start
//   FCFAULT_PERSIST when set to 1, every later call of that routine fails too
//   FCFAULT_ERRNO   the error (EIO, ENOSPC, EMFILE, ENOMEM, EAGAIN... or a number); each routine
//                   has a usual one by default
//   FCFAULT_REPORT  a file that receives, at exit, each routine's number of calls and the
//                   number of calls made to fail ("write 12\n...injected 1\n")
//
// Calls made before main starts (the loader, the C++ runtime's set-up) are not counted: a
// failure there is no program's to handle. The variables are removed from the environment, so
// that programs the process starts run without the injector's settings.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Kind { K_WRITE, K_PWRITE, K_FSYNC, K_RENAME, K_LINK, K_OPEN, K_MMAP, K_MALLOC, K_THREAD, K_COUNT };
static const char *const kindNames[K_COUNT] = {"write", "pwrite", "fsync",  "rename", "link",
                                               "open",  "mmap",   "malloc", "thread"};
// What each routine usually fails with when the error is not given.
static const int defaultErrno[K_COUNT] = {ENOSPC, EIO, EIO, EIO, EIO, EMFILE, ENOMEM, ENOMEM, EAGAIN};

static unsigned long calls[K_COUNT];
static unsigned long injected;
static int armed;            // main has started
static int target = -1;      // the kind that fails, or -1
static unsigned long failAt; // its index
static int persist;
static int failErrno;
static char reportPath[4096];

static const struct {
    const char *name;
    int value;
} errnoNames[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
                  {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                  {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EROFS", EROFS}};

// True when this call of kind k is to fail; errno is then set.
static int shouldFail(enum Kind k) {
    if (!armed) return 0;
    const unsigned long n = __atomic_add_fetch(&calls[k], 1, __ATOMIC_RELAXED);
    if ((int)k != target || n < failAt || (n > failAt && !persist)) return 0;
    __atomic_add_fetch(&injected, 1, __ATOMIC_RELAXED);
    errno = failErrno;
    return 1;
}

static void *next(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        static const char msg[] = "fcfault: a routine to wrap is missing\n";
        (void)syscall(SYS_write, 2, msg, sizeof msg - 1);
        abort();
    }
    return f;
}

// The next definition of a wrapped routine (the C library's), looked up on its first call.
static void *resolve(void **slot, const char *name) {
    if (!*slot) *slot = next(name);
    return *slot;
}
#define REAL(type, name) ((type)resolve(&real_##name, #name))

static void *real_write, *real_pwrite, *real_pwrite64, *real_fsync, *real_fdatasync, *real_rename, *real_renameat,
    *real_renameat2, *real_link, *real_linkat, *real_open, *real_open64, *real_openat, *real_openat64, *real_mmap,
    *real_mmap64, *real_pthread_create;

// Malloc's own entry points, so that no lookup (which itself allocates) is needed.
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

static void writeReport(void) {
    if (!reportPath[0]) return;
    char text[1024];
    int used = 0;
    for (int k = 0; k < K_COUNT; ++k)
        used += snprintf(text + used, sizeof text - (size_t)used, "%s %lu\n", kindNames[k], calls[k]);
    used += snprintf(text + used, sizeof text - (size_t)used, "injected %lu\n", injected);
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)syscall(SYS_write, fd, text, (size_t)used);
    (void)syscall(SYS_close, fd);
}

__attribute__((constructor)) static void setUp(void) {
    const char *call = getenv("FCFAULT_CALL");
    const char *n = getenv("FCFAULT_N");
    const char *e = getenv("FCFAULT_ERRNO");
    const char *p = getenv("FCFAULT_PERSIST");
    const char *r = getenv("FCFAULT_REPORT");
    if (call && n) {
        for (int k = 0; k < K_COUNT; ++k)
            if (strcmp(call, kindNames[k]) == 0) target = k;
        failAt = strtoul(n, NULL, 10);
        if (target < 0 || failAt == 0) {
            static const char msg[] = "fcfault: FCFAULT_CALL names no routine, or FCFAULT_N is not a number from 1\n";
            (void)syscall(SYS_write, 2, msg, sizeof msg - 1);
            _exit(125);
        }
        failErrno = defaultErrno[target];
    }
    if (e) {
        failErrno = atoi(e);
        for (size_t i = 0; i < sizeof errnoNames / sizeof errnoNames[0]; ++i)
            if (strcmp(e, errnoNames[i].name) == 0) failErrno = errnoNames[i].value;
    }
    persist = p && strcmp(p, "1") == 0;
    if (r && strlen(r) < sizeof reportPath) {
        strcpy(reportPath, r);
        atexit(writeReport);
    }
    unsetenv("FCFAULT_CALL");
    unsetenv("FCFAULT_N");
    unsetenv("FCFAULT_ERRNO");
    unsetenv("FCFAULT_PERSIST");
    unsetenv("FCFAULT_REPORT");
    unsetenv("LD_PRELOAD");
}

// Counting starts with main: __libc_start_main is handed a main that arms the injector first.
typedef int (*MainFn)(int, char **, char **);
static MainFn realMain;
static int armedMain(int argc, char **argv, char **envp) {
    armed = 1;
    return realMain(argc, argv, envp);
}
int __libc_start_main(MainFn main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void *stackEnd) {
    typedef int (*StartFn)(MainFn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *);
    StartFn start = (StartFn)next("__libc_start_main");
    realMain = main;
    return start(armedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

ssize_t write(int fd, const void *buf, size_t n) {
    if (shouldFail(K_WRITE)) return -1;
    return REAL(ssize_t(*)(int, const void *, size_t), write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    if (shouldFail(K_PWRITE)) return -1;
    return REAL(ssize_t(*)(int, const void *, size_t, off_t), pwrite)(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at) {
    if (shouldFail(K_PWRITE)) return -1;
    return REAL(ssize_t(*)(int, const void *, size_t, off64_t), pwrite64)(fd, buf, n, at);
}

int fsync(int fd) {
    if (shouldFail(K_FSYNC)) return -1;
    return REAL(int (*)(int), fsync)(fd);
}

int fdatasync(int fd) {
    if (shouldFail(K_FSYNC)) return -1;
    return REAL(int (*)(int), fdatasync)(fd);
}

int rename(const char *from, const char *to) {
    if (shouldFail(K_RENAME)) return -1;
    return REAL(int (*)(const char *, const char *), rename)(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
    if (shouldFail(K_RENAME)) return -1;
    return REAL(int (*)(int, const char *, int, const char *), renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    if (shouldFail(K_RENAME)) return -1;
    return REAL(int (*)(int, const char *, int, const char *, unsigned), renameat2)(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to) {
    if (shouldFail(K_LINK)) return -1;
    return REAL(int (*)(const char *, const char *), link)(from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
    if (shouldFail(K_LINK)) return -1;
    return REAL(int (*)(int, const char *, int, const char *, int), linkat)(fromDir, from, toDir, to, flags);
}

// open's mode is there only when the flags create a file.
static mode_t modeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    if (shouldFail(K_OPEN)) return -1;
    return REAL(int (*)(const char *, int, ...), open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    if (shouldFail(K_OPEN)) return -1;
    return REAL(int (*)(const char *, int, ...), open64)(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    if (shouldFail(K_OPEN)) return -1;
    return REAL(int (*)(int, const char *, int, ...), openat)(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    if (shouldFail(K_OPEN)) return -1;
    return REAL(int (*)(int, const char *, int, ...), openat64)(dir, path, flags, mode);
}

void *mmap(void *at, size_t n, int prot, int flags, int fd, off_t offset) {
    if (shouldFail(K_MMAP)) return MAP_FAILED;
    return REAL(void *(*)(void *, size_t, int, int, int, off_t), mmap)(at, n, prot, flags, fd, offset);
}

void *mmap64(void *at, size_t n, int prot, int flags, int fd, off64_t offset) {
    if (shouldFail(K_MMAP)) return MAP_FAILED;
    return REAL(void *(*)(void *, size_t, int, int, int, off64_t), mmap64)(at, n, prot, flags, fd, offset);
}

void *malloc(size_t n) {
    if (shouldFail(K_MALLOC)) return NULL;
    return __libc_malloc(n);
}

void *calloc(size_t count, size_t n) {
    if (shouldFail(K_MALLOC)) return NULL;
    return __libc_calloc(count, n);
}

void *realloc(void *p, size_t n) {
    if (n && shouldFail(K_MALLOC)) return NULL;
    return __libc_realloc(p, n);
}

void *memalign(size_t align, size_t n) {
    if (shouldFail(K_MALLOC)) return NULL;
    return __libc_memalign(align, n);
}

void *aligned_alloc(size_t align, size_t n) {
    if (shouldFail(K_MALLOC)) return NULL;
    return __libc_memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n) {
    if (shouldFail(K_MALLOC)) return ENOMEM;
    void *p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    if (shouldFail(K_THREAD)) return failErrno;
    return REAL(int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *), pthread_create)(thread, attr,
                                                                                                         start, arg);
}
