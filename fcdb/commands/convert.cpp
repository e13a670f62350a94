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
#include "package/package.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>

namespace fcdb {

namespace {

// convert --package: one package per database, one after the other; a failed one is reported
// and the others go on.
void packageAll(AppContext &ctx, const std::string &folder, const std::vector<std::string> &inputs, bool recursive,
                bool withSqlite, bool recover, const std::string &format) {
    // Only the -f text is checked, and before the filter is loaded or an input is looked for, so
    // this usage error comes before any package is written.
    if (!format.empty())
        throw UsageError("a package holds CSV (and SQLite with --with-sqlite): leave out -f with --package");
    const auto lib = ctx.filter();
    PackageRequest request;
    request.folder = folder;
    request.sqlite = withSqlite;
    request.recover = recover;
    request.encoding = ctx.encodingOption();
    request.version = FCDB_VERSION;
    std::vector<PassedOver> passedOver;
    // hardware_concurrency() may return 0 when the count is unknown; max makes that one thread.
    // The threads serve the search alone, as the packages below are written one by one.
    const std::vector<Input> found =
        expandInputs(inputs, recursive, std::max(1u, std::thread::hardware_concurrency()), passedOver);
    int made = 0;
    for (const Input &input : found) {
        // One request serves every database: only source changes between rounds, so whatever else
        // is set above holds for all the packages.
        request.source = input.path;
        // Only FileError is caught. An exception of another type leaves the loop, and the
        // databases after it get no package and no summary line.
        try {
            const PackageResult r = writePackage(lib, request);
            ++made;
            // Comes after the count, so that -q drops the notes on a package but not the package
            // from the total.
            if (ctx.quiet) continue;
            if (!r.recoverySummary.empty()) std::cerr << "fcdb: " << input.path << ": " << r.recoverySummary << "\n";
            for (const Problem &w : r.warnings) ctx.warn(input.path + ": " + problem(w));
        } catch (const FileError &e) {
            std::cerr << "fcdb: " << e.what() << std::endl;
            ctx.exitCode = 1;
        }
    }
    // Printed under -q too. With three databases found and one failed it says "packaged 2 of 3
    // databases"; the plural follows the number found, not the number made.
    std::cerr << "fcdb: packaged " << made << " of " << found.size() << (found.size() == 1 ? " database" : " databases")
              << " in " << folder << std::endl;
}

} // namespace

void registerConvertCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("convert", "Export many databases at once into a folder, on several threads");
    struct Args {
        std::vector<std::string> inputs;
        std::string to;
        std::string into;
        std::string package;
        bool withSqlite = false;
        // 0 stands for "not given" and becomes the number of cores in the callback; -j 0 on the
        // command line therefore means the same.
        unsigned jobs = 0;
        bool recursive = false;
        bool verbose = false;
        bool keepExisting = false;
        bool recover = false;
        FormatOptions format;
    };
    // CLI11 keeps references to these fields and fills them after this function has returned. The
    // callback's copy of the pointer keeps them alive until then; a plain local would leave the
    // options writing to a dead stack frame.
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->inputs, "Database files, or folders whose databases are all converted")
        ->required()
        ->type_name("");
    auto *to = cmd->add_option("--to", args->to, "Folder for the outputs (created when missing)")->type_name("DIR");
    // CLI11 makes an exclusion count both ways, so this one and the two on --package let at most
    // one of the three destinations through the parser. That one is there at all is checked in the
    // callback.
    auto *into =
        cmd->add_option("--into", args->into,
                        "One SQLite database for all the files, each a table named after its file (instead of --to)")
            ->excludes(to)
            ->type_name("FILE.sqlite");
    cmd->add_option("--package", args->package,
                    "A preservation package per database in this folder: the original, its data as UTF-8 CSV, a "
                    "codebook, the validation report and SHA-256 checksums, as a bag (instead of --to)")
        ->excludes(to)
        ->excludes(into) // by its pointer: CLI11's lookup by name cannot fail cleanly when memory runs out
        ->type_name("DIR");
    cmd->add_flag("--with-sqlite", args->withSqlite, "With --package: the data as an SQLite database too");
    cmd->add_option("-j,--jobs", args->jobs, "Files converted at once (default: the number of cores)")->type_name("N");
    cmd->add_flag("-r,--recursive", args->recursive, "Also convert the databases in the folders below a folder named");
    cmd->add_flag("-v,--verbose", args->verbose,
                  "Name every file passed over, and why, and which name each input named alike with another got");
    cmd->add_flag("--keep-existing", args->keepExisting,
                  "Pass over the inputs whose output (or --into table) is there already, as a run that was "
                  "interrupted left them");
    cmd->add_flag("--recover", args->recover,
                  "Recover the damaged files as fcdb recover does (their intact records) instead of counting them "
                  "failed");
    args->format.add(cmd);
    // Must follow add(), since formatOption is null before it. The shared text speaks of an -o
    // file, which convert does not have, so it is replaced here.
    args->format.formatOption->description("Output format: csv, tsv, jsonl, json, sqlite, html or sql (default: csv; "
                                           "sqlite with --into)");
    cmd->callback([&ctx, args] {
        // Packaging ends here: none of the plan, thread pool or progress bar below takes part in
        // it.
        if (!args->package.empty())
            return packageAll(ctx, args->package, args->inputs, args->recursive, args->withSqlite, args->recover,
                              args->format.format);
        if (args->withSqlite) throw UsageError("--with-sqlite adds SQLite to a package: give --package DIR");
        // The exclusions have ruled out two destinations; this catches none. An empty text, as in
        // --to "", counts as not given.
        if (args->to.empty() && args->into.empty())
            throw UsageError("give --to DIR (one output file per database) or --into FILE.sqlite (one database)");
        if (!args->into.empty()) {
            // Has to be set before finish() runs: it is called below without an output name, so an
            // empty format would become CSV there.
            if (args->format.format.empty()) args->format.format = "sqlite";
            if (parseFormat(args->format.format) != Format::Sqlite)
                throw UsageError("--into writes one SQLite database: leave out -f or give -f sqlite");
            if (!args->format.table.empty())
                throw UsageError("--table names one table; with --into each file's table is named after the file");
            // The database's name should say what it is: x.csv would be an SQLite file named as CSV.
            const std::string named = formatForExtension(args->into), ext = extensionOf(args->into);
            // For x.csv named is "csv" and the command stops; for x.db it is "sqlite" and passes.
            // The check comes before the plan is made, so nothing has been converted yet.
            if (!named.empty() && named != "sqlite")
                throw UsageError(args->into + ": the name says " + named +
                                 ", but --into writes one SQLite database: name it .sqlite or .db, or give --to DIR "
                                 "-f " +
                                 named + " for one " + named + " file per database");
            // For x.dat the extension is ".dat" but names no format, which earns a warning only. A
            // name with no extension passes without a word.
            if (named.empty() && !ext.empty())
                ctx.warn(args->into + ": --into writes an SQLite database, which " + ext +
                         " does not name (.sqlite, .sqlite3 or .db do)");
        }
        // No output name is handed over, as there are many outputs: without -f the format is CSV,
        // whatever the folder is called.
        const WriterOptions options = args->format.finish([&ctx](const std::string &w) { ctx.warn(w); });
        if (args->keepExisting && options.replace && options.format == Format::Sqlite)
            throw UsageError("--keep-existing keeps the tables that are there, --replace replaces them: give one");
        OpenRequest open = ctx.request(""); // each job names its file; an unknown code page fails first
        // From here the request is filled with the same options exportFile sets for a single file,
        // so that both commands read a database alike. An option added to one belongs in the other
        // too.
        open.recovery = args->recover ? Recovery::OnRefusal : Recovery::Off;
        open.allRecords = args->format.allRecords;
        open.allColumns = args->format.allColumns;
        open.strict = args->format.strict;
        open.typing = args->format.columnTyping();
        open.lineBreaks = parseLineBreaks(args->format.lineBreaks);
        auto lib = ctx.filter();
        const unsigned threads = args->jobs ? args->jobs : std::max(1u, std::thread::hardware_concurrency());
        PlanRequest request;
        request.inputs = args->inputs;
        request.recursive = args->recursive;
        request.to = args->to;
        request.into = args->into;
        request.format = options.format;
        request.threads = threads;
        request.keepExisting = args->keepExisting;
        // Already in milliseconds: finish() has turned the default of 60 seconds into 60000.
        request.lockTimeoutMs = options.lockTimeoutMs;
        ConvertPlan plan = planConvert(request);
        // What is converted: every job but those whose output is there (--keep-existing).
        std::vector<Job> jobs;
        jobs.reserve(plan.jobs.size());
        std::vector<std::string> namedAlike;
        for (auto &j : plan.jobs) {
            // Collected without --verbose as well, because the summary is given the list. It has
            // to be read before the job is moved from below, and kept jobs are included.
            if (j.namedAlike) namedAlike.push_back(namedAs(j));
            if (args->verbose && j.kept) std::cerr << "fcdb: passed over " << j.input << ": " << keptWhy(j) << "\n";
            // Moving empties the job's contents but leaves its place in plan.jobs, so
            // plan.jobs.size() is still the number planned when the summary counts the kept ones.
            if (!j.kept) jobs.push_back(std::move(j));
        }
        if (args->verbose) {
            for (const auto &p : plan.passedOver) std::cerr << "fcdb: passed over " << p.path << ": " << p.why << "\n";
            for (const auto &n : namedAlike) std::cerr << "fcdb: named alike: " << n << "\n";
        }

        uint64_t totalBytes = 0;
        // Summed over the jobs left to do, not the plan, so that kept files do not swell the total
        // the progress is measured against.
        for (const auto &j : jobs) totalBytes += j.size;
        // Lives until the callback returns, so interruptRequested() is asked further down while
        // the guard is still in place.
        InterruptGuard interruptGuard;
        // The last argument turns the bar on only when standard error is a terminal, so logs and
        // pipes stay free of it, and when there is something to convert.
        Progress progress(jobs.size(), totalBytes, isatty(2) && !ctx.quiet && !jobs.empty());
        const PoolResult result = runJobs(jobs, lib, open, options, threads, progress, ctx.quiet);
        // Stopped before the summary is written, so that the bar and that line do not meet on
        // standard error.
        progress.stop();

        SummaryFacts facts;
        facts.interrupted = interruptRequested();
        facts.result = result;
        facts.jobs = jobs.size();
        facts.destination = args->into.empty() ? "to " + args->to : "into " + args->into;
        facts.seconds = progress.elapsed();
        facts.verbose = args->verbose;
        // With ten jobs planned and seven handed to the pool, three were kept. Files in
        // plan.passedOver never became jobs and are passed to summaryLine separately.
        facts.kept = plan.jobs.size() - jobs.size();
        facts.namedAlike = std::move(namedAlike);
        // -q silences warnings and the progress bar, never the summary.
        std::cerr << summaryLine(facts, plan.passedOver) << std::endl;
        if (result.failed) ctx.exitCode = 1;
        // The order matters: an interrupted run with failed files first gets 1, then 130, the
        // shells' value for a program ended by Ctrl-C (128 plus signal 2).
        if (facts.interrupted) ctx.exitCode = 130;
    });
}

} // namespace fcdb
