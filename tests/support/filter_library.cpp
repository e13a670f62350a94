// filter_library.cpp: finding the filter's routines by name and through VwGetRtns.
#include "filter_library.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef FCFILTER_LIBRARY_PATH
#error "FCFILTER_LIBRARY_PATH names the library under test"
#endif

#if defined(_WIN32)
// A Windows host loads the DLL by path and looks the routines up by their undecorated names.
static void *OpenLibrary(const std::string &path) {
    // Loading comes first because every later lookup needs the module handle. A failure prints the
    // system error code and stops the program, so a handle that is returned is not null.
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", path.c_str(), GetLastError());
        std::abort();
    }
    return reinterpret_cast<void *>(module);
}

// The result carries no real signature, so it has to be cast to the routine's own type before it
// is called.
VwRoutine FilterLibrary::Symbol(const char *name) const {
    return reinterpret_cast<VwRoutine>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
static void *OpenLibrary(const std::string &path) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails with
    // a message instead of at some later call. RTLD_LOCAL keeps its symbols out of the global
    // scope, so they are reached through this handle.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::abort();
    }
    return handle;
}

VwRoutine FilterLibrary::Symbol(const char *name) const { return reinterpret_cast<VwRoutine>(dlsym(handle, name)); }
#endif

// Casts an entry of the table to the signature the caller names. The compiler cannot check that Fn
// belongs to that slot, so a wrong pairing shows only when the routine is called.
template <typename Fn>
static Fn Slot(const FilterLibrary &library, int slot) {
    return reinterpret_cast<Fn>(library.table[slot]);
}

static FilterLibrary Load() {
    FilterLibrary library;
    library.path = FCFILTER_LIBRARY_PATH;
    // The environment variable wins over the path compiled in, so the same test program can run
    // against another build of the library.
    if (const char *override_ = std::getenv("FCFILTER_LIBRARY")) library.path = override_;
    library.handle = OpenLibrary(library.path);
    library.getRtns = reinterpret_cast<VwGetRtnsFn>(library.Symbol("VwGetRtns"));
    if (library.getRtns == nullptr) {
        std::fprintf(stderr, "%s exports no VwGetRtns\n", library.path.c_str());
        std::abort();
    }
    // This call must come before the Slot lines: the table starts out all null, and they copy its
    // entries as they stand at that moment.
    library.getRtns(library.table, 22);
    // From here on everything goes through the entry table, as a host does it.
    library.streamOpen = Slot<VwStreamOpenFn>(library, FC_SLOT_STREAM_OPEN);
    library.streamSection = Slot<VwStreamFn>(library, FC_SLOT_STREAM_SECTION);
    library.streamRead = Slot<VwStreamFn>(library, FC_SLOT_STREAM_READ);
    library.streamTell = Slot<VwStreamFn>(library, FC_SLOT_STREAM_TELL);
    library.streamSeek = Slot<VwStreamFn>(library, FC_SLOT_STREAM_SEEK);
    library.getInfo = Slot<VwGetInfoFn>(library, FC_SLOT_GET_INFO);
    library.getData = Slot<VwGetDataFn>(library, FC_SLOT_GET_DATA);
    library.setData = Slot<VwSetDataFn>(library, FC_SLOT_SET_DATA);
    library.localUp = Slot<VwLocalUpFn>(library, FC_SLOT_LOCAL_UP);
    library.localDown = Slot<VwLocalDownFn>(library, FC_SLOT_LOCAL_DOWN);
    library.allocProc = Slot<VwAllocProcFn>(library, FC_SLOT_ALLOC_PROC);
    library.freeProc = Slot<VwFreeProcFn>(library, FC_SLOT_FREE_PROC);
    library.setUser = Slot<VwSetUserFn>(library, FC_SLOT_SET_USER);
    library.setSoRtn = Slot<VwSetSoRtnFn>(library, FC_SLOT_SET_SO_RTN);
    library.emptyRoutine = library.table[FC_SLOT_EMPTY];
    library.streamReadRecord = Slot<VwStreamReadRecordFn>(library, FC_SLOT_STREAM_READ_RECORD);
    return library;
}

const FilterLibrary &FilterLibrary::Get() {
    // The static is initialised once, on the first call, even with several threads. Nothing closes
    // the handle, so the routine pointers stay usable until the program ends.
    static const FilterLibrary library = Load();
    return library;
}
