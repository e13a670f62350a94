// bounded_work_test.cpp: the host read and seek calls of each open, section and record stay
// within the bounds of testing/work_bound.h (derived in docs/bounded-work.md) for every corpus file
// and crafted worst case, with a careful input and with inputs whose reads or seeks fail; and
// well-formed files cost a few calls per block, as the phase-sized refills intend.
#include <gtest/gtest.h>

#include "careful_host.h"
#include "corpus.h"
#include "fcwriter.h"
#include "work_bound.h"

namespace {

struct FaultCase {
    const char *name;
    fuzzhost::InputFaults faults;
};

std::vector<FaultCase> FaultCases() {
    std::vector<FaultCase> cases = {{"careful", {}}};
    fuzzhost::InputFaults f;
    f.failReadsFrom = 25;
    cases.push_back({"reads fail from the 25th", f});
    f = {};
    f.failEveryNthRead = 3;
    f.failedReadDelivers = true;
    cases.push_back({"every third read fails", f});
    f = {};
    f.failSeeksFrom = 15;
    cases.push_back({"seeks fail from the 15th", f});
    f = {};
    f.seekLimit = 1024;
    cases.push_back({"seeks fail beyond 1 KiB", f});
    return cases;
}

TEST(BoundedWork, EveryCallStaysWithinItsBound) {
    for (const CorpusFile &file : Corpus()) {
        for (const FaultCase &fault : FaultCases()) {
            SCOPED_TRACE(file.name + ", " + fault.name);
            fuzzhost::SessionReport r = fuzzhost::RunSession(file.bytes, fault.faults, file.offsets);
            const uint64_t size = file.bytes.size();
            EXPECT_LE(r.open.total(), fuzzhost::OpenBound(size));
            EXPECT_LE(r.section.total(), fuzzhost::SectionBound(size, r.fields));
            EXPECT_LE(r.worstRecord.reads, r.worstRecordBound);
        }
    }
}

TEST(BoundedWork, CraftedWorstCasesOpenAsExpected) {
    // The worst cases must reach the reading they were made for, not stop at the open.
    for (const CorpusFile &file : Corpus()) {
        if (file.wellFormed) continue;
        SCOPED_TRACE(file.name);
        fuzzhost::SessionReport r = fuzzhost::RunSession(file.bytes, {}, file.offsets);
        const bool refused =
            file.name.find("loop") != std::string::npos || file.name.find("into-form") != std::string::npos ||
            file.name.find("past-end") != std::string::npos || file.name.find("run-cut") != std::string::npos;
        if (file.name == "crafted-old-loop-by-offset")
            EXPECT_EQ(r.openResult, 0);
        else
            EXPECT_EQ(r.openResult != 0, refused);
    }
}

TEST(BoundedWork, WellFormedFilesCostAFewCallsPerBlock) {
    for (const CorpusFile &file : Corpus()) {
        if (!file.wellFormed) continue;
        SCOPED_TRACE(file.name);
        fuzzhost::SessionReport r = fuzzhost::RunSession(file.bytes, {}, {});
        const uint64_t blocks = fuzzhost::BlocksOf(file.bytes.size());
        ASSERT_EQ(r.openResult, 0);
        EXPECT_LE(r.open.total(), 4 * blocks + 64);
        EXPECT_LE(r.section.total(), blocks + 8);
        EXPECT_LE(r.worstRecord.reads, blocks + 16);
    }
}

// A record at an offset the host chose, whose chain loops (block A links to a far block C, which
// links back to A), was read round and round until every field's item length was used up: eight
// items claiming 32639 bytes cost thousands of host calls from a file of a dozen blocks, and 32768
// such fields about 10^9 bytes of work. The record's data now ends where its chain comes round.
TEST(BoundedWork, ARecordWhoseChainLoopsEndsWhereItComesRound) {
    fcw::Database db;
    db.newVariant = false;
    for (int f = 0; f < 8; ++f) {
        db.formItems.push_back(fcw::Cat({fcw::Name("F" + std::to_string(f)), fcw::Plain(":")}));
    }
    db.records = {std::vector<fcw::Bytes>(8, fcw::Plain("x"))};
    fcw::Bytes file = fcw::Write(db).bytes;
    const int a = static_cast<int>(file.size() / 128), c = a + 6;
    file.resize(static_cast<size_t>(c + 1) * 128, 0x7F); // blocks a to c; data bytes 0x7F
    fcw::PutWordLE(file, static_cast<size_t>(a) * 128, static_cast<uint16_t>(c));
    fcw::PutWordLE(file, static_cast<size_t>(a) * 128 + 2, 0xFFFF);
    fcw::PutWordLE(file, static_cast<size_t>(c) * 128, static_cast<uint16_t>(a));

    const std::vector<int32_t> offsets = {a * 128};
    fuzzhost::SessionReport r = fuzzhost::RunSession(file, {}, offsets);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_EQ(r.fields, 8);
    EXPECT_LE(r.worstRecord.reads, 3 * fuzzhost::BlocksOf(file.size()) + 16);
}

} // namespace
