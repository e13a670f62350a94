// placing.h: making an output's file beside its target and giving it the target's name, by a link
// of an unnamed file or a rename of a temporary one. For output/'s own files.
#pragma once

#include "core/error.h"

#include <sys/types.h>

#include <string>

namespace fcdb::outputs {

// A failed call on the output named name (errno e); a write past the file size limit says so.
FileError outputError(const std::string &name, int e);
// The process's file mode mask, read at the first call (installOutputCleanup makes that one
// while main is still alone).
mode_t fileModeMask();
// Whether an unnamed file can be given a name (through /proc/self/fd).
bool canNameUnnamedFiles();
// A fresh temporary file beside target, open for writing, private until its mode is set, its
// name registered for the signal handler; its name in name and slot in slot. -1 with errno
// when none could be made.
int makeTemporary(std::string &name, int &slot, const std::string &target);
// Links the unnamed file fd under a fresh temporary name beside target and returns that name;
// its slot in slot. Throws FileError naming display.
std::string linkUnderTemporaryName(int fd, const std::string &target, const std::string &display, int &slot);
// No temporary file could be made beside path (errno e); exists: a file is at path already.
FileError cannotCreate(const std::string &path, bool exists, int e);

} // namespace fcdb::outputs
