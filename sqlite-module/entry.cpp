// entry.cpp: the extension's entry point. SQLite derives its name from the file's:
// libfcsqlite.so -> sqlite3_fcsqlite_init, so `.load libfcsqlite` and load_extension() find it.
#include "vtab.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_fcsqlite_init(sqlite3 *db, char **,
                                                                            const sqlite3_api_routines *api) {
    SQLITE_EXTENSION_INIT2(api);
    return fcsqlite::registerModule(db);
}
