// commands.h: the fcdb subcommands (show lives in show/), and option helpers they share.
#pragma once

#include <CLI/CLI.hpp>

#include "context/context.h"
#include "commands/format_options.h"

namespace fcdb {

void registerInfoCommand(CLI::App &app, AppContext &ctx);
void registerExportCommand(CLI::App &app, AppContext &ctx);
void registerConvertCommand(CLI::App &app, AppContext &ctx);
void registerTraceCommand(CLI::App &app, AppContext &ctx);
void registerSchemaCommand(CLI::App &app, AppContext &ctx);
void registerRecoverCommand(CLI::App &app, AppContext &ctx);
void registerValidateCommand(CLI::App &app, AppContext &ctx);

// fcdb's own message for error, the failed parse of args (argv without the program name): an
// unknown command or option, a file name that reads as an option, no command at all, a value
// that is no number, an argument too many, a value or an argument missing; otherwise CLI11's
// text with where to find help.
std::string explainParseError(CLI::App &app, const std::vector<std::string> &args, const CLI::ParseError &error);

// A CLI11 check that refuses an empty value (--table ""), naming what the option wants.
CLI::Validator nonEmpty(const std::string &what);

} // namespace fcdb
