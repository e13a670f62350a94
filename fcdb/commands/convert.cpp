// convert.cpp: "fcdb convert FILE|DIR... --to DIR -f FORMAT [-j N]": many databases at once, one
// session per file on a pool of threads sharing the one loaded filter. A failed file is reported
// and the others go on. With --into FILE.sqlite every file becomes a table of one database. The
// parts (finding the inputs, naming the outputs, the pool, the summary) live in convert/.
#include "commands/commands.h"

#include "convert/discovery.h"
#include "convert/interrupt.h"
#include "convert/plan.h"
#include "convert/pool.h"
#include "convert/progress.h"
#include "convert/summary.h"
#include "core/error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace fcdb {

namespace fs = std::filesystem;

void registerConvertCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("convert", "Export many databases at once into a folder, on several threads");
    struct Args {
        std::vector<std::string> inputs;
        std::string to;
        std::string into;
        unsigned jobs = 0;
        bool recursive = false;
        bool verbose = false;
        FormatOptions format;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->inputs, "Database files, or folders whose databases are all converted")
        ->required()
        ->type_name("");
    auto *to = cmd->add_option("--to", args->to, "Folder for the outputs (created when missing)")->type_name("DIR");
    cmd->add_option("--into", args->into,
                    "One SQLite database for all the files, each a table named after its file (instead of --to)")
        ->excludes(to)
        ->type_name("FILE.sqlite");
    cmd->add_option("-j,--jobs", args->jobs, "Files converted at once (default: the number of cores)")->type_name("N");
    cmd->add_flag("-r,--recursive", args->recursive, "Also convert the databases in the folders below a folder named");
    cmd->add_flag("-v,--verbose", args->verbose, "Name every file found in a folder and passed over, and why");
    args->format.add(cmd);
    cmd->get_option("--format")
        ->description("Output format: csv, tsv, jsonl, json, sqlite, html or sql (default: csv; "
                      "sqlite with --into)");
    cmd->callback([&ctx, args] {
        if (args->to.empty() && args->into.empty())
            throw UsageError("give --to DIR (one output file per database) or --into FILE.sqlite (one database)");
        if (!args->into.empty()) {
            if (args->format.format.empty()) args->format.format = "sqlite";
            if (parseFormat(args->format.format) != Format::Sqlite)
                throw UsageError("--into writes one SQLite database: leave out -f or give -f sqlite");
            if (!args->format.table.empty())
                throw UsageError("--table names one table; with --into each file's table is named after the file");
        }
        const WriterOptions options = args->format.finish(ctx);
        { TextDecoder check(ctx.encoding); }
        auto lib = ctx.filter();
        const unsigned threads = args->jobs ? args->jobs : std::max(1u, std::thread::hardware_concurrency());
        std::vector<PassedOver> passedOver;
        const auto files = expandInputs(args->inputs, args->recursive, threads, passedOver);
        if (args->verbose)
            for (const auto &p : passedOver) std::cerr << "fcdb: passed over " << p.path << ": " << p.why << "\n";
        std::error_code ec;
        if (args->into.empty()) fs::create_directories(args->to, ec);
        if (args->into.empty() && (ec || !fs::is_directory(args->to)))
            throw FileError(systemMessage(args->to, ec ? ec.value() : ENOTDIR));
        // A folder that holds nothing yet needs none of its outputs looked at.
        const bool outputsAreNew = args->into.empty() && holdsNothing(args->to);
        // (With --into the one database is judged by nameTables instead.)
        auto jobs = planJobs(files, args->into.empty() ? args->to : ".", options.format, threads,
                             outputsAreNew || !args->into.empty());
        if (!args->into.empty()) nameTables(jobs, files, args->into, threads);

        uint64_t totalBytes = 0;
        for (const auto &j : jobs) totalBytes += j.size;
        InterruptGuard interruptGuard;
        Progress progress(jobs.size(), totalBytes, isatty(2) && !ctx.quiet && !jobs.empty());
        const PoolResult result =
            runJobs(jobs, ctx, options, args->format.strict, args->format.allRecords, threads, progress);
        progress.stop();

        SummaryFacts facts;
        facts.interrupted = interruptRequested();
        facts.result = result;
        facts.jobs = jobs.size();
        facts.destination = args->into.empty() ? "to " + args->to : "into " + args->into;
        facts.seconds = progress.elapsed();
        facts.verbose = args->verbose;
        const std::string summary = summaryLine(facts, passedOver);
        if (!ctx.quiet || result.failed || facts.interrupted) std::cerr << summary << std::endl;
        if (result.failed) ctx.exitCode = 1;
        if (facts.interrupted) ctx.exitCode = 130;
    });
}

} // namespace fcdb
