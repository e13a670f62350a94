// Old-variant layout: each object as a chain of blocks joined by link words; record chains
// are joined in turn through the second word of each record's first block. Blocks after the
// header may be put in a shuffled order, which only changes the numbers the links carry.
#include <numeric>
#include <stdexcept>
#include <string>

#include "layout.h"

namespace fcw::detail {

namespace {

// A fixed generator, so that a seed gives the same file on every platform and library.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

// physical[logical] for logical blocks 1..total-1; block 0 stays the header.
std::vector<int> BlockOrder(int total, uint32_t seed) {
    std::vector<int> physical(static_cast<size_t>(total));
    std::iota(physical.begin(), physical.end(), 0);
    if (seed == 0) return physical;
    SplitMix rng(seed);
    for (int i = total - 1; i > 1; --i) {
        int j = 1 + static_cast<int>(rng.Next() % static_cast<uint64_t>(i)); // 1..i
        std::swap(physical[static_cast<size_t>(i)], physical[static_cast<size_t>(j)]);
    }
    return physical;
}

} // namespace

Written LayoutOld(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects, uint32_t shuffleSeed) {
    long total = 1 + static_cast<long>(looseBlocks.size());
    for (const Object &o : objects) total += BlocksFor(o.kind, o.stream.size());
    if (total > FC_MAX_BLOCKS)
        throw std::invalid_argument("database needs " + std::to_string(total) +
                                    " blocks; block numbers reach only 32767");
    std::vector<int> physical = BlockOrder(static_cast<int>(total), shuffleSeed);

    Written w;
    w.bytes.assign(static_cast<size_t>(total) * FC_BLOCK_SIZE, 0);
    int logical = 1;
    for (uint8_t first : looseBlocks)
        w.bytes[static_cast<size_t>(physical[static_cast<size_t>(logical++)]) * FC_BLOCK_SIZE] = first;

    for (const Object &o : objects) {
        int count = BlocksFor(o.kind, o.stream.size());
        std::vector<int> numbers;
        for (int k = 0; k < count; ++k) numbers.push_back(physical[static_cast<size_t>(logical++)]);
        size_t taken = 0;
        for (int k = 0; k < count; ++k) {
            size_t base = static_cast<size_t>(numbers[static_cast<size_t>(k)]) * FC_BLOCK_SIZE;
            uint16_t link = k + 1 < count ? static_cast<uint16_t>(numbers[static_cast<size_t>(k + 1)]) : kNoBlockWord;
            PutWordLE(w.bytes, base + FC_CHAIN_LINK, link);
            size_t at = base + (k == 0 ? FirstDataOffset(o.kind) : FC_FURTHER_DATA);
            while (at < base + FC_BLOCK_SIZE && taken < o.stream.size()) w.bytes[at++] = o.stream[taken++];
        }
        if (o.kind == Kind::Form) {
            w.formBlocks = numbers;
        } else if (o.kind == Kind::Record && o.deleted >= 0) {
            if (w.deletedBlocks.size() <= static_cast<size_t>(o.deleted)) w.deletedBlocks.resize(o.deleted + 1u);
            w.deletedBlocks[static_cast<size_t>(o.deleted)] = numbers;
        } else if (o.kind == Kind::Record) {
            w.recordBlocks.push_back(numbers);
        } else {
            throw std::invalid_argument("the old variant has no column-spec object");
        }
    }

    // Each record's first block names the next record's first block.
    for (size_t r = 0; r < w.recordBlocks.size(); ++r) {
        uint16_t next =
            r + 1 < w.recordBlocks.size() ? static_cast<uint16_t>(w.recordBlocks[r + 1].front()) : kNoBlockWord;
        PutWordLE(w.bytes, static_cast<size_t>(w.recordBlocks[r].front()) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD, next);
    }
    // A deleted record still names the record that followed it.
    for (const Object &o : objects) {
        if (o.deleted < 0) continue;
        uint16_t next =
            o.before < w.recordBlocks.size() ? static_cast<uint16_t>(w.recordBlocks[o.before].front()) : kNoBlockWord;
        size_t first = static_cast<size_t>(w.deletedBlocks[static_cast<size_t>(o.deleted)].front());
        PutWordLE(w.bytes, first * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD, next);
    }
    return w;
}

} // namespace fcw::detail
