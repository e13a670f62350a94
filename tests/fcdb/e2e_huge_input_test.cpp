// e2e_huge_input_test.cpp: every command of the installed fcdb returns on the largest input any
// of them reads (recovery's reach and a block beyond) whose blocks after a small database are
// runs, chains or cycles: record runs at every block, runs claiming the most blocks a count can
// name, a form run repeated, an old-variant chain through every block and blocks linking to
// themselves and each other, with the header pointing into them. A walk that does not end
// within the format's bounds hangs here (a killed run fails the test); every command must exit
// 0 or 1 and say that the input goes on past what it read.
#include "support.h"

#include "fcformat.h"
#include "generators.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

using namespace fcdbtest;

namespace {

constexpr std::size_t kDatabaseBytes = std::size_t{FC_MAX_BLOCKS} * FC_BLOCK_SIZE;
constexpr std::size_t kRecoveryBytes = 4 * kDatabaseBytes;
// Past recovery's reach by a block, so that every reader cuts the input.
constexpr std::size_t kFileBytes = kRecoveryBytes + FC_BLOCK_SIZE;

void putWord(fcw::Bytes &bytes, std::size_t at, int value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

struct Pattern {
    const char *name;
    bool newVariant;
    // Fills block b (its 128 bytes at block) of the part after the database.
    std::function<void(uint8_t *block, long b)> fill;
};

const Pattern kPatterns[] = {
    {"record runs of one block at every block", true,
     [](uint8_t *p, long) {
         p[0] = FC_MARKER_RECORD;
         p[FC_RUN_COUNT] = 1;
         p[FC_RECORD_DATA] = 0x00; // an item head of 5 bytes, then text
         p[FC_RECORD_DATA + 1] = 0x05;
         for (int i = 0; i < 5; ++i) p[FC_RECORD_DATA + 2 + i] = 'a';
     }},
    {"record runs claiming 32767 blocks", true,
     [](uint8_t *p, long b) {
         p[0] = b % 3 ? FC_MARKER_RECORD & FC_MARKER_FURTHER : FC_MARKER_RECORD;
         p[FC_RUN_COUNT] = 0xFF;
         p[FC_RUN_COUNT + 1] = b % 2 ? 0x7F : 0xFF; // 32767, or -1
         p[FC_RECORD_DATA] = 0x7F;                  // an item claiming 32767 bytes
         p[FC_RECORD_DATA + 1] = 0xFF;
     }},
    {"form runs one after another", true,
     [](uint8_t *p, long b) {
         p[0] = b % 2 ? FC_MARKER_FORM & FC_MARKER_FURTHER : FC_MARKER_FORM;
         p[FC_RUN_COUNT] = 2;
     }},
    {"an old chain through every block", false,
     [](uint8_t *p, long b) {
         p[FC_CHAIN_LINK] = static_cast<uint8_t>((b + 1) & 0xFF);
         p[FC_CHAIN_LINK + 1] = static_cast<uint8_t>(((b + 1) >> 8) & 0xFF);
         p[FC_CHAIN_NEXT_RECORD] = static_cast<uint8_t>((b + 2) & 0xFF);
         p[FC_CHAIN_NEXT_RECORD + 1] = static_cast<uint8_t>(((b + 2) >> 8) & 0xFF);
     }},
    {"old blocks linking to themselves and to each other", false,
     [](uint8_t *p, long b) {
         const long to = b % 4 == 0 ? b : b % 4 == 1 ? b + 1 : b - 1; // itself, or its neighbour and back
         p[FC_CHAIN_LINK] = static_cast<uint8_t>(to & 0xFF);
         p[FC_CHAIN_LINK + 1] = static_cast<uint8_t>((to >> 8) & 0xFF);
         p[FC_CHAIN_NEXT_RECORD] = static_cast<uint8_t>(b % 2 ? 1 : b & 0xFF);
         p[FC_CHAIN_NEXT_RECORD + 1] = static_cast<uint8_t>(b % 2 ? 0 : (b >> 8) & 0xFF);
     }},
};

// A small database, then the pattern to kFileBytes; the header points into the pattern: the
// new variant's last block and record count at their highest, the old variant's first record
// at the pattern's first block.
fcw::Bytes hugeFile(const Pattern &pattern) {
    fcw::Bytes bytes = fcw::Write(fcw::ContactList(pattern.newVariant)).bytes;
    const long first = static_cast<long>(bytes.size() / FC_BLOCK_SIZE);
    bytes.resize(kFileBytes, 0);
    for (long b = first; b < static_cast<long>(kFileBytes / FC_BLOCK_SIZE); ++b)
        pattern.fill(bytes.data() + static_cast<std::size_t>(b) * FC_BLOCK_SIZE, b);
    putWord(bytes, FC_HEADER_RECORD_COUNT, 32767);
    if (pattern.newVariant)
        putWord(bytes, FC_HEADER_LAST_BLOCK, FC_LAST_BLOCK);
    else
        putWord(bytes, FC_HEADER_FIRST_RECORD, static_cast<int>(first));
    return bytes;
}

TEST(HugeInput, EveryCommandReturnsOnRunsChainsAndCycles) {
    TempDir dir;
    for (const Pattern &pattern : kPatterns) {
        SCOPED_TRACE(pattern.name);
        const std::string file = (dir / "huge.fcdb").string();
        writeBytes(file, hugeFile(pattern));
        const std::string out = (dir / "out").string(), report = (dir / "report.json").string();
        const std::vector<std::vector<std::string>> commands = {
            {"info", file},
            {"info", "--json", file},
            {"schema", file},
            {"export", "-f", "csv", "--all-records", "-o", out + ".csv", file},
            {"export", "-f", "json", "--encoding", "auto", "-o", out + ".json", file},
            {"show", "--no-pager", file},
            {"trace", "-o", out + ".trace", file},
            {"convert", "--to", (dir / "converted").string(), "--recover", "-f", "jsonl", file},
            {"recover", "-f", "csv", "--partial", "-o", out + ".recovered", "--report", report, file},
            {"recover", "--report", (dir / "map.html").string(), "-o", "/dev/null", file},
        };
        for (const auto &args : commands) {
            SCOPED_TRACE(args.front());
            std::vector<std::string> argv = {"timeout", "-s", "KILL", "600", fcdbPath()};
            argv.insert(argv.end(), args.begin(), args.end());
            const RunResult r = run(argv);
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exit " << r.exitCode << ": " << r.err;
            // Recovery reads further than a database can hold; a refused file's error comes alone.
            if (args.front() == "recover") {
                EXPECT_NE(r.err.find("goes on past the 16 MiB recovery reads"), std::string::npos) << r.err;
            } else if (r.exitCode == 0) {
                EXPECT_NE(r.err.find("the input goes on past the "), std::string::npos) << r.err;
            }
        }
        // The report maps the blocks recovery read, each once.
        const nlohmann::json map = nlohmann::json::parse(readText(report));
        EXPECT_EQ(map["size"].get<std::size_t>(), kRecoveryBytes);
        EXPECT_EQ(map["map"].back()["last"].get<long>(), static_cast<long>(kRecoveryBytes / FC_BLOCK_SIZE) - 1);
        fs::remove_all(dir / "converted");
    }
}

} // namespace
