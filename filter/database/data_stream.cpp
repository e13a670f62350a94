// data_stream.cpp: reading an object's content across its blocks, in both file variants.
#include "data_stream.h"

#include "../input/reader.h"

// True when next, the block a record's chain steps to, is the block marked some steps ago: the
// chain loops. A chain that never comes back to a block is never stopped. The mark moves on to
// the current block after 1, 2, 4, ... steps, so a loop entered after m steps, of length l, is
// met within about 2 * (m + l) steps.
static bool ChainComesRound(ProcBlock *proc, int16_t next) {
    if (next == proc->guards.loopMark) return true;
    if (++proc->guards.loopSteps == proc->guards.loopSpan) {
        proc->guards.loopMark = next;
        proc->guards.loopSpan *= 2;
        proc->guards.loopSteps = 0;
    }
    return false;
}

void StartObject(ProcBlock *proc, int32_t at, int16_t dataStart, ObjectApproach approach) {
    proc->reader.readSize = kReadObject;
    proc->data.curBlock = static_cast<int16_t>(at / FC_BLOCK_SIZE);
    switch (approach) {
    case kSeekToData: SeekInput(proc, at + dataStart); break;
    case kLinkThenSeek:
        SeekInput(proc, at);
        proc->data.nextLink = GetInputWord(proc);
        SeekInput(proc, at + dataStart);
        break;
    case kReadHeadWords:
        SeekInput(proc, at);
        proc->data.nextLink = GetInputWord(proc);
        proc->data.nextRecord = GetInputWord(proc);
        break;
    }
    proc->data.blockPos = dataStart;
    // The loop guard starts at the object's first block.
    proc->guards.loopMark = proc->data.curBlock;
    proc->guards.loopSteps = 0;
    proc->guards.loopSpan = 1;
}

bool StepToNextBlock(ProcBlock *proc) {
    if (proc->layout.newVariant) {
        // A record's content ends with its run. Stepping on would read the records that follow
        // as if they were this one's, so a damaged item length yields 255s instead.
        if (proc->guards.recordBounded && proc->data.curBlock >= proc->data.recLastBlock) return false;
        // Block numbers end at 32767: there is no block after it, so the stream has ended
        // (curBlock -1, as at the end of an old chain) rather than wrapping to -32768 and
        // starting over.
        if (proc->data.curBlock == FC_LAST_BLOCK || proc->data.curBlock == FC_NO_BLOCK) {
            proc->data.curBlock = FC_NO_BLOCK;
            return false;
        }
        ++proc->data.curBlock;
        SkipInputByte(proc);
        SkipInputByte(proc);
    } else {
        // The chain has ended, or comes round: the object has no more bytes, whatever the input
        // holds. This stays so on every further call, until a reader positions the stream anew.
        // A chain the open walked never comes round; one named by a host's offset, or read from
        // an input that answers differently from one read to the next, may.
        if (proc->data.nextLink == FC_NO_BLOCK || ChainComesRound(proc, proc->data.nextLink)) {
            proc->data.curBlock = FC_NO_BLOCK;
            proc->data.nextLink = FC_NO_BLOCK;
            return false;
        }
        proc->data.curBlock = proc->data.nextLink;
        SeekInput(proc, proc->data.curBlock * FC_BLOCK_SIZE);
        proc->data.nextLink = GetInputWord(proc);
    }
    proc->data.blockPos = FC_FURTHER_DATA;
    return true;
}

uint8_t GetDataByte(ProcBlock *proc) {
    if (proc->data.blockPos % FC_BLOCK_SIZE != 0) {
        int16_t byte = GetInputByte(proc);
        ++proc->data.blockPos;
        return static_cast<uint8_t>(byte);
    }
    // The current block is used up: the byte follows the next block's head.
    if (!StepToNextBlock(proc)) return kEndOfData;
    int16_t byte = GetInputByte(proc);
    ++proc->data.blockPos;
    return static_cast<uint8_t>(byte);
}

FcChar TakeChar(ProcBlock *proc, int32_t *length, bool spaceFor80) {
    DataSource source = {proc};
    return FcTakeChar(source, length, spaceFor80);
}

int16_t TakeRecordItemLengthByBytes(ProcBlock *proc) {
    DataSource source = {proc};
    return FcTakeRecordItemLength(source);
}

int32_t TakeShortItemLength(ProcBlock *proc) {
    DataSource source = {proc};
    return FcTakeShortItemLength(source);
}
