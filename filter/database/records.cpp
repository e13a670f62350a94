// records.cpp: the read loop that delivers records with a break after each, and the reading of
// one record at an offset the host names.
#include "../input/reader.h"
#include "../interface/so_calls.h"
#include "data_stream.h"
#include "database.h"

static int16_t LocateRun(ProcBlock *proc) {
    SeekInput(proc, proc->savedPos);
    int32_t pos = proc->savedPos;
    proc->reader.readSize = kReadMarkerSearch;
    proc->data.recLastBlock = 0;
    // A host may name any offset; the block it falls in is kept wide, and only its low 16 bits
    // go into curBlock.
    int32_t block = proc->savedPos / FC_BLOCK_SIZE;
    proc->data.curBlock = static_cast<int16_t>(block);
    // The record's content ends with its run, whether or not one is found here.
    proc->guards.recordBounded = 1;
    int16_t marker = GetInputByte(proc);
    // A negative offset is no block, and block numbers end at 32767: no record starts there,
    // and the search goes no further, whatever the host's seek answers. (A host that keeps to
    // the seek contract has already ended the input there; its calls are the same.)
    if (pos < 0 || block > FC_LAST_BLOCK) marker = kEndOfInput;
    while (marker != FC_MARKER_RECORD) {
        if (marker == kEndOfInput) {
            proc->data.recLastBlock = proc->data.curBlock;
            return kNoRecord;
        }
        pos += FC_BLOCK_SIZE;
        ++block;
        marker = SeekInput(proc, pos) != 0 || block > FC_LAST_BLOCK ? int16_t{kEndOfInput} : GetInputByte(proc);
        proc->data.curBlock = static_cast<int16_t>(block);
    }
    proc->reader.readSize = kReadObject;
    SkipInputByte(proc);
    // The run's whole block count: a record of 256 blocks or more is as much a record as any.
    int16_t count = GetInputWord(proc);
    if (count < 1) count = 1;
    proc->data.recLastBlock = static_cast<int16_t>(proc->data.curBlock + count - 1);
    return kRecordFound;
}

static int16_t LocateChainRecord(ProcBlock *proc) {
    // A negative offset names no record (an old header without a first record leaves -128):
    // there is nothing to read.
    if (proc->savedPos < 0) {
        SeekInput(proc, proc->savedPos);
        proc->reader.readSize = kReadObject;
        proc->data.curBlock = FC_NO_BLOCK;
        proc->data.nextLink = FC_NO_BLOCK;
        proc->data.nextRecord = FC_NO_BLOCK;
        proc->data.blockPos = FC_RECORD_DATA;
        return kNoRecord;
    }
    proc->data.recLastBlock = proc->layout.lastBlock;
    // The open walked the chains of the records its breaks lead to, but a host may name any
    // offset: the record's data ends where its chain comes round again.
    StartObject(proc, proc->savedPos, FC_RECORD_DATA, kReadHeadWords);
    return kRecordFound;
}

int16_t LocateRecord(ProcBlock *proc) {
    int16_t found = proc->layout.newVariant ? LocateRun(proc) : LocateChainRecord(proc);
    if (found != kRecordFound) return kNoRecord;
    proc->data.blockPos = FC_RECORD_DATA;
    return proc->data.curBlock > proc->data.recLastBlock ? kNoRecord : kRecordFound;
}

static void PutRecordFields(ProcBlock *proc) {
    // The field number does not wrap: a lastFieldIdx of 32767 means 32768 fields.
    for (int32_t f = 0; f <= proc->layout.lastFieldIdx; ++f) PutFieldText(proc);
}

int16_t ReadRecords(ProcBlock *proc) {
    int16_t answer;
    do {
        // Without a file the open accepted there are no records: the data ends at once.
        if (!proc->layout.opened || proc->recordIndex > proc->layout.lastRecordIdx || LocateRecord(proc) == kNoRecord) {
            answer = SoCallBreak(proc, SO_BREAK_END, 0);
            continue;
        }
        PutRecordFields(proc);
        if (proc->layout.newVariant)
            proc->savedPos = (proc->data.recLastBlock + 1) * FC_BLOCK_SIZE;
        else if (proc->data.nextRecord != FC_NO_BLOCK)
            proc->savedPos = proc->data.nextRecord * FC_BLOCK_SIZE;
        SeekInput(proc, proc->savedPos);
        proc->recordIndex = static_cast<int16_t>(proc->recordIndex + 1);
        answer = SoCallBreak(proc, SO_BREAK_RECORD, proc->savedPos);
    } while (answer != SO_BREAK_STOP);
    return 0;
}

int16_t ReadRecordAt(int32_t position, ProcBlock *proc) {
    proc->savedPos = position;
    // Without a file the open accepted there is no record anywhere: the answer is the end of
    // the data, and nothing is read.
    if (!proc->layout.opened) return SoCallBreak(proc, SO_BREAK_END, 0);
    LocateRecord(proc);
    PutRecordFields(proc);
    return SoCallBreak(proc, SO_BREAK_RECORD, position);
}
