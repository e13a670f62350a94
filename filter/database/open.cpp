// open.cpp: recognising a database file by its header and opening it for reading.
#include <string.h>

#include "../input/reader.h"
#include "database.h"

enum {
    kDefaultWidth = 10,
};

static void FillOpenInfo(void *info) {
    OpenInfo *open = static_cast<OpenInfo *>(info);
    uint32_t flags = FCFILTER_OPEN_FLAGS;
    memcpy(reinterpret_cast<uint8_t *>(open) + offsetof(OpenInfo, flags), &flags, sizeof flags);
    memcpy(reinterpret_cast<uint8_t *>(open) + offsetof(OpenInfo, formatName), FCFILTER_FORMAT_NAME,
           sizeof FCFILTER_FORMAT_NAME);
}

static void ResetForOpen(ProcBlock *proc) {
    proc->reader.readSize = kReadHeader;
    proc->reader.remaining = 0;
    proc->reader.filled = 0;
    proc->reader.bufPos = 0;
    proc->recordIndex = 0;
    memset(proc->layout.widths, kDefaultWidth, sizeof proc->layout.widths);
    proc->layout.defaultWidth = kDefaultWidth;
    proc->guards.recordBounded = 0;
    proc->layout.opened = 0;
    memset(proc->guards.visited, 0, sizeof proc->guards.visited);
}

int16_t OpenDatabase(void *info, ProcBlock *proc) {
    // The format name goes out before anything is read, whatever the file turns out to be.
    if (info != nullptr) FillOpenInfo(info);
    ResetForOpen(proc);

    // The header is read front to back, byte by byte from FC_HEADER_FORM_BLOCK on: the word at
    // 2 is the last block or the first record by variant, bytes 4 and 5 are not used.
    proc->layout.formBlock = GetInputWord(proc);
    int16_t wordAt2 = GetInputWord(proc);
    proc->layout.lastBlock = wordAt2;
    SkipInputByte(proc);
    SkipInputByte(proc);
    int16_t recordCount = GetInputWord(proc);
    proc->layout.lastRecordIdx = static_cast<int16_t>(recordCount - 1);
    if (recordCount == 0) return FC_OPEN_EMPTY;

    if (GetInputByte(proc) != FC_SIGNATURE_LENGTH) return FC_OPEN_NOT_DATABASE;
    for (int i = 0; i < FC_SIGNATURE_NAME_LENGTH; ++i) {
        if (GetInputByte(proc) != static_cast<uint8_t>(FC_SIGNATURE_NAME[i])) return FC_OPEN_NOT_DATABASE;
    }
    proc->layout.newVariant = GetInputByte(proc) == FC_VARIANT_NEW ? 1 : 0;

    if (proc->layout.newVariant) {
        SeekInput(proc, FC_HEADER_FIELD_COUNT);
        proc->layout.lastFieldIdx = static_cast<int16_t>(GetInputWord(proc) - 1);
        SeekInput(proc, FC_HEADER_SPEC_BLOCK);
        proc->layout.specBlock = GetInputWord(proc);
    } else {
        // The old header has no field count: the width pass counts the fields.
        proc->layout.lastFieldIdx = -1;
        proc->layout.specBlock = FC_NO_BLOCK;
        proc->layout.firstRecordBlock = wordAt2;
        proc->layout.lastBlock = 0;
    }
    proc->layout.formLastBlock = 0;
    proc->layout.specLastBlock = 0;

    int16_t structure = CheckStructure(proc);
    if (structure != 0) return structure;

    if (proc->layout.specBlock != FC_NO_BLOCK)
        ScanColumnSpec(proc);
    else
        EstimateWidths(proc);

    proc->savedPos = proc->layout.firstRecordBlock * FC_BLOCK_SIZE;
    SeekInput(proc, proc->savedPos);
    proc->reader.readSize = kReadObject;
    proc->layout.opened = 1;
    return FC_OPEN_OK;
}
