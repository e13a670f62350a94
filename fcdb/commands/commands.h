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

// The format options of export and convert, parsed into WriterOptions by finish().
struct FormatOptions {
    std::string format = "csv";
    bool noHeader = false;
    std::string delimiter = ",";
    bool bom = false;
    std::string table;
    bool replace = false;
    std::string layout = "wide";
    std::string dialect = "sqlite";
    int lockTimeout = 60;
    bool strict = false;
    bool allRecords = false;

    void add(CLI::App *cmd);
    // Throws UsageError for an unknown format or a delimiter that is not one usable character.
    WriterOptions finish() const;
};

} // namespace fcdb
