// objects_test.cpp: the walks of a file's objects (fcobjects.h) over hand-made blocks: where runs
// and chains end, and that every walk ends, at the last block number, past the end of the file
// and round a chain that comes back on itself.
#include "fcobjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A file of whole blocks in memory, as the walks' byte source.
struct Image {
    std::vector<uint8_t> bytes;

    explicit Image(int32_t count) : bytes(static_cast<std::size_t>(count) * FC_BLOCK_SIZE, 0) {}
    int32_t Blocks() const { return static_cast<int32_t>(bytes.size() / FC_BLOCK_SIZE); }
    int Byte(int32_t block, int at) const {
        std::size_t pos = static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(at);
        return block >= 0 && pos < bytes.size() ? bytes[pos] : -1;
    }
    int16_t Word(int32_t block, int at) const {
        if (Byte(block, at + 1) < 0) return FC_NO_BLOCK;
        return static_cast<int16_t>(Byte(block, at) | (Byte(block, at + 1) << 8));
    }
    void word(int32_t block, int at, int value) {
        bytes[static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(at)] = value & 0xFF;
        bytes[static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(at) + 1] = (value >> 8) & 0xFF;
    }
    // A run's first block, and the further blocks its count claims as far as the file goes.
    void run(int32_t first, int marker, int count, int further = 0) {
        bytes[static_cast<std::size_t>(first) * FC_BLOCK_SIZE] = static_cast<uint8_t>(marker);
        word(first, FC_RUN_COUNT, count);
        for (int32_t b = first + 1; b <= first + further && b < Blocks(); ++b)
            bytes[static_cast<std::size_t>(b) * FC_BLOCK_SIZE] = static_cast<uint8_t>(FcFurtherMarker(marker));
    }
};

// Far more steps than any walk may take: a walk that does not end fails the test instead of
// hanging it.
constexpr int kRunaway = 3 * FC_MAX_BLOCKS;

struct Span {
    int32_t first, last;
    bool operator==(const Span &) const = default;
};

// Every record run, as a reader of every record goes from one to the next.
std::vector<Span> recordRuns(const Image &file) {
    std::vector<Span> runs;
    FcRun run;
    for (int32_t b = FC_NEW_HEADER_BLOCKS; FcNextRecordRun(file, b, &run) && runs.size() < kRunaway; b = run.last + 1)
        runs.push_back({run.first, run.last});
    return runs;
}

// The blocks of one object's walk, in order.
std::vector<int32_t> objectBlocks(const Image &file, bool newVariant, int32_t first, int32_t last) {
    std::vector<int32_t> blocks;
    for (FcObjectWalk w = FcStartObjectWalk(file, newVariant, first, last);
         w.block != FC_NO_BLOCK && blocks.size() < kRunaway; FcNextObjectBlock(file, &w))
        blocks.push_back(w.block);
    return blocks;
}

TEST(RunsTest, RecordRunsAsAReaderOfRecordsFindsThem) {
    struct Case {
        const char *what;
        int32_t fileBlocks;
        void (*make)(Image &);
        std::vector<Span> runs;
    };
    const Case cases[] = {
        {"form, records of one and of three blocks, column-spec object",
         20,
         [](Image &f) {
             f.run(8, FC_MARKER_FORM, 2, 1);
             f.run(10, FC_MARKER_RECORD, 1);
             f.run(11, FC_MARKER_RECORD, 3, 2);
             f.run(14, FC_MARKER_SPEC, 1);
         },
         {{10, 10}, {11, 13}}},
        {"a record claiming -1 blocks holds its first",
         12,
         [](Image &f) {
             f.run(8, FC_MARKER_RECORD, -1);
             f.run(9, FC_MARKER_RECORD, 0);
         },
         {{8, 8}, {9, 9}}},
        {"a record claiming 32767 blocks ends at the last block number",
         12,
         [](Image &f) { f.run(8, FC_MARKER_RECORD, 32767); },
         {{8, FC_LAST_BLOCK}}},
        {"a record claiming 0x8000 blocks counts below 1",
         12,
         [](Image &f) { f.run(8, FC_MARKER_RECORD, 0x8000); },
         {{8, 8}}},
        {"a run at the last block",
         FC_MAX_BLOCKS,
         [](Image &f) { f.run(FC_LAST_BLOCK, FC_MARKER_RECORD, 5); },
         {{FC_LAST_BLOCK, FC_LAST_BLOCK}}},
        {"past block 32767 no object lies",
         FC_MAX_BLOCKS + 3,
         [](Image &f) {
             f.run(FC_LAST_BLOCK - 1, FC_MARKER_RECORD, 1);
             f.run(FC_MAX_BLOCKS, FC_MARKER_RECORD, 1);
             f.run(FC_MAX_BLOCKS + 1, FC_MARKER_RECORD, -1);
         },
         {{FC_LAST_BLOCK - 1, FC_LAST_BLOCK - 1}}},
    };
    for (const Case &c : cases) {
        Image file(c.fileBlocks);
        c.make(file);
        EXPECT_EQ(recordRuns(file), c.runs) << c.what;
    }
}

TEST(RunsTest, EveryBlockARecordOfAnyCountStillEnds) {
    for (const int count : {-1, 0, 1, 0x7FFF, 0x8000}) {
        Image file(FC_MAX_BLOCKS + 2);
        for (int32_t b = FC_NEW_HEADER_BLOCKS; b < file.Blocks(); ++b) file.run(b, FC_MARKER_RECORD, count);
        const std::vector<Span> runs = recordRuns(file);
        ASSERT_LT(runs.size(), static_cast<std::size_t>(FC_MAX_BLOCKS)) << count;
        for (const Span &r : runs) EXPECT_TRUE(r.first <= r.last && r.last <= FC_LAST_BLOCK) << count;
    }
}

TEST(RunsTest, DefinitionRunsEndWhereTheirCountSays) {
    Image file(16);
    file.run(8, FC_MARKER_FORM, 3, 2);
    file.run(11, FC_MARKER_SPEC, 0);
    FcRun run;
    ASSERT_TRUE(FcRunAt(file, 8, &run));
    EXPECT_EQ(run.marker, FC_MARKER_FORM);
    EXPECT_EQ(run.last, 10);
    EXPECT_EQ(objectBlocks(file, true, run.first, run.last), (std::vector<int32_t>{8, 9, 10}));
    // A count below 1 leaves the run nothing to read.
    EXPECT_EQ(FcDefinitionRunLastBlock(file, 11), 10);
    EXPECT_TRUE(objectBlocks(file, true, 11, FcDefinitionRunLastBlock(file, 11)).empty());
    EXPECT_FALSE(FcRunAt(file, 9, &run)); // a further block starts no run
    EXPECT_FALSE(FcRunAt(file, 16, &run));
    EXPECT_FALSE(FcRunAt(file, -1, &run));
    EXPECT_EQ(FcRunBlocksToCome(static_cast<int16_t>(0x8000)), 32767);
}

TEST(ObjectWalkTest, RunsEndWithTheirLastBlockOrTheFile) {
    Image file(20);
    // A run claiming 32767 blocks in a file of 20 ends with the file.
    EXPECT_EQ(objectBlocks(file, true, 17, FcRunLastBlock(17, 32767)), (std::vector<int32_t>{17, 18, 19}));
    EXPECT_EQ(objectBlocks(file, true, 8, 9), (std::vector<int32_t>{8, 9}));
    EXPECT_TRUE(objectBlocks(file, true, 20, FC_LAST_BLOCK).empty());
    Image whole(FC_MAX_BLOCKS + 1);
    EXPECT_EQ(objectBlocks(whole, true, FC_LAST_BLOCK, FC_LAST_BLOCK + 5), (std::vector<int32_t>{FC_LAST_BLOCK}));
    EXPECT_TRUE(objectBlocks(whole, true, FC_MAX_BLOCKS, FC_MAX_BLOCKS).empty());
}

TEST(ObjectWalkTest, ChainsEndAtTheirEndOutsideTheFileAndRoundALoop) {
    struct Case {
        const char *what;
        std::vector<std::pair<int32_t, int>> links; // block, its link word
        std::vector<int32_t> blocks;
    };
    const Case cases[] = {
        {"a chain ending with -1", {{3, 9}, {9, 5}, {5, -1}}, {3, 9, 5}},
        {"a link past the end of the file", {{3, 4}, {4, 500}}, {3, 4}},
        {"a negative link", {{3, -5}}, {3}},
        {"a link to the header block is a link like any", {{3, 0}, {0, -1}}, {3, 0}},
    };
    for (const Case &c : cases) {
        Image file(12);
        for (const auto &[block, link] : c.links) file.word(block, FC_CHAIN_LINK, link);
        EXPECT_EQ(objectBlocks(file, false, c.links.front().first, FC_LAST_BLOCK), c.blocks) << c.what;
    }
    // A chain that comes round on itself takes no more blocks than the file holds.
    for (const int32_t size : {12, FC_MAX_BLOCKS, FC_MAX_BLOCKS + 4}) {
        Image file(size);
        file.word(3, FC_CHAIN_LINK, 4);
        file.word(4, FC_CHAIN_LINK, 3);
        file.word(7, FC_CHAIN_LINK, 7);
        EXPECT_EQ(objectBlocks(file, false, 3, FC_LAST_BLOCK).size(),
                  static_cast<std::size_t>(std::min(size, FC_MAX_BLOCKS)));
        EXPECT_EQ(objectBlocks(file, false, 7, FC_LAST_BLOCK).size(),
                  static_cast<std::size_t>(std::min(size, FC_MAX_BLOCKS)));
    }
}

TEST(ObjectWalkTest, ChainWordsReadPastTheEndAsNoBlock) {
    Image file(2);
    file.word(1, FC_CHAIN_LINK, 0);
    file.word(1, FC_CHAIN_NEXT_RECORD, 1);
    EXPECT_EQ(FcChainLink(file, 1), 0);
    EXPECT_EQ(FcChainNextRecord(file, 1), 1);
    EXPECT_EQ(FcChainLink(file, 2), FC_NO_BLOCK);
    EXPECT_EQ(FcChainNextRecord(file, 7), FC_NO_BLOCK);
}

} // namespace
