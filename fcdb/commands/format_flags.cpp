// format_flags.cpp: the command-line options of export and convert's formats, which
// FormatOptions::finish reads (kept apart from it so that a front end without a command line
// links no option parser).
#include "commands/commands.h"

namespace fcdb {

// CLI11 takes an empty result as "accepted" and other text as the error message. The label is
// copied into the lambda, which runs long after this call.
CLI::Validator nonEmpty(const std::string &what) {
    return CLI::Validator(
        [what](std::string &v) { return v.empty() ? what + " is needed, not an empty text" : std::string(); },
        ""); // no name: --help shows the option's own type name only
}

// The options are bound to this object's own members, so it must stay at its address until the
// command line is parsed; the commands keep it behind a shared pointer. The member defaults must
// be set by now, as capture_default_str() reads them for the help text.
void FormatOptions::add(CLI::App *cmd) {
    // The bash completion reads the list of formats from this text ("Output format: a, b or c").
    formatOption =
        cmd->add_option("-f,--format", format,
                        "Output format: csv, tsv, jsonl, json, sqlite, html or sql (default: named by the -o "
                        "file's extension, else csv)");
    formatOption->type_name("FORMAT");
    cmd->add_flag("--no-header", noHeader, "CSV/TSV: no header row of column names");
    // Not checked while parsing: finish() reads it, as it does --layout and --dialect, and a bad
    // value is reported from there.
    cmd->add_option("--delimiter", delimiter, "CSV: field separator, one character (or 'tab')")
        ->capture_default_str()
        ->type_name("C");
    cmd->add_option("--line-end", lineEnd, "CSV: line ends, crlf (RFC 4180) or lf")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string &v) { return lineEndNamed(v) ? std::string() : "crlf or lf is needed, not " + v; }, ""))
        ->type_name("crlf|lf");
    cmd->add_flag("--bom", bom, "CSV/TSV: start with a UTF-8 byte order mark, for spreadsheet programs");
    // finish() takes an empty table name for "not given", so an explicit --table "" is refused
    // here instead of quietly falling back to the file's name.
    cmd->add_option("--table", table, "SQLite: table name (default: the file name without extension)")
        ->check(nonEmpty("a table name"))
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
        ->check(CLI::Validator(
            [](std::string &v) {
                // Five digits are enough for 86400 and too few to overflow std::stoi. Signs,
                // points and blanks fail the digit test.
                const bool digits =
                    !v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos;
                // std::stoi runs only once digits is true, as it throws on text without a number.
                // "60" passes, "86401" has five digits but is too large, and "100000" already
                // fails on its length. The limit also keeps finish()'s multiplication by 1000
                // within an int: 86400000 at most.
                return digits && std::stoi(v) <= 86400 ? std::string()
                                                       : "a number of seconds from 0 to 86400 is needed, not " + v;
            },
            ""))
        ->type_name("SECONDS");
    // finish() does not carry this into the WriterOptions, nor --all-records: each command copies
    // them into its OpenRequest itself.
    cmd->add_flag("--strict", strict,
                  "Fail (exit 1, no output) on any warning: fields or records the file holds but the output "
                  "does not carry, a record count that differs from the header's");
    addLineBreaksOption(cmd, lineBreaks,
                        "A value's line breaks: 'join' (one space, nothing after a hyphen, as the file's form shows "
                        "the value on one line) or 'keep' (each as a line break, with tabs and other control "
                        "characters)");
    // Needed on both sides: finish() puts it into the WriterOptions, and the commands into the
    // OpenRequest.
    cmd->add_flag("--all-columns", allColumns,
                  "Every field the file defines, also those without a name that are empty in every record "
                  "(left out by default, with a warning)");
    cmd->add_flag("--all-records", allRecords,
                  "Old variant: read on along the record chain when it holds more records than the header counts");
    typing.add(cmd);
}

// IsMember compares exactly, so "Join" is refused. The caller's string must already hold its
// default and must outlive the parsing.
void addLineBreaksOption(CLI::App *cmd, std::string &lineBreaks, const std::string &description) {
    cmd->add_option("--line-breaks", lineBreaks, description)
        ->capture_default_str()
        ->check(CLI::IsMember({"join", "keep"}))
        ->type_name("join|keep");
}

void TypeFlags::add(CLI::App *cmd) {
    cmd->add_option("--types", types,
                    "'text' (every value as the file holds it) or 'infer' (each column's type from its values: "
                    "integer, decimal, date, time, yes/no, else text)")
        ->capture_default_str()
        ->check(CLI::IsMember({"text", "infer"}))
        ->type_name("text|infer");
    // Both ends of the range are allowed. With 1950 the years run from 1950 to 2049, so 50 becomes
    // 1950 and 49 becomes 2049; the highest pivot, 9900, ends at 9999, still four digits.
    cmd->add_option("--year-pivot", yearPivot,
                    "With --types infer: two-digit years fall in the hundred years from this one")
        ->capture_default_str()
        ->check(CLI::Range(1000, 9900))
        ->type_name("YYYY");
}

} // namespace fcdb
