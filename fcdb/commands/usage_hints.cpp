// usage_hints.cpp: plainer answers than CLI11's for the commonest slips on the command line: a
// word that is no command ("fcdb bogus" would otherwise be told a subcommand is required), an
// option the command does not have, and a file whose name starts with a dash, which reads as
// an option.
#include "commands/commands.h"

#include <filesystem>

namespace fcdb {

namespace {

std::string commandList(CLI::App &app) {
    std::string names;
    for (const CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

bool isNumber(const std::string &a) {
    return a.size() > 1 && a.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The option a dashed word names, in the command or (options may follow the command) in fcdb.
const CLI::Option *findOption(const CLI::App &app, const CLI::App *cmd, const std::string &word) {
    const std::string name = word.substr(0, word.find('='));
    for (const CLI::App *a : {cmd, &app}) {
        if (!a) continue;
        if (const CLI::Option *o = a->get_option_no_throw(name)) return o;
        // "-j4": a short option with its value attached.
        if (word.size() > 2 && word[1] != '-')
            if (const CLI::Option *o = a->get_option_no_throw(word.substr(0, 2)); o && o->get_type_size_min() > 0)
                return o;
    }
    return nullptr;
}

} // namespace

std::string explainParseError(CLI::App &app, const std::vector<std::string> &args) {
    CLI::App *cmd = nullptr;
    bool positionalOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (!positionalOnly && a == "--") {
            positionalOnly = true;
            continue;
        }
        if (!positionalOnly && a.size() > 1 && a[0] == '-') {
            if (isNumber(a)) continue; // a negative number is a value, judged by its option
            const CLI::Option *o = findOption(app, cmd, a);
            if (!o) {
                const std::string where = cmd ? "fcdb " + cmd->get_name() : std::string("fcdb");
                std::string s = "unknown option " + a + " (" + where + " --help lists the options)";
                std::error_code ec;
                if (std::filesystem::exists(a, ec) || a.find('.') != std::string::npos)
                    s += "; a file whose name starts with a dash is written ./" + a + ", or after --";
                return s;
            }
            if (o->get_type_size_min() > 0 && a.back() == '=')
                return a + " gives the option no value; write " + a.substr(0, a.size() - 1) + " VALUE";
            if (o->get_type_size_min() > 0 && a.find('=') == std::string::npos && (a[1] == '-' || a.size() == 2))
                ++i; // its value
            continue;
        }
        if (!cmd) {
            CLI::App *sub = nullptr;
            try {
                sub = app.get_subcommand(a);
            } catch (const CLI::OptionNotFound &) {}
            if (!sub) return "unknown command '" + a + "'; the commands are " + commandList(app) + " (fcdb --help)";
            cmd = sub;
        }
    }
    if (!cmd) return "a command is needed: " + commandList(app) + " (fcdb --help describes them)";
    return "";
}

} // namespace fcdb
