// structure.cpp: the block-structure check run before a file is accepted. The new variant keeps
// each object as a run of consecutive marked blocks, the old one as a chain of linked blocks.
#include <string.h>

#include "../input/reader.h"
#include "database.h"

enum {
    kMarkerRecord = 0x81,
    kMarkerForm = 0x82,
    kMarkerSpec = 0x83,
    kFirstObjectBlock = 8, // blocks 0 to 7 are the new variant's header area
    kScanReadSize = 4,
    kWalkReadSize = 8,
};

// Proves that block lies inside the file by positioning at its last byte. A negative block lies
// in no file, whatever the host's seek answers: a host that accepts negative offsets would
// otherwise let a chain through negative blocks, which the visited map does not cover, run on
// for ever. The seek is still made, as for any other block.
static bool BlockInFile(ProcBlock *proc, int16_t block)
{
    return SeekInput(proc, block * kBlockSize + kBlockSize - 1) == 0 && block >= 0;
}

// After a run's marker: skips the unused byte and reads the run's block count; returns how many
// blocks of the run are still to come. That is a count, and counts are signed 16-bit: a count
// word of 0x8000 leaves 32767 to come.
static int16_t RunBlocksToCome(ProcBlock *proc)
{
    SkipInputByte(proc);
    return static_cast<int16_t>(GetInputWord(proc) - 1);
}

static int16_t CheckRuns(ProcBlock *proc)
{
    if (!BlockInFile(proc, proc->formBlock) || !BlockInFile(proc, proc->lastBlock) ||
        (proc->specBlock != -1 && !BlockInFile(proc, proc->specBlock)))
        return FC_OPEN_EMPTY;

    proc->firstRecordBlock = 0;
    proc->readSize = kScanReadSize;
    int16_t pending = 0;
    int kind = 0;
    int32_t records = 0;
    // b does not wrap: a last block of 32767 ends the scan after that block.
    for (int32_t b = kFirstObjectBlock; b <= proc->lastBlock; ++b) {
        SeekInput(proc, b * kBlockSize);
        int marker = GetInputByte(proc) & 0xFF;
        if (pending > 0) {
            --pending;
            if (marker != kind)
                return FC_OPEN_NOT_DATABASE;
        } else if (marker == kMarkerForm) {
            if (b != proc->formBlock)
                return FC_OPEN_NOT_DATABASE;
            pending = RunBlocksToCome(proc);
            proc->formLastBlock = static_cast<int16_t>(b + pending);
            kind = kMarkerForm & 0x7F;
        } else if (marker == kMarkerSpec) {
            if (b != proc->specBlock)
                return FC_OPEN_NOT_DATABASE;
            pending = RunBlocksToCome(proc);
            proc->specLastBlock = static_cast<int16_t>(b + pending);
            kind = kMarkerSpec & 0x7F;
        } else if (marker == kMarkerRecord) {
            ++records;
            if (proc->firstRecordBlock == 0)
                proc->firstRecordBlock = static_cast<int16_t>(b);
            pending = RunBlocksToCome(proc);
            kind = kMarkerRecord & 0x7F;
        }
        // Any other first byte outside a run belongs to no object and is passed over.
    }
    if (records != proc->lastRecordIdx + 1 || pending > 0 || proc->formLastBlock == 0)
        return FC_OPEN_NOT_DATABASE;
    return 0;
}

// Arriving at a block already met anywhere in this walk means the chains loop or cross: the
// structure is damaged. Files whose blocks each belong to one chain once never trip this.
static bool SeenBefore(ProcBlock *proc, int16_t block)
{
    if (block < 0)
        return false;
    uint8_t bit = static_cast<uint8_t>(1u << (block & 7));
    uint8_t &cell = proc->visited[block >> 3];
    if (cell & bit)
        return true;
    cell |= bit;
    return false;
}

static void RaiseTo(int16_t *bound, int16_t block)
{
    if (block > *bound)
        *bound = block;
}

static int16_t CheckChains(ProcBlock *proc)
{
    proc->readSize = kWalkReadSize;
    if (proc->formBlock == -1)
        return FC_OPEN_EMPTY;

    int16_t n = proc->formBlock;
    do {
        if (SeenBefore(proc, n))
            return FC_OPEN_NOT_DATABASE;
        RaiseTo(&proc->formLastBlock, n);
        RaiseTo(&proc->lastBlock, n);
        SeekInput(proc, n * kBlockSize);
        int16_t next = GetInputWord(proc);
        if (!BlockInFile(proc, n))
            return FC_OPEN_NOT_DATABASE;
        n = next;
    } while (n != -1);

    for (int16_t r = proc->firstRecordBlock; r != -1;) {
        if (SeenBefore(proc, r))
            return FC_OPEN_NOT_DATABASE;
        RaiseTo(&proc->lastBlock, r);
        SeekInput(proc, r * kBlockSize);
        int16_t p = GetInputWord(proc);
        int16_t nextRecord = GetInputWord(proc);
        if (!BlockInFile(proc, r))
            return FC_OPEN_NOT_DATABASE;
        while (p != -1) {
            if (SeenBefore(proc, p))
                return FC_OPEN_NOT_DATABASE;
            RaiseTo(&proc->lastBlock, p);
            SeekInput(proc, p * kBlockSize);
            int16_t next = GetInputWord(proc);
            if (!BlockInFile(proc, p))
                return FC_OPEN_NOT_DATABASE;
            p = next;
        }
        r = nextRecord;
    }
    // The header's record count is not compared with the chain.
    return 0;
}

int16_t CheckStructure(ProcBlock *proc)
{
    return proc->newVariant ? CheckRuns(proc) : CheckChains(proc);
}
