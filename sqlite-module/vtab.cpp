// vtab.cpp: the fcdb virtual table. Declares one TEXT column per field, and on each scan streams
// the records through a filter session of its own, decoding each value as fcdb export does; the
// rowid is the record number. Read-only: the module has no xUpdate, so SQLite refuses writes.
// Every failure becomes an SQLite error whose message names the file.
#include "vtab.h"

#include "core/error.h"
#include "formats/sql_text.h"
#include "table_source.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include <memory>

namespace fcsqlite {

namespace {

struct Table {
    sqlite3_vtab base{}; // first: SQLite hands back this pointer
    std::unique_ptr<TableSource> source;
};

struct Cursor {
    sqlite3_vtab_cursor base{}; // first, as for Table
    std::unique_ptr<fcdb::FilterSession> session;
    std::unique_ptr<fcdb::TextDecoder> decoder;
    fcdb::RawRecord record;
    sqlite3_int64 rowid = 0;
    sqlite3_int64 only = 0; // rowid = N: the one record wanted, else 0
    bool eof = true;
};

void setError(sqlite3_vtab *vtab, const std::string &message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

// Runs body, turning an exception into an SQLite error on vtab.
template <typename Body>
int guarded(sqlite3_vtab *vtab, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (const std::exception &e) {
        setError(vtab, e.what());
        return SQLITE_ERROR;
    }
}

int connect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **error) {
    try {
        // argv: module name, database name, table name, then the arguments in parentheses.
        std::vector<std::string_view> args(argv + 3, argv + argc);
        auto table = std::make_unique<Table>();
        table->source = std::make_unique<TableSource>(parseArguments(args));
        std::string declare = "CREATE TABLE x(";
        const auto &columns = table->source->columns();
        for (std::size_t i = 0; i < columns.size(); ++i)
            declare += (i ? ", " : "") + fcdb::sqlIdentifier(fcdb::SqlDialect::Sqlite, columns[i]) + " TEXT";
        declare += ")";
        const int rc = sqlite3_declare_vtab(db, declare.c_str());
        if (rc != SQLITE_OK) {
            *error = sqlite3_mprintf("%s: %s", table->source->options().path.c_str(), sqlite3_errmsg(db));
            return rc;
        }
        *out = &table.release()->base;
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (const std::exception &e) {
        *error = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
}

int disconnect(sqlite3_vtab *vtab) {
    delete reinterpret_cast<Table *>(vtab);
    return SQLITE_OK;
}

// A rowid equality is answered by stopping after that record; a scan in rowid order is the
// order the records come in.
int bestIndex(sqlite3_vtab *, sqlite3_index_info *info) {
    info->idxNum = 0;
    info->estimatedCost = 1e6;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (c.usable && c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1e3;
            info->estimatedRows = 1;
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
            break;
        }
    }
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 && !info->aOrderBy[0].desc) info->orderByConsumed = 1;
    return SQLITE_OK;
}

int open(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
    auto *cursor = new (std::nothrow) Cursor;
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor *cur) {
    delete reinterpret_cast<Cursor *>(cur);
    return SQLITE_OK;
}

// The next record (the wanted one, with a rowid constraint), decoded to UTF-8.
void advance(Cursor &c) {
    if (c.only && c.rowid >= c.only) {
        c.eof = true;
        return;
    }
    while (c.session->next(c.record)) {
        ++c.rowid;
        if (c.only && c.rowid < c.only) continue;
        for (auto &value : c.record) value = c.decoder->toUtf8(value);
        return;
    }
    c.eof = true;
}

int filter(sqlite3_vtab_cursor *cur, int idxNum, const char *, int argc, sqlite3_value **argv) {
    auto &c = *reinterpret_cast<Cursor *>(cur);
    auto &table = *reinterpret_cast<Table *>(cur->pVtab);
    return guarded(cur->pVtab, [&] {
        c.session.reset();
        c.rowid = 0;
        c.only = 0;
        c.eof = true;
        if (idxNum == 1 && argc == 1) {
            // A rowid that is no record number (0, negative, text) matches nothing.
            if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_int64(argv[0]) < 1)
                return SQLITE_OK;
            c.only = sqlite3_value_int64(argv[0]);
        }
        if (!c.decoder) c.decoder = std::make_unique<fcdb::TextDecoder>(table.source->options().encoding);
        c.session = table.source->openSession();
        c.eof = false;
        advance(c);
        return SQLITE_OK;
    });
}

int next(sqlite3_vtab_cursor *cur) {
    auto &c = *reinterpret_cast<Cursor *>(cur);
    return guarded(cur->pVtab, [&] {
        advance(c);
        return SQLITE_OK;
    });
}

int eof(sqlite3_vtab_cursor *cur) { return reinterpret_cast<Cursor *>(cur)->eof ? 1 : 0; }

int column(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int i) {
    const auto &c = *reinterpret_cast<Cursor *>(cur);
    // A record with fewer values than fields has empty ones, as in an export.
    if (i >= 0 && static_cast<std::size_t>(i) < c.record.size()) {
        const std::string &v = c.record[static_cast<std::size_t>(i)];
        sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor *cur, sqlite3_int64 *out) {
    *out = reinterpret_cast<Cursor *>(cur)->rowid;
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = connect;
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
}

const sqlite3_module kModule = makeModule();

} // namespace

int registerModule(sqlite3 *db) { return sqlite3_create_module_v2(db, "fcdb", &kModule, nullptr, nullptr); }

} // namespace fcsqlite
