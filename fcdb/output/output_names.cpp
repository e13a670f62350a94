// output_names.cpp: telling whether two output names reach one file.
#include "output/output_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace fcdb {

namespace {

namespace fs = std::filesystem;

bool isStdout(const std::string &path) { return path.empty() || path == "-"; }

// The device and inode of what the name reaches now, or none for a name that reaches nothing.
// The null device takes any number of outputs: it is no file two of them could spoil.
std::optional<std::pair<dev_t, ino_t>> identityOf(const std::string &path, bool &null) {
    struct stat st {};
    if ((isStdout(path) ? ::fstat(1, &st) : ::stat(path.c_str(), &st)) != 0) return std::nullopt;
    struct stat nullDevice {};
    null = S_ISCHR(st.st_mode) && ::stat("/dev/null", &nullDevice) == 0 && st.st_rdev == nullDevice.st_rdev;
    return std::pair{st.st_dev, st.st_ino};
}

// Symlinks limit how deep a kernel follows them; so does this.
constexpr int kMostLinks = 40;

// The file a name would create: its symlinks followed, also one whose target is still missing
// (which weakly_canonical leaves as it is), then made absolute and normal.
fs::path whereWritten(const std::string &name) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) return fs::path(name).lexically_normal();
    for (int n = 0; n < kMostLinks && fs::is_symlink(fs::symlink_status(p, ec)); ++n) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

} // namespace

bool sameOutputTarget(const std::string &a, const std::string &b) {
    if (isStdout(a) && isStdout(b)) return true;
    bool nullA = false, nullB = false;
    const auto ia = identityOf(a, nullA), ib = identityOf(b, nullB);
    if (ia && ib) return *ia == *ib && !nullA;
    // Standard output that reaches no file by a name (a pipe, say) is no file a name can reach.
    if (isStdout(a) || isStdout(b)) return false;
    return whereWritten(a) == whereWritten(b);
}

} // namespace fcdb
