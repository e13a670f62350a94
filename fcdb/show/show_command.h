// show_command.h: registers "fcdb show", the aligned record table and its interactive viewer.
#pragma once

#include <CLI/CLI.hpp>

#include "core/context.h"

void RegisterShowCommand(CLI::App &app, fcdb::AppContext &ctx);
