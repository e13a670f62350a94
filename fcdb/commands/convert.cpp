// convert.cpp: "fcdb convert FILE|DIR... --to DIR -f FORMAT [-j N]": many databases at once, one
// session per file on a pool of threads sharing the one loaded filter. A failed file is reported
// and the others go on.
#include "commands/commands.h"

#include "core/error.h"
#include "core/header.h"
#include "export/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

namespace fcdb {

namespace fs = std::filesystem;

namespace {

struct Job {
    std::string input;
    std::string output;
    uint64_t size = 0;
    int headerCount = 0;
    std::string refusal; // set when the output would replace one of the inputs
};

bool looksLikeDatabase(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char head[18] = {};
    in.read(reinterpret_cast<char *>(head), sizeof head);
    return readHeader(std::span<const unsigned char>(head, static_cast<std::size_t>(in.gcount()))).hasSignature;
}

// Files named on the command line are taken as they are (and fail if they are not databases);
// a folder contributes the files in it whose header carries the database signature.
std::vector<std::string> expandInputs(const std::vector<std::string> &args, int &skipped) {
    std::vector<std::string> files;
    for (const auto &a : args) {
        std::error_code ec;
        if (fs::is_directory(a, ec)) {
            std::vector<std::string> inDir;
            for (const auto &entry : fs::directory_iterator(a, ec)) {
                std::error_code e2;
                if (!entry.is_regular_file(e2)) continue;
                if (looksLikeDatabase(entry.path()))
                    inDir.push_back(entry.path().string());
                else
                    ++skipped;
            }
            if (ec) throw FileError(systemMessage(a, ec.value()));
            std::sort(inDir.begin(), inDir.end());
            files.insert(files.end(), inDir.begin(), inDir.end());
        } else {
            files.push_back(a);
        }
    }
    return files;
}

std::optional<FileId> identityOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An output may replace no input at all, its own or another job's (a database named a.csv
// beside a.fcdb in the output folder).
void refuseInputsAsOutputs(std::vector<Job> &jobs) {
    std::vector<std::pair<FileId, std::string>> inputs;
    for (const auto &j : jobs)
        if (auto id = identityOf(j.input)) inputs.emplace_back(*id, j.input);
    for (auto &j : jobs) {
        const auto out = identityOf(j.output);
        if (!out) continue;
        for (const auto &[id, name] : inputs)
            if (id == *out) {
                j.refusal = j.output + ": is the input database " + name + " itself; nothing was written";
                break;
            }
    }
}

std::vector<Job> planJobs(const std::vector<std::string> &files, const fs::path &to, Format format) {
    std::vector<Job> jobs;
    std::set<std::string> used;
    for (const auto &f : files) {
        const std::string stem = tableNameFor(f);
        std::string name = stem + "." + formatExtension(format);
        for (int k = 2; used.count(name); ++k) name = stem + "-" + std::to_string(k) + "." + formatExtension(format);
        used.insert(name);
        Job j;
        j.input = f;
        j.output = (to / name).string();
        std::error_code ec;
        j.size = fs::file_size(f, ec);
        if (ec) j.size = 0;
        jobs.push_back(j);
    }
    refuseInputsAsOutputs(jobs);
    return jobs;
}

std::string clock(double seconds) {
    if (seconds < 0 || seconds > 359999) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

class Progress {
public:
    Progress(std::size_t files, uint64_t totalBytes, bool enabled)
        : files_(files), totalBytes_(totalBytes ? totalBytes : 1), enabled_(enabled),
          start_(std::chrono::steady_clock::now()) {
        if (enabled_) thread_ = std::thread([this] { run(); });
    }
    ~Progress() { stop(); }

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::lock_guard lock(mutex_);
        clearLine();
    }

    // Prints a line of its own (a failure), keeping the bar below it.
    void print(const std::string &line) {
        std::lock_guard lock(mutex_);
        clearLine();
        std::cerr << line << std::endl;
    }

    std::atomic<uint64_t> records{0};
    std::atomic<uint64_t> bytesDone{0}; // input bytes of finished files
    std::atomic<std::size_t> filesDone{0};

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            draw();
            wake_.wait_for(lock, std::chrono::milliseconds(200));
        }
    }
    void clearLine() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }
    void draw() {
        const double t = elapsed();
        const double fraction = std::min(1.0, static_cast<double>(bytesDone.load()) / static_cast<double>(totalBytes_));
        const int width = 24, filled = static_cast<int>(fraction * width);
        const double rate = t > 0 ? static_cast<double>(records.load()) / t : 0;
        const double left = fraction > 0.001 ? t / fraction - t : -1;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar += std::string(static_cast<std::size_t>(width - filled), '-');
        std::cerr << "\r\033[K[" << bar << "] " << filesDone.load() << "/" << files_ << " files, " << records.load()
                  << " records, " << static_cast<uint64_t>(rate) << " rec/s, " << clock(left) << " left"
                  << std::flush;
        shown_ = true;
    }

    std::size_t files_;
    uint64_t totalBytes_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread thread_;
};

} // namespace

void registerConvertCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("convert", "Export many databases at once into a folder, on several threads");
    struct Args {
        std::vector<std::string> inputs;
        std::string to;
        unsigned jobs = 0;
        FormatOptions format;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->inputs, "Database files, or folders whose databases are all converted")
        ->required()
        ->type_name("");
    cmd->add_option("--to", args->to, "Folder for the outputs (created when missing)")->required()->type_name("DIR");
    cmd->add_option("-j,--jobs", args->jobs, "Files converted at once (default: the number of cores)")->type_name("N");
    args->format.add(cmd);
    cmd->get_option("--format")->description("Output format: csv, tsv, jsonl, json, sqlite, html or sql (default: csv)");
    cmd->callback([&ctx, args] {
        const WriterOptions options = args->format.finish(ctx);
        { TextDecoder check(ctx.encoding); }
        auto lib = ctx.filter();
        int skipped = 0;
        const auto files = expandInputs(args->inputs, skipped);
        std::error_code ec;
        fs::create_directories(args->to, ec);
        if (ec || !fs::is_directory(args->to)) throw FileError(systemMessage(args->to, ec ? ec.value() : ENOTDIR));
        const auto jobs = planJobs(files, args->to, options.format);

        uint64_t totalBytes = 0;
        for (const auto &j : jobs) totalBytes += j.size;
        Progress progress(jobs.size(), totalBytes, isatty(2) && !ctx.quiet && !jobs.empty());
        std::atomic<std::size_t> nextJob{0};
        std::atomic<int> failed{0};
        std::atomic<uint64_t> totalRecords{0};

        auto worker = [&] {
            TextDecoder decoder(ctx.encoding);
            for (std::size_t i; (i = nextJob.fetch_add(1)) < jobs.size();) {
                const Job &job = jobs[i];
                uint64_t counted = 0;
                try {
                    if (!job.refusal.empty()) throw FileError(job.refusal);
                    auto session = ctx.openDatabase(job.input);
                    session->setAllRecords(args->format.allRecords);
                    refuseInputAsOutput(session->file(), job.output);
                    OutputFile out(job.output);
                    const ExportResult r = exportRecords(
                        *session, out, options, decoder, args->format.strict, [&](int n) {
                            progress.records += static_cast<uint64_t>(n) - counted;
                            counted = static_cast<uint64_t>(n);
                        });
                    totalRecords += static_cast<uint64_t>(r.records);
                    if (!ctx.quiet)
                        for (const auto &w : r.warnings)
                            progress.print("fcdb: warning: " + session->file().name() + ": " + w);
                } catch (const FileError &e) {
                    ++failed;
                    progress.records -= counted;
                    progress.print(std::string("fcdb: ") + e.what());
                } catch (const std::exception &e) {
                    ++failed;
                    progress.records -= counted;
                    progress.print("fcdb: " + job.input + ": " + e.what());
                }
                progress.bytesDone += job.size;
                ++progress.filesDone;
            }
        };
        unsigned n = args->jobs ? args->jobs : std::max(1u, std::thread::hardware_concurrency());
        n = static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(1, jobs.size())));
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
        worker();
        for (auto &t : pool) t.join();
        progress.stop();

        const int bad = failed.load();
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", progress.elapsed());
        std::string summary = "fcdb: converted " + std::to_string(jobs.size() - static_cast<std::size_t>(bad)) +
                              " of " + std::to_string(jobs.size()) + " files (" + std::to_string(totalRecords.load()) +
                              " records) to " + args->to + " in " + secs + " s";
        if (bad) summary += "; " + std::to_string(bad) + " failed";
        if (skipped) summary += "; " + std::to_string(skipped) + " files in folders were not databases";
        if (!ctx.quiet || bad) std::cerr << summary << std::endl;
        if (bad) ctx.exitCode = 1;
    });
}

} // namespace fcdb
