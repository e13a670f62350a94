// inject.c: a fault injector loaded with LD_PRELOAD. It counts the calls a process makes of a
// few system and library routines and makes one of them fail, as a full disk, a failing disk,
// descriptor exhaustion or an exhausted memory or process limit would:
//
//   FCFAULT_CALL    which routine fails: write, pwrite, fsync, dirsync (fsync or fdatasync of a
//                   folder; fsync then counts only the others'), rename, link, open, mmap,
//                   malloc or thread (pthread_create)
//   FCFAULT_N       the index of the call that fails, counted from 1 from main's start
//   FCFAULT_PERSIST when set to 1, every later call of that routine fails too
//   FCFAULT_ERRNO   the error (EIO, ENOSPC, EMFILE, ENOMEM, EAGAIN... or a number); each routine
//                   has a usual one by default
//   FCFAULT_SIGNAL  a signal number: that call does not fail but is made, and then the signal
//                   is sent to the process (a signal at that point of its work)
//   FCFAULT_EARLY   when set to 1, counting starts as the program's libraries are set up, before
//                   main: a failure in the program's own static set-up is its to handle too
//   FCFAULT_REPORT  a file that receives, at exit, each routine's number of calls and the
//                   number of calls made to fail ("write 12\n...injected 1\n")
//
// Otherwise calls made before main starts (the loader, the C++ runtime's set-up) are not
// counted: a failure there is no program's to handle. The variables are removed from the environment, so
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Kind { K_WRITE, K_PWRITE, K_FSYNC, K_DIRSYNC, K_RENAME, K_LINK, K_OPEN, K_MMAP, K_MALLOC, K_THREAD, K_COUNT };
static const char *const kindNames[K_COUNT] = {"write", "pwrite", "fsync", "dirsync", "rename",
                                               "link",  "open",   "mmap",  "malloc",  "thread"};
// What each routine usually fails with when the error is not given.
static const int defaultErrno[K_COUNT] = {ENOSPC, EIO, EIO, EIO, EIO, EIO, EMFILE, ENOMEM, ENOMEM, EAGAIN};

static unsigned long calls[K_COUNT];
static unsigned long injected;
static int armed;            // main has started
static int target = -1;      // the kind that fails, or -1
static unsigned long failAt; // its index
static int persist;
static int failErrno;
static int signalNumber; // sent after the call instead of failing it, when not 0
static char reportPath[4096];

// What becomes of a call: made as usual, failed, or made and followed by the signal.
enum Fate { CALL, FAIL, SIGNAL };

static const struct {
    const char *name;
    int value;
} errnoNames[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
                  {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                  {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EROFS", EROFS}};

// What becomes of this call of kind k; errno is set for FAIL.
static enum Fate fateOf(enum Kind k) {
    if (!armed) return CALL;
    const unsigned long n = __atomic_add_fetch(&calls[k], 1, __ATOMIC_RELAXED);
    if ((int)k != target || n < failAt || (n > failAt && !persist)) return CALL;
    __atomic_add_fetch(&injected, 1, __ATOMIC_RELAXED);
    if (signalNumber) return SIGNAL;
    errno = failErrno;
    return FAIL;
}

// After a call whose fate is SIGNAL, the signal goes to the process; the call's errno is kept.
static void after(enum Fate fate) {
    if (fate != SIGNAL) return;
    const int e = errno;
    (void)syscall(SYS_kill, (pid_t)syscall(SYS_getpid), signalNumber);
    errno = e;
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
    const char *sig = getenv("FCFAULT_SIGNAL");
    const char *early = getenv("FCFAULT_EARLY");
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
    if (sig) signalNumber = atoi(sig);
    if (r && strlen(r) < sizeof reportPath) {
        strcpy(reportPath, r);
        atexit(writeReport);
    }
    unsetenv("FCFAULT_CALL");
    unsetenv("FCFAULT_N");
    unsetenv("FCFAULT_ERRNO");
    unsetenv("FCFAULT_PERSIST");
    unsetenv("FCFAULT_REPORT");
    unsetenv("FCFAULT_SIGNAL");
    unsetenv("FCFAULT_EARLY");
    unsetenv("LD_PRELOAD");
    // Set up before the program's libraries and the program itself (the loader sets up a
    // preloaded library after those it needs, the C library, only).
    if (early && strcmp(early, "1") == 0) armed = 1;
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
    const enum Fate fate = fateOf(K_WRITE);
    if (fate == FAIL) return -1;
    ssize_t r = REAL(ssize_t(*)(int, const void *, size_t), write)(fd, buf, n);
    after(fate);
    return r;
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    const enum Fate fate = fateOf(K_PWRITE);
    if (fate == FAIL) return -1;
    ssize_t r = REAL(ssize_t(*)(int, const void *, size_t, off_t), pwrite)(fd, buf, n, at);
    after(fate);
    return r;
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at) {
    const enum Fate fate = fateOf(K_PWRITE);
    if (fate == FAIL) return -1;
    ssize_t r = REAL(ssize_t(*)(int, const void *, size_t, off64_t), pwrite64)(fd, buf, n, at);
    after(fate);
    return r;
}

// Whether fd is open on a folder (the sync of a folder is counted apart).
static int isFolder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int fsync(int fd) {
    const enum Fate fate = fateOf(isFolder(fd) ? K_DIRSYNC : K_FSYNC);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int), fsync)(fd);
    after(fate);
    return r;
}

int fdatasync(int fd) {
    const enum Fate fate = fateOf(isFolder(fd) ? K_DIRSYNC : K_FSYNC);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int), fdatasync)(fd);
    after(fate);
    return r;
}

int rename(const char *from, const char *to) {
    const enum Fate fate = fateOf(K_RENAME);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(const char *, const char *), rename)(from, to);
    after(fate);
    return r;
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
    const enum Fate fate = fateOf(K_RENAME);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int, const char *, int, const char *), renameat)(fromDir, from, toDir, to);
    after(fate);
    return r;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    const enum Fate fate = fateOf(K_RENAME);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int, const char *, int, const char *, unsigned), renameat2)(fromDir, from, toDir, to, flags);
    after(fate);
    return r;
}

int link(const char *from, const char *to) {
    const enum Fate fate = fateOf(K_LINK);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(const char *, const char *), link)(from, to);
    after(fate);
    return r;
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
    const enum Fate fate = fateOf(K_LINK);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int, const char *, int, const char *, int), linkat)(fromDir, from, toDir, to, flags);
    after(fate);
    return r;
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
    const enum Fate fate = fateOf(K_OPEN);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(const char *, int, ...), open)(path, flags, mode);
    after(fate);
    return r;
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    const enum Fate fate = fateOf(K_OPEN);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(const char *, int, ...), open64)(path, flags, mode);
    after(fate);
    return r;
}

int openat(int dir, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    const enum Fate fate = fateOf(K_OPEN);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int, const char *, int, ...), openat)(dir, path, flags, mode);
    after(fate);
    return r;
}

int openat64(int dir, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    const enum Fate fate = fateOf(K_OPEN);
    if (fate == FAIL) return -1;
    int r = REAL(int (*)(int, const char *, int, ...), openat64)(dir, path, flags, mode);
    after(fate);
    return r;
}

void *mmap(void *at, size_t n, int prot, int flags, int fd, off_t offset) {
    const enum Fate fate = fateOf(K_MMAP);
    if (fate == FAIL) return MAP_FAILED;
    void *r = REAL(void *(*)(void *, size_t, int, int, int, off_t), mmap)(at, n, prot, flags, fd, offset);
    after(fate);
    return r;
}

void *mmap64(void *at, size_t n, int prot, int flags, int fd, off64_t offset) {
    const enum Fate fate = fateOf(K_MMAP);
    if (fate == FAIL) return MAP_FAILED;
    void *r = REAL(void *(*)(void *, size_t, int, int, int, off64_t), mmap64)(at, n, prot, flags, fd, offset);
    after(fate);
    return r;
}

void *malloc(size_t n) {
    const enum Fate fate = fateOf(K_MALLOC);
    if (fate == FAIL) return NULL;
    void *r = __libc_malloc(n);
    after(fate);
    return r;
}

void *calloc(size_t count, size_t n) {
    const enum Fate fate = fateOf(K_MALLOC);
    if (fate == FAIL) return NULL;
    void *r = __libc_calloc(count, n);
    after(fate);
    return r;
}

void *realloc(void *p, size_t n) {
    const enum Fate fate = n ? fateOf(K_MALLOC) : CALL;
    if (fate == FAIL) return NULL;
    void *r = __libc_realloc(p, n);
    after(fate);
    return r;
}

void *memalign(size_t align, size_t n) {
    const enum Fate fate = fateOf(K_MALLOC);
    if (fate == FAIL) return NULL;
    void *r = __libc_memalign(align, n);
    after(fate);
    return r;
}

void *aligned_alloc(size_t align, size_t n) {
    const enum Fate fate = fateOf(K_MALLOC);
    if (fate == FAIL) return NULL;
    void *r = __libc_memalign(align, n);
    after(fate);
    return r;
}

int posix_memalign(void **out, size_t align, size_t n) {
    const enum Fate fate = fateOf(K_MALLOC);
    if (fate == FAIL) return ENOMEM;
    void *p = __libc_memalign(align, n);
    after(fate);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    const enum Fate fate = fateOf(K_THREAD);
    if (fate == FAIL) return failErrno;
    int r = REAL(int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *), pthread_create)(thread, attr,
                                                                                                          start, arg);
    after(fate);
    return r;
}
