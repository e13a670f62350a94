// pool.cpp: convert's worker threads, the commit group they hand their outputs to, and the counts
// the summary reports.
#include "convert/pool.h"

#include "convert/commit_group.h"
#include "convert/interrupt.h"
#include "core/error.h"
#include "output/output.h"
#include "export/pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace fcdb {

namespace {

// Thrown out of an export when SIGINT came.
struct Interrupted {};

// Prints a failure's (or a warning's) line; when memory is too short even for the line, a fixed one says so (the
// failure is counted all the same).
template <typename Line>
void printFailure(Progress &progress, Line line) noexcept {
    try {
        progress.print(line());
    } catch (...) {
        static const char text[] = "fcdb: out of memory: a failed file could not be named\n";
        [[maybe_unused]] const ssize_t n = ::write(2, text, sizeof text - 1);
    }
}

} // namespace

PoolResult runJobs(const std::vector<Job> &jobs, std::shared_ptr<const FilterLibrary> filter,
                   const OpenRequest &request, const WriterOptions &options, unsigned threads, Progress &progress,
                   bool quiet) {
    std::atomic<std::size_t> nextJob{0};
    std::atomic<int> failed{0}, converted{0}, recovered{0};
    std::atomic<uint64_t> lost{0};
    // Records written per file; a file whose output the group fails to place counts none.
    std::vector<uint64_t> jobRecords(jobs.size(), 0);
    std::unique_ptr<std::atomic<bool>[]> placeFailed(new std::atomic<bool>[jobs.size()]());
    const auto n = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, jobs.size())));
    // The group makes the outputs durable and names them, and reports what fails there.
    CommitGroup group(
        [&](int tag, const std::string &message) {
            ++failed;
            --converted;
            placeFailed[static_cast<std::size_t>(tag)] = true;
            progress.print("fcdb: " + message);
        },
        n);

    auto worker = [&] {
        for (std::size_t i; !interruptRequested() && (i = nextJob.fetch_add(1)) < jobs.size();) {
            const Job &job = jobs[i];
            uint64_t counted = 0;
            std::unique_ptr<OutputFile> out;
            try {
                if (!job.refusal.empty()) throw FileError(FileSide::Output, FileFault::Refused, "", job.refusal);
                OpenRequest jobRequest = request;
                jobRequest.path = job.input;
                OpenedDatabase db = openDatabase(filter, jobRequest);
                int lostHere = -1; // recovered: the records the file lost
                if (db.recovery) {
                    lostHere = db.recovery->counts.lost + db.recovery->counts.partial;
                    // Quiet, the summary's count of recovered files and lost records says it.
                    if (!quiet)
                        printFailure(progress, [&] { return "fcdb: " + job.input + ": " + db.recovery->summary(); });
                }
                FilterSession *session = db.session.get();
                // Each file in its own code page; a doubt about it is printed like the export's warnings.
                if (!quiet)
                    for (const auto &w : db.warnings) progress.print("fcdb: warning: " + db.name() + ": " + problem(w));
                out = std::make_unique<OutputFile>(job.output, &group, static_cast<int>(i));
                WriterOptions jobOptions = options;
                if (!job.table.empty()) jobOptions.table = job.table;
                const ExportResult r = exportRecords(
                    *session, *out, jobOptions, db.decoder, request.strict,
                    [&](int n) {
                        progress.records += static_cast<uint64_t>(n) - counted;
                        counted = static_cast<uint64_t>(n);
                        // Thrown out of the export, which then leaves no output file (unless
                        // it comes after the output was committed: the file is then done).
                        if (interruptRequested()) throw Interrupted{};
                    },
                    db.typing);
                jobRecords[i] = static_cast<uint64_t>(r.records);
                ++converted;
                if (lostHere >= 0) {
                    ++recovered;
                    lost += static_cast<uint64_t>(lostHere);
                }
                if (!quiet)
                    for (const auto &w : r.warnings)
                        printFailure(progress,
                                     [&] { return "fcdb: warning: " + session->file().name() + ": " + problem(w); });
            } catch (const Interrupted &) {
                if (out && out->committed()) {
                    jobRecords[i] = counted;
                    ++converted;
                } else {
                    progress.records -= counted;
                }
                return;
            } catch (const FileError &e) {
                ++failed;
                progress.records -= counted;
                // Into one database, a message about it must still say which file's table failed.
                printFailure(progress, [&] {
                    const bool named = e.path() == job.input;
                    return "fcdb: " +
                           (job.table.empty() || named ? std::string(e.what()) : job.input + ": " + e.what());
                });
            } catch (const std::bad_alloc &) {
                ++failed;
                progress.records -= counted;
                printFailure(progress, [&] { return "fcdb: " + job.input + ": out of memory while converting it"; });
            } catch (const std::exception &e) {
                ++failed;
                progress.records -= counted;
                printFailure(progress, [&] { return "fcdb: " + job.input + ": " + e.what(); });
            }
            progress.bytesDone += job.size;
            ++progress.filesDone;
        }
    };
    std::vector<std::thread> pool;
    // Workers that cannot be started (a process limit, memory) leave the files to those that were,
    // this thread among them.
    try {
        pool.reserve(n);
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
    } catch (const std::exception &) {}
    worker();
    for (auto &t : pool) t.join();
    // What was finished is named, after an interrupt too.
    group.finish();
    uint64_t totalRecords = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!placeFailed[i]) totalRecords += jobRecords[i];
    return PoolResult{converted.load(), failed.load(), totalRecords, recovered.load(), lost.load()};
}

} // namespace fcdb
