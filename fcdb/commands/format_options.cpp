// format_options.cpp: the options export and convert share.
#include "commands/commands.h"

#include "core/error.h"
#include "formats/sql_text.h"

namespace fcdb {

void FormatOptions::add(CLI::App *cmd) {
    cmd->add_option("-f,--format", format, "Output format: csv, tsv, jsonl, json, sqlite or html")
        ->capture_default_str()
        ->type_name("FORMAT");
    cmd->add_flag("--no-header", noHeader, "CSV/TSV: no header row of column names");
    cmd->add_option("--delimiter", delimiter, "CSV: field separator, one character (or 'tab')")
        ->capture_default_str()
        ->type_name("C");
    cmd->add_flag("--bom", bom, "CSV/TSV: start with a UTF-8 byte order mark, for spreadsheet programs");
    cmd->add_option("--table", table, "SQLite: table name (default: the file name without extension)")
        ->type_name("NAME");
    cmd->add_flag("--replace", replace, "SQLite: replace a table of the same name in an existing file");
    cmd->add_option("--layout", layout,
                    "SQLite/SQL: 'wide' (one column per field) or 'long' (one row per value: record, field, "
                    "name, value; for files wider than SQLite's 2000 columns)")
        ->capture_default_str()
        ->type_name("wide|long");
    cmd->add_option("--dialect", dialect, "SQL: the statements' dialect: sqlite, postgresql or mysql")
        ->capture_default_str()
        ->type_name("NAME");
    cmd->add_option("--lock-timeout", lockTimeout,
                    "SQLite: seconds to wait while another program writes to the same database")
        ->capture_default_str()
        ->check(CLI::Range(0, 86400))
        ->type_name("SECONDS");
    cmd->add_flag("--strict", strict,
                  "Fail (exit 1, no output) on any warning: fields or records the file holds but the output "
                  "does not carry, a record count that differs from the header's, values cut at 1024 characters");
    cmd->add_flag("--all-records", allRecords,
                  "Old variant: read on along the record chain when it holds more records than the header counts");
}

WriterOptions FormatOptions::finish() const {
    WriterOptions w;
    w.format = parseFormat(format);
    w.header = !noHeader;
    w.bom = bom;
    w.replace = replace;
    if (!table.empty()) w.table = table;
    if (layout == "long")
        w.layout = Layout::Long;
    else if (layout != "wide")
        throw UsageError("--layout must be 'wide' or 'long', not '" + layout + "'");
    w.dialect = parseDialect(dialect);
    w.lockTimeoutMs = lockTimeout * 1000;
    std::string d = delimiter;
    if (d == "tab" || d == "\\t") d = "\t";
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n' || static_cast<unsigned char>(d[0]) >= 0x80)
        throw UsageError("--delimiter must be one ASCII character other than a quote or a line break");
    w.delimiter = d[0];
    return w;
}

} // namespace fcdb
