// memory_posix.cpp: the zero-filled allocator on POSIX systems. The handle is the block itself.
#include "memory.h"

#include <stdlib.h>

void *PlatformAllocZeroed(size_t size, PlatformHandle *handle) {
    void *block = calloc(1, size);
    *handle = block;
    return block;
}

void PlatformRelease(PlatformHandle handle) { free(handle); }
