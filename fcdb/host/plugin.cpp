// plugin.cpp: dlopen of the filter, its entry table, and the search for the library file.
#include "host/plugin.h"

#include "core/error.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace fcdb {

namespace {

// Finds the filter's shared library, loads it and hands out its routines as typed function
// pointers. locateFilter lists candidates around the executable and leaves the choice to
// locateFilterAmong, which another host can call with its own list. FilterLibrary::load fills the
// entry table, copies it into EntryPoints and only then calls through it to check the marker and
// the format list. A failed check throws FileError, and the half-built object closes the library
// on the way out.
constexpr const char *kLibraryName = "libfcfilter.so";

// Resolves the kernel's link to the running program, so the result does not depend on the current
// directory. On failure the path is empty and locateFilter adds no candidates.
std::filesystem::path executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

// The cast hides the routine's real signature from the compiler: each caller must pair the right
// type with the right slot, and index must be below FC_ENTRY_SLOTS, since operator[] does not
// check it.
template <typename Fn>
Fn slot(const std::array<VwRoutine, FC_ENTRY_SLOTS> &table, int index) {
    return reinterpret_cast<Fn>(table[index]);
}

} // namespace

std::shared_ptr<const FilterLibrary> FilterLibrary::load(const std::filesystem::path &path) {
    // make_shared cannot reach the private constructor. With the object owned from here on, a
    // throw below runs the destructor, which closes the handle if there is one.
    std::shared_ptr<FilterLibrary> lib(new FilterLibrary);
    lib->path_ = path;
    // RTLD_LOCAL keeps the filter's names out of the global namespace; the host reaches it
    // only through VwGetRtns and the table it fills.
    lib->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle_) {
        const char *why = dlerror();
        throw FileError(FileSide::Other, FileFault::Library, path.string(),
                        std::string("cannot load the filter library: ") + (why ? why : "unknown error"));
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(lib->handle_, "VwGetRtns"));
    if (!getRtns)
        throw FileError(FileSide::Other, FileFault::Library, path.string(), "not the fcfilter library (no VwGetRtns)");

    // Zeroed first, so that a slot the library leaves unwritten shows up as null in the check
    // below.
    std::array<VwRoutine, FC_ENTRY_SLOTS> table{};
    if (getRtns(table.data(), kHostVersion) != table.data())
        throw FileError(FileSide::Other, FileFault::Library, path.string(),
                        "not the fcfilter library (VwGetRtns did not return its table)");

    EntryPoints &e = lib->entry_;
    e.streamOpen = slot<VwStreamOpenFn>(table, FC_SLOT_STREAM_OPEN);
    e.streamSection = slot<VwStreamFn>(table, FC_SLOT_STREAM_SECTION);
    e.streamRead = slot<VwStreamFn>(table, FC_SLOT_STREAM_READ);
    e.streamTell = slot<VwStreamFn>(table, FC_SLOT_STREAM_TELL);
    e.streamSeek = slot<VwStreamFn>(table, FC_SLOT_STREAM_SEEK);
    e.getInfo = slot<VwGetInfoFn>(table, FC_SLOT_GET_INFO);
    e.getData = slot<VwGetDataFn>(table, FC_SLOT_GET_DATA);
    e.setData = slot<VwSetDataFn>(table, FC_SLOT_SET_DATA);
    e.localUp = slot<VwLocalUpFn>(table, FC_SLOT_LOCAL_UP);
    e.localDown = slot<VwLocalDownFn>(table, FC_SLOT_LOCAL_DOWN);
    e.allocProc = slot<VwAllocProcFn>(table, FC_SLOT_ALLOC_PROC);
    e.freeProc = slot<VwFreeProcFn>(table, FC_SLOT_FREE_PROC);
    e.setUser = slot<VwSetUserFn>(table, FC_SLOT_SET_USER);
    e.setSoRtn = slot<VwSetSoRtnFn>(table, FC_SLOT_SET_SO_RTN);
    e.streamReadRecord = slot<VwStreamReadRecordFn>(table, FC_SLOT_STREAM_READ_RECORD);
    // A routine added to EntryPoints needs an entry here too, or its empty slot would go unnoticed
    // until the call. This check has to come before getInfo, the first call made through the
    // table.
    const void *all[] = {
        reinterpret_cast<const void *>(e.streamOpen),      reinterpret_cast<const void *>(e.streamSection),
        reinterpret_cast<const void *>(e.streamRead),      reinterpret_cast<const void *>(e.streamTell),
        reinterpret_cast<const void *>(e.streamSeek),      reinterpret_cast<const void *>(e.getInfo),
        reinterpret_cast<const void *>(e.getData),         reinterpret_cast<const void *>(e.setData),
        reinterpret_cast<const void *>(e.localUp),         reinterpret_cast<const void *>(e.localDown),
        reinterpret_cast<const void *>(e.allocProc),       reinterpret_cast<const void *>(e.freeProc),
        reinterpret_cast<const void *>(e.setUser),         reinterpret_cast<const void *>(e.setSoRtn),
        reinterpret_cast<const void *>(e.streamReadRecord)};
    for (const void *p : all)
        if (!p)
            throw FileError(FileSide::Other, FileFault::Library, path.string(),
                            "not the fcfilter library (its entry table has empty slots)");

    uint32_t marker = 0;
    if (e.getInfo(&marker, FC_INFO_MARKER) != 1 || marker != FCFILTER_MARKER)
        throw FileError(FileSide::Other, FileFault::Library, path.string(), "not the fcfilter library (wrong marker)");
    uint16_t count = 0;
    // The upper bound protects ids, which has room for 64 entries: a count of 65 is refused here,
    // before the loop below could read past the array.
    if (e.getInfo(&count, FC_INFO_FORMAT_COUNT) != 1 || count == 0 || count > 64)
        throw FileError(FileSide::Other, FileFault::Library, path.string(),
                        "not the fcfilter library (no format table)");
    std::array<uint16_t, 64> ids{};
    if (e.getInfo(ids.data(), FC_INFO_FORMAT_IDS) != 1)
        throw FileError(FileSide::Other, FileFault::Library, path.string(),
                        "not the fcfilter library (no format table)");
    bool found = false;
    for (unsigned i = 0; i < count; ++i) found = found || ids[i] == FCFILTER_FORMAT_ID;
    if (!found)
        throw FileError(FileSide::Other, FileFault::Library, path.string(),
                        "not the fcfilter library (it does not read format " + std::to_string(FCFILTER_FORMAT_ID) +
                            ")");
    return lib;
}

FilterLibrary::~FilterLibrary() {
    // The handle is null when dlopen failed. Pointers copied from entry_ must not be called after
    // this, so their user holds the shared pointer, as FilterSession does.
    if (handle_) dlclose(handle_);
}

std::string FilterLibrary::buildStamp() const {
    // Room for 11 characters of date and 8 of time, each with a terminator that is set below
    // whatever the library wrote. If either query fails, the whole stamp is empty.
    char date[12] = {}, time[9] = {};
    if (entry_.getInfo(date, FC_INFO_BUILD_DATE) != 1) return {};
    if (entry_.getInfo(time, FC_INFO_BUILD_TIME) != 1) return {};
    date[11] = 0;
    time[8] = 0;
    return std::string(date) + " " + time;
}

std::filesystem::path locateFilterAmong(const std::optional<std::string> &explicitPath,
                                        const std::vector<std::filesystem::path> &candidates,
                                        const std::string &howToName) {
    if (explicitPath) {
        if (!std::filesystem::exists(*explicitPath))
            throw FileError(FileSide::Other, FileFault::Library, *explicitPath, "filter library not found");
        return *explicitPath;
    }
    // An empty FCDB_FILTER counts as not set. One that names a missing path is an error, with no
    // fallback to the candidates, so a mistyped path does not quietly load another copy.
    if (const char *env = std::getenv("FCDB_FILTER"); env && *env) {
        if (!std::filesystem::exists(env))
            throw FileError(FileSide::Other, FileFault::Library, std::string(env),
                            "filter library not found (from FCDB_FILTER)");
        return env;
    }
    for (const auto &p : candidates) {
        std::error_code ec;
        // With the error_code overload a folder that cannot be examined counts as a miss instead
        // of throwing, and the search goes on.
        if (std::filesystem::is_regular_file(p, ec)) return p.lexically_normal();
    }
    std::string list;
    for (const auto &p : candidates) list += "\n  " + p.lexically_normal().string();
    throw FileError(FileSide::Other, FileFault::Library, "",
                    std::string(kLibraryName) + " not found; give " + howToName +
                        " or set FCDB_FILTER. Looked in:" + list);
}

std::vector<std::string> filterFileNames() {
    std::vector<std::string> names;
#ifdef FCDB_FILTER_SONAME
    // An installed runtime package holds the library under its versioned name only; the plain
    // name is the development package's link to it.
    names.emplace_back(FCDB_FILTER_SONAME);
#endif
    names.emplace_back(kLibraryName);
    return names;
}

std::filesystem::path locateFilter(const std::optional<std::string> &explicitPath) {
    std::vector<std::filesystem::path> tried;
    auto dir = executableDir();
    if (!dir.empty()) {
        std::vector<std::filesystem::path> folders{dir, dir / ".." / "lib", dir / ".." / "lib64"};
#ifdef FCDB_MULTIARCH
        folders.push_back(dir / ".." / "lib" / FCDB_MULTIARCH);
#endif
#ifdef FCDB_INSTALL_LIBDIR
        folders.push_back(dir / ".." / FCDB_INSTALL_LIBDIR);
#endif
        // In the build tree the filter is built in its own folder beside fcdb's.
        folders.push_back(dir / ".." / "filter");
        // Folders form the outer loop: every name is tried in one folder before the next, so a
        // library beside the executable wins over one in ../lib whichever name it has.
        for (const auto &folder : folders)
            for (const auto &name : filterFileNames()) tried.push_back(folder / name);
    }
    return locateFilterAmong(explicitPath, tried, "--filter PATH");
}

} // namespace fcdb
