// widths.cpp: the display width of each field, from the column-spec object's "W" entries or by
// measuring the first record. In the old variant the same pass counts the fields, since its
// header has no field count.
#include "../input/reader.h"
#include "data_stream.h"
#include "database.h"

enum {
    kMaxWidth = 250,
    kMeasuredMinimum = 10,   // a measured width is used only when it exceeds this
    kMaxWidthDigits = 3,
    kMaxOldFieldIdx = 32767, // lastFieldIdx is signed 16-bit
};

void ScanColumnSpec(ProcBlock *proc)
{
    proc->curBlock = proc->specBlock;
    proc->blockPos = FC_SPEC_DATA;
    SeekInput(proc, proc->specBlock * FC_BLOCK_SIZE + FC_SPEC_DATA);
    proc->readSize = kBufferSize;

    for (int32_t i = 0; i <= proc->lastFieldIdx && i < kWidthEntries && proc->curBlock <= proc->specLastBlock; ++i) {
        int32_t length = TakeShortItemLength(proc);
        bool sawW = false;
        int digits = 0;
        int value = 0;
        while (length > 0) {
            DataChar c = TakeChar(proc, &length);
            if (!sawW) {
                sawW = c.value == 'W' || c.value == 'w';
            } else if (c.value >= '0' && c.value <= '9' && digits < kMaxWidthDigits) {
                value = value * 10 + (c.value - '0');
                ++digits;
            }
        }
        if (sawW && digits > 0 && value >= 1 && value <= kMaxWidth)
            proc->widths[i] = static_cast<uint8_t>(value);
    }
}

struct Measure {
    int32_t j;              // columns so far, from 2
    int32_t lastVisibleEnd; // where the trailing blanks began, while inBlank
    bool leading;
    bool inBlank;
};

// Measures the plain characters other than line breaks that lie in the buffer and in the current
// block, at most length of them, without a call per byte; stops at the first byte that starts an
// attributed character or is a line break, which TakeChar then takes. Returns how many bytes it
// took; each costs 1 against the item length.
static int32_t MeasurePlainRun(ProcBlock *proc, int32_t length, Measure *m)
{
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    int32_t n = available < length ? available : length;
    int32_t j = m->j;
    int32_t lastVisibleEnd = m->lastVisibleEnd;
    bool leading = m->leading;
    bool inBlank = m->inBlank;
    int32_t k = 0;
    for (; k < n; ++k) {
        uint8_t c = bytes[k];
        if (c > 0x20 && c < FC_ATTRIBUTED) {
            ++j;
            inBlank = false;
            leading = false;
        } else if (c >= FC_ATTRIBUTED || c == FC_LINE_BREAK) {
            break;
        } else if (c == 0x20 && !leading) {
            if (!inBlank) {
                lastVisibleEnd = j;
                inBlank = true;
            }
            ++j;
        }
    }
    m->j = j;
    m->lastVisibleEnd = lastVisibleEnd;
    m->leading = leading;
    m->inBlank = inBlank;
    DropDataBytes(proc, k);
    return k;
}

// One character the slow way: whatever MeasurePlainRun left.
static void MeasureOneChar(ProcBlock *proc, int32_t *length, Measure *m)
{
    DataChar c = TakeChar(proc, length);
    if (c.value > 0x20) {
        ++m->j;
        m->inBlank = false;
        m->leading = false;
    } else if ((c.value == 0x20 || IsPlainLineBreak(c)) && !m->leading) {
        if (!m->inBlank) {
            m->lastVisibleEnd = m->j;
            m->inBlank = true;
        }
        ++m->j;
    }
}

// Columns from the first to the last visible character, plus 2; blanks and line breaks count
// inside the value but not before or after it.
static int32_t MeasureItem(ProcBlock *proc, int32_t length)
{
    Measure m = {2, 0, true, false};
    while (length > 0) {
        length -= MeasurePlainRun(proc, length, &m);
        if (length > 0)
            MeasureOneChar(proc, &length, &m);
    }
    return m.inBlank ? m.lastVisibleEnd : m.j;
}

void EstimateWidths(ProcBlock *proc)
{
    if (proc->firstRecordBlock == FC_NO_BLOCK)
        return;
    proc->curBlock = proc->firstRecordBlock;
    SeekInput(proc, proc->firstRecordBlock * FC_BLOCK_SIZE);
    proc->readSize = kBufferSize;
    proc->nextLink = GetInputWord(proc);
    SkipInputByte(proc);
    SkipInputByte(proc);
    proc->blockPos = FC_RECORD_DATA;
    StartChain(proc);

    for (int32_t i = 0;; ++i) {
        int16_t length = TakeRecordItemLength(proc);
        if (proc->newVariant) {
            if (i > proc->lastFieldIdx || i >= kWidthEntries)
                break;
        } else {
            if (length <= 0)
                break;
            ++proc->lastFieldIdx;
        }
        int32_t j = MeasureItem(proc, length);
        if (j > kMeasuredMinimum && i < kWidthEntries)
            proc->widths[i] = static_cast<uint8_t>(j < kMaxWidth ? j : kMaxWidth);
        // The field count is a signed 16-bit number: 32768 fields is as far as it goes.
        if (!proc->newVariant && proc->lastFieldIdx == kMaxOldFieldIdx)
            break;
    }
}
