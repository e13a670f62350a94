// filter_routines.h: the filter's routines as its entry table gives them, under their names.
// Every testing host reaches the filter this way, as a real host does: the test host and the
// bench host fill the table from the library they load (filter_library.h), the careful host
// from the filter's objects it is linked with.
#pragma once

#include "fcfilter.h"

struct FilterRoutines {
    VwRoutine table[FC_ENTRY_SLOTS] = {};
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

    // Names the routines in table, once VwGetRtns has filled it.
    void NameSlots() {
        streamOpen = Slot<VwStreamOpenFn>(FC_SLOT_STREAM_OPEN);
        streamSection = Slot<VwStreamFn>(FC_SLOT_STREAM_SECTION);
        streamRead = Slot<VwStreamFn>(FC_SLOT_STREAM_READ);
        streamTell = Slot<VwStreamFn>(FC_SLOT_STREAM_TELL);
        streamSeek = Slot<VwStreamFn>(FC_SLOT_STREAM_SEEK);
        getInfo = Slot<VwGetInfoFn>(FC_SLOT_GET_INFO);
        getData = Slot<VwGetDataFn>(FC_SLOT_GET_DATA);
        setData = Slot<VwSetDataFn>(FC_SLOT_SET_DATA);
        localUp = Slot<VwLocalUpFn>(FC_SLOT_LOCAL_UP);
        localDown = Slot<VwLocalDownFn>(FC_SLOT_LOCAL_DOWN);
        allocProc = Slot<VwAllocProcFn>(FC_SLOT_ALLOC_PROC);
        freeProc = Slot<VwFreeProcFn>(FC_SLOT_FREE_PROC);
        setUser = Slot<VwSetUserFn>(FC_SLOT_SET_USER);
        setSoRtn = Slot<VwSetSoRtnFn>(FC_SLOT_SET_SO_RTN);
        emptyRoutine = table[FC_SLOT_EMPTY];
        streamReadRecord = Slot<VwStreamReadRecordFn>(FC_SLOT_STREAM_READ_RECORD);
    }

    // Whether the table gave every routine a name here stands for.
    bool Complete() const {
        return allocProc && freeProc && localUp && localDown && setUser && setSoRtn && getInfo && getData && setData &&
               streamOpen && streamSection && streamRead && streamReadRecord && streamTell && streamSeek &&
               emptyRoutine;
    }

private:
    template <typename Fn>
    Fn Slot(int slot) const {
        return reinterpret_cast<Fn>(table[slot]);
    }
};
