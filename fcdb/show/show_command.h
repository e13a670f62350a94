// show_command.h: registers "fcdb show", the aligned record table and its interactive viewer.
#pragma once

#include <CLI/CLI.hpp>

#include "context/context.h"

namespace fcdb {

void registerShowCommand(CLI::App &app, AppContext &ctx);

} // namespace fcdb
