// cut_values.cpp: reading one record's long values again, the way the filter cleans them.
#include "inspect/cut_values.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"

#include "fcformat.h"
#include "fcvalue.h"
#include "fcwords.h"

#include <algorithm>
#include <cstring>

namespace fcdb {

namespace {

constexpr std::size_t kBlock = FC_BLOCK_SIZE;

void skipItem(ObjectStream &s, int32_t length) {
    while (length > 0 && !s.ended()) {
        s.skipPlain(length);
        if (length > 0) FcTakeChar(s, &length);
    }
}

// The value's cleaned text, not stored, as a sink of the value rule (fcvalue.h): only its last
// character below the limit is kept, for the hyphen rule. The value was cut when it ends past
// kValueLimit characters: a visible character came once that many were stored.
struct CutSink {
    static constexpr int32_t kLimit = static_cast<int32_t>(kValueLimit);
    uint8_t last = 0;
    void Put(int32_t at, uint8_t c) {
        if (at < kLimit) last = c;
    }
    void PutWord(int32_t at, const uint8_t *p, int32_t n) {
        if (at < kLimit) last = p[std::min(n, kLimit - at) - 1];
    }
    void PutWhole(int32_t, uint64_t w) {
        uint8_t bytes[8];
        std::memcpy(bytes, &w, 8);
        last = bytes[7];
    }
    int32_t Room(int32_t at) const { return at < kLimit ? kLimit - at : 0; }
    bool AfterHyphen(int32_t) const { return last == '-'; }
};

// Reads one value's item the way the filter cleans it. Every value the filter delivers at the
// limit is read so, a thousand characters and more each: runs of plain characters are taken in
// place, and only attributed characters and block ends go one by one.
bool readCut(ObjectStream &s) {
    int32_t length = FcTakeRecordItemLength(s);
    FcValue value = kFcValueStart;
    CutSink sink;
    while (length > 0 && !s.ended()) {
        const std::span<const unsigned char> run = s.blockRest();
        const int32_t n = static_cast<int32_t>(run.size());
        s.take(static_cast<std::size_t>(FcCleanRun(&value, run.data(), n, n, s.newVariant(), &length, sink)));
        if (length > 0) FcCleanChar(&value, FcTakeChar(s, &length), sink);
    }
    return FcValueEnd(value) > CutSink::kLimit;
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
