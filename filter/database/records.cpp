// records.cpp: the read loop that delivers records with a break after each, and the reading of
// one record at an offset the host names.
#include "../host/so_calls.h"
#include "../input/reader.h"
#include "data_stream.h"
#include "database.h"

enum {
    kMarkerSearchReadSize = 2,
};

static int16_t LocateRun(ProcBlock *proc)
{
    int32_t pos = proc->savedPos;
    proc->readSize = kMarkerSearchReadSize;
    proc->recLastBlock = 0;
    // A host may name any offset; the block it falls in is kept wide, and only its low 16 bits
    // go into curBlock.
    int32_t block = proc->savedPos / FC_BLOCK_SIZE;
    proc->curBlock = static_cast<int16_t>(block);
    // The record's content ends with its run, whether or not one is found here.
    proc->recordBounded = 1;
    int16_t marker = GetInputByte(proc);
    // A negative offset is no block, and block numbers end at 32767: no record starts there,
    // and the search goes no further, whatever the host's seek answers. (A host that keeps to
    // the seek contract has already ended the input there; its calls are the same.)
    if (pos < 0 || block > FC_LAST_BLOCK)
        marker = kEndOfInput;
    while (marker != FC_MARKER_RECORD) {
        if (marker == kEndOfInput) {
            proc->recLastBlock = proc->curBlock;
            return kNoRecord;
        }
        pos += FC_BLOCK_SIZE;
        ++block;
        marker = SeekInput(proc, pos) != 0 || block > FC_LAST_BLOCK ? int16_t{kEndOfInput} : GetInputByte(proc);
        proc->curBlock = static_cast<int16_t>(block);
    }
    proc->readSize = kBufferSize;
    SkipInputByte(proc);
    // The run's whole block count: a record of 256 blocks or more is as much a record as any.
    int16_t count = GetInputWord(proc);
    if (count < 1)
        count = 1;
    proc->recLastBlock = static_cast<int16_t>(proc->curBlock + count - 1);
    return kRecordFound;
}

static int16_t LocateChainRecord(ProcBlock *proc)
{
    proc->readSize = kBufferSize;
    // A negative offset names no record (an old header without a first record leaves -128):
    // there is nothing to read.
    if (proc->savedPos < 0) {
        proc->curBlock = FC_NO_BLOCK;
        proc->nextLink = FC_NO_BLOCK;
        proc->nextRecord = FC_NO_BLOCK;
        proc->blockPos = FC_RECORD_DATA;
        return kNoRecord;
    }
    proc->curBlock = static_cast<int16_t>(proc->savedPos / FC_BLOCK_SIZE);
    proc->recLastBlock = proc->lastBlock;
    proc->nextLink = GetInputWord(proc);
    proc->nextRecord = GetInputWord(proc);
    // The open walked the chains of the records its breaks lead to, but a host may name any
    // offset: the record's data ends where its chain comes round again.
    StartChain(proc);
    return kRecordFound;
}

int16_t LocateRecord(ProcBlock *proc)
{
    SeekInput(proc, proc->savedPos);
    int16_t found = proc->newVariant ? LocateRun(proc) : LocateChainRecord(proc);
    if (found != kRecordFound)
        return kNoRecord;
    proc->blockPos = FC_RECORD_DATA;
    return proc->curBlock > proc->recLastBlock ? kNoRecord : kRecordFound;
}

static void PutRecordFields(ProcBlock *proc)
{
    // The field number does not wrap: a lastFieldIdx of 32767 means 32768 fields.
    for (int32_t f = 0; f <= proc->lastFieldIdx; ++f)
        PutFieldText(proc);
}

extern "C" FCFILTER_API int16_t VwStreamRead(StreamHandle *stream, ProcBlock *proc)
{
    proc->stream = stream;
    int16_t answer;
    do {
        // Without a file the open accepted there are no records: the data ends at once.
        if (!proc->opened || proc->recordIndex > proc->lastRecordIdx || LocateRecord(proc) == kNoRecord) {
            answer = SoCallBreak(proc, SO_BREAK_END, 0);
            continue;
        }
        PutRecordFields(proc);
        if (proc->newVariant)
            proc->savedPos = (proc->recLastBlock + 1) * FC_BLOCK_SIZE;
        else if (proc->nextRecord != FC_NO_BLOCK)
            proc->savedPos = proc->nextRecord * FC_BLOCK_SIZE;
        SeekInput(proc, proc->savedPos);
        proc->recordIndex = static_cast<int16_t>(proc->recordIndex + 1);
        answer = SoCallBreak(proc, SO_BREAK_RECORD, proc->savedPos);
    } while (answer != SO_BREAK_STOP);
    return 0;
}

extern "C" FCFILTER_API int16_t VwStreamReadRecord(StreamHandle *stream, int32_t position, ProcBlock *proc)
{
    proc->stream = stream;
    proc->savedPos = position;
    // Without a file the open accepted there is no record anywhere: the answer is the end of
    // the data, and nothing is read.
    if (!proc->opened)
        return SoCallBreak(proc, SO_BREAK_END, 0);
    LocateRecord(proc);
    PutRecordFields(proc);
    return SoCallBreak(proc, SO_BREAK_RECORD, position);
}
