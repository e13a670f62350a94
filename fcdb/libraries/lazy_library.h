// lazy_library.h: a shared library that only some commands need, loaded when one first does.
// Every library fcdb names at link time is loaded and bound before main, for every run: SQLite
// and nettle are linked with immediate binding, so each start resolved their two thousand
// symbols, most of fcdb's start-up, though only SQLite outputs, convert's plans and packages
// call them. Loaded by name, they stay Debian's shared libraries, their updates reaching fcdb.
#pragma once

namespace fcdb {

// The library of that name, loaded once per process and never unloaded; throws FileError
// (which library, and the loader's reason) when it cannot be loaded.
void *loadLibrary(const char *soname);

// Routine name of a library loadLibrary gave; throws FileError when the library lacks it.
void *librarySymbol(void *library, const char *soname, const char *name);

} // namespace fcdb
