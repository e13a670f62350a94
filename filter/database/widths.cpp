// widths.cpp: the display width of each field, from the column-spec object's "W" entries or by
// measuring the first record. In the old variant the same pass counts the fields, since its
// header has no field count.
#include "../input/reader.h"
#include "data_stream.h"
#include "database.h"
#include "fcvalue.h"

enum {
    kMaxWidth = 250,
    kMeasuredMinimum = 10, // a measured width is used only when it exceeds this
    kMaxWidthDigits = 3,
    kMaxOldFieldIdx = 32767, // lastFieldIdx is signed 16-bit
};

void ScanColumnSpec(ProcBlock *proc) {
    StartObject(proc, proc->layout.specBlock * FC_BLOCK_SIZE, FC_SPEC_DATA, kSeekToData);

    for (int32_t i = 0;
         i <= proc->layout.lastFieldIdx && i < kWidthEntries && proc->data.curBlock <= proc->layout.specLastBlock;
         ++i) {
        int32_t length = TakeShortItemLength(proc);
        bool sawW = false;
        int digits = 0;
        int value = 0;
        while (length > 0) {
            FcChar c = TakeChar(proc, &length);
            if (!sawW) {
                sawW = c.value == 'W' || c.value == 'w';
            } else if (c.value >= '0' && c.value <= '9' && digits < kMaxWidthDigits) {
                value = value * 10 + (c.value - '0');
                ++digits;
            }
        }
        if (sawW && digits > 0 && value >= 1 && value <= kMaxWidth)
            proc->layout.widths[i] = static_cast<uint8_t>(value);
    }
}

// The width pass as a sink of the value rule (fcvalue.h): a visible character and a blank inside
// the value count one column each. A line break counts as a blank even after a hyphen: the
// width pass measures the item before its lines are joined.
struct Measure {
    int32_t j; // columns so far, from 2
    void Visible(uint8_t) { ++j; }
    void Blank() { ++j; }
    int32_t Pos() const { return j; }
    bool AfterHyphen() const { return false; }
};

// Measures the plain characters that lie in the buffer and in the current block, at most length
// of them; returns how many bytes it took.
static int32_t MeasurePlainRun(ProcBlock *proc, int32_t length, Measure *m, FcBlanks *blanks) {
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    int32_t n = available < length ? available : length;
    int32_t k = FcCleanPlainRun(
        bytes, n, blanks,
        [&](int32_t at) {
            m->Visible(bytes[at]);
            return at + 1;
        },
        *m);
    DropDataBytes(proc, k);
    return k;
}

// Columns from the first to the last visible character, plus 2; blanks and line breaks count
// inside the value but not before or after it.
static int32_t MeasureItem(ProcBlock *proc, int32_t length) {
    Measure m = {2};
    FcBlanks blanks = kFcValueStart;
    while (length > 0) {
        length -= MeasurePlainRun(proc, length, &m, &blanks);
        if (length > 0) FcCleanChar(TakeChar(proc, &length), &blanks, m);
    }
    return FcValueEnd(blanks, m.j);
}

void EstimateWidths(ProcBlock *proc) {
    if (proc->layout.firstRecordBlock == FC_NO_BLOCK) return;
    StartObject(proc, proc->layout.firstRecordBlock * FC_BLOCK_SIZE, FC_RECORD_DATA, kReadHeadWords);

    for (int32_t i = 0;; ++i) {
        int16_t length = TakeRecordItemLength(proc);
        if (proc->layout.newVariant) {
            if (i > proc->layout.lastFieldIdx || i >= kWidthEntries) break;
        } else {
            if (length <= 0) break;
            ++proc->layout.lastFieldIdx;
        }
        int32_t j = MeasureItem(proc, length);
        if (j > kMeasuredMinimum && i < kWidthEntries)
            proc->layout.widths[i] = static_cast<uint8_t>(j < kMaxWidth ? j : kMaxWidth);
        // The field count is a signed 16-bit number: 32768 fields is as far as it goes.
        if (!proc->layout.newVariant && proc->layout.lastFieldIdx == kMaxOldFieldIdx) break;
    }
}
