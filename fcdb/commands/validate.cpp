// validate.cpp: "fcdb validate FILE... [--json|--xml] [-j N]": each file's level (not this
// format, not well-formed, well-formed, valid) and every problem found, with its identifier,
// block and bytes, in the words fcdb gives it elsewhere. Exit 0 when every file is valid.
#include "commands/commands.h"
#include "core/error.h"
#include "output/stdout.h"
#include "validate/report.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <iostream>
#include <optional>
#include <thread>

namespace fcdb {

namespace {

// The result for one file, kept at the same index as its argument. An empty v is what marks a file
// as unreadable, and failure then holds the message to print.
struct Outcome {
    std::optional<Validation> v;
    std::string failure; // the file could not be read at all
};

} // namespace

void registerValidateCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("validate", "Say whether databases are well-formed and valid, and why not");
    struct Args {
        std::vector<std::string> files;
        bool json = false, xml = false;
        unsigned jobs = 0;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->files, "Files to validate")->required()->type_name("");
    auto *jsonFlag = cmd->add_flag("--json", args->json, "One JSON array with an object per file, for programs");
    cmd->add_flag("--xml", args->xml, "An XML report with an element per file, as archives' validators give")
        ->excludes(jsonFlag);
    cmd->add_option("-j,--jobs", args->jobs, "Files validated at once (default: the number of cores)")->type_name("N");
    cmd->callback([&ctx, args] {
        const auto filter = ctx.filter();
        std::vector<Outcome> out(args->files.size());
        // Shared by all workers: each next++ hands out an index once, so no two threads write the
        // same slot of out and no lock is needed.
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < out.size();) {
                // An exception that leaves a pool thread's function ends the process, so these
                // failures become the file's own outcome and the worker goes on to the next file.
                try {
                    out[i].v = validateFile(filter, args->files[i]);
                } catch (const FileError &e) {
                    out[i].failure = e.what();
                } catch (const std::bad_alloc &) {
                    out[i].failure = args->files[i] + ": out of memory";
                }
            }
        };
        // 0 jobs means one per core, and at least 1 because hardware_concurrency may return 0.
        // Never more than the files: -j 8 with 3 files gives 3.
        const unsigned threads = std::min<std::size_t>(
            args->jobs ? args->jobs : std::max(1u, std::thread::hardware_concurrency()), out.size());
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread works too: 3 threads start 2 here.
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        // The outcomes may be read only once every worker has finished.
        for (auto &t : pool) t.join();

        std::string report;
        auto all = nlohmann::ordered_json::array();
        std::vector<Validation> validated;
        // Goes in argument order, whichever file finished first.
        for (const Outcome &o : out) {
            // Such a file appears on standard error only, not in the report.
            if (!o.v) {
                std::cerr << "fcdb: " << o.failure << std::endl;
                ctx.exitCode = 1;
                continue;
            }
            if (o.v->level != ValidationLevel::Valid) ctx.exitCode = 1;
            if (args->json)
                all.push_back(validationJson(*o.v));
            else if (args->xml)
                validated.push_back(*o.v);
            else
                report += validationText(*o.v);
        }
        if (args->xml) report = validationXml(validated, FCDB_VERSION);
        // Bytes that are not UTF-8 are replaced, where dump would throw by default.
        if (args->json) report = all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        writeStdout(report);
    });
}

} // namespace fcdb
