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
static void *OpenLibrary(const std::string &path, std::string &error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = "cannot load " + path + ": error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}

VwRoutine FilterLibrary::Symbol(const char *name) const {
    return reinterpret_cast<VwRoutine>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
static void *OpenLibrary(const std::string &path, std::string &error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = "cannot load " + path + ": " + dlerror();
    return handle;
}

VwRoutine FilterLibrary::Symbol(const char *name) const { return reinterpret_cast<VwRoutine>(dlsym(handle, name)); }
#endif

std::string FilterLibrary::DefaultPath() {
    if (const char *override_ = std::getenv("FCFILTER_LIBRARY")) return override_;
    return FCFILTER_LIBRARY_PATH;
}

bool FilterLibrary::Load(const std::string &at, std::string &error) {
    path = at;
    handle = OpenLibrary(path, error);
    if (handle == nullptr) return false;
    getRtns = reinterpret_cast<VwGetRtnsFn>(Symbol("VwGetRtns"));
    if (getRtns == nullptr) {
        error = path + " exports no VwGetRtns";
        return false;
    }
    getRtns(table, FC_ENTRY_SLOTS);
    // From here on everything goes through the entry table, as a host does it.
    NameSlots();
    return true;
}

const FilterLibrary &FilterLibrary::Get() {
    static const FilterLibrary library = [] {
        FilterLibrary loaded;
        std::string error;
        if (!loaded.Load(DefaultPath(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return loaded;
    }();
    return library;
}
