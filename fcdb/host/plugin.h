// plugin.h: loads libfcfilter.so with dlopen and gives typed access to its entry table.
// After VwGetRtns every call goes through the table, as a document-viewing host would do it.
#pragma once

#include "fcfilter.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

// The host version fcdb announces to VwGetRtns: every slot of the table gets written.
inline constexpr uint16_t kHostVersion = 22;

// The filter's routines, taken from the entry table. All are non-null once loaded.
struct EntryPoints {
    VwStreamOpenFn streamOpen;
    VwStreamFn streamSection;
    VwStreamFn streamRead;
    VwStreamFn streamTell;
    VwStreamFn streamSeek;
    VwGetInfoFn getInfo;
    VwGetDataFn getData;
    VwSetDataFn setData;
    VwLocalUpFn localUp;
    VwLocalDownFn localDown;
    VwAllocProcFn allocProc;
    VwFreeProcFn freeProc;
    VwSetUserFn setUser;
    VwSetSoRtnFn setSoRtn;
    VwStreamReadRecordFn streamReadRecord;
};

// One loaded filter library. Shared read-only by every session and thread: the filter keeps
// no global state, so a single load serves any number of files side by side.
class FilterLibrary {
public:
    // dlopens path, fills the entry table through VwGetRtns and checks that the library is ours
    // (VwGetInfo code 12 is FCFILTER_MARKER, code 7 lists FCFILTER_FORMAT_ID).
    // Throws FileError ("PATH: not the fcfilter library: ...") otherwise.
    static std::shared_ptr<const FilterLibrary> load(const std::filesystem::path &path);

    ~FilterLibrary();
    FilterLibrary(const FilterLibrary &) = delete;
    FilterLibrary &operator=(const FilterLibrary &) = delete;

    const EntryPoints &entry() const { return entry_; }
    const std::filesystem::path &path() const { return path_; }
    // Build date and time as the library reports them (codes 8 and 9), e.g. "Dec 22 2026 17:20:00".
    std::string buildStamp() const;

private:
    FilterLibrary() = default;
    void *handle_ = nullptr;
    EntryPoints entry_{};
    std::filesystem::path path_;
};

// The file names the filter is looked for under, in order: its versioned name (as a runtime
// package installs it), then libfcfilter.so.
std::vector<std::string> filterFileNames();

// Where fcdb looks for the filter: the explicit path (--filter) if given, else $FCDB_FILTER,
// else the filter (filterFileNames()) next to the executable, then in ../lib, ../lib64 and ../lib/<multiarch>
// relative to it. Throws FileError naming every place tried when none exists.
std::filesystem::path locateFilter(const std::optional<std::string> &explicitPath);

// The same rule for another host of the filter (the SQLite module): the explicit path, else
// $FCDB_FILTER, else the first of candidates that is a file. howToName says how that host's
// user names the filter ("--filter PATH"), for the message naming every place tried.
std::filesystem::path locateFilterAmong(const std::optional<std::string> &explicitPath,
                                        const std::vector<std::filesystem::path> &candidates,
                                        const std::string &howToName);

} // namespace fcdb
