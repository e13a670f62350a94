// output_readers.h: strict readers of fcdb's outputs back into a table (the header row, then
// one row per record), for the fuzz targets and the tests that check what was written. Each
// fails with MalformedOutput, naming the format and what is wrong, on anything the writer
// should never produce, so that a reader's leniency never hides a writer's fault.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fcoutput {

using Table = std::vector<std::vector<std::string>>;

struct MalformedOutput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// RFC 4180 with the given separator and line end, or (tsv) TSV: no quoting, no escapes.
Table parseDelimited(const std::string &text, char sep, const std::string &eol, bool tsv = false);
// JSON Lines (one object per line) and JSON (an array of objects): every object holds exactly
// columns as keys, in that order, each with a string value.
Table parseJsonLines(const std::string &text, const std::vector<std::string> &columns);
Table parseJson(const std::string &text, const std::vector<std::string> &columns);
// The table of a SQLite file in rowid order, its column names as the header; every value text.
Table readSqlite(const std::filesystem::path &path, const std::string &tableName);
// A SQL script run in an empty in-memory SQLite database, then its table read as above.
Table runSqlScript(const std::string &script, const std::string &tableName);
// The table of an HTML page as fcdb writes it: one <thead> row, one <tr> line per record.
Table parseHtml(const std::string &text);

} // namespace fcoutput
