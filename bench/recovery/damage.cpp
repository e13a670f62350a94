// damage.cpp: one way of damage applied to a copy of a sample's file.
#include "damage.h"

#include "fcformat.h"

#include <algorithm>
#include <cmath>

namespace fcrecbench {

// These names are also what --only is compared with and what the kept files are named after, so
// rewording one changes both.
const char *DamageName(Damage damage) {
    switch (damage) {
    case Damage::None: return "none";
    case Damage::Truncate: return "truncated";
    case Damage::Zero1: return "1% zeroed";
    case Damage::Zero3: return "3% zeroed";
    case Damage::Zero5: return "5% zeroed";
    case Damage::Random1: return "1% random";
    case Damage::Random3: return "3% random";
    case Damage::Random5: return "5% random";
    case Damage::Links: return "links/count";
    case Damage::Header: return "header";
    case Damage::Form: return "form";
    }
    return "?";
}

namespace {

void Overwrite(Damaged &d, Random &rnd, int block, bool zero) {
    size_t base = static_cast<size_t>(block) * FC_BLOCK_SIZE;
    // A random byte is the low eight bits of a fresh draw, while zeroing draws nothing from the
    // generator.
    for (size_t i = 0; i < FC_BLOCK_SIZE; ++i) d.bytes[base + i] = zero ? 0 : static_cast<uint8_t>(rnd.next());
    d.touched[static_cast<size_t>(block)] = true;
}

void Share(Damaged &d, Random &rnd, double share, bool zero) {
    int total = static_cast<int>(d.touched.size());
    // At 3%, 300 blocks give 9. At 1%, 40 blocks give 0.4, which rounds to 0 and is raised to 1,
    // so that even a small file is damaged.
    int count = std::max(1, static_cast<int>(std::lround(share * total)));
    std::vector<int> blocks(static_cast<size_t>(total));
    for (int b = 0; b < total; ++b) blocks[static_cast<size_t>(b)] = b;
    for (int i = 0; i < count; ++i) { // a partial shuffle: the first `count` are the chosen
        // The partner comes from position i onwards, so a block already chosen cannot come up
        // again and exactly count different blocks are overwritten. Block 0 can be among them.
        std::swap(blocks[static_cast<size_t>(i)], blocks[static_cast<size_t>(rnd.between(i, total - 1))]);
        Overwrite(d, rnd, blocks[static_cast<size_t>(i)], zero);
    }
}

void PutWord(Damaged &d, size_t at, int value) {
    fcw::PutWordLE(d.bytes, at, static_cast<uint16_t>(value));
    d.touched[at / FC_BLOCK_SIZE] = true;
}

// Little-endian and sign-extended, so that the old value can be compared with the signed
// candidates in OtherValue.
int Word(const fcw::Bytes &f, size_t at) { return static_cast<int16_t>(f[at] | (f[at + 1] << 8)); }

// A different value for a link or count word: a nearby one, a block of the file, none, or any.
int OtherValue(Random &rnd, int old, int total) {
    // Draws again until the value differs, because a nearby value can be off by 0 and the other
    // choices can also hit the old one. Without this some copies would be marked as touched but
    // unchanged.
    for (;;) {
        int v;
        switch (rnd.between(0, 3)) {
        case 0: v = old + rnd.between(-3, 3); break;
        case 1: v = rnd.between(0, total - 1); break;
        case 2: v = FC_NO_BLOCK; break;
        default: v = static_cast<int16_t>(rnd.next()); break;
        }
        if (v != old) return v;
    }
}

void Links(const Sample &s, Damaged &d, Random &rnd) {
    // MakeSample writes at least one record, so there is one to pick from.
    const auto &records = s.written.recordBlocks;
    const std::vector<int> &blocks = records[static_cast<size_t>(rnd.between(0, static_cast<int>(records.size()) - 1))];
    int total = static_cast<int>(d.touched.size());
    if (s.newVariant) {
        // The count is changed in the first block of the record's run, and only that block becomes
        // touched.
        size_t at = static_cast<size_t>(blocks.front()) * FC_BLOCK_SIZE + FC_RUN_COUNT;
        PutWord(d, at, OtherValue(rnd, Word(d.bytes, at), total));
        return;
    }
    // A block's link, or the first block's link to the next record.
    size_t at;
    // For a record of one block both choices land in the same block, but on different words.
    if (rnd.chance(0.5))
        at = static_cast<size_t>(blocks.front()) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD;
    else
        at = static_cast<size_t>(blocks[static_cast<size_t>(rnd.between(0, static_cast<int>(blocks.size()) - 1))]) *
                 FC_BLOCK_SIZE +
             FC_CHAIN_LINK;
    PutWord(d, at, OtherValue(rnd, Word(d.bytes, at), total));
}

} // namespace

Damaged Apply(const Sample &s, Damage damage, uint64_t seed) {
    // The kind's number goes into the seed, so each kind damages the same sample with its own
    // sequence. Reordering the Damage enumerators therefore changes the damage that a given seed
    // produces.
    Random rnd(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(damage) * 7919 + 17);
    Damaged d;
    d.bytes = s.written.bytes;
    // Sized from the undamaged file and left at that size after a truncation, so that a block
    // number from the sample stays a valid index.
    d.touched.assign(d.bytes.size() / FC_BLOCK_SIZE, false);
    switch (damage) {
    case Damage::None: break;
    case Damage::Truncate: {
        size_t keep = static_cast<size_t>(rnd.next() % d.bytes.size()); // 0 to size - 1
        d.bytes.resize(keep);
        // The division rounds down, so a block cut in the middle counts as touched. With 128-byte
        // blocks, keeping 1000 bytes marks block 7 onwards, and keeping 1024 marks block 8
        // onwards.
        for (size_t b = keep / FC_BLOCK_SIZE; b < d.touched.size(); ++b) d.touched[b] = true;
        break;
    }
    case Damage::Zero1: Share(d, rnd, 0.01, true); break;
    case Damage::Zero3: Share(d, rnd, 0.03, true); break;
    case Damage::Zero5: Share(d, rnd, 0.05, true); break;
    case Damage::Random1: Share(d, rnd, 0.01, false); break;
    case Damage::Random3: Share(d, rnd, 0.03, false); break;
    case Damage::Random5: Share(d, rnd, 0.05, false); break;
    case Damage::Links: Links(s, d, rnd); break;
    case Damage::Header: Overwrite(d, rnd, 0, false); break;
    case Damage::Form: Overwrite(d, rnd, s.written.formBlocks.front(), false); break;
    }
    return d;
}

} // namespace fcrecbench
