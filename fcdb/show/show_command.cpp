// show_command.cpp: placeholder for "fcdb show" until the viewer lands.
#include "show/show_command.h"

#include <iostream>

void RegisterShowCommand(CLI::App &app, fcdb::AppContext &ctx) {
    (void)ctx;
    auto *cmd = app.add_subcommand("show", "Show the records as an aligned table");
    auto file = std::make_shared<std::string>();
    cmd->add_option("FILE", *file, "Database file")->required();
    cmd->callback([] { std::cerr << "fcdb: show: not yet available\n"; });
}
