// convert.cpp: "fcdb convert FILE|DIR... --to DIR -f FORMAT [-j N]": many databases at once, one
// session per file on a pool of threads sharing the one loaded filter. A failed file is reported
// and the others go on. With --into FILE.sqlite every file becomes a table of one database.
#include "commands/commands.h"

#include "core/error.h"
#include "core/header.h"
#include "core/output.h"
#include "export/pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

namespace fcdb {

namespace fs = std::filesystem;

namespace {

struct Job {
    std::string input;
    std::string output;
    std::string table; // --into: the file's table in the one database
    uint64_t size = 0;
    int headerCount = 0;
    std::string refusal; // set when the output would replace one of the inputs
};

// One input: a file named on the command line or a database found in a folder, with what a
// look at it found (its identity when it is a regular file, and its size).
struct Input {
    std::string path;
    std::optional<FileId> id;
    uint64_t size = 0;
};

// An entry of a folder: a file still to be looked at, or one already passed over (why set).
struct Entry {
    std::string path;
    bool listedRegular = false; // the folder's listing says it is a regular file
    std::optional<std::string> why;
    std::optional<FileId> id;
    uint64_t size = 0;
};

// Looks at one entry found in a folder: sets why when it is passed over, else its identity and
// size. A file the listing calls regular is opened straight away and the open file says the
// rest (one open, fstat, read and close); anything else is looked at by its path first, so that
// a pipe or a device is never opened.
void lookAt(Entry &e) {
    if (!e.listedRegular) {
        struct stat st {};
        if (::stat(e.path.c_str(), &st) != 0) {
            const int err = errno;
            struct stat link {};
            if (::lstat(e.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                e.why = "a link to nothing";
                return;
            }
            e.why = std::strerror(err);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            e.why = "a folder (--recursive converts what it holds)";
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            e.why = "not a regular file";
            return;
        }
    }
    // O_NONBLOCK: should a pipe have taken the file's place since the listing, the open
    // does not wait for a writer.
    const int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        e.why = std::string("unreadable: ") + std::strerror(errno);
        return;
    }
    struct stat st {};
    unsigned char head[kSignatureEnd] = {};
    std::size_t got = 0;
    if (::fstat(fd, &st) != 0) {
        e.why = std::string("unreadable: ") + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        e.why = "a folder (--recursive converts what it holds)";
    } else if (!S_ISREG(st.st_mode)) {
        e.why = "not a regular file";
    } else {
        while (got < sizeof head) {
            const ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) e.why = std::string("unreadable: ") + std::strerror(errno);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (!e.why && !hasSignature(std::span<const unsigned char>(head, got))) e.why = "not a database";
        e.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        e.size = static_cast<uint64_t>(st.st_size);
    }
    ::close(fd);
}

// What folder / name is, as std::filesystem joins them, without the name: prefix + name joins
// many names to one folder without parsing its path each time.
std::string joinPrefix(const fs::path &folder) {
    std::string prefix = folder.string();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

// Adds the entries of folder (and with recursive, those of the folders below it) to entries, in
// the order the folder lists them. Only what the listing itself tells is settled here (a folder
// to go into, a link to a folder); the files are looked at later, on several threads. A folder
// named on the command line that cannot be read is an error; one found below it is passed over
// like any other unreadable entry.
void walkFolder(const fs::path &folder, bool recursive, bool named, std::vector<Entry> &entries) {
    DIR *dir = ::opendir(folder.c_str());
    int err = dir ? 0 : errno;
    const std::string prefix = joinPrefix(folder);
    while (dir) {
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            err = errno;
            break;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        Entry e;
        e.path = prefix;
        e.path += name;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(e.path.c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        }
        if (recursive && type == DT_DIR) {
            walkFolder(e.path, recursive, false, entries);
            continue;
        }
        struct stat target {};
        if (recursive && type == DT_LNK && ::stat(e.path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            e.why = "a link to a folder (not followed)";
        else if (type == DT_DIR)
            e.why = "a folder (--recursive converts what it holds)";
        e.listedRegular = type == DT_REG;
        entries.push_back(std::move(e));
    }
    if (dir) ::closedir(dir);
    if (!err) return;
    if (named) throw FileError(systemMessage(folder.string(), err));
    Entry e;
    e.path = folder.string();
    e.why = std::string("unreadable folder: ") + std::strerror(err);
    entries.push_back(std::move(e));
}

struct PassedOver {
    std::string path, why;
};

// Runs fn(i) for every i below n on up to `threads` threads (the calling one among them).
template <typename Fn>
void forEachParallel(std::size_t n, unsigned threads, Fn fn) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, n); ++t) pool.emplace_back(run);
    run();
    for (auto &t : pool) t.join();
}

// Files named on the command line are taken as they are (and fail if they are not databases);
// a folder contributes the files in it whose header carries the database signature, and with
// recursive those of the folders below it too. Everything else found in a folder is passed over.
// The same file named twice (or named and also found in a named folder) is converted once:
// files are told apart by device and inode, so another spelling of a path is the same file.
// The folders are listed first, then every file is looked at once, on `threads` threads.
std::vector<Input> expandInputs(const std::vector<std::string> &args, bool recursive, unsigned threads,
                                std::vector<PassedOver> &passedOver) {
    struct Arg {
        bool folder = false;
        std::size_t first = 0, last = 0; // a folder's entries
        Input named;                     // a named file
        bool found = false;              // the named file's stat succeeded
    };
    std::vector<Arg> parts(args.size());
    std::vector<Entry> entries;
    for (std::size_t a = 0; a < args.size(); ++a) {
        std::error_code ec;
        parts[a].folder = fs::is_directory(args[a], ec);
        parts[a].first = entries.size();
        if (parts[a].folder) walkFolder(args[a], recursive, true, entries);
        parts[a].last = entries.size();
        parts[a].named.path = args[a];
    }
    forEachParallel(entries.size() + args.size(), threads, [&](std::size_t i) {
        if (i < entries.size()) {
            if (!entries[i].why) lookAt(entries[i]);
            return;
        }
        Arg &p = parts[i - entries.size()];
        struct stat st {};
        if (p.folder || p.named.path == "-" || ::stat(p.named.path.c_str(), &st) != 0) return;
        p.found = true;
        p.named.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        p.named.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        if (!S_ISREG(st.st_mode)) p.named.id.reset(); // a pipe is read, never written over
    });

    std::vector<Input> files;
    files.reserve(entries.size() + args.size());
    struct IdHash {
        std::size_t operator()(const FileId &id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
    };
    std::unordered_set<FileId, IdHash> ids;
    ids.reserve(entries.size() + args.size());
    std::set<std::string> names; // standard input, or paths that fail later on their own
    auto firstTime = [&](const Input &in, const std::optional<FileId> &seenAs) {
        if (seenAs) return ids.insert(*seenAs).second;
        return names.insert(in.path).second;
    };
    for (auto &p : parts) {
        if (!p.folder) {
            std::optional<FileId> seenAs;
            if (p.found) seenAs = p.named.id;
            if (firstTime(p.named, seenAs)) files.push_back(std::move(p.named));
            continue;
        }
        std::vector<std::size_t> inDir;
        for (std::size_t i = p.first; i < p.last; ++i) {
            if (entries[i].why)
                passedOver.push_back({entries[i].path, *entries[i].why});
            else
                inDir.push_back(i);
        }
        std::sort(inDir.begin(), inDir.end(),
                  [&](std::size_t x, std::size_t y) { return entries[x].path < entries[y].path; });
        for (std::size_t i : inDir) {
            Input in{std::move(entries[i].path), entries[i].id, entries[i].size};
            if (firstTime(in, in.id)) files.push_back(std::move(in));
        }
    }
    return files;
}

std::optional<FileId> identityOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Whether folder holds nothing (then no output there can replace a file).
bool holdsNothing(const std::string &folder) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool empty = true;
    for (const dirent *d; empty && (d = ::readdir(dir));) {
        const std::string_view name = d->d_name;
        empty = name == "." || name == "..";
    }
    ::closedir(dir);
    return empty;
}

// An output may replace no input at all, its own or another job's (a database named a.csv
// beside a.fcdb in the output folder). Each output is looked at, before any output is named,
// on `threads` threads; in an empty folder there is nothing to look at.
void refuseInputsAsOutputs(std::vector<Job> &jobs, const std::vector<Input> &files, unsigned threads,
                           bool outputsAreNew) {
    if (outputsAreNew || jobs.empty()) return;
    std::vector<std::optional<FileId>> out(jobs.size());
    const bool oneOutput =
        std::all_of(jobs.begin(), jobs.end(), [&](const Job &j) { return j.output == jobs[0].output; });
    if (oneOutput) {
        const auto id = identityOf(jobs[0].output);
        std::fill(out.begin(), out.end(), id);
    } else {
        forEachParallel(jobs.size(), threads, [&](std::size_t i) { out[i] = identityOf(jobs[i].output); });
    }
    std::map<std::pair<uint64_t, uint64_t>, std::string> inputs; // the first input of each identity
    for (const auto &f : files)
        if (f.id) inputs.emplace(std::make_pair(f.id->device, f.id->inode), f.path);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!out[i]) continue;
        const auto it = inputs.find({out[i]->device, out[i]->inode});
        if (it != inputs.end())
            jobs[i].refusal = jobs[i].output + ": is the input database " + it->second + " itself; nothing was written";
    }
}

// Set by SIGINT while convert runs: the files being written are given up, no new one is started,
// and the summary of what was finished is still printed. A second Ctrl-C ends fcdb at once.
volatile std::sig_atomic_t interrupted = 0;
struct sigaction beforeConvert {};

extern "C" void onInterrupt(int) {
    interrupted = 1;
    ::sigaction(SIGINT, &beforeConvert, nullptr);
}

class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &beforeConvert);
    }
    ~InterruptGuard() { ::sigaction(SIGINT, &beforeConvert, nullptr); }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

struct Interrupted {};

std::vector<Job> planJobs(const std::vector<Input> &files, const fs::path &to, Format format, unsigned threads,
                          bool outputsAreNew) {
    const std::string extension = std::string(".") + formatExtension(format);
    const std::string prefix = joinPrefix(to);
    std::vector<Job> jobs(files.size());
    std::unordered_set<std::string> used;
    used.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string stem = tableNameFor(files[i].path);
        std::string name = stem + extension;
        for (int k = 2; used.count(name); ++k) name = stem + "-" + std::to_string(k) + extension;
        jobs[i].input = files[i].path;
        jobs[i].output = prefix + name;
        jobs[i].size = files[i].size;
        used.insert(std::move(name));
    }
    refuseInputsAsOutputs(jobs, files, threads, outputsAreNew);
    return jobs;
}

// --into: every job writes to the one database, its table named after its file, made unique
// with "-2", "-3"... ignoring ASCII case as SQLite does.
void nameTables(std::vector<Job> &jobs, const std::vector<Input> &files, const std::string &into, unsigned threads) {
    auto folded = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::set<std::string> used;
    for (auto &j : jobs) {
        const std::string stem = sanitizeUtf8(tableNameFor(j.input));
        std::string name = stem;
        for (int k = 2; used.count(folded(name)); ++k) name = stem + "-" + std::to_string(k);
        used.insert(folded(name));
        j.output = into;
        j.table = name;
        j.refusal.clear(); // planJobs judged the per-file outputs
    }
    refuseInputsAsOutputs(jobs, files, threads, false);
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

    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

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
                  << " records, " << static_cast<uint64_t>(rate) << " rec/s, " << clock(left) << " left" << std::flush;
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
        std::atomic<std::size_t> nextJob{0};
        std::atomic<int> failed{0}, converted{0};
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
            TextDecoder decoder(ctx.encoding);
            for (std::size_t i; !interrupted && (i = nextJob.fetch_add(1)) < jobs.size();) {
                const Job &job = jobs[i];
                uint64_t counted = 0;
                std::unique_ptr<OutputFile> out;
                try {
                    if (!job.refusal.empty()) throw FileError(job.refusal);
                    auto session = ctx.openDatabase(job.input);
                    session->setAllRecords(args->format.allRecords);
                    out = std::make_unique<OutputFile>(job.output, &group, static_cast<int>(i));
                    WriterOptions jobOptions = options;
                    if (!job.table.empty()) jobOptions.table = job.table;
                    const ExportResult r =
                        exportRecords(*session, *out, jobOptions, decoder, args->format.strict, [&](int n) {
                            progress.records += static_cast<uint64_t>(n) - counted;
                            counted = static_cast<uint64_t>(n);
                            // Thrown out of the export, which then leaves no output file (unless
                            // it comes after the output was committed: the file is then done).
                            if (interrupted) throw Interrupted{};
                        });
                    jobRecords[i] = static_cast<uint64_t>(r.records);
                    ++converted;
                    if (!ctx.quiet)
                        for (const auto &w : r.warnings)
                            progress.print("fcdb: warning: " + session->file().name() + ": " + w);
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
                    const std::string what = e.what();
                    const bool named = what.rfind(job.input + ":", 0) == 0;
                    progress.print("fcdb: " + (job.table.empty() || named ? what : job.input + ": " + what));
                } catch (const std::exception &e) {
                    ++failed;
                    progress.records -= counted;
                    progress.print("fcdb: " + job.input + ": " + e.what());
                }
                progress.bytesDone += job.size;
                ++progress.filesDone;
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
        worker();
        for (auto &t : pool) t.join();
        // What was finished is named, after an interrupt too.
        group.finish();
        uint64_t totalRecords = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (!placeFailed[i]) totalRecords += jobRecords[i];
        progress.stop();

        const int bad = failed.load(), done = converted.load();
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", progress.elapsed());
        std::string summary = std::string(interrupted ? "fcdb: interrupted: converted " : "fcdb: converted ") +
                              std::to_string(done) + " of " + std::to_string(jobs.size()) + " files (" +
                              std::to_string(totalRecords) + " records) " +
                              (args->into.empty() ? "to " + args->to : "into " + args->into) + " in " + secs + " s";
        if (bad) summary += "; " + std::to_string(bad) + " failed";
        if (interrupted)
            summary += "; " + std::to_string(jobs.size() - static_cast<std::size_t>(done + bad)) + " not done";
        if (!passedOver.empty()) {
            // "3 passed over (not a database: 2, a link to nothing: 1)": the reasons without their details.
            std::map<std::string, int> whys;
            for (const auto &p : passedOver) {
                const std::string why = p.why.substr(0, p.why.find_first_of("(:"));
                ++whys[why.substr(0, why.find_last_not_of(' ') + 1)];
            }
            summary += "; " + std::to_string(passedOver.size()) + " passed over (";
            bool first = true;
            for (const auto &[why, count] : whys) {
                summary += (first ? "" : ", ") + why + ": " + std::to_string(count);
                first = false;
            }
            summary += args->verbose ? ")" : "; --verbose names them)";
        }
        if (!ctx.quiet || bad || interrupted) std::cerr << summary << std::endl;
        if (bad) ctx.exitCode = 1;
        if (interrupted) ctx.exitCode = 130;
    });
}

} // namespace fcdb
