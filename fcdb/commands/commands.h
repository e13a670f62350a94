// commands.h: the fcdb subcommands (show lives in show/), and option helpers they share.
#pragma once

#include <CLI/CLI.hpp>

#include "core/context.h"
#include "formats/writer.h"

namespace fcdb {

void registerInfoCommand(CLI::App &app, AppContext &ctx);
void registerExportCommand(CLI::App &app, AppContext &ctx);
void registerConvertCommand(CLI::App &app, AppContext &ctx);
void registerTraceCommand(CLI::App &app, AppContext &ctx);
void registerSchemaCommand(CLI::App &app, AppContext &ctx);
void registerRecoverCommand(CLI::App &app, AppContext &ctx);

// fcdb's own message for error, the failed parse of args (argv without the program name): an
// unknown command or option, a file name that reads as an option, no command at all, a value
// that is no number, an argument too many, a value or an argument missing; otherwise CLI11's
// text with where to find help.
std::string explainParseError(CLI::App &app, const std::vector<std::string> &args, const CLI::ParseError &error);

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

    void add(CLI::App *cmd);
    // -f, once add() has made it (for a command's own description of it: CLI11's lookup of an
    // option by name cannot report a failed allocation).
    CLI::Option *formatOption = nullptr;
    // output: the file written ("-" or "" for standard output), whose extension names the format
    // when -f is not given; an -f that contradicts it is warned about through ctx. Throws
    // UsageError for an unknown format, an extension that names none (without -f), or a
    // delimiter that is not one usable character.
    WriterOptions finish(AppContext &ctx, const std::string &output = "") const;
};

// The format an output file's extension names (".csv" -> "csv", ".db" -> "sqlite"...), compared
// without regard to case; empty when it names none.
std::string formatForExtension(const std::string &path);
// path's extension in lower case, with its dot (".xlsx"); empty when it has none, and for "-".
std::string extensionOf(const std::string &path);

// A CLI11 check that refuses an empty value (--table ""), naming what the option wants.
CLI::Validator nonEmpty(const std::string &what);

} // namespace fcdb
