// output.cpp: atomic output files, the outputs a group names later, and removal of pending
// temporary files when a signal ends the process.
#include "output/output.h"

#include "core/error.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace fcdb {

namespace {

// Temporary files in progress, for the signal handler. Fixed storage: the handler may only
// read memory and call unlink. Initialised at compile time (zero pages the process touches only
// when it registers a file): a start-up loop setting each state would touch all 256 pages.
constexpr int kSlots = 256;
constexpr std::size_t kPathMax = 4096;
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 active
    char path[kPathMax];
};
constinit PendingSlot pending[kSlots]{};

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

// Steps under way that a signal must not cut short (SignalsDeferred), or kDying once a signal
// ends the process; and the signal that came. The process ends only when no such step is under
// way, and none starts once it is ending: a thread that would start one waits for the end.
constexpr int kDying = INT_MIN;
std::atomic<int> deferring{0};
std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs atomics without locks");

// Ends the process by endingSignal, once no step is under way; otherwise the last step to end
// calls this again. Safe in a signal handler.
void endWhenNoStep() {
    int none = 0;
    if (!deferring.compare_exchange_strong(none, kDying)) return;
    const int sig = endingSignal.load();
    for (auto &slot : pending)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void removePendingAndDie(int sig) {
    int none = 0;
    endingSignal.compare_exchange_strong(none, sig);
    endWhenNoStep();
}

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

std::string folderOf(const std::string &path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// A temporary file's name says which process made it: ".NAME.fcdb-PID-START-XXXXXX", START the
// process's start time (in clock ticks after boot, from /proc), so that a later run can tell the
// files of a process that was killed (SIGKILL runs no handler) from those of one still writing,
// even when the process number has been given to another process since.
constexpr char kTempMark[] = ".fcdb-";

// A process's start time, 0 when /proc does not tell.
unsigned long long startTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return 0;
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::size_t at = close + 1;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

const std::string &processMark() {
    static const std::string mark =
        std::string(kTempMark) + std::to_string(::getpid()) + "-" + std::to_string(startTimeOf(::getpid())) + "-";
    return mark;
}

// Whether the process that made a temporary file named after it (pid, start) has ended.
bool processEnded(pid_t pid, unsigned long long start) {
    if (pid == ::getpid()) return false;
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const unsigned long long now = startTimeOf(pid);
    return start != 0 && now != 0 && now != start; // the number belongs to a newer process
}

// A temporary file's name taken apart: the output's name (as temporaryPattern shortens it) and,
// unless it is of the older naming ".NAME.fcdb-XXXXXX", the process that made it.
struct TemporaryName {
    std::string_view target;
    bool hasOwner = false;
    unsigned long long pid = 0, start = 0;
};

// Digits at the front of s, taken off it with the '-' after them; false when there are none.
bool takeNumber(std::string_view &s, unsigned long long &n) {
    std::size_t k = 0;
    n = 0;
    while (k < s.size() && k < 19 && s[k] >= '0' && s[k] <= '9') n = n * 10 + static_cast<unsigned>(s[k++] - '0');
    if (k == 0 || k == s.size() || s[k] != '-') return false;
    s.remove_prefix(k + 1);
    return true;
}

std::optional<TemporaryName> parseTemporaryName(std::string_view name) noexcept {
    // The six characters are letters and digits, never a '.' or '-': the mark is the last.
    const std::size_t mark = name.rfind(kTempMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return std::nullopt;
    TemporaryName t;
    t.target = name.substr(1, mark - 1);
    std::string_view rest = name.substr(mark + sizeof kTempMark - 1);
    std::string_view owner = rest;
    if (takeNumber(owner, t.pid) && takeNumber(owner, t.start)) {
        t.hasOwner = true;
        rest = owner;
    }
    if (rest.size() != 6 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return t;
}

// Removes the temporary files that ended processes left in folder, once per folder and process.
// Nothing here may throw: it is tidying, and the output goes ahead whatever it finds.
void removeDeadTemporaries(const std::string &folder) noexcept {
    static std::mutex mutex;
    static std::set<std::string> looked;
    try {
        std::lock_guard lock(mutex);
        if (!looked.insert(folder).second) return;
    } catch (...) {
        return;
    }
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        const std::optional<TemporaryName> t = parseTemporaryName(name);
        if (!t || !t->hasOwner || t->pid == 0 || t->pid > 0x7fffffff) continue;
        if (!processEnded(static_cast<pid_t>(t->pid), t->start)) continue;
        ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

// The name of a temporary file beside the target, its last six characters to be filled in. A
// target name too long for it is shortened in it: the temporary name must stay within the 255
// bytes a name may have.
std::string temporaryPattern(const std::string &target) {
    const std::filesystem::path t(target);
    std::string name = t.filename().string();
    const std::size_t room = 255 - (1 + processMark().size() + 6);
    if (name.size() > room) name.resize(room);
    return (std::filesystem::path(folderOf(target)) / ("." + name + processMark() + "XXXXXX")).string();
}

// Six letters and digits for a temporary name: different at each call in this process, and
// unlikely to be taken (a taken name is tried again).
void fillUniqueSuffix(char *six) {
    static std::atomic<uint64_t> calls{0};
    uint64_t x = (calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i, x /= 62) six[i] = kAlnum[x % 62];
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

constexpr std::size_t kHugePage = 2 << 20;

} // namespace

std::vector<std::string> temporariesOf(const std::string &folder, const std::vector<std::string> &targets) {
    std::set<std::string_view> wanted(targets.begin(), targets.end());
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return found;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        const std::optional<TemporaryName> t = parseTemporaryName(name);
        if (!t) continue;
        // A name of the 255 bytes a name may have is one whose target temporaryPattern shortened.
        bool match = wanted.count(t->target) > 0;
        if (!match && name.size() == 255) {
            const auto at = wanted.lower_bound(t->target);
            match = at != wanted.end() && at->starts_with(t->target);
        }
        if (match) found.emplace_back(name);
    }
    return found;
}

void refuseInputAsOutput(const FileBytes &input, const std::string &path) {
    if (!input.identity()) return;
    const bool toStdout = path.empty() || path == "-";
    struct stat st {};
    if ((toStdout ? ::fstat(1, &st) : ::stat(path.c_str(), &st)) != 0) return; // a new file
    if (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != *input.identity()) return;
    throw FileError(FileSide::Output, FileFault::Refused, toStdout ? std::string("<stdout>") : path,
                    "is the input database " + input.name() + " itself; nothing was written");
}

void installOutputCleanup() {
    fileModeMask();
    // Past the file size limit (ulimit -f) a write then fails with EFBIG, reported like any
    // failed write, instead of the signal ending the process with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        struct sigaction sa {};
        sa.sa_handler = removePendingAndDie;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // the handler puts the default back itself, unless it defers the signal
        sigaction(sig, &sa, nullptr);
    }
}

SignalsDeferred::SignalsDeferred() {
    int steps = deferring.load();
    do {
        while (steps < 0) ::pause(); // the process is ending: it is not to start anything more
    } while (!deferring.compare_exchange_weak(steps, steps + 1));
}

SignalsDeferred::~SignalsDeferred() {
    if (deferring.fetch_sub(1) == 1 && endingSignal.load() != 0) endWhenNoStep();
}

namespace {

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

OutputFile::OutputFile(const std::string &path, OutputGroup *group, int tag) : target_(path), tag_(tag) {
    if (path.empty() || path == "-") {
        display_ = "<stdout>";
        fd_ = 1;
        return;
    }
    display_ = path;
    // A group's outputs leave the target alone until they are placed (PendingOutput::place
    // looks at it then): a lookup of a name a folder does not hold waits for the folder's lock,
    // which other threads hold while they name their outputs.
    struct stat st {};
    const bool exists = !group && ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw FileError(FileSide::Output, FileFault::NotAFile, path, "is a directory", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and pipes cannot be replaced by a rename; they get the bytes directly.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw outputError(path, errno);
        ownsFd_ = true;
        return;
    }
    group_ = group;
    int fd = -1;
    if (canNameUnnamedFiles()) {
        // An unnamed file has no name until it is complete, so that not even SIGKILL leaves
        // anything behind; where the file system has none, a named temporary file serves. It
        // cannot be opened by others, so it gets the usual permissions from the start, as any
        // new file does (a file it replaces gives it its own when it is placed). The leftovers
        // of killed runs are still tidied (by a group's outputs when one takes a temporary name).
        if (!group_) removeDeadTemporaries(folderOf(path));
        fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd >= 0;
    }
    if (fd < 0) {
        std::string name;
        int slot = -1;
        fd = makeTemporary(name, slot, path);
        if (fd < 0) throw cannotCreate(path, exists, errno);
        tempPath_ = std::move(name); // nothing from the file's creation on may throw
        slot_ = slot;
        // The file is private until here; an export gets the usual permissions (or keeps those
        // of the file it replaces).
        ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~fileModeMask()));
    }
    fd_ = fd;
    ownsFd_ = true;
}

namespace {

// The buffer of the last output finished on this thread, kept for the next output made on it:
// convert's threads and a Python worker's conversion tasks write one file after another, and a
// fresh megabyte for each costs its page faults every time (in a process whose allocator maps
// every large block anew, as in a dask worker, the mapping too).
struct SpareBuffer {
    std::unique_ptr<char[], OutputBufferDeleter> data;
    std::size_t capacity = 0;
};
constexpr std::size_t kMaxSpare = 4 << 20;

// Each thread's spare, made on first use and deleted when the thread ends, by a key of the
// thread library's: a thread_local object with a destructor is registered at its first use with
// an allocation whose failure the C library does not report but aborts on.
thread_local SpareBuffer *spareBuffer = nullptr;
pthread_key_t spareKey;
const bool spareKeyMade = pthread_key_create(&spareKey, [](void *p) { delete static_cast<SpareBuffer *>(p); }) == 0;

// This thread's spare; null when none can be made.
SpareBuffer *threadSpare() noexcept {
    if (!spareBuffer && spareKeyMade) {
        auto *made = new (std::nothrow) SpareBuffer;
        if (made && pthread_setspecific(spareKey, made) != 0) {
            delete made;
            made = nullptr;
        }
        spareBuffer = made;
    }
    return spareBuffer;
}

} // namespace

OutputFile::~OutputFile() {
    if (!done_) abandon();
    if (capacity_ <= kMaxSpare) {
        SpareBuffer *spare = threadSpare(); // none: the buffer is freed with the output
        if (spare && capacity_ > spare->capacity) {
            spare->data = std::move(buffer_);
            spare->capacity = capacity_;
        }
    }
}

void OutputFile::makeRoom(std::size_t n) {
    // The buffer grows instead of being written out early, so that nothing reaches standard
    // output before kFlushSize bytes are there (an export that fails early writes nothing).
    // A small output (most of convert's) stays in the first 64 KiB; a larger one gets at once
    // all it holds before it is written out, instead of doubling its way there and copying at
    // each step (fresh memory costs a page fault per 4 KiB as well).
    constexpr std::size_t kInitial = 64 << 10;
    constexpr std::size_t kFull = kFlushSize + kInitial;
    std::size_t capacity = std::max(capacity_, kInitial);
    if (capacity - used_ < n) capacity = std::max(capacity, kFull);
    while (capacity - used_ < n) capacity *= 2;
    std::unique_ptr<char[], OutputBufferDeleter> bigger;
    if (spareBuffer && spareBuffer->capacity >= capacity) {
        bigger = std::move(spareBuffer->data);
        capacity = spareBuffer->capacity;
        spareBuffer->capacity = 0;
    }
    // A single export's full buffer is a region of its own that the kernel may back with one
    // huge page: touching a fresh megabyte page by page costs a page fault per 4 KiB, several
    // times what the one fault and the clearing of a huge page cost. Convert's outputs (in a
    // group) stay on the heap: unmapping a region stops every thread to flush its address table.
    if (!bigger && !group_ && capacity >= kFull && capacity <= kHugePage) {
        // Twice the size, to find an aligned huge page in it; the rest is given back at once.
        void *raw = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            const auto at = reinterpret_cast<uintptr_t>(raw);
            const uintptr_t aligned = (at + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
            if (aligned > at) ::munmap(raw, aligned - at);
            if (aligned + kHugePage < at + 2 * kHugePage)
                ::munmap(reinterpret_cast<void *>(aligned + kHugePage), at + kHugePage - aligned);
            ::madvise(reinterpret_cast<void *>(aligned), kHugePage, MADV_HUGEPAGE);
            bigger = std::unique_ptr<char[], OutputBufferDeleter>(reinterpret_cast<char *>(aligned),
                                                                  OutputBufferDeleter{kHugePage});
            capacity = kHugePage;
        }
    }
    if (!bigger) bigger = std::unique_ptr<char[], OutputBufferDeleter>(new char[capacity]);
    if (used_) std::memcpy(bigger.get(), buffer_.get(), used_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

void OutputBufferDeleter::operator()(char *p) const {
    if (mapped)
        ::munmap(p, mapped);
    else
        delete[] p;
}

void OutputFile::write(std::string_view data) {
    if (fd_ < 0) throw FileError(FileSide::Output, FileFault::Other, display_, "output already closed");
    std::memcpy(room(data.size()), data.data(), data.size());
    advance(data.size());
}

void OutputFile::flushBuffer() {
    if (fd_ < 0) {
        used_ = 0;
        throw FileError(FileSide::Output, FileFault::Other, display_, "output already closed");
    }
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            used_ = 0;
            throw outputError(display_, e);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
}

void OutputFile::nameTemporary() {
    if (!unnamed_) return;
    tempPath_ = linkUnderTemporaryName(fd_, target_, display_, slot_);
    unnamed_ = false;
}

const std::string &OutputFile::workPath() {
    nameTemporary();
    return tempPath_;
}

void OutputFile::releaseStream() {
    used_ = 0;
    nameTemporary(); // closing an unnamed file would delete it
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

void OutputFile::commit() {
    if (done_) return;
    if (fd_ >= 0) {
        if (used_) flushBuffer();
        if (ownsFd_ && group_) {
            // The group sends the bytes to the disk, off this thread.
        } else if (ownsFd_) {
            if (isFile() && ::fsync(fd_) != 0) throw outputError(display_, errno);
            if (!unnamed_) {
                const int fd = fd_;
                fd_ = -1;
                ownsFd_ = false;
                if (::close(fd) != 0) throw outputError(display_, errno);
            }
        }
    }
    if (isFile()) {
        PendingOutput p;
        p.fd = ownsFd_ ? fd_ : -1;
        p.tempPath = tempPath_;
        p.target = target_;
        p.display = display_;
        p.slot = slot_;
        p.bytes = written_;
        p.tag = tag_;
        p.lookUpTarget = group_ != nullptr;
        p.input = input_;
        p.inputName = inputName_;
        fd_ = -1;
        ownsFd_ = false;
        unnamed_ = false;
        tempPath_.clear();
        slot_ = -1;
        done_ = true;
        if (group_)
            group_->add(std::move(p));
        else
            p.place();
        committed_ = true;
        return;
    }
    done_ = true;
    committed_ = true;
}

bool OutputFile::commitUnlessExists() {
    if (done_ || tempPath_.empty() || fd_ >= 0)
        throw FileError(FileSide::Output, FileFault::Other, display_, "output not written through its path");
    // The writer closed the file without syncing it; it must be on disk before it has a name.
    const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw outputError(display_, errno);
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    ::close(fd);
    if (!synced) throw outputError(display_, syncErrno);
    // Rename without replacing; where the file system lacks that, a hard link does the same.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            if (errno == EEXIST) return false;
            throw outputError(display_, errno);
        }
        if (::link(tempPath_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST || errno == EPERM || errno == ENOTSUP) return false;
            throw outputError(display_, errno);
        }
        ::unlink(tempPath_.c_str());
    }
    unregisterPending(slot_);
    slot_ = -1;
    tempPath_.clear();
    done_ = true;
    return true;
}

void OutputFile::refuseToReplace(const FileBytes &input) {
    if (group_ && isFile()) {
        input_ = input.identity();
        inputName_ = input.name();
        return;
    }
    refuseInputAsOutput(input, target_);
}

void OutputFile::abandon() {
    // Bytes not yet written stay unwritten: standard output gets nothing of an export that
    // failed before its first megabyte.
    used_ = 0;
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    unnamed_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        unregisterPending(slot_);
        slot_ = -1;
    }
    done_ = true;
}

} // namespace fcdb
