// sqlite_library.h: the SQLite routines fcdb calls, from the library loaded on first use
// (libraries/lazy_library.h). Call sites write sqlite().step(statement) for sqlite3_step(statement).
#pragma once

#include <sqlite3.h>

namespace fcdb {

// One list drives both the table's members and their lookup: each expansion hands X a bare name,
// and X adds the sqlite3_ prefix. A new routine therefore needs one line here, under a name
// sqlite3.h declares, and then gets its pointer and its lookup together. The names are all looked
// up in the first sqlite() call, so a single one the installed library lacks makes that call
// throw, even for a caller that never uses the routine.
#define FCDB_SQLITE_ROUTINES(X)                                                                                        \
    X(bind_double)                                                                                                     \
    X(bind_int)                                                                                                        \
    X(bind_int64)                                                                                                      \
    X(bind_null)                                                                                                       \
    X(bind_text)                                                                                                       \
    X(busy_timeout)                                                                                                    \
    X(close)                                                                                                           \
    X(close_v2)                                                                                                        \
    X(column_text)                                                                                                     \
    X(db_readonly)                                                                                                     \
    X(errmsg)                                                                                                          \
    X(errstr)                                                                                                          \
    X(exec)                                                                                                            \
    X(extended_result_codes)                                                                                           \
    X(finalize)                                                                                                        \
    X(limit)                                                                                                           \
    X(open_v2)                                                                                                         \
    X(prepare_v2)                                                                                                      \
    X(reset)                                                                                                           \
    X(step)                                                                                                            \
    X(system_errno)

// Holds plain function pointers into the loaded library. They stay valid because the library is
// never unloaded, and sqlite() hands the table out only after every lookup has succeeded, so
// callers need no null check.
struct SqliteRoutines {
// decltype leaves its operand unevaluated: the header's exact signature is taken without referring
// to the symbol, so nothing here needs SQLite at link time. For step this gives a member step of
// type int (*)(sqlite3_stmt *).
#define FCDB_SQLITE_POINTER(name) decltype(&sqlite3_##name) name;
    FCDB_SQLITE_ROUTINES(FCDB_SQLITE_POINTER)
#undef FCDB_SQLITE_POINTER
};

// Loaded on the first call, from any thread; throws FileError when SQLite cannot be loaded.
const SqliteRoutines &sqlite();

} // namespace fcdb
