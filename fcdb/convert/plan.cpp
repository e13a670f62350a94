// plan.cpp: naming convert's outputs (or --into's tables) and refusing those that would replace
// an input, its own or another job's.
#include "convert/plan.h"

#include "convert/parallel.h"
#include "encoding/decoder.h"
#include "core/error.h"
#include "export/pipeline.h"

#include "libraries/sqlite_library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace fcdb {

namespace fs = std::filesystem;

namespace {

std::optional<FileId> identityOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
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

std::string folded(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Marks the jobs that share their plain name (plain[i]) with another, and those that did not get it.
void markNamedAlike(std::vector<Job> &jobs, const std::vector<std::string> &plain,
                    const std::vector<std::string> &given) {
    std::unordered_map<std::string, int> count;
    for (const auto &p : plain) ++count[p];
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].namedAlike = count[plain[i]] > 1 || given[i] != plain[i];
}

// The tables --into's database holds already, folded as SQLite compares names. Nothing when it
// is missing or not a database (the jobs then fail, or make it, on their own).
std::unordered_set<std::string> tablesIn(const std::string &path, int lockTimeoutMs) {
    std::unordered_set<std::string> names;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return names;
    sqlite3 *db = nullptr;
    if (sqlite().open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite().busy_timeout(db, lockTimeoutMs);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite().prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) ==
            SQLITE_OK)
            while (sqlite().step(stmt) == SQLITE_ROW)
                if (const auto *name = sqlite().column_text(stmt, 0))
                    names.insert(folded(reinterpret_cast<const char *>(name)));
        sqlite().finalize(stmt);
    }
    sqlite().close(db);
    return names;
}

} // namespace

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

std::vector<Job> planJobs(const std::vector<Input> &files, const fs::path &to, Format format, unsigned threads,
                          bool outputsAreNew) {
    const std::string extension = std::string(".") + formatExtension(format);
    const std::string prefix = joinPrefix(to);
    std::vector<Job> jobs(files.size());
    std::vector<std::string> plain(files.size()), given(files.size());
    std::unordered_set<std::string> used;
    used.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string stem = tableNameFor(files[i].path);
        std::string name = stem + extension;
        plain[i] = name;
        for (int k = 2; used.count(name); ++k) name = stem + "-" + std::to_string(k) + extension;
        jobs[i].input = files[i].path;
        jobs[i].output = prefix + name;
        jobs[i].size = files[i].size;
        given[i] = name;
        used.insert(std::move(name));
    }
    markNamedAlike(jobs, plain, given);
    refuseInputsAsOutputs(jobs, files, threads, outputsAreNew);
    return jobs;
}

void nameTables(std::vector<Job> &jobs, const std::vector<Input> &files, const std::string &into, unsigned threads) {
    std::vector<std::string> plain(jobs.size()), given(jobs.size());
    std::set<std::string> used;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job &j = jobs[i];
        const std::string stem = sanitizeUtf8(tableNameFor(j.input));
        std::string name = stem;
        for (int k = 2; used.count(folded(name)); ++k) name = stem + "-" + std::to_string(k);
        used.insert(folded(name));
        plain[i] = folded(stem);
        given[i] = folded(name);
        j.output = into;
        j.table = name;
        j.refusal.clear(); // planJobs judged the per-file outputs
    }
    markNamedAlike(jobs, plain, given);
    refuseInputsAsOutputs(jobs, files, threads, false);
}

ConvertPlan planConvert(const PlanRequest &request) {
    ConvertPlan plan;
    const auto files = expandInputs(request.inputs, request.recursive, request.threads, plan.passedOver);
    const bool into = !request.into.empty();
    std::error_code ec;
    if (!into) fs::create_directories(request.to, ec);
    if (!into && (ec || !fs::is_directory(request.to)))
        throw FileError::system(FileSide::Output, request.to, ec ? ec.value() : ENOTDIR);
    // A folder that holds nothing yet needs none of its outputs looked at.
    const bool outputsAreNew = !into && holdsNothing(request.to);
    // (With --into the one database is judged by nameTables instead.)
    plan.jobs = planJobs(files, into ? "." : request.to, request.format, request.threads, outputsAreNew || into);
    if (into) nameTables(plan.jobs, files, request.into, request.threads);
    if (!request.keepExisting) return plan;
    if (into) {
        const auto tables = tablesIn(request.into, request.lockTimeoutMs);
        for (auto &j : plan.jobs) j.kept = j.refusal.empty() && tables.count(folded(j.table));
    } else if (!outputsAreNew) {
        std::vector<char> there(plan.jobs.size());
        forEachParallel(plan.jobs.size(), request.threads, [&](std::size_t i) {
            struct stat st {};
            there[i] = ::stat(plan.jobs[i].output.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        });
        for (std::size_t i = 0; i < plan.jobs.size(); ++i) plan.jobs[i].kept = there[i] && plan.jobs[i].refusal.empty();
    }
    return plan;
}

} // namespace fcdb
