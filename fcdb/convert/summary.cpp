// summary.cpp: composing convert's summary line.
#include "convert/summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace fcdb {

// Builds the line clause by clause, leaving out a clause whose count is zero. Recovered files are
// already among the converted ones, so they are named as a part of them and never added to a
// total.
std::string summaryLine(const SummaryFacts &facts, const std::vector<PassedOver> &passedOver) {
    const int bad = facts.result.failed, done = facts.result.converted;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", facts.seconds);
    std::string summary = std::string(facts.interrupted ? "fcdb: interrupted: converted " : "fcdb: converted ") +
                          std::to_string(done) + " of " + std::to_string(facts.jobs) + " files (" +
                          std::to_string(facts.result.records) + " records) " + facts.destination + " in " + secs +
                          " s";
    if (facts.result.recovered)
        summary += "; " + std::to_string(facts.result.recovered) + " of them recovered (" +
                   std::to_string(facts.result.lost) + " records lost)";
    if (bad) summary += "; " + std::to_string(bad) + " failed";
    // With 10 jobs, 6 converted and 1 failed, 3 are not done. The subtraction is unsigned, so
    // converted and failed together must not exceed jobs.
    if (facts.interrupted)
        summary += "; " + std::to_string(facts.jobs - static_cast<std::size_t>(done + bad)) + " not done";
    if (!passedOver.empty()) {
        // "3 passed over (not a database: 2, a link to nothing: 1)": the reasons without their details.
        std::map<std::string, int> whys;
        // Reasons that differ only in their details share one count. The map keeps its keys
        // sorted, so the order of the reasons does not depend on the order the files were found
        // in.
        for (const auto &p : passedOver) {
            // Cuts at the first "(" or ":"; a reason with neither is kept whole, as substr takes
            // npos for the rest of the string.
            const std::string why = p.why.substr(0, p.why.find_first_of("(:"));
            // Drops the blank left before a "(": "a link (x)" is cut to "a link " and counted as
            // "a link". For a blank reason npos + 1 wraps to 0, giving an empty key.
            ++whys[why.substr(0, why.find_last_not_of(' ') + 1)];
        }
        summary += "; " + std::to_string(passedOver.size()) + " passed over (";
        bool first = true;
        for (const auto &[why, count] : whys) {
            summary += (first ? "" : ", ") + why + ": " + std::to_string(count);
            first = false;
        }
        summary += facts.verbose ? ")" : "; --verbose names them)";
    }
    if (facts.kept) summary += "; " + std::to_string(facts.kept) + " kept (their outputs were there already)";
    if (!facts.namedAlike.empty()) {
        // A few are named here; a long list is for --verbose, which names every one before the run.
        constexpr std::size_t kListed = 10;
        // Verbose lists none here and says "(named above)" instead. Otherwise 12 names give the
        // first 10 and "and 2 more".
        const std::size_t listed = facts.verbose ? 0 : std::min(kListed, facts.namedAlike.size());
        summary += "; " + std::to_string(facts.namedAlike.size()) + " inputs named alike";
        for (std::size_t i = 0; i < listed; ++i) summary += (i ? ", " : ": ") + facts.namedAlike[i];
        if (facts.verbose)
            summary += " (named above)";
        else if (listed < facts.namedAlike.size())
            summary += " and " + std::to_string(facts.namedAlike.size() - listed) + " more (--verbose names them)";
    }
    return summary;
}

// An empty table name means the job writes a file of its own, so the output path is named instead;
// namedAs makes the same test.
std::string keptWhy(const Job &job) {
    return "its output " + (job.table.empty() ? job.output : "table " + job.table) + " is there already";
}

std::string namedAs(const Job &job) {
    if (!job.table.empty()) return job.input + " -> table " + job.table;
    return job.input + " -> " + std::filesystem::path(job.output).filename().string();
}

} // namespace fcdb
