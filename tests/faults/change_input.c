// change_input.c: loaded with LD_PRELOAD, changes a file under the process that reads it, as
// another program writing onto it would. Before each of the process's first FCCHANGE_TIMES
// reads (pread) of the file FCCHANGE_PATH (the same file however it was opened), or just after
// it is mapped (mmap), it
//
//   FCCHANGE_HOW=truncate   cuts the file to half its size (in whole 128-byte blocks)
//   FCCHANGE_HOW=overwrite  writes the content of FCCHANGE_WITH over it (truncated first, as cp
//                           writes onto a file)
//   FCCHANGE_HOW=grow       appends 128 bytes
//
// and then lets the read go on. FCCHANGE_REPORT names a file that receives, at exit, the number
// of changes made ("changes 3\n"). The variables are removed from the environment, so that
// programs the process starts read undisturbed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum How { NONE, TRUNCATE, OVERWRITE, GROW };

static enum How how = NONE;
static char path[4096], with[4096], reportPath[4096];
static dev_t device;
static ino_t inode;
static long left; // changes still to make
static long made;

static void report(void) {
    if (!reportPath[0]) return;
    FILE *f = fopen(reportPath, "w");
    if (!f) return;
    fprintf(f, "changes %ld\n", made);
    fclose(f);
}

static void copyVariable(const char *name, char *to, size_t size) {
    const char *v = getenv(name);
    if (v) snprintf(to, size, "%s", v);
    unsetenv(name);
}

__attribute__((constructor)) static void setUp(void) {
    char h[32] = "", times[32] = "";
    copyVariable("FCCHANGE_PATH", path, sizeof path);
    copyVariable("FCCHANGE_HOW", h, sizeof h);
    copyVariable("FCCHANGE_WITH", with, sizeof with);
    copyVariable("FCCHANGE_TIMES", times, sizeof times);
    copyVariable("FCCHANGE_REPORT", reportPath, sizeof reportPath);
    struct stat st;
    if (!path[0] || stat(path, &st) != 0) return;
    device = st.st_dev;
    inode = st.st_ino;
    how = !strcmp(h, "truncate") ? TRUNCATE : !strcmp(h, "overwrite") ? OVERWRITE : !strcmp(h, "grow") ? GROW : NONE;
    left = times[0] ? atol(times) : 1;
    atexit(report);
}

static void change(void) {
    const int fd = open(path, O_WRONLY | (how == OVERWRITE ? O_TRUNC : 0) | (how == GROW ? O_APPEND : 0));
    if (fd < 0) return;
    struct stat st;
    if (how == TRUNCATE && fstat(fd, &st) == 0) {
        if (ftruncate(fd, st.st_size / 256 * 128) != 0) perror("change_input: ftruncate");
    } else if (how == GROW) {
        char block[128];
        memset(block, 0x55, sizeof block);
        if (write(fd, block, sizeof block) != (ssize_t)sizeof block) perror("change_input: write");
    } else if (how == OVERWRITE) {
        const int from = open(with, O_RDONLY);
        char buffer[65536];
        ssize_t n;
        while (from >= 0 && (n = read(from, buffer, sizeof buffer)) > 0)
            if (write(fd, buffer, (size_t)n) != n) perror("change_input: write");
        if (from >= 0) close(from);
    }
    close(fd);
    ++made;
}

// Whether fd is the file to change, with a change still to make.
static int due(int fd) {
    if (how == NONE || left <= 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) return 0;
    --left;
    return 1;
}

typedef ssize_t (*PreadFn)(int, void *, size_t, off_t);

static ssize_t forward(const char *name, int fd, void *buf, size_t count, off_t offset) {
    static PreadFn real[2];
    const int i = name[5] != 0; // "pread" or "pread64"
    if (!real[i]) real[i] = (PreadFn)dlsym(RTLD_NEXT, name);
    if (!real[i]) {
        errno = ENOSYS;
        return -1;
    }
    const int saved = errno;
    if (due(fd)) change();
    errno = saved;
    return real[i](fd, buf, count, offset);
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    static void *(*real)(void *, size_t, int, int, int, off_t);
    if (!real) real = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    void *m = real(addr, length, prot, flags, fd, offset);
    const int saved = errno;
    if (fd >= 0 && m != MAP_FAILED && due(fd)) change();
    errno = saved;
    return m;
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset) { return forward("pread", fd, buf, count, offset); }
ssize_t pread64(int fd, void *buf, size_t count, off_t offset) { return forward("pread64", fd, buf, count, offset); }
