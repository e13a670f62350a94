// writer.h: the output formats of export and convert. A RecordWriter receives the table's
// column names and then one row of UTF-8 values per record; the export pipeline feeds it.
#pragma once

#include "output/output.h"
#include "core/problem.h"
#include "core/record_text.h"
#include "sql_text/sql_text.h"
#include "types/column_types.h"
#include "types/table_info.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

enum class Format { Csv, Tsv, Jsonl, Json, Sqlite, Html, Sql };

// CSV's line ends: CR LF (RFC 4180) or LF.
enum class LineEnd { Crlf, Lf };

// "csv" -> Format::Csv...; throws UsageError for an unknown name.
Format parseFormat(const std::string &name);
const char *formatName(Format f);
// File name extension for convert: "csv", "tsv", "jsonl", "json", "sqlite", "html", "sql".
const char *formatExtension(Format f);
// "crlf" or "lf", in any case; none for another name.
std::optional<LineEnd> lineEndNamed(std::string_view name);
// A CSV delimiter as given ("tab" or "\\t" for a tab); throws UsageError unless it is one ASCII
// character other than a quote or a line break.
char parseDelimiter(const std::string &given);

struct WriterOptions {
    Format format = Format::Csv;
    bool header = true;                      // CSV/TSV: a header row of column names
    char delimiter = ',';                    // CSV: the separator (TSV always uses a tab)
    LineEnd lineEnd = LineEnd::Crlf;         // CSV: the line ends; TSV always uses LF
    bool bom = false;                        // CSV/TSV: start with a UTF-8 byte order mark
    std::optional<std::string> table;        // SQLite: table name (default: the input's file stem)
    bool replace = false;                    // SQLite: drop an existing table of the same name
    SqlDialect dialect = SqlDialect::Sqlite; // SQL: the dialect of the statements
    Layout layout = Layout::Wide;            // SQLite and SQL
    int lockTimeoutMs = 60000;               // SQLite: how long to wait for another writer of the database
    bool allColumns = false;                 // every field, also those without a name that are empty in every record
};

// Writers that write a record in place ask the output for room for all of it at once, up to
// this size; a longer record (a wide file's) gets room value by value, so that it never grows
// the output's buffer past the size at which it is written out.
inline constexpr std::size_t kRoomForRecord = 16 << 10;

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    virtual void begin(const TableInfo &table) = 0;
    virtual void row(const std::vector<std::string> &values) = 0;
    // The same, with the record as one buffer, as the export pipeline hands it over (its values
    // valid UTF-8, as the decoder makes them). Writers
    // that read it in place override this; for the others it makes the strings and calls row().
    virtual void rowText(const RecordText &values);
    // Everything written; the output may now be committed.
    virtual void finish() = 0;
    // What the writer had to change because its format cannot carry it, once every row is
    // written, as sessionWarnings() gives its own (no file name). TSV: tabs and line breaks.
    virtual std::vector<Problem> warnings() const { return {}; }

private:
    std::vector<std::string> strings_; // rowText's default: reused from record to record
};

// The writer for options.format, writing to out. SQLite needs a file target (out.isFile()):
// it throws UsageError otherwise.
std::unique_ptr<RecordWriter> makeWriter(const WriterOptions &options, OutputFile &out);

// One TSV field: the value as it is, but with a space for each tab, line feed or carriage return
// (one for a CR LF pair), which would break the line or the columns.
std::string tsvField(const std::string &value);
// One CSV field, quoted when it holds the delimiter, a quote, CR or LF (RFC 4180).
std::string csvField(const std::string &value, char delimiter);
// Text for HTML element content and attribute values.
std::string htmlEscape(const std::string &text);

} // namespace fcdb
