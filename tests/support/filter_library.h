// filter_library.h: loads the filter library at run time, as a host would, and hands out its
// exported routines and the entry table it fills.
#pragma once

#include <string>

#include "fcfilter.h"

struct FilterLibrary {
    // The library built by this project, loaded once.
    static const FilterLibrary &Get();

    // Address of an exported name, or null when the library does not export it.
    VwRoutine Symbol(const char *name) const;

    VwRoutine table[FC_ENTRY_SLOTS] = {};
    VwGetRtnsFn getRtns = nullptr;
    VwAllocProcFn allocProc = nullptr;
    VwFreeProcFn freeProc = nullptr;
    VwLocalUpFn localUp = nullptr;
    VwLocalDownFn localDown = nullptr;
    VwSetUserFn setUser = nullptr;
    VwSetSoRtnFn setSoRtn = nullptr;
    VwGetInfoFn getInfo = nullptr;
    VwGetDataFn getData = nullptr;
    VwSetDataFn setData = nullptr;
    VwStreamOpenFn streamOpen = nullptr;
    VwStreamFn streamSection = nullptr;
    VwStreamFn streamRead = nullptr;
    VwStreamReadRecordFn streamReadRecord = nullptr;
    VwStreamFn streamTell = nullptr;
    VwStreamFn streamSeek = nullptr;
    VwRoutine emptyRoutine = nullptr;

    std::string path;
    void *handle = nullptr;
};
