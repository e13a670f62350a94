// memory.h: the filter's only allocator, a zero-filled block with a handle to release it by.
// The filter allocates two blocks per file (its ProcBlock and its StreamHandle) and keeps the
// handle inside each, so the block can be given back through the handle alone.
#pragma once

#include <stddef.h>

typedef void *PlatformHandle;

// Returns a zero-filled block of size bytes and stores its handle, or returns null (and stores
// a null handle) when memory is exhausted.
void *PlatformAllocZeroed(size_t size, PlatformHandle *handle);

// Releases the block behind handle.
void PlatformRelease(PlatformHandle handle);
