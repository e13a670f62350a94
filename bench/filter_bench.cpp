// filter_bench.cpp: Google Benchmark figures for the filter on the largest databases the format
// allows: VwStreamOpen, VwStreamSection and a full VwStreamRead against the floor, one pass
// over the same bytes through the same input object. After the usual table it prints each
// routine's time as a multiple of the floor for the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "databases.h"
#include "filter_host.h"

namespace {

using fcbench::BenchDatabase;
using fcbench::Session;

void SetRates(benchmark::State &state, const BenchDatabase &db) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(db.bytes.size()));
    state.counters["records"] =
        benchmark::Counter(static_cast<double>(db.records), benchmark::Counter::kIsIterationInvariantRate);
}

void Check(benchmark::State &state, bool ok, const char *what) {
    if (!ok) state.SkipWithError(what);
}

void Floor(benchmark::State &state, const BenchDatabase *db) {
    fcbench::MemoryInput input(db->bytes);
    for (auto _ : state) benchmark::DoNotOptimize(fcbench::FloorPass(&input));
    SetRates(state, *db);
}

// A host opens each file anew: the proc block and stream handle are part of the cost.
void Open(benchmark::State &state, const BenchDatabase *db) {
    for (auto _ : state) {
        Session session(db->bytes.data(), db->bytes.size());
        if (session.Open() != FC_OPEN_OK) {
            state.SkipWithError("VwStreamOpen refused the database");
            break;
        }
    }
    SetRates(state, *db);
}

void Section(benchmark::State &state, const BenchDatabase *db) {
    Session session(db->bytes.data(), db->bytes.size());
    Check(state, session.Open() == FC_OPEN_OK, "VwStreamOpen refused the database");
    for (auto _ : state) session.Section();
    Check(state, session.counts.fields == state.iterations() * static_cast<uint64_t>(db->fields),
          "VwStreamSection sent the wrong number of fields");
    SetRates(state, *db);
}

// Every record, from the position the open left, back to which each pass returns the way a
// host returns to a saved point (VwSetData, VwStreamSeek).
void Read(benchmark::State &state, const BenchDatabase *db) {
    Session session(db->bytes.data(), db->bytes.size());
    Check(state, session.Open() == FC_OPEN_OK, "VwStreamOpen refused the database");
    session.Remember();
    for (auto _ : state) {
        session.Rewind();
        session.Read();
    }
    Check(state, session.counts.records == state.iterations() * static_cast<uint64_t>(db->records),
          "VwStreamRead delivered the wrong number of records");
    state.counters["text_bytes"] =
        benchmark::Counter(static_cast<double>(session.counts.textBytes) / static_cast<double>(state.iterations()));
    SetRates(state, *db);
}

// What a host pays per file: open, section and every record.
void Whole(benchmark::State &state, const BenchDatabase *db) {
    for (auto _ : state) {
        Session session(db->bytes.data(), db->bytes.size());
        if (session.Open() != FC_OPEN_OK) {
            state.SkipWithError("VwStreamOpen refused the database");
            break;
        }
        session.Section();
        session.Read();
    }
    SetRates(state, *db);
}

// The console table as usual, and the time of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the run; without, the single run does.
            bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            std::string name = run.run_name.function_name;
            if (!aggregate && seenMedian_.count(name)) continue;
            if (aggregate) seenMedian_[name] = true;
            times_[name] = run.GetAdjustedRealTime();
            unit_[name] = run.time_unit;
        }
    }

    void PrintRatios() const {
        std::printf("\nTime as a multiple of the floor (one 512-byte-read pass over the same file):\n");
        std::printf("%-12s %10s %10s %10s %10s\n", "database", "Open", "Section", "Read", "Whole");
        for (const auto &[name, t] : times_) {
            if (name.rfind("Floor/", 0) != 0) continue;
            std::string db = name.substr(6);
            std::printf("%-12s", db.c_str());
            for (const char *what : {"Open/", "Section/", "Read/", "Whole/"}) {
                auto it = times_.find(what + db);
                if (it == times_.end() || unit_.at(it->first) != unit_.at(name))
                    std::printf(" %10s", "-");
                else
                    std::printf(" %10.2f", it->second / t);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, benchmark::TimeUnit> unit_;
    std::map<std::string, bool> seenMedian_;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::fprintf(stderr, "building the databases with the writer...\n");
    // The four shapes, and the many shape's accented text beside them.
    static const std::vector<BenchDatabase> databases = [] {
        std::vector<BenchDatabase> all = fcbench::MaximalDatabases();
        for (bool newVariant : {true, false}) all.push_back(fcbench::AccentedDatabase(newVariant));
        return all;
    }();
    for (const BenchDatabase &db : databases)
        std::fprintf(stderr, "  %-9s %8zu bytes, %5zu blocks, %5d records of %d fields\n", db.name.c_str(),
                     db.bytes.size(), db.bytes.size() / 128, db.records, db.fields);
    std::fprintf(stderr, "filter: %s\n", fcbench::Filter().path.c_str());

    using Fn = void (*)(benchmark::State &, const BenchDatabase *);
    const std::pair<const char *, Fn> kinds[] = {
        {"Floor", Floor}, {"Open", Open}, {"Section", Section}, {"Read", Read}, {"Whole", Whole}};
    for (const BenchDatabase &db : databases)
        for (const auto &[kind, fn] : kinds)
            benchmark::RegisterBenchmark((std::string(kind) + "/" + db.name).c_str(), fn, &db)
                ->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
