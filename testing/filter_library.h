// filter_library.h: loads the filter library at run time, as a host would, and hands out its
// exported routines and the entry table it fills. The test host and the bench host load the
// library the build made this way; fcdb and the plain-C example have loaders of their own.
#pragma once

#include <string>

#include "fcfilter.h"
#include "filter_routines.h"

struct FilterLibrary : FilterRoutines {
    // The library built by this project (or the one FCFILTER_LIBRARY names), loaded once. A
    // library that cannot be loaded, or exports no VwGetRtns, ends the program with a message.
    static const FilterLibrary &Get();

    // Loads the library at path and fills the entry table through VwGetRtns; on failure returns
    // false and says why in error.
    bool Load(const std::string &path, std::string &error);

    // The library Get() loads: the built one unless FCFILTER_LIBRARY names another.
    static std::string DefaultPath();

    // Address of an exported name, or null when the library does not export it.
    VwRoutine Symbol(const char *name) const;

    VwGetRtnsFn getRtns = nullptr;
    std::string path;
    void *handle = nullptr;
};
