// findings.cpp: the bookkeeping the scans of both variants share.
#include "recover/findings.h"

#include "recover/record_items.h"

#include <algorithm>
#include <string_view>

namespace fcdb::recovery {

// A block number outside the file is still recorded but marks nothing, and only a Free block turns
// Damaged, so a block an object has claimed keeps its use. Repeated calls for one block add an
// entry each.
void Findings::damage(long block, Damage d, bool mark) {
    if (mark && block >= 0 && block < blocks && use[static_cast<std::size_t>(block)] == Use::Free)
        use[static_cast<std::size_t>(block)] = Use::Damaged;
    d.block = static_cast<int>(block);
    damaged.push_back(d);
}

// Overwrites whatever use and record index the blocks had, a Damaged mark included. The numbers
// are not checked here: each must lie within use and record.
void Findings::claim(const std::vector<int> &list, Use u, int recordIndex) {
    for (int b : list) {
        use[static_cast<std::size_t>(b)] = u;
        record[static_cast<std::size_t>(b)] = recordIndex;
    }
}

// A count of zero or less claims nothing.
void Findings::claim(long first, long count, Use u, int recordIndex) {
    for (long b = first; b < first + count; ++b) {
        use[static_cast<std::size_t>(b)] = u;
        record[static_cast<std::size_t>(b)] = recordIndex;
    }
}

void Findings::overrule(Overruled o) { overruled.push_back(o); }

bool Findings::overrules(const char *word) const {
    // Compares the characters, not the pointers, so equal words match wherever their literals are
    // stored.
    return std::any_of(overruled.begin(), overruled.end(),
                       [word](const Overruled &o) { return std::string_view(o.word) == word; });
}

namespace {

// Appends the data stream of an object of these blocks to out.
void appendData(std::span<const unsigned char> file, std::span<const int> list, int firstDataOffset,
                std::vector<unsigned char> &out) {
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::size_t base = static_cast<std::size_t>(list[k]) * FC_BLOCK_SIZE;
        const std::size_t from = base + static_cast<std::size_t>(k == 0 ? firstDataOffset : FC_FURTHER_DATA);
        // The file may end inside a block: with 128-byte blocks and 400 bytes, block 3 gives bytes
        // only up to 400, and block 4, based at 512, adds nothing.
        const std::size_t to = std::min(base + FC_BLOCK_SIZE, file.size());
        if (from < to)
            out.insert(out.end(), file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
    }
}

} // namespace

std::span<const unsigned char> objectData(std::span<const unsigned char> file, std::span<const int> list,
                                          int firstDataOffset, std::vector<unsigned char> &scratch) {
    // The span returned here points into file and leaves scratch untouched, so it lasts as long as
    // the file's bytes do.
    if (list.size() == 1) {
        const std::size_t base = static_cast<std::size_t>(list[0]) * FC_BLOCK_SIZE;
        const std::size_t from = base + static_cast<std::size_t>(firstDataOffset);
        const std::size_t to = std::min(base + FC_BLOCK_SIZE, file.size());
        return from < to ? file.subspan(from, to - from) : std::span<const unsigned char>();
    }
    // clear() keeps the capacity, which is what spares later calls an allocation.
    scratch.clear();
    appendData(file, list, firstDataOffset, scratch);
    return scratch;
}

std::vector<unsigned char> gatherData(std::span<const unsigned char> file, const std::vector<int> &list,
                                      int firstDataOffset) {
    std::vector<unsigned char> data;
    // Without this return, size() - 1 below would wrap round to a huge reservation.
    if (list.empty()) return data;
    data.reserve(static_cast<std::size_t>(firstDataSize(firstDataOffset)) + (list.size() - 1) * kFurtherData);
    appendData(file, list, firstDataOffset, data);
    return data;
}

bool anyValue(const ItemScan &scan, std::size_t count) {
    // count may exceed the items read, as its default does; the scan's own size then ends the
    // loop.
    for (std::size_t i = 0; i < scan.items.size() && i < count; ++i)
        if (scan.items[i].length > 0) return true;
    return false;
}

} // namespace fcdb::recovery
