// pending.h: the registry of temporary files not yet placed, which a signal that ends the process
// removes. Its entries are fixed storage, so that the signal handler reads memory and calls
// unlink only. For output/'s own files; others use SignalsDeferred and installOutputCleanup
// (output.h).
#pragma once

#include <string>

namespace fcdb::outputs {

// Registers path for removal by a signal; the slot, or -1 when every slot is taken (the file is
// then still removed on a failure, only not on a signal).
int registerPending(const std::string &path);
// Frees slot (-1: nothing).
void unregisterPending(int slot);

} // namespace fcdb::outputs
