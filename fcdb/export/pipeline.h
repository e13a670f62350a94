// pipeline.h: one database to one output: field names to unique columns, every record decoded
// to UTF-8 and handed to the format's writer, the record count checked, the output committed.
#pragma once

#include "host/columns.h"
#include "encoding/decoder.h"
#include "output/output.h"
#include "core/problem.h"
#include "host/session.h"
#include "formats/writer.h"
#include "types/column_types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

struct ExportResult {
    int records = 0;                 // records written
    int headerCount = 0;             // the header's record count
    std::optional<Problem> mismatch; // "header says N records, M delivered"
    // sessionWarnings() once every record is read, then the writer's: what the file holds that
    // the output does not carry (callers print "FILE: TEXT", TEXT in problem()'s words).
    // mismatch is one. Last, with types inferred, each column left text for a value that did
    // not fit (ColumnGuess::note), which strict does not refuse: no value is lost.
    std::vector<Problem> warnings;
};

// Whether the format stores typed values as their own types (JSON numbers, SQL columns), or
// as text, where only dates and times take their canonical form.
bool storesTypes(const WriterOptions &options);
// Whether it stores decimals as REAL, which keeps 15 digits (SQLite; SQL scripts for SQLite or
// MySQL), where a column of longer numbers stays text (keepDigitsExact).
bool storesRealDecimals(Format format, SqlDialect dialect, Layout layout);

// Decoded field names and the unique column names made from them (of the fields choice keeps:
// a field keeps its name, "Field 7" too, whichever others are left out).
TableInfo describeTable(const FilterSession &session, TextDecoder &decoder);
TableInfo describeTable(const FilterSession &session, TextDecoder &decoder, const ColumnChoice &choice);

// Exports every record of an opened session, of the fields chooseColumns keeps (every field with
// options.allColumns); a warning says how many it leaves out. progress, when given, is called every few hundred
// records with the number written so far. Refuses (FileError, nothing written) an output that is
// the input file itself. With strict, any warning is an error (FileError "FILE: TEXT; TEXT",
// output not committed; what the form and the header show fails it before the first record);
// otherwise the warnings are only reported in the result. Commits out on
// success; on any exception out is left uncommitted (and so removed). With typing.types Infer,
// the records are read once into memory, their columns' types inferred, then written.
ExportResult exportRecords(FilterSession &session, OutputFile &out, const WriterOptions &options, TextDecoder &decoder,
                           bool strict, const std::function<void(int)> &progress = {}, const ColumnTyping &typing = {});

// The table name for a file: its name without folders and extension ("<stdin>" gives "records").
std::string tableNameFor(const std::string &path);

} // namespace fcdb
