// placing.cpp: an output's file beside its target (unnamed, or under a registered temporary
// name), and placing it under the target's name whole: a link, or a rename onto the file it
// replaces, or the bytes copied into a device or pipe that no rename can replace.
#include "output/placing.h"

#include "output/output.h"
#include "output/pending.h"
#include "output/temporary_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fcdb {

namespace outputs {

namespace {

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file fd the name path (failing with EEXIST when the name is taken). The
// descriptor itself is linked where the kernel lets its opener do that (AT_EMPTY_PATH, Linux
// 6.10 and later, or a privileged process); elsewhere the name under /proc serves, and is then
// used for every later file (a path walk through /proc costs as much as the link itself).
int linkUnnamed(int fd, const char *path) {
    static std::atomic<bool> throughProc{false};
    if (!throughProc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    }
    const int result = ::linkat(AT_FDCWD, fdPath(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
    if (result == 0) throughProc.store(true, std::memory_order_relaxed);
    return result;
}

// Makes a file under a fresh temporary name beside target (make(name) returns 0, or -1 with
// errno), the name registered for the signal handler before the file exists: a signal at any
// moment then finds it. The folder's dead temporary files are removed first.
// Returns the slot, or -2 with errno when no file could be made.
template <typename Make>
int makeUnderTemporaryName(std::string &name, const std::string &target, Make make) {
    removeDeadTemporaries(folderOf(target));
    name = temporaryPattern(target);
    // A signal waits while the name is registered and the file made, so that the handler,
    // which may run on another thread, never removes the name before the file is there.
    const SignalsDeferred whileMade;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillUniqueSuffix(name.data() + name.size() - 6);
        const int slot = registerPending(name);
        if (make(name.c_str()) == 0) return slot;
        const int e = errno;
        unregisterPending(slot);
        errno = e;
        if (e != EEXIST) return -2;
    }
    return -2;
}

// Copies the file behind fd (reopened for reading through path) into target, a device or a pipe
// that cannot be replaced by a rename.
void copyInto(const std::string &source, const std::string &target, const std::string &display) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw outputError(display, errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        throw outputError(display, e);
    }
    char chunk[65536];
    int e = 0;
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && !e;) {
            const ssize_t w = ::write(out, chunk + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) e = errno;
            if (w > 0) done += w;
        }
        if (e) break;
    }
    ::close(in);
    if (::close(out) != 0 && !e) e = errno;
    if (e) throw outputError(display, e);
}

} // namespace

// A write past the process's file size limit fails with EFBIG (SIGXFSZ is ignored), which the C
// library calls "File too large": the file is not too large for the file system, the limit is reached.
// A failed call on the output named name.
FileError outputError(const std::string &name, int e) {
    if (e == EFBIG) return FileError(FileSide::Output, FileFault::SizeLimit, name, "file size limit reached", e);
    return FileError::system(FileSide::Output, name, e);
}

// The process's file mode mask, read once while main is still alone: umask() is read only by
// setting it, and setting it while other threads create files would give theirs a wrong mode.
mode_t fileModeMask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// An unnamed file gets its name through /proc/self/fd; without /proc, outputs start as named
// temporary files.
bool canNameUnnamedFiles() {
    static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok;
}

// A fresh temporary file beside target, open for writing, private until its mode is set; its
// slot in slot.
int makeTemporary(std::string &name, int &slot, const std::string &target) {
    int fd = -1;
    slot = makeUnderTemporaryName(name, target, [&](const char *path) {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd < 0 ? -1 : 0;
    });
    if (slot != -2) return fd;
    slot = -1;
    return -1;
}

// Links the unnamed file fd under a fresh temporary name beside target and returns that name;
// its slot in slot.
std::string linkUnderTemporaryName(int fd, const std::string &target, const std::string &display, int &slot) {
    std::string name;
    slot = makeUnderTemporaryName(name, target, [&](const char *path) { return linkUnnamed(fd, path); });
    if (slot == -2) {
        slot = -1;
        throw outputError(display, errno);
    }
    return name;
}

// No temporary file could be made beside path (errno e). A target that is there already is
// named as one that cannot be written, with the reason: its folder's "No such file or directory"
// (a folder of the kernel's, such as /proc) would say the file is missing.
FileError cannotCreate(const std::string &path, bool exists, int e) {
    if (!exists || e == EFBIG) return outputError(path, e);
    const std::string folder = folderOf(path);
    struct statvfs fs {};
    if (e == EROFS || (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)))
        return FileError(FileSide::Output, FileFault::Io, path, "cannot be written: it is on a read-only file system",
                         EROFS);
    if (::access(path.c_str(), W_OK) != 0) {
        const int denied = errno;
        return FileError(FileSide::Output, FileFault::Io, path,
                         std::string("cannot be written: ") + std::strerror(denied), denied);
    }
    return FileError(FileSide::Output, FileFault::Io, path,
                     "cannot be written: no file can be made beside it in " + folder + " to replace it with (" +
                         std::strerror(e) + ")",
                     e);
}

} // namespace outputs

using namespace outputs;

bool PendingOutput::takeOverExisting() {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return false; // gone meanwhile: the name is free
    if (input && FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == *input)
        throw FileError(FileSide::Output, FileFault::Refused, display,
                        "is the input database " + inputName + " itself; nothing was written");
    if (S_ISDIR(st.st_mode)) throw FileError(FileSide::Output, FileFault::NotAFile, display, "is a directory", EISDIR);
    if (!S_ISREG(st.st_mode)) {
        copyInto(tempPath.empty() ? fdPath(fd) : tempPath, target, display);
        return true;
    }
    // The output replaces the file and keeps its permissions.
    if (fd >= 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::chmod(tempPath.c_str(), st.st_mode & 07777);
    return false;
}

void PendingOutput::place() {
    int e = 0;
    try {
        if (tempPath.empty()) {
            // Unnamed: linked under the target's name, or, when something is there already,
            // under a temporary name that is then renamed onto it.
            if (linkUnnamed(fd, target.c_str()) != 0) {
                if (errno != EEXIST) {
                    e = errno;
                } else if (takeOverExisting()) {
                    discard();
                    return;
                } else {
                    tempPath = linkUnderTemporaryName(fd, target, display, slot);
                }
            }
        } else if (lookUpTarget && takeOverExisting()) {
            discard();
            return;
        }
    } catch (...) {
        discard();
        throw;
    }
    if (!e && !tempPath.empty() && std::rename(tempPath.c_str(), target.c_str()) != 0) e = errno;
    if (e) {
        discard();
        throw outputError(display, e);
    }
    unregisterPending(slot);
    slot = -1;
    tempPath.clear();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void PendingOutput::discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
    unregisterPending(slot);
    slot = -1;
}

} // namespace fcdb
