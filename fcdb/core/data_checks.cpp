// data_checks.cpp: walking the form definition, the old record chain and one record's items.
#include "core/data_checks.h"

#include "core/file_image.h"
#include "core/object_stream.h"
#include "fcchains.h"
#include "fcformat.h"

#include <algorithm>
#include <vector>

namespace fcdb {

namespace {

constexpr std::size_t kBlock = FC_BLOCK_SIZE;

void skipItem(ObjectStream &s, int32_t length) {
    while (length > 0 && !s.ended()) {
        s.skipPlain(length);
        if (length > 0) takeChar(s, length);
    }
}

} // namespace

int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &h) {
    const long form = h.firstWord;
    if (form < 0 || form >= fileBlocks(file)) return -1;
    int lastBlock = FC_LAST_BLOCK;
    if (h.newVariant) lastBlock = static_cast<int>(form + blockWord(file, form, FC_RUN_COUNT) - 1);
    ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, lastBlock);
    int fields = 0;
    bool carried = false; // the last item's search for a name carries on into this one
    while (!s.ended()) {
        int32_t length = definitionItemLength(s);
        if (s.ended()) break;
        if (length == 0) continue;
        bool named = false, continues = false;
        while (length > 0 && !s.ended()) {
            const ItemChar c = takeChar(s, length);
            if (named || !c.attributed) continue;
            const bool continuation = (c.attr & FC_ATTR_HAS_EXTRA) && (c.extra & FC_EXTRA_CONTINUATION);
            if (continuation)
                continues = true;
            else if (c.attr & FC_ATTR_NAME_MARK)
                named = true;
        }
        carried = !named && continues;
        if (!carried) ++fields;
    }
    return fields + (carried ? 1 : 0);
}

namespace {

// The old-variant walk (fcchains.h) over the record chain alone: each record's first block is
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
        return inFile(block) ? static_cast<int16_t>(blockWord(file, block, FC_CHAIN_NEXT_RECORD)) : FC_NO_BLOCK;
    }
    bool InFile(int16_t block) const { return inFile(block); }
};

} // namespace

int oldChainRecordCount(std::span<const unsigned char> file, const HeaderFacts &h) {
    if (h.newVariant) return 0;
    RecordCounter counter{file, std::vector<bool>(static_cast<std::size_t>(fileBlocks(file)), false)};
    FcWalkOldChains(counter, FC_NO_BLOCK, static_cast<int16_t>(h.secondWord));
    return counter.records;
}

namespace {

// Reads one value's item the way the filter cleans it, counting instead of storing: the value
// was cut when a visible character comes once kValueLimit characters are stored (blanks there
// would be dropped as trailing ones unless a visible character follows them). Every value the
// filter delivers at the limit is read so, a thousand characters and more each: runs of plain
// characters are taken straight from the block, and only attributed characters and block ends
// go through takeChar.
bool readCut(ObjectStream &s) {
    int32_t length = recordItemLength(s);
    std::size_t stored = 0;
    bool leading = true;
    char last = 0;
    // One character as the filter cleans it: true when it is a visible one past the limit.
    auto cleaned = [&](bool attributed, uint8_t value) {
        char put = 0;
        if (!attributed && value == FC_LINE_BREAK) {
            if (!leading && last != '-') put = ' ';
        } else if (value > 0x20) {
            if (stored >= kValueLimit) return true;
            put = static_cast<char>(value);
            leading = false;
        } else if (value == 0x20 && !leading) {
            put = ' ';
        }
        if (put && stored < kValueLimit) {
            last = put;
            ++stored;
        }
        return false;
    };
    const bool newVariant = s.newVariant();
    while (length > 0 && !s.ended()) {
        const std::span<const unsigned char> run = s.blockRest();
        std::size_t k = 0;
        while (k < run.size() && length > 0 && run[k] < FC_ATTRIBUTED) {
            if (!leading && stored < kValueLimit) {
                // Blanks and visible characters are each stored as they are: such a run, up to
                // the limit, moves the count on at once.
                const std::size_t most =
                    std::min({run.size() - k, static_cast<std::size_t>(length), kValueLimit - stored});
                const std::size_t n = printableRun(run.data() + k, most);
                if (n > 0) {
                    k += n;
                    stored += n;
                    length -= static_cast<int32_t>(n);
                    last = static_cast<char>(run[k - 1]);
                    continue;
                }
            }
            const uint8_t value = run[k++];
            length -= (value == FC_LINE_BREAK && newVariant) ? 2 : 1;
            if (cleaned(false, value)) {
                s.take(k);
                skipItem(s, length); // cut: the rest of the item is passed over
                return true;
            }
        }
        s.take(k);
        if (k > 0 || length <= 0) continue;
        // An attributed character, or the block's end.
        const ItemChar c = takeChar(s, length);
        if (cleaned(c.attributed, c.value)) {
            skipItem(s, length);
            return true;
        }
    }
    return false;
}

} // namespace

int countCutValues(std::span<const unsigned char> file, const HeaderFacts &h, int32_t position,
                   std::span<const int> fields) {
    if (position < 0 || fields.empty() || fields.front() < 0) return 0;
    const long blocks = fileBlocks(file);
    long block = position / static_cast<long>(kBlock);
    int lastBlock = FC_LAST_BLOCK;
    if (h.newVariant) {
        // As the filter does: the record is the next run of record blocks from the position on.
        while (block < blocks && file[static_cast<std::size_t>(block) * kBlock] != FC_MARKER_RECORD) ++block;
        if (block >= blocks) return 0;
        // The run's whole block count, as the filter takes it (at least 1): a record of 256
        // blocks or more is read to its end.
        const int count = blockWord(file, block, FC_RUN_COUNT);
        lastBlock = static_cast<int>(std::min<long>(block + std::max(count, 1) - 1, FC_LAST_BLOCK));
    }
    ObjectStream s(file, h.newVariant, static_cast<int>(block), FC_RECORD_DATA, lastBlock);
    int field = 0, cut = 0;
    for (const int wanted : fields) {
        for (; field < wanted; ++field) skipItem(s, recordItemLength(s));
        cut += readCut(s) ? 1 : 0;
        ++field;
    }
    return cut;
}

bool valueIsCut(std::span<const unsigned char> file, const HeaderFacts &h, int32_t position, int field) {
    const int one[] = {field};
    return countCutValues(file, h, position, one) == 1;
}

} // namespace fcdb
