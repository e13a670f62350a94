// main.cpp: fcdb, the command-line host of the fcfilter library. Parses the command line,
// runs one subcommand and maps failures to exit codes: 1 when a file cannot be read or
// converted (or memory runs out), 2 for a usage error.
#include "commands/commands.h"
#include "core/error.h"
#include "output/output.h"
#include "output/stdout.h"
#include "show/show_command.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string_view>

namespace {

// Memory can run out before main, in the static set-up of fcdb's parts (the command-line
// library's validators are objects built then). An exception thrown there ends in
// std::terminate, which aborts; until main starts, a failed allocation instead ends fcdb with
// the message and exit 1 that main gives it. Set up before every other static object.
std::terminate_handler terminateAfterSetUp = nullptr;

[[noreturn]] void terminateDuringSetUp() {
    try {
        if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        static const char text[] = "fcdb: out of memory\n";
        [[maybe_unused]] const ssize_t n = ::write(2, text, sizeof text - 1);
        ::_exit(1);
    } catch (...) {}
    if (terminateAfterSetUp) terminateAfterSetUp();
    std::abort();
}

__attribute__((constructor(101))) void catchFailuresOfSetUp() {
    terminateAfterSetUp = std::set_terminate(terminateDuringSetUp);
}

// The commands, by the names they are given on the command line.
struct Command {
    const char *name;
    void (*add)(CLI::App &, fcdb::AppContext &);
};
constexpr Command kCommands[] = {
    {"info", fcdb::registerInfoCommand},       {"export", fcdb::registerExportCommand},
    {"recover", fcdb::registerRecoverCommand}, {"validate", fcdb::registerValidateCommand},
    {"schema", fcdb::registerSchemaCommand},   {"show", fcdb::registerShowCommand},
    {"convert", fcdb::registerConvertCommand}, {"trace", fcdb::registerTraceCommand},
};

bool named(int argc, char **argv, std::string_view command) {
    for (int i = 1; i < argc; ++i)
        if (command == argv[i]) return true;
    return false;
}

// Parses the command line and runs its command. With onlyNamed, only the commands whose names
// stand somewhere on the command line are set up: making every command's options is most of a
// short run's own work, and a command line can run no other. Whatever the parser has to say
// (a usage error, --help, --version) may name the other commands, so it is not said from such
// a parse: run() parses again with every command, and no command has run yet.
struct ParseAgain {};

int run(int argc, char **argv, bool onlyNamed) {
    fcdb::AppContext ctx;

    CLI::App app{"fcdb: get the data out of First Choice database files.\n"
                 "Reads them through the fcfilter plug-in, exactly as a document-viewing host would."};
    app.name("fcdb");
    app.require_subcommand(1);
    app.fallthrough(); // global options may follow the subcommand
    app.set_version_flag("--version", std::string("fcdb ") + FCDB_VERSION);
    app.add_option_function<std::string>(
           "--filter", [&](const std::string &p) { ctx.filterPath = p; },
           "Path of libfcfilter.so (default: $FCDB_FILTER, else beside fcdb or in its lib folder)")
        ->type_name("PATH");
    app.add_option("--encoding", ctx.encoding,
                   "Code page of the file's texts: auto (default: detected from the texts, CP437 when unsure), CP850, "
                   "CP865... any name iconv knows, or raw")
        ->capture_default_str()
        ->check(fcdb::nonEmpty("a code page name"))
        ->type_name("NAME");
    app.add_flag("-q,--quiet", ctx.quiet,
                 "No warnings, no progress bar, and no line per file convert --recover recovers");

    bool any = false;
    for (const Command &c : kCommands) any = any || named(argc, argv, c.name);
    for (const Command &c : kCommands)
        if (!onlyNamed || !any || named(argc, argv, c.name)) c.add(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (onlyNamed && any) throw ParseAgain{};
        if (e.get_exit_code() != 0) {
            std::cerr << "fcdb: " << fcdb::explainParseError(app, std::vector<std::string>(argv + 1, argv + argc), e)
                      << "\n";
            return 2;
        }
        // --help and --version: their text goes out like any other output, a failed write is a failure.
        std::ostringstream out, err;
        app.exit(e, out, err);
        std::cerr << err.str();
        try {
            fcdb::writeStdout(out.str());
        } catch (const fcdb::FileError &f) {
            std::cerr << "fcdb: " << f.what() << "\n";
            return 1;
        }
        return 0;
    } catch (const fcdb::UsageError &e) {
        std::cerr << "fcdb: " << e.what() << "\n";
        return 2;
    } catch (const fcdb::FileError &e) {
        std::cerr << "fcdb: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        std::cerr << "fcdb: " << e.what() << "\n";
        return 1;
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "fcdb: <stdout>: write failed\n";
        return 1;
    }
    return ctx.exitCode;
}

} // namespace

int main(int argc, char **argv) {
    std::set_terminate(terminateAfterSetUp);
    fcdb::installOutputCleanup();
    // Memory can run out anywhere, the command line's parsing included; where a command knows
    // what it was doing, its message says so. Nothing here allocates.
    try {
        try {
            return run(argc, argv, true);
        } catch (const ParseAgain &) {
            return run(argc, argv, false);
        }
    } catch (const std::bad_alloc &) {
        std::fputs("fcdb: out of memory\n", stderr);
        return 1;
    }
}
