// sqlite_library.cpp: the table of SQLite's routines, filled once.
#include "libraries/sqlite_library.h"

#include "libraries/lazy_library.h"

#ifndef FCDB_SQLITE_SONAME
#define FCDB_SQLITE_SONAME "libsqlite3.so.0"
#endif

namespace fcdb {

namespace {

SqliteRoutines load() {
    void *library = loadLibrary(FCDB_SQLITE_SONAME);
    SqliteRoutines r{};
#define FCDB_SQLITE_LOOKUP(name)                                                                                       \
    r.name = reinterpret_cast<decltype(r.name)>(librarySymbol(library, FCDB_SQLITE_SONAME, "sqlite3_" #name));
    FCDB_SQLITE_ROUTINES(FCDB_SQLITE_LOOKUP)
#undef FCDB_SQLITE_LOOKUP
    return r;
}

} // namespace

const SqliteRoutines &sqlite() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const SqliteRoutines routines = load();
    return routines;
}

} // namespace fcdb
