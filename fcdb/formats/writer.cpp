// writer.cpp: format names and the writer factory.
#include "formats/writer.h"

#include "core/error.h"
#include "formats/writers_impl.h"

#include <algorithm>
#include <cctype>

namespace fcdb {

// Maps names to formats and line ends, checks the CSV delimiter, and builds the writer for the
// chosen format. Names are lowercased before they are compared, so "NDJSON" gives Format::Jsonl,
// which formatName() spells "jsonl". An unknown format throws, while lineEndNamed() returns
// nullopt and leaves the error to its caller.
Format parseFormat(const std::string &name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n == "csv") return Format::Csv;
    if (n == "tsv") return Format::Tsv;
    if (n == "jsonl" || n == "ndjson") return Format::Jsonl;
    if (n == "json") return Format::Json;
    if (n == "sqlite" || n == "sqlite3") return Format::Sqlite;
    if (n == "html") return Format::Html;
    if (n == "sql") return Format::Sql;
    throw UsageError("unknown format '" + name + "' (csv, tsv, jsonl, json, sqlite, html, sql)");
}

const char *formatName(Format f) {
    switch (f) {
    case Format::Csv: return "csv";
    case Format::Tsv: return "tsv";
    case Format::Jsonl: return "jsonl";
    case Format::Json: return "json";
    case Format::Sqlite: return "sqlite";
    case Format::Html: return "html";
    case Format::Sql: return "sql";
    }
    // Reached only when f holds a value outside the enumerators.
    return "?";
}

const char *formatExtension(Format f) { return formatName(f); }

std::optional<LineEnd> lineEndNamed(std::string_view name) {
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n == "crlf") return LineEnd::Crlf;
    if (n == "lf") return LineEnd::Lf;
    return std::nullopt;
}

char parseDelimiter(const std::string &given) {
    std::string d = given;
    // The second spelling is two characters, a backslash and a t; both become one tab byte here,
    // before the length check would refuse them.
    if (d == "tab" || d == "\\t") d = "\t";
    // The size test comes first, so d[0] is read only from a one-byte string. Without the cast, a
    // byte such as 0xC3 is negative where char is signed and would pass as ASCII.
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n' || static_cast<unsigned char>(d[0]) >= 0x80)
        throw UsageError("--delimiter must be one ASCII character other than a quote or a line break");
    return d[0];
}

void RecordWriter::rowText(const RecordText &values) {
    // The strings keep their capacity between records, but the next call overwrites them, so row()
    // must not hold references to them.
    strings_.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) strings_[i].assign(values[i]);
    row(strings_);
}

std::unique_ptr<RecordWriter> makeWriter(const WriterOptions &options, OutputFile &out) {
    switch (options.format) {
    case Format::Csv:
        return makeCsvWriter(out, options.delimiter, options.header, options.bom,
                             options.lineEnd == LineEnd::Crlf ? "\r\n" : "\n");
    case Format::Tsv: return makeTsvWriter(out, options.header, options.bom);
    case Format::Jsonl: return makeJsonWriter(out, true);
    case Format::Json: return makeJsonWriter(out, false);
    case Format::Sqlite: return makeSqliteWriter(out, options);
    case Format::Sql: return makeSqlWriter(out, options);
    case Format::Html: return makeHtmlWriter(out);
    }
    throw UsageError("unknown format");
}

} // namespace fcdb
