// usage_hints.cpp: fcdb's own words for a command line it cannot parse. CLI11 finds the fault;
// this names it as a user would: a word that is no command ("fcdb bogus" would otherwise be told
// a subcommand is required), an option the command does not have, a file whose name starts with
// a dash (it reads as an option), a value that is not a number, an argument too many, an option
// without its value, and what is missing.
#include "commands/commands.h"

#include <filesystem>
#include <set>
#include <sstream>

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

bool takesValue(const CLI::Option *o) { return o->get_items_expected_min() > 0; }

// The option a dashed word names, in the command or (options may follow the command) in fcdb.
const CLI::Option *findOption(const CLI::App &app, const CLI::App *cmd, const std::string &word) {
    const std::string name = word.substr(0, word.find('='));
    for (const CLI::App *a : {cmd, &app}) {
        if (!a) continue;
        if (const CLI::Option *o = a->get_option_no_throw(name)) return o;
        // "-j4": a short option with its value attached.
        if (word.size() > 2 && word[1] != '-')
            if (const CLI::Option *o = a->get_option_no_throw(word.substr(0, 2)); o && takesValue(o)) return o;
    }
    return nullptr;
}

// "-j/--jobs": every name of an option, whichever of them was typed.
std::string namesOf(const CLI::Option *o) {
    std::string s;
    for (const auto &n : o->get_snames()) s += (s.empty() ? "-" : "/-") + n;
    for (const auto &n : o->get_lnames()) s += (s.empty() ? "--" : "/--") + n;
    return s.empty() ? o->get_name() : s;
}

// The text after "PREFIX" in message, or empty when message does not start so.
std::string after(const std::string &message, const std::string &prefix) {
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : std::string();
}

// The words of what a command takes besides its options: "one FILE", "FILE...".
std::string positionalsOf(const CLI::App *cmd) {
    std::string s;
    for (const CLI::Option *o : cmd->get_options([](const CLI::Option *o) { return o->get_positional(); })) {
        const bool many = o->get_items_expected_max() > 1;
        s += (s.empty() ? "" : " and ") + std::string(many ? "" : "one ") + o->get_name() + (many ? "..." : "");
    }
    return s;
}

// The fault CLI11 found in args, in fcdb's words, for the command cmd.
std::string explainError(const CLI::App &app, const CLI::App *cmd, const std::vector<std::string> &args,
                         const CLI::ParseError &error) {
    const std::string message = error.what();
    const std::string help = " (fcdb " + cmd->get_name() + " --help)";
    // "Could not convert: --jobs = abc": every option with a typed value takes a whole number.
    if (const std::string rest = after(message, "Could not convert: "); !rest.empty()) {
        const std::string name = rest.substr(0, rest.find(" = "));
        const std::string value = rest.find(" = ") == std::string::npos ? "" : rest.substr(rest.find(" = ") + 3);
        const CLI::Option *o = findOption(app, cmd, name);
        if (o && !takesValue(o)) return namesOf(o) + " takes no value, not '" + value + "'" + help;
        return (o ? namesOf(o) : name) + " needs a whole number, not '" + value + "'" + help;
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        // The words left over (CLI11 lists them with spaces between), in the order given.
        std::set<std::string> words;
        std::istringstream listedWords(message.substr(message.find(": ") + 2));
        for (std::string w; listedWords >> w;) words.insert(w);
        std::vector<std::string> extra;
        for (const std::string &a : args)
            if (words.count(a) && a != cmd->get_name()) extra.push_back(a);
        std::string listed;
        for (const auto &e : extra) listed += (listed.empty() ? "'" : ", '") + e + "'";
        const std::string takes = positionalsOf(cmd);
        return cmd->get_name() + " takes " + (takes.empty() ? std::string("no arguments") : takes) + ", not also " +
               (listed.empty() ? message.substr(message.find(": ") + 2) : listed) + help;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error)) {
        if (const auto at = message.find(" is required"); at != std::string::npos)
            return cmd->get_name() + " needs " + message.substr(0, at) + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error)) {
        const std::string name = message.substr(0, message.find(':'));
        const CLI::Option *o = findOption(app, cmd, name);
        const std::string named = o ? namesOf(o) : name;
        if (message.find("At Most") != std::string::npos) return named + " is given more than once" + help;
        if (message.find("missing") != std::string::npos) return named + " needs a value" + help;
    }
    return message + help;
}

} // namespace

std::string explainParseError(CLI::App &app, const std::vector<std::string> &args, const CLI::ParseError &error) {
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
            if (!takesValue(o)) continue;
            if (a.back() == '=') return a + " gives the option no value; write " + a.substr(0, a.size() - 1) + " VALUE";
            if (a.find('=') == std::string::npos && (a[1] == '-' || a.size() == 2)) {
                if (i + 1 == args.size()) return namesOf(o) + " needs a value, and the command line ends";
                ++i; // its value
            }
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
    return explainError(app, cmd, args, error);
}

} // namespace fcdb
