// record_chain.cpp: counting an old-variant file's records along its record chain.
#include "inspect/record_chain.h"

#include "inspect/file_image.h"

#include "fcobjects.h"
#include "fcformat.h"

#include <vector>

namespace fcdb {

namespace {

// The old-variant walk (fcobjects.h) over the record chain alone: each record's first block is
// counted once, and the blocks its own chain goes on to are passed over (Link ends that chain),
// so the count stops at a next-record link of -1, one outside the file, or a record already
// counted.
struct RecordCounter {
    std::span<const unsigned char> file;
    std::vector<bool> counted;
    int records = 0;

    bool inFile(int16_t block) const { return block >= 0 && static_cast<std::size_t>(block) < counted.size(); }
    bool Enter(int16_t block, FcChainKind) {
        if (!inFile(block)) return true; // InFile ends the walk there
        if (counted[static_cast<std::size_t>(block)]) return false;
        counted[static_cast<std::size_t>(block)] = true;
        ++records;
        return true;
    }
    int16_t Link(int16_t) { return FC_NO_BLOCK; }
    int16_t NextRecord(int16_t block) {
        return inFile(block) ? static_cast<int16_t>(FcChainNextRecord(FileImage{file}, block)) : FC_NO_BLOCK;
    }
    bool InFile(int16_t block) const { return inFile(block); }
};

} // namespace

int oldChainRecordCount(std::span<const unsigned char> file, const HeaderFacts &h) {
    if (h.newVariant) return 0;
    RecordCounter counter{file, std::vector<bool>(static_cast<std::size_t>(databaseBlocks(file)), false)};
    FcWalkOldChains(counter, FC_NO_BLOCK, static_cast<int16_t>(h.firstRecordBlock));
    return counter.records;
}

} // namespace fcdb
