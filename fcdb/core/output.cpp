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
        stream_ = stdout;
        return;
    }
    display_ = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw FileError(path + ": is a directory");
    if ((exists && !S_ISREG(st.st_mode)) || path.rfind("/dev/", 0) == 0) {
        // Devices and pipes cannot be replaced by a rename; they get the bytes directly.
        stream_ = std::fopen(path.c_str(), "w");
        if (!stream_) throw FileError(describeErrno(path, errno));
        ownsStream_ = true;
        return;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string templ = (dir / ("." + target.filename().string() + ".fcdb-XXXXXX")).string();
    int fd = mkstemp(templ.data());
    if (fd < 0) throw FileError(describeErrno(path, errno));
    tempPath_ = templ;
    slot_ = registerPending(tempPath_);
    // mkstemp makes the file private; an export gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        int e = errno;
        ::close(fd);
        abandon();
        throw FileError(describeErrno(path, e));
    }
    ownsStream_ = true;
}

OutputFile::~OutputFile() {
    if (!done_) abandon();
}

void OutputFile::write(std::string_view data) {
    if (!stream_) throw FileError(display_ + ": output already closed");
    if (data.empty()) return;
    if (std::fwrite(data.data(), 1, data.size(), stream_) != data.size()) {
        int e = errno;
        throw FileError(describeErrno(display_, e ? e : EIO));
    }
}

void OutputFile::releaseStream() {
    if (stream_ && ownsStream_) std::fclose(stream_);
    stream_ = nullptr;
    ownsStream_ = false;
}

void OutputFile::commit() {
    if (done_) return;
    if (stream_) {
        errno = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
            int e = errno ? errno : EIO;
            throw FileError(describeErrno(display_, e));
        }
        if (ownsStream_) {
            if (!tempPath_.empty() && ::fsync(fileno(stream_)) != 0 && errno != EINVAL) {
                int e = errno;
                throw FileError(describeErrno(display_, e));
            }
            FILE *s = stream_;
            stream_ = nullptr;
            ownsStream_ = false;
            if (std::fclose(s) != 0) throw FileError(describeErrno(display_, errno));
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

void OutputFile::abandon() {
    if (stream_ && ownsStream_) std::fclose(stream_);
    stream_ = nullptr;
    ownsStream_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        unregisterPending(slot_);
        slot_ = -1;
    }
    done_ = true;
}

} // namespace fcdb
