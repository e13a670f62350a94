// entry_table.cpp: the entry table a host fills with VwGetRtns, and the empty routine that
// stands in every slot and SO id that has nothing to do.
#include "proc_block.h"

extern "C" void EmptyRoutine(void) {}

#if !defined(_WIN32)
// One routine, four exported names. (On Windows the module-definition file names it four times.)
extern "C" FCFILTER_API void VwDoSpecial(void) __attribute__((alias("EmptyRoutine")));
extern "C" FCFILTER_API void VwGetSectionData(void) __attribute__((alias("EmptyRoutine")));
extern "C" FCFILTER_API void VwSetSectionData(void) __attribute__((alias("EmptyRoutine")));
extern "C" FCFILTER_API void VwStreamClose(void) __attribute__((alias("EmptyRoutine")));
#endif

template <typename Routine>
static VwRoutine AsRoutine(Routine routine) {
    return reinterpret_cast<VwRoutine>(routine);
}

extern "C" FCFILTER_API VwRoutine *VwGetRtns(VwRoutine *table, uint16_t hostVersion) {
    table[FC_SLOT_STREAM_OPEN] = AsRoutine(VwStreamOpen);
    table[FC_SLOT_STREAM_SECTION] = AsRoutine(VwStreamSection);
    table[FC_SLOT_STREAM_READ] = AsRoutine(VwStreamRead);
    table[FC_SLOT_STREAM_TELL] = AsRoutine(VwStreamTell);
    table[FC_SLOT_STREAM_SEEK] = AsRoutine(VwStreamSeek);
    table[FC_SLOT_GET_INFO] = AsRoutine(VwGetInfo);
    table[FC_SLOT_GET_DATA] = AsRoutine(VwGetData);
    table[FC_SLOT_SET_DATA] = AsRoutine(VwSetData);
    table[FC_SLOT_LOCAL_UP] = AsRoutine(VwLocalUp);
    table[FC_SLOT_LOCAL_DOWN] = AsRoutine(VwLocalDown);
    table[FC_SLOT_ALLOC_PROC] = AsRoutine(VwAllocProc);
    table[FC_SLOT_FREE_PROC] = AsRoutine(VwFreeProc);
    table[FC_SLOT_SET_USER] = AsRoutine(VwSetUser);
    table[FC_SLOT_SET_SO_RTN] = AsRoutine(VwSetSoRtn);
    table[FC_SLOT_EMPTY] = EmptyRoutine;
    table[15] = nullptr;
    table[16] = nullptr;
    table[FC_SLOT_STREAM_READ_RECORD] = AsRoutine(VwStreamReadRecord);
    // Older hosts have shorter tables; write only the slots their version knows.
    if (hostVersion >= 19) table[FC_SLOT_EMPTY_19] = EmptyRoutine;
    if (hostVersion >= 22) {
        table[19] = nullptr;
        table[20] = nullptr;
        table[21] = nullptr;
    }
    return table;
}
