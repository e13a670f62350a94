// position.cpp: capturing and restoring the reading position. SaveData is the first eight bytes
// of the ProcBlock: the offset of the next record and the count of records delivered.
#include <string.h>

#include "../input/reader.h"
#include "proc_block.h"

extern "C" FCFILTER_API void VwGetData(void *destination, ProcBlock *proc) {
    memcpy(destination, proc, sizeof(SaveData));
}

extern "C" FCFILTER_API void VwSetData(const void *source, ProcBlock *proc) { memcpy(proc, source, sizeof(SaveData)); }

extern "C" FCFILTER_API int16_t VwStreamTell(StreamHandle *stream, ProcBlock *proc) {
    proc->reader.stream = stream;
    // Offsets are signed 32-bit and wrap as such: a host may have set a position near the top.
    uint32_t next = static_cast<uint32_t>(proc->reader.bufPos) + static_cast<uint32_t>(int32_t{proc->reader.filled}) -
                    static_cast<uint32_t>(int32_t{proc->reader.remaining});
    proc->savedPos = static_cast<int32_t>(next);
    return 0;
}

extern "C" FCFILTER_API int16_t VwStreamSeek(StreamHandle *stream, ProcBlock *proc) {
    proc->reader.stream = stream;
    return SeekInput(proc, proc->savedPos);
}
