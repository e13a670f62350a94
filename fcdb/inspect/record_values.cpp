// record_values.cpp: reading a record's items from the file by the format's value rule.
#include "inspect/record_values.h"

#include "inspect/file_image.h"

#include "fcformat.h"
#include "fcobjects.h"
#include "fcvalue.h"
#include "fcwords.h"

#include <algorithm>

namespace fcdb {

namespace {

// The text being read, as a sink of the value rule (fcvalue.h).
struct Store {
    std::string &text;
    void Visible(uint8_t c) { text += static_cast<char>(c); }
    void Blank() { text += ' '; }
    void LineBreak() { text += '\n'; }
    int32_t Pos() const { return static_cast<int32_t>(text.size()); }
    bool AfterHyphen() const { return !text.empty() && text.back() == '-'; }
};

} // namespace

RecordValues::RecordValues(std::span<const unsigned char> file, const HeaderFacts &header)
    : file_(file), header_(header) {}

bool RecordValues::start(int32_t position) {
    if (position < 0) return false;
    int block = position / FC_BLOCK_SIZE;
    int lastBlock = FC_LAST_BLOCK;
    if (header_.newVariant) {
        // As the filter does: the record is the next run of record blocks from the position on,
        // read to its run's end (a record of 256 blocks or more included).
        FcRun run;
        if (!FcNextRecordRun(FileImage{file_}, block, &run)) return false;
        block = run.first;
        lastBlock = run.last;
    }
    if (stream_)
        stream_->restart(block, FC_RECORD_DATA, lastBlock);
    else
        stream_.emplace(file_, header_.newVariant, block, FC_RECORD_DATA, lastBlock);
    return true;
}

void RecordValues::skipItem() {
    ObjectStream &s = *stream_;
    int32_t length = FcTakeRecordItemLength(s);
    while (length > 0 && !s.ended()) {
        s.skipPlain(length);
        if (length > 0) FcTakeChar(s, &length);
    }
    // Past the object's end the filter reads bytes of 255 for the rest of the item, which
    // give nothing the next item's head does not read again as 255s.
}

// Runs of plain characters are taken in place, a run of printable ones at once; line breaks,
// attributed characters and block ends go one by one. Past the object's end the stream gives
// bytes of 255, as the filter reads them, to the item's length.
std::string_view RecordValues::readItem(LineBreaks breaks) {
    ObjectStream &s = *stream_;
    int32_t length = FcTakeRecordItemLength(s);
    const bool keep = breaks == LineBreaks::Keep;
    // Nearly every item lies in its block and holds plain characters only, none of them a line
    // break (nor, for joined lines, a control character): its value is its bytes from the first
    // to the last that is not a space, where they lie.
    if (const std::span<const unsigned char> in = s.blockRest();
        length > 0 && static_cast<std::size_t>(length) <= in.size()) {
        const auto *p = in.data();
        const auto n = static_cast<std::size_t>(length);
        std::size_t plain = 0;
        if (keep)
            while (plain < n && p[plain] < FC_ATTRIBUTED && p[plain] != FC_LINE_BREAK) ++plain;
        else
            plain = static_cast<std::size_t>(FcPrintableRun(p, length));
        if (plain == n) {
            s.take(n);
            std::size_t from = 0, to = n;
            while (from < to && p[from] == ' ') ++from;
            while (to > from && p[to - 1] == ' ') --to;
            return {reinterpret_cast<const char *>(p + from), to - from};
        }
    }
    value_.clear();
    Store store{value_};
    FcBlanks blanks = kFcValueStart;
    while (length > 0) {
        const std::span<const unsigned char> run = s.blockRest();
        const int32_t n = static_cast<int32_t>(std::min<std::size_t>(run.size(), static_cast<std::size_t>(length)));
        const uint8_t *bytes = run.data();
        // Takes the bytes from at on that the rule stores as they stand, ending after one that
        // is not a space: printable ones for joined lines, any plain byte but a line break for
        // kept ones.
        const auto takeRun = [&](int32_t at) {
            int32_t m = 0;
            if (keep) {
                while (at + m < n && bytes[at + m] < FC_ATTRIBUTED && bytes[at + m] != FC_LINE_BREAK) ++m;
            } else {
                m = FcPrintableRun(bytes + at, n - at);
            }
            while (m > 1 && bytes[at + m - 1] == ' ') --m;
            value_.append(reinterpret_cast<const char *>(bytes + at), static_cast<std::size_t>(m));
            return at + m;
        };
        const int32_t k = n == 0 ? 0
                          : keep ? FcKeepPlainRun(bytes, n, &blanks, takeRun, store)
                                 : FcCleanPlainRun(bytes, n, &blanks, takeRun, store);
        s.take(static_cast<std::size_t>(k));
        length -= k;
        if (k > 0 || length <= 0) continue;
        // A line break, an attributed character, the block's end, or past the object's end.
        const FcChar c = FcTakeChar(s, &length);
        if (keep)
            FcKeepChar(c, &blanks, store);
        else
            FcCleanChar(c, &blanks, store);
    }
    value_.resize(static_cast<std::size_t>(FcValueEnd(blanks, store.Pos())));
    return value_;
}

bool RecordValues::read(int32_t position, LineBreaks breaks, std::span<const int> fields, RecordText &out) {
    if (!start(position)) return false;
    int field = 0;
    for (const int wanted : fields) {
        for (; field < wanted; ++field) skipItem();
        out.append(readItem(breaks));
        ++field;
    }
    return true;
}

bool RecordValues::readFirst(int32_t position, LineBreaks breaks, std::size_t count, RecordText &out) {
    if (!start(position)) return false;
    for (std::size_t i = 0; i < count; ++i) out.append(readItem(breaks));
    return true;
}

} // namespace fcdb
