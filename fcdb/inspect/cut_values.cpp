// cut_values.cpp: reading one record's long values again, the way the filter cleans them.
#include "inspect/cut_values.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"

#include "fcformat.h"
#include "fcvalue.h"
#include "fcwords.h"

#include <algorithm>

namespace fcdb {

namespace {

constexpr std::size_t kBlock = FC_BLOCK_SIZE;

void skipItem(ObjectStream &s, int32_t length) {
    while (length > 0 && !s.ended()) {
        s.skipPlain(length);
        if (length > 0) FcTakeChar(s, &length);
    }
}

// A value's cleaned text counted instead of stored, as a sink of the value rule (fcvalue.h): up
// to kValueLimit characters count, the last one kept for the hyphen rule; a visible one past the
// limit means the delivered value was cut (blanks there would be dropped as trailing ones
// unless a visible character follows them).
struct CutCount {
    std::size_t stored = 0;
    char last = 0;
    bool cut = false;
    void Visible(uint8_t c) {
        if (stored >= kValueLimit) {
            cut = true;
            return;
        }
        last = static_cast<char>(c);
        ++stored;
    }
    void Blank() {
        if (stored >= kValueLimit) return;
        last = ' ';
        ++stored;
    }
    int32_t Pos() const { return static_cast<int32_t>(stored); }
    bool AfterHyphen() const { return last == '-'; }
};

// Reads one value's item the way the filter cleans it. Every value the filter delivers at the
// limit is read so, a thousand characters and more each: runs of plain characters are taken in
// place, a run of printable ones at once, and only line breaks, attributed characters and block
// ends go one by one.
bool readCut(ObjectStream &s) {
    int32_t length = FcTakeRecordItemLength(s);
    CutCount count;
    FcBlanks blanks = kFcValueStart;
    while (length > 0 && !s.ended() && !count.cut) {
        const std::span<const unsigned char> run = s.blockRest();
        const int32_t n = static_cast<int32_t>(std::min<std::size_t>(run.size(), static_cast<std::size_t>(length)));
        const int32_t k = FcCleanPlainRun(
            run.data(), n, &blanks,
            [&](int32_t at) {
                if (count.stored >= kValueLimit) {
                    count.cut = true;
                    return at + 1;
                }
                // Printable bytes are each stored as they are, up to the limit: the count moves
                // on at once, to the last visible one of them.
                int32_t m = FcPrintableRun(run.data() + at,
                                           std::min<int32_t>(n - at, static_cast<int32_t>(kValueLimit - count.stored)));
                while (m > 1 && run[static_cast<std::size_t>(at + m - 1)] == ' ') --m;
                count.stored += static_cast<std::size_t>(m);
                count.last = static_cast<char>(run[static_cast<std::size_t>(at + m - 1)]);
                return at + m;
            },
            count);
        s.take(static_cast<std::size_t>(k));
        length -= k;
        if (k > 0 || length <= 0) continue;
        // A line break, an attributed character, or the block's end.
        FcCleanChar(FcTakeChar(s, &length), &blanks, count);
    }
    if (count.cut) skipItem(s, length); // the rest of the item is passed over
    return count.cut;
}

} // namespace

int countCutValues(std::span<const unsigned char> file, const HeaderFacts &h, int32_t position,
                   std::span<const int> fields) {
    if (position < 0 || fields.empty() || fields.front() < 0) return 0;
    const long blocks = databaseBlocks(file);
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
        for (; field < wanted; ++field) skipItem(s, FcTakeRecordItemLength(s));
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
