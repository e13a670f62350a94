// work_bound.cpp: the bounds of work_bound.h; docs/bounded-work.md derives each term. Costs are
// counted in byte takes (each at most one refill of two host calls) and seeks (one call each).
#include "work_bound.h"

namespace fuzzhost {

namespace {

constexpr uint64_t kItemMax = 32767;    // the longest record item a head can announce
constexpr uint64_t kShortItemMax = 255; // form and column-spec items
constexpr uint64_t kWidthItems = 256;   // items the new variant's width pass measures at most

// Takes past the end of the input: every byte there reads 255, so every record item head reads
// -1 (empty) and only the item already under way goes on, for at most its whole length; each
// further head costs two takes, each block crossed two more.
uint64_t PastEndTakes(uint64_t heads) {
    uint64_t data = kItemMax + 2 * heads;
    return data + 2 * (data / 126 + 2);
}

} // namespace

uint64_t OpenBound(uint64_t size) {
    const uint64_t n = BlocksOf(size);
    const uint64_t header = 2 * 22 + 2;          // 22 takes, 2 seeks
    const uint64_t structure = 3 + 10 * (n + 1); // runs: 9 per block; chains: 10 per block
    const uint64_t columnSpec = 1 + 2 * (128 * n + kShortItemMax + 6);
    const uint64_t measureNew = 1 + 2 * 4 + 2 * (size + PastEndTakes(kWidthItems));
    const uint64_t measureOld = 1 + 2 * 4 + n * (1 + 2 * 128);
    uint64_t widths = columnSpec;
    if (measureNew > widths) widths = measureNew;
    if (measureOld > widths) widths = measureOld;
    return header + structure + widths + 1;
}

uint64_t SectionBound(uint64_t size, int fields) {
    (void)fields; // fields past the form's end are sent without reading
    const uint64_t n = BlocksOf(size);
    // Two seeks and the first block's link word, then the form's bytes: new variant at most its
    // run plus one item's worth beyond it; old variant its chain (one seek per block) and nothing
    // past its end. Then the seek back to the first record.
    return 2 + 2 * 2 + 2 * (128 * n + kShortItemMax + 6) + n + 1;
}

uint64_t RecordBound(uint64_t size, int fields, bool newVariant, bool fromFilter) {
    const uint64_t n = BlocksOf(size);
    const uint64_t f = fields > 0 ? static_cast<uint64_t>(fields) : 1;
    // Finding the record: new variant one seek and one take per block from the offset to a
    // marker or the end, then the run's head; old variant the head's two words.
    const uint64_t locate = 1 + 3 * (n + 2) + 2 * 3;
    uint64_t fieldsCost;
    if (newVariant) {
        // The data stream runs forward through the file and ends with the record's run.
        fieldsCost = 2 * (size + PastEndTakes(f));
    } else if (fromFilter) {
        // A checked chain: distinct blocks of the file, one seek each; nothing past its end.
        fieldsCost = n * (1 + 2 * 128);
    } else {
        // An unchecked chain may loop, so nothing but the item lengths ends it: each field's
        // head and content, the blocks they cross, one seek per block.
        const uint64_t data = f * (kItemMax + 2);
        fieldsCost = 2 * (data + 2 * (data / 126 + f)) + (data / 126 + f);
    }
    // The seek to the next record.
    return locate + fieldsCost + 1;
}

} // namespace fuzzhost
