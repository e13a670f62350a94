// recover_score.cpp: fcbench-recover, the damage benchmark of recovery. It makes databases of
// both variants with known content, damages a copy of each in every way of damage.h, recovers
// each copy through fcdb's library and scores the rows against the undamaged file's export
// (score.h). It prints one table per variant; see docs/performance.md.
//
//   fcbench-recover [--files N] [--threads T] [--seed S] [--baseline] [--no-partial]
//                   [--keep DIR] [--save-all DIR] [--explain] [--wrong-only] [--damage KINDS]
//                   [--variant new|old] [--check]
//   fcbench-recover --kinds | --self-check
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "corpus.h"
#include "damage.h"
#include "run.h"
#include "score.h"

namespace {

using namespace fcrecbench;

// Measures how many rows come back from damaged databases and how many of those rows are wrong.
// Parse fills an Options, then main loads one Runner, creates the output directories and starts
// worker threads that take sample numbers from a shared counter. For each sample and variant a
// worker exports the undamaged bytes, applies the chosen kinds of damage and passes each outcome
// to Score, which adds to the worker's own tallies. These are summed under the mutex as a worker
// ends. After joining the threads, main prints the sums and, with --check, turns them into the
// exit code.
constexpr const char *kUsage =
    "usage: fcbench-recover [--files N] [--threads T] [--seed S] [--baseline] [--no-partial]\n"
    "                       [--keep DIR] [--save-all DIR] [--explain] [--wrong-only] [--damage KINDS]\n"
    "                       [--variant new|old] [--check]\n"
    "       fcbench-recover --kinds | --self-check\n"
    "Makes N databases of each variant (default 10000), damages a copy of each in every way\n"
    "(none, truncation, 1/3/5% of the blocks zeroed or random, one record's links or run count, the\n"
    "header, the form's first block; the header's variant byte, field count and record count, bytes\n"
    "in front, bytes put in or taken out in the middle, a text-mode transfer and its reverse, a\n"
    "second database appended, a cut at the first 0x1A, padding at the end, a one-field file with\n"
    "empty records and a broken chain, the header lost behind bytes in front, a second database\n"
    "appended with its header lost), recovers each copy and scores it against the undamaged\n"
    "file's export: recall of the records whose blocks survive whole (where they lay or moved),\n"
    "precision errors, and rows given as found that are no record.\n"
    "  --threads T   worker threads (default 6)\n"
    "  --seed S      first sample's seed (default 1); sample i uses S + i\n"
    "  --baseline    score the plain export of each damaged file instead of recovery\n"
    "  --no-partial  recover without partial records\n"
    "  --keep DIR    write the first few files that miss a record or have a precision error\n"
    "                (SEED-VARIANT-KIND.fcdb and the undamaged SEED-VARIANT.fcdb) into DIR\n"
    "  --save-all DIR  write every damaged file (SEED-VARIANT-KIND.fcdb) into DIR, to compare what\n"
    "                two builds make of the same files\n"
    "  --explain     say, on standard error, what is wrong with each of the first rows that miss\n"
    "                or err\n"
    "  --wrong-only  keep and explain only the files that give a wrong row (an intact or partial\n"
    "                row equal to no record), not those that only miss records\n"
    "  --damage KINDS  only these ways of damage, comma-separated, each by its short name or\n"
    "                as named in the table (\"random5\" or \"5% random\"); --only is the same\n"
    "  --kinds       list the ways of damage (short name, table name, variants) and exit\n"
    "  --self-check  check that each way of damage does to a few files what it should; exit 1 if not\n"
    "  --variant V   only the new or only the old variant's databases\n"
    "  --check       exit 1 unless the targets are met: no precision error; recall 100% in the\n"
    "                new variant, 99% in the old (95% with its header destroyed); for the damage\n"
    "                to the frame (the header's words onwards) recall 99% in both and at most\n"
    "                0.5% of found rows no record; never no row while a record survived\n";

// Kinds are addressed by their position in kAllDamage, in Options::chosen and in the tally arrays
// alike, so all of them must keep this length and order. As a compile-time constant it can size
// the arrays.
constexpr int kKinds = static_cast<int>(std::size(kAllDamage));
// Limits --keep and --explain separately: each has its own counter in main, shared by all threads,
// variants and kinds.
constexpr int kKeepAtMost = 40;

// The initial values hold for whatever the command line leaves out. An empty keep, saveAll or
// filter counts as not given. The workers read this struct without a lock, so it must not change
// once they run.
struct Options {
    long files = 10000;
    int threads = 6;
    uint64_t seed = 1;
    bool baseline = false, partial = true, check = false, explain = false, wrongOnly = false;
    std::string keep, saveAll;
    std::string filter;
    std::vector<bool> chosen = std::vector<bool>(std::size(kAllDamage), true); // --damage
    int variants = 3; // --variant: bit 0 the new variant, bit 1 the old
};

// Accepts a whole decimal number from lo to hi, both included, and sets out only on success.
// strtol stops at the first character it cannot use, so "12x" fails because end points at the x,
// and "" fails because end is still at text. errno is cleared first because strtol sets it on
// overflow but does not reset it.
bool Number(const char *text, long lo, long hi, long &out) {
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text || n < lo || n > hi) return false;
    out = n;
    return true;
}

// Each comma-separated name, short or as in the table, picks its kind; false on a name of none.
bool Choose(const std::string &list, std::vector<bool> &chosen) {
    // Starting from nothing picked makes a second --damage replace the first instead of adding to
    // it.
    std::fill(chosen.begin(), chosen.end(), false);
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        // In "ab,cde" the comma is at 2, so the first name is two characters long and the next
        // starts at 3, where find gives npos and the rest is taken. After a trailing comma start
        // equals the size, which substr allows, and the empty name is looked up like any other.
        std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool known = false;
        for (int k = 0; k < kKinds; ++k)
            if (name == DamageKey(kAllDamage[k]) || name == DamageName(kAllDamage[k])) known = chosen[k] = true;
        if (!known) {
            std::fprintf(stderr, "fcbench-recover: no way of damage is named \"%s\" (see --kinds)\n", name.c_str());
            return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Values are consumed by ++i inside the conditions. A number out of range fails its own branch, no
// later branch matches the same word, and the last else returns false; an option lacking its value
// ends there too. When an option with a value is repeated, the later one wins.
bool Parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        long n = 0;
        bool hasValue = i + 1 < argc;
        if (a == "--files" && hasValue && Number(argv[++i], 1, 10000000, n))
            o.files = n;
        else if (a == "--threads" && hasValue && Number(argv[++i], 1, 256, n))
            o.threads = static_cast<int>(n);
        else if (a == "--seed" && hasValue && Number(argv[++i], 0, 1L << 40, n))
            o.seed = static_cast<uint64_t>(n);
        else if (a == "--keep" && hasValue)
            o.keep = argv[++i];
        else if (a == "--save-all" && hasValue)
            o.saveAll = argv[++i];
        else if (a == "--filter" && hasValue)
            o.filter = argv[++i];
        else if (a == "--baseline")
            o.baseline = true;
        else if (a == "--no-partial")
            o.partial = false;
        else if (a == "--check")
            o.check = true;
        else if (a == "--explain")
            o.explain = true;
        else if (a == "--wrong-only")
            o.wrongOnly = true;
        else if ((a == "--damage" || a == "--only") && hasValue) {
            if (!Choose(argv[++i], o.chosen)) return false;
        } else if (a == "--variant" && hasValue &&
                   (std::strcmp(argv[i + 1], "new") == 0 || std::strcmp(argv[i + 1], "old") == 0))
            o.variants = std::strcmp(argv[++i], "new") == 0 ? 1 : 2;
        else
            return false;
    }
    return true;
}

// An existing file of that name is replaced. Trouble with the file is only a message on standard
// error: neither the scores nor the exit code depend on it.
void Save(const std::filesystem::path &path, const fcw::Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "fcbench-recover: cannot write %s\n", path.c_str());
}

// An empty whole has no share and gives "-". For the cap, take 99999 of 100000: the share is
// 99.999, which two decimals would print as 100.00, so it is shown as 99.99.
std::string Percent(long part, long whole) {
    if (whole == 0) return "-";
    char text[32];
    double p = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    // Never round a shortfall up to 100.
    if (part < whole && p > 99.995) p = 99.99;
    std::snprintf(text, sizeof text, "%.2f %%", p);
    return text;
}

// The damage to the frame: the kinds from the header's words onwards.
bool FrameDamage(Damage kind) { return static_cast<int>(kind) >= static_cast<int>(Damage::VariantBit); }

// The least recall that --check accepts, as a fraction. The order of the tests matters: the
// undamaged copy must give everything, damage to the frame gets 0.99 before the variant is looked
// at, and only then do the variants differ.
double Target(bool newVariant, Damage kind) {
    if (kind == Damage::None) return 1.0;
    if (FrameDamage(kind)) return 0.99;
    if (newVariant) return 1.0;
    return kind == Damage::Header ? 0.95 : 0.99;
}

constexpr double kFoundNoRecordAtMost = 0.005; // of the found rows, in the damage to the frame

// An empty whole gives 0, which suits a share of errors. For recall the caller must handle that
// case itself, since 0 would read as everything lost.
double Share(long part, long whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Wrong rows: intact or partial rows equal to no record (not records, and glued ones not
// given as found); found, no record: found rows equal to none, glued ones included; files, no
// row: files that gave nothing while a record survived whole.
void Print(bool newVariant, const Tally (&tallies)[kKinds], const std::vector<bool> &chosen) {
    std::printf("\n%s variant\n\n", newVariant ? "New" : "Old");
    std::printf("| damage | files | untouched records | recall | rows intact / found / partial | not records | glued | "
                "deleted not found | found, no record | twice | report mismatch | failed | wrong rows | "
                "found rows no record | files, no row |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int k = 0; k < kKinds; ++k) {
        // The workers skip kinds by the same test, so a kind left out here has only zeros in its
        // tally.
        if (!chosen[static_cast<size_t>(k)] || !Applies(kAllDamage[k], newVariant)) continue;
        const Tally &t = tallies[k];
        std::printf(
            "| %s | %ld | %ld | %s | %ld / %ld / %ld | %ld | %ld | %ld | %ld | %ld | %ld | %ld | %ld | %s | %ld |\n",
            DamageName(kAllDamage[k]), t.files, t.untouched, Percent(t.delivered, t.untouched).c_str(), t.intact,
            t.found, t.partial, t.notRecords, t.glued, t.deletedNotFound, t.foundWrong, t.duplicates, t.reportMismatch,
            t.failures, t.wrongRows(), Percent(t.foundNoRecord(), t.found).c_str(), t.nothing);
    }
}

} // namespace

// Returns 2 for a bad command line, 1 for a failure or an unmet target, and otherwise 0. --help,
// --kinds and --self-check work only as the sole argument; beside others they reach Parse, which
// does not know them.
int main(int argc, char **argv) {
    Options o;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        // Buffered output may fail only when it is flushed, for instance on a full disk, so the
        // flush decides the exit code.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--kinds") == 0) {
        for (Damage k : kAllDamage)
            std::printf("%-16s %-26s %s\n", DamageKey(k), DamageName(k),
                        Applies(k, true) && Applies(k, false) ? "both" : (Applies(k, true) ? "new" : "old"));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) {
        std::vector<std::string> wrong = SelfCheck(40);
        // The findings go to standard error and the verdict to standard output; an empty list
        // means every check passed.
        for (const std::string &w : wrong) std::fprintf(stderr, "fcbench-recover: self-check: %s\n", w.c_str());
        std::printf("self-check of %d ways of damage: %s\n", kKinds, wrong.empty() ? "all well" : "FAILED");
        return wrong.empty() ? 0 : 1;
    }
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::unique_ptr<Runner> runner;
    try {
        const char *env = std::getenv("FCDB_FILTER");
        // --filter comes first, then a non-empty FCDB_FILTER from the environment, then the
        // built-in path.
        std::string path = !o.filter.empty() ? o.filter : (env && *env ? env : FCRECBENCH_FILTER);
        runner = std::make_unique<Runner>(path, o.baseline, o.partial);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fcbench-recover: %s\n", e.what());
        return 1;
    }
    // Done before any thread starts, so that a directory that cannot be made ends the run at once
    // instead of after hours of failed saves.
    for (const std::string *dir : {&o.keep, &o.saveAll}) {
        if (dir->empty()) continue;
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        if (ec) {
            std::fprintf(stderr, "fcbench-recover: cannot create %s: %s\n", dir->c_str(), ec.message().c_str());
            return 1;
        }
    }

    // The first index is 0 for the new variant and 1 for the old, the same numbers as the bits of
    // Options::variants. Workers write here only under the mutex.
    Tally total[2][kKinds];
    std::mutex mutex;
    std::atomic<long> nextSample{0};
    std::atomic<int> kept{0}, explained{0};
    std::atomic<bool> broken{false};
    std::string brokenWhy;

    // The body of each thread. Counting into its own tallies lets it score without a lock; the
    // mutex is needed only for brokenWhy, total and the explanations on standard error.
    auto work = [&] {
        Tally mine[2][kKinds];
        // fetch_add gives each number to one worker, so no sample is counted twice, and who takes
        // which does not change the sums. Testing broken here lets the other threads stop after
        // their current sample.
        for (long i; (i = nextSample.fetch_add(1)) < o.files && !broken;) {
            // The seed goes to both MakeSample and Apply, so sample 7 of a run with --seed 50 can
            // be repeated alone with --seed 57 --files 1.
            uint64_t seed = o.seed + static_cast<uint64_t>(i);
            for (int v = 0; v < 2; ++v) {
                if (!(o.variants & (1 << v))) continue;
                bool newVariant = v == 0;
                Sample sample = MakeSample(newVariant, seed);
                Expected expected;
                try {
                    expected.live = runner->exportRows(sample.written.bytes);
                    // Score also needs the texts of the deleted records, to tell whether a found
                    // row equals one. They come from exporting a second form of the sample, and
                    // with none deleted the list stays empty.
                    if (sample.deleted > 0) expected.deleted = runner->exportRows(DeletedAsLive(sample));
                } catch (const std::exception &e) {
                    // Without the undamaged export there is nothing to score against, so the whole
                    // run ends. This worker's tallies are dropped, which is harmless because main
                    // prints no table once broken is set.
                    std::lock_guard lock(mutex);
                    brokenWhy = "the undamaged sample " + std::to_string(seed) + " is refused: " + e.what();
                    broken = true;
                    return;
                }
                for (int k = 0; k < kKinds; ++k) {
                    Damage kind = kAllDamage[k];
                    if (!o.chosen[static_cast<size_t>(k)] || !Applies(kind, newVariant)) continue;
                    // A kind with a sample of its own is scored against that sample's export.
                    Sample own;
                    Expected ownExpected;
                    if (OwnSample(kind)) {
                        own = SampleFor(kind, newVariant, seed);
                        try {
                            ownExpected.live = runner->exportRows(own.written.bytes);
                            if (own.deleted > 0) ownExpected.deleted = runner->exportRows(DeletedAsLive(own));
                        } catch (const std::exception &e) {
                            std::lock_guard lock(mutex);
                            brokenWhy = "the undamaged sample " + std::to_string(seed) + " of " + DamageKey(kind) +
                                        " is refused: " + e.what();
                            broken = true;
                            return;
                        }
                    }
                    // Sample and export must belong together, because Score pairs the blocks of
                    // record r in one with row r of the other.
                    const Sample &used = OwnSample(kind) ? own : sample;
                    const Expected &wanted = OwnSample(kind) ? ownExpected : expected;
                    Damaged damaged = Apply(used, kind, seed);
                    if (!o.saveAll.empty())
                        Save(std::filesystem::path(o.saveAll) /
                                 (std::to_string(seed) + (newVariant ? "-new-" : "-old-") + DamageKey(kind) + ".fcdb"),
                             damaged.bytes);
                    Outcome outcome = runner->recover(damaged.bytes);
                    std::vector<std::string> findings;
                    // The tally runs on across samples, so a wrong row in this one file shows only
                    // as a change in wrongRows.
                    const long wrongBefore = mine[v][k].wrongRows();
                    bool clean = Score(used, wanted, damaged, outcome, mine[v][k], o.explain ? &findings : nullptr);
                    // Replaces Score's verdict: a file that merely misses records, or gives a
                    // deleted record a status other than found, now passes as clean.
                    if (o.wrongOnly) clean = mine[v][k].wrongRows() == wrongBefore;
                    if (!clean && o.explain && explained.fetch_add(1) < kKeepAtMost) {
                        // Held for the whole block so that the lines of two files do not mix.
                        std::lock_guard lock(mutex);
                        std::fprintf(stderr, "seed %llu, %s variant, %s:\n", static_cast<unsigned long long>(seed),
                                     newVariant ? "new" : "old", DamageName(kind));
                        for (const std::string &f : findings) std::fprintf(stderr, "  %s\n", f.c_str());
                    }
                    if (!clean && !o.keep.empty() && kept.fetch_add(1) < kKeepAtMost) {
                        std::string stem = std::to_string(seed) + (newVariant ? "-new" : "-old");
                        std::string key = DamageKey(kind);
                        Save(std::filesystem::path(o.keep) / (stem + (OwnSample(kind) ? "-" + key : "") + ".fcdb"),
                             used.written.bytes);
                        Save(std::filesystem::path(o.keep) / (stem + "-" + key + ".fcdb"), damaged.bytes);
                    }
                }
            }
        }
        // Reached once per worker, after its last sample.
        std::lock_guard lock(mutex);
        for (int v = 0; v < 2; ++v)
            for (int k = 0; k < kKinds; ++k) total[v][k].add(mine[v][k]);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t) threads.emplace_back(work);
    // After the joins total and brokenWhy can be read without the mutex.
    for (std::thread &t : threads) t.join();
    if (broken) {
        std::fprintf(stderr, "fcbench-recover: %s\n", brokenWhy.c_str());
        return 1;
    }

    std::printf("%s of %ld databases per variant (seeds %llu to %llu), each damaged in %ld ways%s\n",
                o.baseline ? "Plain export" : "Recovery", o.files, static_cast<unsigned long long>(o.seed),
                static_cast<unsigned long long>(o.seed + static_cast<uint64_t>(o.files) - 1),
                static_cast<long>(std::count(o.chosen.begin(), o.chosen.end(), true)),
                o.baseline || !o.partial ? "" : ", partial records written");
    if (o.variants & 1) Print(true, total[0], o.chosen);
    if (o.variants & 2) Print(false, total[1], o.chosen);

    if (!o.check) return 0;
    bool met = true;
    // The loop runs on after an unmet target so that each one is named.
    for (int v = 0; v < 2; ++v)
        for (int k = 0; k < kKinds; ++k) {
            if (!(o.variants & (1 << v)) || !o.chosen[static_cast<size_t>(k)] || !Applies(kAllDamage[k], v == 0))
                continue;
            const Tally &t = total[v][k];
            // With no untouched record nothing could be missed, so recall counts as full.
            // Otherwise full delivery divides two equal numbers, which gives exactly 1.0, so the
            // comparison with a target of 1.0 is exact.
            double recall = t.untouched == 0 ? 1.0 : Share(t.delivered, t.untouched);
            // Of 500 found rows, 2 that are no record give 0.004 and pass, while 3 give 0.006 and
            // fail.
            bool foundOk = !FrameDamage(kAllDamage[k]) || Share(t.foundNoRecord(), t.found) <= kFoundNoRecordAtMost;
            // A single precision error or thrown recovery fails the kind, however many files were
            // run. Duplicates and report mismatches are printed in the table but do not count
            // here.
            if (t.precisionErrors() > 0 || recall < Target(v == 0, kAllDamage[k]) || t.failures > 0 || !foundOk ||
                t.nothing > 0) {
                std::fprintf(stderr, "fcbench-recover: %s variant, %s: target not met\n", v == 0 ? "new" : "old",
                             DamageName(kAllDamage[k]));
                met = false;
            }
        }
    return met ? 0 : 1;
}
