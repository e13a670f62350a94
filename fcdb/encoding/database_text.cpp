// database_text.cpp: walking the form definition and the records of either variant for their
// characters.
#include "encoding/database_text.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"
#include "fcformat.h"
#include "fcwords.h"

#include <algorithm>
#include <vector>

namespace fcdb {

namespace {

// The characters of one item into the profile. Runs of plain characters are taken straight
// from the block, since only their last character can neighbour one outside ASCII.
void scanItem(ObjectStream &s, int32_t length, TextProfile &profile) {
    uint8_t prev = TextProfile::edge();
    const bool newVariant = s.newVariant();
    while (length > 0 && !s.ended()) {
        const std::span<const unsigned char> run = s.blockRest();
        const std::size_t most = std::min(run.size(), static_cast<std::size_t>(length));
        std::size_t k = 0;
        while (k < most && length > 0 && run[k] < FC_ATTRIBUTED) {
            const auto n = static_cast<std::size_t>(FcPrintableRun(run.data() + k, static_cast<int32_t>(most - k)));
            if (n > 0) {
                profile.pair(prev, TextProfile::fold(run[k]));
                k += n;
                prev = TextProfile::fold(run[k - 1]);
                length -= static_cast<int32_t>(n);
                continue;
            }
            // A line break or another control character: a word's edge.
            length -= (run[k] == FC_LINE_BREAK && newVariant) ? 2 : 1;
            ++k;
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

void scanObject(ObjectStream &s, bool records, TextProfile &profile) {
    while (!s.ended()) {
        const int32_t length = records ? recordItemLength(s) : definitionItemLength(s);
        if (s.ended()) break;
        scanItem(s, length, profile);
    }
}

} // namespace

TextProfile profileDatabase(std::span<const unsigned char> file, const HeaderFacts &h) {
    TextProfile profile;
    const long blocks = fileBlocks(file);
    const long form = h.firstWord;
    if (form >= 0 && form < blocks) {
        const int last = h.newVariant ? static_cast<int>(form + std::max(blockWord(file, form, FC_RUN_COUNT), 1) - 1)
                                      : FC_LAST_BLOCK;
        ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, last);
        scanObject(s, false, profile);
    }
    if (h.newVariant) {
        // Every run of record blocks, as the filter finds records: by their first block's marker.
        for (long b = FC_NEW_HEADER_BLOCKS; b < blocks;) {
            if (file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE] != FC_MARKER_RECORD) {
                ++b;
                continue;
            }
            const long count = std::max(blockWord(file, b, FC_RUN_COUNT), 1);
            const long last = std::min<long>(b + count - 1, FC_LAST_BLOCK);
            ObjectStream s(file, true, static_cast<int>(b), FC_RECORD_DATA, static_cast<int>(last));
            scanObject(s, true, profile);
            b = last + 1;
        }
    } else {
        // The record chain from the header's first record, each record's first block naming the
        // next one's; it ends at -1, outside the file, or at a record already read.
        std::vector<bool> read(static_cast<std::size_t>(blocks), false);
        for (long b = h.secondWord; b >= 0 && b < blocks && !read[static_cast<std::size_t>(b)];
             b = blockWord(file, b, FC_CHAIN_NEXT_RECORD)) {
            read[static_cast<std::size_t>(b)] = true;
            ObjectStream s(file, false, static_cast<int>(b), FC_RECORD_DATA);
            scanObject(s, true, profile);
        }
    }
    return profile;
}

} // namespace fcdb
