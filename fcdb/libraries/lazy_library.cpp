// lazy_library.cpp: dlopen and dlsym with fcdb's errors.
#include "libraries/lazy_library.h"

#include "core/error.h"

#include <dlfcn.h>

#include <string>

namespace fcdb {

void *loadLibrary(const char *soname) {
    // RTLD_LOCAL: the library's names serve fcdb's tables only.
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw FileError(FileSide::Other, FileFault::Library, soname,
                        std::string("cannot load the library: ") + (why ? why : "unknown error"));
    }
    return library;
}

void *librarySymbol(void *library, const char *soname, const char *name) {
    void *routine = dlsym(library, name);
    if (!routine)
        throw FileError(FileSide::Other, FileFault::Library, soname, std::string("the library has no routine ") + name);
    return routine;
}

} // namespace fcdb
