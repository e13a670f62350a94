// format_options.h: the command line's format options of export and convert, as the option
// parser holds them, read once into a writer's options (finish); the flags themselves are
// format_flags.cpp's. Other front ends build the writer's options themselves.
#pragma once

#include "formats/writer.h"
#include "types/column_types.h"

#include <functional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace fcdb {

// --types and --year-pivot, of export, convert, recover, schema and info.
struct TypeFlags {
    std::string types = "text";
    int yearPivot = kDefaultYearPivot;

    void add(CLI::App *cmd);
};

// --line-breaks join|keep into lineBreaks (parseLineBreaks reads it), described as given.
void addLineBreaksOption(CLI::App *cmd, std::string &lineBreaks, const std::string &description);

// The format options of export and convert, parsed into WriterOptions by finish().
struct FormatOptions {
    std::string format; // empty: named by the output's extension, else CSV
    bool noHeader = false;
    std::string delimiter = ",";
    std::string lineEnd = "crlf";
    bool bom = false;
    std::string table;
    bool replace = false;
    std::string layout = "wide";
    std::string dialect = "sqlite";
    int lockTimeout = 60;
    bool strict = false;
    bool allRecords = false;
    bool allColumns = false;
    TypeFlags typing;
    std::string lineBreaks = "join"; // join or keep (parseLineBreaks)

    void add(CLI::App *cmd);
    ColumnTyping columnTyping() const { return parseTyping(typing.types, typing.yearPivot); }
    // -f, once add() has made it (for a command's own description of it: CLI11's lookup of an
    // option by name cannot report a failed allocation).
    CLI::Option *formatOption = nullptr;
    // output: the file written ("-" or "" for standard output), whose extension names the format
    // when -f is not given; an -f that contradicts it is handed to warn. Throws
    // UsageError for an unknown format, an extension that names none (without -f), or a
    // delimiter that is not one usable character.
    WriterOptions finish(const std::function<void(const std::string &)> &warn, const std::string &output = "") const;
};

// The format an output file's extension names (".csv" -> "csv", ".db" -> "sqlite"...), compared
// without regard to case; empty when it names none.
std::string formatForExtension(const std::string &path);
// path's extension in lower case, with its dot (".xlsx"); empty when it has none, and for "-".
std::string extensionOf(const std::string &path);

} // namespace fcdb
