// memory_win32.cpp: the zero-filled allocator on Windows, through the global-memory calls that
// document-viewing hosts expect a filter to use. The handle is the movable global allocation;
// the block stays locked for its whole life, so its address never changes.
#include "memory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

void *PlatformAllocZeroed(size_t size, PlatformHandle *handle) {
    *handle = nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (memory == nullptr) return nullptr;
    void *block = GlobalLock(memory);
    if (block == nullptr) {
        // A movable allocation that cannot be locked is of no use: give it back at once.
        GlobalFree(memory);
        return nullptr;
    }
    *handle = memory;
    return block;
}

void PlatformRelease(PlatformHandle handle) {
    HGLOBAL memory = static_cast<HGLOBAL>(handle);
    GlobalUnlock(memory);
    GlobalFree(memory);
}
