// plan.cpp: naming convert's outputs (or --into's tables) and refusing those that would replace
// an input, its own or another job's.
#include "convert/plan.h"

#include "convert/parallel.h"
#include "core/encoding.h"
#include "export/pipeline.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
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

} // namespace fcdb
