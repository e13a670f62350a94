// New-variant layout: eight header blocks, then loose blocks, then each object as a run of
// consecutive blocks, each block starting with the object's kind marker.
#include <stdexcept>
#include <string>

#include "layout.h"

namespace fcw::detail {

// Adds up the blocks first, so a database that is too large is refused before the buffer is
// allocated, then hands out block numbers from one running counter: loose blocks first, then the
// objects in list order. Each object's stream is cut across its run, and the numbers it took are
// returned by kind, for the header to be filled in afterwards. Bytes not reached stay zero.
Written LayoutNew(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects) {
    long total = FC_NEW_HEADER_BLOCKS + static_cast<long>(looseBlocks.size());
    for (const Object &o : objects) total += BlocksFor(o.kind, o.stream.size());
    if (total > FC_MAX_BLOCKS)
        throw std::invalid_argument("database needs " + std::to_string(total) +
                                    " blocks; block numbers reach only 32767");

    Written w;
    w.bytes.assign(static_cast<size_t>(total) * FC_BLOCK_SIZE, 0);
    int b = FC_NEW_HEADER_BLOCKS;
    for (uint8_t first : looseBlocks) w.bytes[static_cast<size_t>(b++) * FC_BLOCK_SIZE] = first;

    for (const Object &o : objects) {
        int count = BlocksFor(o.kind, o.stream.size());
        std::vector<int> numbers;
        size_t taken = 0;
        for (int k = 0; k < count; ++k, ++b) {
            size_t base = static_cast<size_t>(b) * FC_BLOCK_SIZE;
            size_t at = base;
            if (k == 0) {
                w.bytes[at] = static_cast<uint8_t>(o.kind);
                // Further blocks carry no count, so a reader learns the run's extent here: a
                // 302-byte record stream splits into 124 + 126 + 52 bytes and stores 3.
                PutWordLE(w.bytes, at + FC_RUN_COUNT, static_cast<uint16_t>(count));
                at += FirstDataOffset(o.kind);
            } else {
                w.bytes[at] = static_cast<uint8_t>(o.kind) & FC_MARKER_FURTHER;
                at += FC_FURTHER_DATA;
            }
            while (at < base + FC_BLOCK_SIZE && taken < o.stream.size()) w.bytes[at++] = o.stream[taken++];
            numbers.push_back(b);
        }
        switch (o.kind) {
        case Kind::Form: w.formBlocks = numbers; break;
        case Kind::ColumnSpec: w.specBlocks = numbers; break;
        case Kind::Record: w.recordBlocks.push_back(numbers); break;
        }
    }
    return w;
}

} // namespace fcw::detail
