// temporary_names.cpp: temporary names that carry their process (its number and start time),
// whether that process has ended, taking such a name apart, and finding the names in a folder.
#include "output/temporary_names.h"

#include "output/output.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace fcdb {

namespace outputs {

namespace {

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

} // namespace

std::string folderOf(const std::string &path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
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

} // namespace outputs

using namespace outputs;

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

} // namespace fcdb
