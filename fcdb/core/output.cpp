// output.cpp: atomic output files, and removal of pending temporary files when a signal ends
// the process.
#include "core/output.h"

#include "core/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fcdb {

namespace {

// Temporary files in progress, for the signal handler. Fixed storage: the handler may only
// read memory and call unlink.
constexpr int kSlots = 256;
constexpr std::size_t kPathMax = 4096;
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 active
    char path[kPathMax];
};
PendingSlot pending[kSlots];

int registerPending(const std::string &path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (pending[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
            pending[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1; // more outputs at once than slots: still removed on failure, not on a signal
}

void unregisterPending(int slot) {
    if (slot >= 0) pending[slot].state.store(0, std::memory_order_release);
}

extern "C" void removePendingAndDie(int sig) {
    for (auto &slot : pending)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string describeErrno(const std::string &name, int e) { return systemMessage(name, e); }

} // namespace

void refuseInputAsOutput(const FileBytes &input, const std::string &path) {
    if (!input.identity()) return;
    const bool toStdout = path.empty() || path == "-";
    struct stat st {};
    if ((toStdout ? ::fstat(1, &st) : ::stat(path.c_str(), &st)) != 0) return; // a new file
    if (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != *input.identity()) return;
    throw FileError((toStdout ? std::string("<stdout>") : path) + ": is the input database " + input.name() +
                    " itself; nothing was written");
}

void installOutputCleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        struct sigaction sa {};
        sa.sa_handler = removePendingAndDie;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

OutputFile::OutputFile(const std::string &path) : target_(path) {
    if (path.empty() || path == "-") {
        display_ = "<stdout>";
        fd_ = 1;
        return;
    }
    display_ = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw FileError(path + ": is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and pipes cannot be replaced by a rename; they get the bytes directly.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw FileError(describeErrno(path, errno));
        ownsFd_ = true;
        return;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string templ = (dir / ("." + target.filename().string() + ".fcdb-XXXXXX")).string();
    const int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(describeErrno(path, errno));
    tempPath_ = templ;
    slot_ = registerPending(tempPath_);
    fd_ = fd;
    ownsFd_ = true;
    // mkstemp makes the file private; an export gets the usual permissions (or keeps those of
    // the file it replaces).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
}

OutputFile::~OutputFile() {
    if (!done_) abandon();
}

void OutputFile::write(std::string_view data) {
    if (fd_ < 0) throw FileError(display_ + ": output already closed");
    buffer_.append(data);
    if (buffer_.size() >= kFlushSize) flushBuffer();
}

void OutputFile::flushBuffer() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            buffer_.clear();
            throw FileError(describeErrno(display_, e));
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void OutputFile::releaseStream() {
    buffer_.clear();
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

void OutputFile::commit() {
    if (done_) return;
    if (fd_ >= 0) {
        flushBuffer();
        if (ownsFd_) {
            if (!tempPath_.empty() && ::fsync(fd_) != 0) throw FileError(describeErrno(display_, errno));
            const int fd = fd_;
            fd_ = -1;
            ownsFd_ = false;
            if (::close(fd) != 0) throw FileError(describeErrno(display_, errno));
        }
    }
    if (!tempPath_.empty()) {
        if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) throw FileError(describeErrno(display_, errno));
        unregisterPending(slot_);
        slot_ = -1;
        tempPath_.clear();
    }
    done_ = true;
}

bool OutputFile::commitUnlessExists() {
    if (done_ || tempPath_.empty() || fd_ >= 0) throw FileError(display_ + ": output not written through its path");
    // The writer closed the file without syncing it; it must be on disk before it has a name.
    const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(describeErrno(display_, errno));
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    ::close(fd);
    if (!synced) throw FileError(describeErrno(display_, syncErrno));
    // Rename without replacing; where the file system lacks that, a hard link does the same.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            if (errno == EEXIST) return false;
            throw FileError(describeErrno(display_, errno));
        }
        if (::link(tempPath_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST || errno == EPERM || errno == ENOTSUP) return false;
            throw FileError(describeErrno(display_, errno));
        }
        ::unlink(tempPath_.c_str());
    }
    unregisterPending(slot_);
    slot_ = -1;
    tempPath_.clear();
    done_ = true;
    return true;
}

void OutputFile::abandon() {
    // Bytes not yet written stay unwritten: standard output gets nothing of an export that
    // failed before its first megabyte.
    buffer_.clear();
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        unregisterPending(slot_);
        slot_ = -1;
    }
    done_ = true;
}

} // namespace fcdb
