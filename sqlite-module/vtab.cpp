// vtab.cpp: the fcdb virtual table. Declares one TEXT column per field (or, with 'layout=long',
// the four columns record, field, name and value, one row per value), and on each scan streams
// the records through a filter session of its own, decoding each value as fcdb export does; the
// rowid is the record number (the row number in the long layout). Read-only: the module has no
// xUpdate, so SQLite refuses writes. Every failure becomes an SQLite error whose message names
// the file. What the file holds but the table does not carry (fcdb's warnings) is logged through
// sqlite3_log at the end of each whole scan, and given by the function fcdb_warnings(FILE).
#include "vtab.h"

#include "core/error.h"
#include "sql_text/sql_text.h"
#include "table_source.h"
#include "checks/session_checks.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include <charconv>
#include <memory>
#include <optional>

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
    bool longLayout = false;
    sqlite3_int64 recordNumber = 0; // long layout: the record the row's value is of, from 1
    std::size_t field = 0;          // long layout: the value's field, from 0
};

bool isLong(const TableSource &source) { return source.options().layout == fcdb::Layout::Long; }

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

fcdb::ColumnType typeOf(const TableSource &source, std::size_t i) {
    return i < source.types().size() ? source.types()[i].type : fcdb::ColumnType::Text;
}

// A typed column's value in its storage class, as the SQLite export stores it: an integer, a
// real, 0 or 1, ISO text; NULL when empty. A value the column's type no longer fits (the file
// changed since the table was made) is given as its text, not lost.
void resultTyped(sqlite3_context *ctx, const fcdb::ColumnGuess &g, const std::string &text, fcdb::TypeOptions options) {
    const std::optional<std::string> v = fcdb::typedValue(g, text, options);
    if (!v) {
        if (text.find_first_not_of(' ') == std::string::npos) return sqlite3_result_null(ctx);
        return sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    switch (g.type) {
    case fcdb::ColumnType::Integer: {
        sqlite3_int64 n = 0;
        std::from_chars(v->data(), v->data() + v->size(), n);
        return sqlite3_result_int64(ctx, n);
    }
    case fcdb::ColumnType::Decimal: {
        double x = 0;
        std::from_chars(v->data(), v->data() + v->size(), x);
        return sqlite3_result_double(ctx, x);
    }
    case fcdb::ColumnType::YesNo: return sqlite3_result_int(ctx, *v == "true" ? 1 : 0);
    case fcdb::ColumnType::Date:
    case fcdb::ColumnType::Time:
    case fcdb::ColumnType::Text: break;
    }
    sqlite3_result_text(ctx, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
}

int connect(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **error) {
    try {
        // argv: module name, database name, table name, then the arguments in parentheses.
        std::vector<std::string_view> args(argv + 3, argv + argc);
        auto table = std::make_unique<Table>();
        table->source = std::make_unique<TableSource>(parseArguments(args));
        std::string declare;
        const auto &columns = table->source->columns();
        const std::string &path = table->source->options().path;
        if (isLong(*table->source)) {
            declare = "CREATE TABLE x(record INTEGER, field INTEGER, name TEXT, value TEXT)";
        } else {
            const int limit = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
            if (columns.size() > static_cast<std::size_t>(limit)) {
                *error = sqlite3_mprintf("%s: has %d fields, and an SQLite table holds at most %d columns: add the "
                                         "argument 'layout=long' for one row per value (record, field, name, "
                                         "value), as in USING fcdb('%q', 'layout=long')",
                                         path.c_str(), static_cast<int>(columns.size()), limit, path.c_str());
                return SQLITE_ERROR;
            }
            declare = "CREATE TABLE x(";
            for (std::size_t i = 0; i < columns.size(); ++i)
                declare += (i ? ", " : "") + fcdb::sqlIdentifier(fcdb::SqlDialect::Sqlite, columns[i]) + " " +
                           fcdb::sqlColumnType(fcdb::SqlDialect::Sqlite, typeOf(*table->source, i));
            declare += ")";
        }
        const int rc = sqlite3_declare_vtab(db, declare.c_str());
        if (rc != SQLITE_OK) {
            *error = sqlite3_mprintf("%s: %s", path.c_str(), sqlite3_errmsg(db));
            return rc;
        }
        // Each column left text for a value that does not fit, as fcdb warns of it.
        const auto &types = table->source->types();
        for (std::size_t i = 0; i < types.size(); ++i)
            if (const std::string note = types[i].note(columns[i]); !note.empty())
                sqlite3_log(SQLITE_WARNING, "fcdb: %s: %s", path.c_str(), note.c_str());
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

// A rowid equality is answered by stopping after that record (in the wide layout); a scan in
// rowid order is the order the records come in.
int bestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info) {
    info->idxNum = 0;
    info->estimatedCost = 1e6;
    const bool wide = !isLong(*reinterpret_cast<Table *>(vtab)->source);
    for (int i = 0; wide && i < info->nConstraint; ++i) {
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

// The file's warnings once a scan has read every record, through SQLite's error log (seen by a
// program that set SQLITE_CONFIG_LOG).
void logWarnings(const Cursor &c, const TableSource &source) {
    // A doubt about the code page first, as fcdb prints it first.
    if (const std::string doubt = source.encodingDoubt(); !doubt.empty())
        sqlite3_log(SQLITE_WARNING, "fcdb: %s: %s", source.options().path.c_str(), doubt.c_str());
    for (const auto &w : fcdb::sessionWarnings(*c.session))
        sqlite3_log(SQLITE_WARNING, "fcdb: %s: %s", source.options().path.c_str(), fcdb::problem(w).c_str());
}

// The next record (the wanted one, with a rowid constraint), decoded to UTF-8; in the long
// layout, the next value.
void advance(Cursor &c, const TableSource &source) {
    if (c.longLayout && c.recordNumber > 0 && c.field + 1 < c.record.size()) {
        ++c.field;
        ++c.rowid;
        return;
    }
    if (c.only && c.rowid >= c.only) {
        c.eof = true;
        return;
    }
    while (c.session->next(c.record)) {
        ++c.recordNumber;
        if (c.longLayout) {
            if (c.record.empty()) continue;
            c.field = 0;
        }
        ++c.rowid;
        if (c.only && c.rowid < c.only) continue;
        for (auto &value : c.record) value = c.decoder->toUtf8(value);
        return;
    }
    c.eof = true;
    if (!c.only) logWarnings(c, source);
}

int filter(sqlite3_vtab_cursor *cur, int idxNum, const char *, int argc, sqlite3_value **argv) {
    auto &c = *reinterpret_cast<Cursor *>(cur);
    auto &table = *reinterpret_cast<Table *>(cur->pVtab);
    return guarded(cur->pVtab, [&] {
        c.session.reset();
        c.rowid = 0;
        c.only = 0;
        c.eof = true;
        c.longLayout = isLong(*table.source);
        c.recordNumber = 0;
        c.field = 0;
        if (idxNum == 1 && argc == 1) {
            // A rowid that is no record number (0, negative, text) matches nothing.
            if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_int64(argv[0]) < 1)
                return SQLITE_OK;
            c.only = sqlite3_value_int64(argv[0]);
        }
        if (!c.decoder) c.decoder = std::make_unique<fcdb::TextDecoder>(table.source->encoding());
        c.session = table.source->openSession();
        c.eof = false;
        advance(c, *table.source);
        return SQLITE_OK;
    });
}

int next(sqlite3_vtab_cursor *cur) {
    auto &c = *reinterpret_cast<Cursor *>(cur);
    return guarded(cur->pVtab, [&] {
        advance(c, *reinterpret_cast<Table *>(cur->pVtab)->source);
        return SQLITE_OK;
    });
}

int eof(sqlite3_vtab_cursor *cur) { return reinterpret_cast<Cursor *>(cur)->eof ? 1 : 0; }

int column(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int i) {
    const auto &c = *reinterpret_cast<Cursor *>(cur);
    if (c.longLayout) {
        const auto &columns = reinterpret_cast<Table *>(cur->pVtab)->source->columns();
        switch (i) {
        case 0: sqlite3_result_int64(ctx, c.recordNumber); break;
        case 1: sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(c.field) + 1); break;
        case 2: {
            const std::string &name = c.field < columns.size() ? columns[c.field] : std::string();
            sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const std::string &v = c.record[c.field];
            sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
        }
        return SQLITE_OK;
    }
    // A record with fewer values than fields has empty ones, as in an export.
    if (i >= 0 && static_cast<std::size_t>(i) < c.record.size()) {
        const std::string &v = c.record[static_cast<std::size_t>(i)];
        const auto &types = reinterpret_cast<Table *>(cur->pVtab)->source->types();
        if (static_cast<std::size_t>(i) < types.size() &&
            types[static_cast<std::size_t>(i)].type != fcdb::ColumnType::Text)
            resultTyped(ctx, types[static_cast<std::size_t>(i)], v,
                        reinterpret_cast<Table *>(cur->pVtab)->source->options().typing.options);
        else
            sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    } else if (static_cast<std::size_t>(i) < reinterpret_cast<Table *>(cur->pVtab)->source->types().size()) {
        sqlite3_result_null(ctx); // an empty value of a typed column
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

// text as a JSON string.
std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (const unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[ch >> 4];
            out += digits[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// fcdb_warnings(FILE [, 'encoding=NAME', 'filter=PATH'...]): the file read through as an export
// reads it, and its warnings as a JSON array of texts, as `fcdb info --json` gives them ('[]'
// when there are none).
void warningsFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    try {
        std::vector<std::string> texts;
        for (int i = 0; i < argc; ++i) {
            const auto *t = sqlite3_value_text(argv[i]);
            texts.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
        }
        std::vector<std::string_view> args(texts.begin(), texts.end());
        TableOptions options = parseArguments(args);
        options.layout = fcdb::Layout::Wide; // the layout changes nothing that is warned about
        const TableSource source(options);
        const auto session = source.openSession();
        fcdb::RawRecord record;
        while (session->next(record)) {}
        std::string json = "[";
        if (const std::string doubt = source.encodingDoubt(); !doubt.empty()) json += jsonString(doubt);
        for (const auto &w : fcdb::sessionWarnings(*session))
            json += (json.size() > 1 ? ", " : "") + jsonString(fcdb::problem(w));
        json += "]";
        sqlite3_result_text(ctx, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

} // namespace

int registerModule(sqlite3 *db) {
    const int rc = sqlite3_create_module_v2(db, "fcdb", &kModule, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "fcdb_warnings", -1, SQLITE_UTF8, nullptr, warningsFunction, nullptr, nullptr,
                                      nullptr);
}

} // namespace fcsqlite
