// format_options.cpp: reading the options export and convert share into a writer's options, and
// the output format an -o file's extension names.
#include "commands/format_options.h"

#include "core/error.h"
#include "sql_text/sql_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fcdb {

// Turns the options as typed into the WriterOptions an export runs with, and works out which
// format a file name stands for. finish() asks formatForExtension for the name's format, which in
// turn relies on extensionOf for the lower-case extension. An explicit format wins over the name,
// and a disagreement only warns. Values that cannot be used end in UsageError, before the caller
// gets any options.
std::string extensionOf(const std::string &path) {
    if (path.empty() || path == "-") return "";
    // Only the last extension counts, so a.csv.gz gives ".gz"; a name that is just a dot and a
    // word, such as .csv, has none.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// An empty result covers both no extension and an unknown one; callers that must tell them apart
// ask extensionOf as well.
std::string formatForExtension(const std::string &path) {
    const std::string ext = extensionOf(path);
    if (ext == ".csv") return "csv";
    if (ext == ".tsv" || ext == ".tab") return "tsv";
    if (ext == ".jsonl" || ext == ".ndjson") return "jsonl";
    if (ext == ".json") return "json";
    if (ext == ".sqlite" || ext == ".sqlite3" || ext == ".db") return "sqlite";
    if (ext == ".html" || ext == ".htm") return "html";
    if (ext == ".sql") return "sql";
    return "";
}

WriterOptions FormatOptions::finish(const std::function<void(const std::string &)> &warn,
                                    const std::string &output) const {
    WriterOptions w;
    const std::string named = formatForExtension(output);
    if (format.empty()) {
        // A name that claims a format fcdb does not write (x.xlsx) would get CSV under it.
        if (named.empty() && !extensionOf(output).empty())
            throw UsageError(output + ": " + extensionOf(output) +
                             " names no format fcdb writes (.csv, .tsv, .jsonl, .json, .sqlite, .db, .html, .sql); "
                             "give -f FORMAT to write one under this name anyway");
        w.format = parseFormat(named.empty() ? "csv" : named);
    } else {
        w.format = parseFormat(format);
        if (!named.empty() && named != formatName(w.format))
            warn(output + ": the name says " + named + ", but -f " + format + " writes " + formatName(w.format));
    }
    w.header = !noHeader;
    w.bom = bom;
    w.replace = replace;
    w.lineEnd = lineEndNamed(lineEnd).value_or(LineEnd::Crlf); // --line-end takes crlf and lf alone
    if (!table.empty()) w.table = table;
    w.layout = parseLayout(layout);
    w.dialect = parseDialect(dialect);
    w.lockTimeoutMs = lockTimeout * 1000;
    w.allColumns = allColumns;
    w.delimiter = parseDelimiter(delimiter);
    return w;
}

} // namespace fcdb
