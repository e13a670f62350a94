// database_text.cpp: walking the form definition and the records of either variant for their
// characters.
#include "encoding/database_text.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"
#include "fcformat.h"
#include "fcobjects.h"
#include "fcwords.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace fcdb {

namespace {

// The characters of one item into the profile. Runs of printable plain characters are passed
// over straight from the block, eight bytes a step: a pair of them tells nothing, so only the
// first of a run (after a character outside ASCII) and its last (before one) can count.
void scanItem(ObjectStream &s, int32_t length, TextProfile &profile) {
    uint8_t prev = TextProfile::edge();
    const bool newVariant = s.newVariant();
    while (length > 0 && !s.ended()) {
        const std::span<const unsigned char> run = s.blockRest();
        std::size_t k = 0;
        while (k < run.size() && length > 0 && run[k] < FC_ATTRIBUTED) {
            const auto most =
                static_cast<int32_t>(std::min<std::size_t>(run.size() - k, static_cast<std::size_t>(length)));
            const int32_t n = FcPrintableRun(run.data() + k, most);
            if (n > 0) {
                profile.pair(prev, TextProfile::fold(run[k]));
                k += static_cast<std::size_t>(n);
                length -= n;
                prev = TextProfile::fold(run[k - 1]);
                continue;
            }
            // A line break or another control character: a word's edge.
            const uint8_t c = run[k++];
            length -= FcPlainCost(c, newVariant);
            profile.pair(prev, TextProfile::edge());
            prev = TextProfile::edge();
        }
        s.take(k);
        if (length <= 0 || (k > 0 && k == run.size())) continue; // the item's or the block's end
        // An attributed character, or the first of the next block.
        const ItemChar c = takeChar(s, length);
        const uint8_t folded = c.value == FC_LINE_BREAK ? TextProfile::edge() : TextProfile::fold(c.value);
        profile.pair(prev, folded);
        prev = folded;
    }
    profile.pair(prev, TextProfile::edge());
}

// Returns the bytes its items claimed.
std::size_t scanObject(ObjectStream &s, bool records, TextProfile &profile) {
    std::size_t bytes = 0;
    while (!s.ended()) {
        const int32_t length = records ? recordItemLength(s) : definitionItemLength(s);
        if (s.ended()) break;
        bytes += static_cast<std::size_t>(std::max(length, 0)) + FC_ITEM_HEAD;
        scanItem(s, length, profile);
    }
    return bytes;
}

// Whether a record's block holds a byte of 0x80 and above among its data: after the block's head,
// which in its first block ends with the link or count word and the next record's word. A
// record none of whose blocks has one holds no character outside ASCII and adds nothing to a
// profile. Sixteen bytes a step, so that the records of a US file are passed over at once; a
// last block cut short by the end of the file byte by byte.
bool holdsHigh(std::span<const unsigned char> file, long block, bool first) {
    const std::size_t at = static_cast<std::size_t>(block) * FC_BLOCK_SIZE;
    if (block < 0 || at >= file.size()) return false;
    const std::size_t from = first ? FC_RECORD_DATA : FC_FURTHER_DATA;
    const unsigned char *p = file.data() + at;
    if (file.size() - at < FC_BLOCK_SIZE) {
        for (std::size_t i = from; i < file.size() - at; ++i)
            if (p[i] >= 0x80) return true;
        return false;
    }
    constexpr uint64_t kHigh = 0x8080808080808080u;
    uint64_t head, rest = 0;
    std::memcpy(&head, p, sizeof head);
    for (int k = 8; k < FC_BLOCK_SIZE; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        rest |= w;
    }
    // Little-endian words: byte i of the block is bits 8i to 8i + 7 of head.
    constexpr uint64_t kFirstData = ~uint64_t{0} << (8 * FC_RECORD_DATA);
    constexpr uint64_t kFurtherData = ~uint64_t{0} << (8 * FC_FURTHER_DATA);
    const uint64_t headData = first ? kFirstData : kFurtherData;
    return ((head & headData) | rest) & kHigh;
}

// Visiting order of n records: every 64th from the first, then every 64th from the second...,
// so that any first part of the order is spread over the whole file.
std::vector<std::size_t> spreadOrder(std::size_t n) {
    constexpr std::size_t kStride = 64;
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t start = 0; start < std::min(n, kStride); ++start)
        for (std::size_t i = start; i < n; i += kStride) order.push_back(i);
    return order;
}

} // namespace

TextProfile profileDatabase(std::span<const unsigned char> file, const HeaderFacts &h,
                            const std::function<bool(const TextProfile &)> &sure) {
    TextProfile profile;
    const FileImage image{file};
    const long blocks = databaseBlocks(file);
    const long form = h.formBlock;
    if (form >= 0 && form < blocks) {
        // The form is read to the end of its run, and at least its first block, whatever the
        // count says.
        const int last = h.newVariant ? FcRunLastBlockWithFirst(static_cast<int32_t>(form),
                                                                FcRunCount(image, static_cast<int32_t>(form)))
                                      : FC_LAST_BLOCK;
        ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, last);
        scanObject(s, false, profile);
    }
    // The records that may hold a character outside ASCII, found as the filter finds records:
    // each one's first block (and, new variant, its last). The others are passed over here, so
    // that the order below is spread over the records that count.
    std::vector<std::pair<long, long>> records;
    const auto holdsHighAnywhere = [&](int32_t first, int32_t last) {
        for (FcObjectWalk w = FcStartObjectWalk(image, h.newVariant, first, last); w.block != FC_NO_BLOCK;
             FcNextObjectBlock(image, &w))
            if (holdsHigh(file, w.block, w.block == first)) return true;
        return false;
    };
    if (h.newVariant) {
        // Every run of record blocks, one after another.
        FcRun run;
        for (int32_t b = FC_NEW_HEADER_BLOCKS; FcNextRecordRun(image, b, &run); b = run.last + 1)
            if (holdsHighAnywhere(run.first, run.last)) records.emplace_back(run.first, run.last);
    } else {
        // The record chain from the header's first record, each record's first block naming the
        // next one's; it ends at -1, outside the file, or at a record already met. Each record's
        // own chain is looked at as far as the file has blocks.
        std::vector<bool> met(static_cast<std::size_t>(blocks), false);
        for (long first = h.firstRecordBlock; first >= 0 && first < blocks && !met[static_cast<std::size_t>(first)];
             first = FcChainNextRecord(image, static_cast<int32_t>(first))) {
            met[static_cast<std::size_t>(first)] = true;
            if (holdsHighAnywhere(static_cast<int32_t>(first), FC_LAST_BLOCK)) records.emplace_back(first, first);
        }
    }
    std::size_t scanned = 0;
    std::size_t nextLook = kFirstLook;
    for (const std::size_t i : spreadOrder(records.size())) {
        const auto [first, last] = records[i];
        ObjectStream s(file, h.newVariant, static_cast<int>(first), FC_RECORD_DATA,
                       h.newVariant ? static_cast<int>(last) : FC_LAST_BLOCK);
        scanned += scanObject(s, true, profile);
        if (profile.nonAscii() >= kEnoughCharacters || scanned >= kMostBytes) break;
        if (sure && profile.nonAscii() >= nextLook) {
            if (sure(profile)) break;
            nextLook *= 2;
        }
    }
    return profile;
}

} // namespace fcdb
