// vtab.h: the fcdb virtual table module.
#pragma once

struct sqlite3;

namespace fcsqlite {

// Registers the module under the name "fcdb" on db, and the function fcdb_warnings(FILE...).
int registerModule(sqlite3 *db);

} // namespace fcsqlite
