// lifecycle.cpp: creating and releasing the per-file blocks, and installing the host's values
// and SO routines.
#include "proc_block.h"

extern "C" FCFILTER_API ProcBlock *VwAllocProc(void) {
    PlatformHandle handle;
    ProcBlock *proc = static_cast<ProcBlock *>(PlatformAllocZeroed(sizeof(ProcBlock), &handle));
    if (proc != nullptr) proc->allocHandle = handle;
    return proc;
}

// Both allocations can fail, so a host cleaning up after a failure may pass back the null it
// was given: that releases nothing, as free() does.
extern "C" FCFILTER_API void VwFreeProc(ProcBlock *proc) {
    if (proc != nullptr && proc->allocHandle != nullptr) PlatformRelease(proc->allocHandle);
}

extern "C" FCFILTER_API void VwLocalUp(InputObject *input, StreamHandle **streamOut, ProcBlock *proc) {
    PlatformHandle handle;
    StreamHandle *stream = static_cast<StreamHandle *>(PlatformAllocZeroed(sizeof(StreamHandle), &handle));
    if (stream != nullptr) {
        stream->input = input;
        stream->allocHandle = handle;
    }
    *streamOut = stream;
    // Even without a handle the SO table starts afresh: routines installed before this call
    // are forgotten.
    for (int slot = 0; slot < kSoSlots; ++slot) proc->so.routines[slot] = EmptyRoutine;
}

extern "C" FCFILTER_API InputObject *VwLocalDown(StreamHandle *stream, InputObject **inputOut) {
    InputObject *input = nullptr;
    if (stream != nullptr) {
        input = stream->input;
        PlatformRelease(stream->allocHandle);
    }
    *inputOut = input;
    return input;
}

extern "C" FCFILTER_API void VwSetUser(int32_t user1, int32_t user2, ProcBlock *proc) {
    proc->so.user1 = user1;
    proc->so.user2 = user2;
}

extern "C" FCFILTER_API VwRoutine VwSetSoRtn(int16_t id, VwRoutine routine, ProcBlock *proc) {
    if (routine == nullptr) routine = EmptyRoutine;
    if (id >= SO_FIRST_ID && id <= SO_LAST_ID) proc->so.routines[id - 1] = routine;
    return routine;
}
