// work_report.cpp: prints, for each database file given, the host calls the careful host counted
// for its open, its section and its most expensive record, beside the bounds of work_bound.h.
// Used to check the bounds against real files; not a test itself.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "careful_host.h"
#include "crafted_cases.h"
#include "work_bound.h"

static void Print(const char *name, size_t size, const fuzzhost::SessionReport &r) {
    printf("%s: size %zu open %d fields %d records %d | open %llu (bound %llu) section %llu (bound %llu) worst record "
           "%llu (bound %llu)\n",
           name, size, r.openResult, r.fields, r.records, static_cast<unsigned long long>(r.open.total()),
           static_cast<unsigned long long>(fuzzhost::OpenBound(size)),
           static_cast<unsigned long long>(r.section.total()),
           static_cast<unsigned long long>(fuzzhost::SectionBound(size, r.fields)),
           static_cast<unsigned long long>(r.worstRecord.reads), static_cast<unsigned long long>(r.worstRecordBound));
}

int main(int argc, char **argv) {
    if (argc == 1) {
        for (const fuzzhost::CraftedCase &c : fuzzhost::CraftedCases())
            Print(c.name.c_str(), c.file.size(), fuzzhost::RunSession(c.file, {}, c.offsets));
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzzhost::SessionReport r = fuzzhost::RunSession(file, {}, {});
        Print(argv[i], file.size(), r);
    }
    return 0;
}
