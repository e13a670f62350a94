// structure.cpp: the block-structure check run before a file is accepted. The new variant keeps
// each object as a run of consecutive marked blocks, the old one as a chain of linked blocks.
#include <string.h>

#include "../input/reader.h"
#include "database.h"
#include "fcobjects.h"

// Proves that block lies inside the file by positioning at its last byte. A negative block lies
// in no file, whatever the host's seek answers: a host that accepts negative offsets would
// otherwise let a chain through negative blocks, which the visited map does not cover, run on
// for ever. The seek is still made, as for any other block.
static bool BlockInFile(ProcBlock *proc, int16_t block) {
    return SeekInput(proc, block * FC_BLOCK_SIZE + FC_BLOCK_SIZE - 1) == 0 && block >= 0;
}

// After a run's marker: skips the unused byte and reads the run's block count; returns how many
// blocks of the run are still to come.
static int16_t RunBlocksToCome(ProcBlock *proc) {
    SkipInputByte(proc);
    return FcRunBlocksToCome(GetInputWord(proc));
}

static int16_t CheckRuns(ProcBlock *proc) {
    if (!BlockInFile(proc, proc->layout.formBlock) || !BlockInFile(proc, proc->layout.lastBlock) ||
        (proc->layout.specBlock != FC_NO_BLOCK && !BlockInFile(proc, proc->layout.specBlock)))
        return FC_OPEN_EMPTY;

    proc->layout.firstRecordBlock = 0;
    proc->reader.readSize = kReadRunScan;
    int16_t pending = 0;
    int kind = 0;
    int32_t records = 0;
    // b does not wrap: a last block of 32767 ends the scan after that block.
    for (int32_t b = FC_NEW_HEADER_BLOCKS; b <= proc->layout.lastBlock; ++b) {
        SeekInput(proc, b * FC_BLOCK_SIZE);
        int marker = GetInputByte(proc) & 0xFF;
        if (pending > 0) {
            --pending;
            if (marker != kind) return FC_OPEN_NOT_DATABASE;
        } else if (marker == FC_MARKER_FORM || marker == FC_MARKER_SPEC) {
            // The form definition and the column-spec object start where the header says.
            bool form = marker == FC_MARKER_FORM;
            if (b != (form ? proc->layout.formBlock : proc->layout.specBlock)) return FC_OPEN_NOT_DATABASE;
            pending = RunBlocksToCome(proc);
            int16_t &objectLastBlock = form ? proc->layout.formLastBlock : proc->layout.specLastBlock;
            objectLastBlock = static_cast<int16_t>(b + pending);
            kind = FcFurtherMarker(marker);
        } else if (marker == FC_MARKER_RECORD) {
            ++records;
            if (proc->layout.firstRecordBlock == 0) proc->layout.firstRecordBlock = static_cast<int16_t>(b);
            pending = RunBlocksToCome(proc);
            kind = FcFurtherMarker(FC_MARKER_RECORD);
        }
        // Any other first byte outside a run belongs to no object and is passed over.
    }
    if (records != proc->layout.lastRecordIdx + 1 || pending > 0 || proc->layout.formLastBlock == 0)
        return FC_OPEN_NOT_DATABASE;
    return 0;
}

// Arriving at a block already met anywhere in this walk means the chains loop or cross: the
// structure is damaged. Files whose blocks each belong to one chain once never trip this.
static bool SeenBefore(ProcBlock *proc, int16_t block) {
    if (block < 0) return false;
    uint8_t bit = static_cast<uint8_t>(1u << (block & 7));
    uint8_t &cell = proc->guards.visited[block >> 3];
    if (cell & bit) return true;
    cell |= bit;
    return false;
}

static void RaiseTo(int16_t *bound, int16_t block) {
    if (block > *bound) *bound = block;
}

// The structure check's side of the old-variant walk: every block is met once at most, raises
// the bounds the readers use, and is proved to lie inside the file.
struct ChainCheck {
    ProcBlock *proc;

    bool Enter(int16_t block, FcChainKind kind) {
        if (SeenBefore(proc, block)) return false;
        if (kind == FC_CHAIN_FORM) RaiseTo(&proc->layout.formLastBlock, block);
        RaiseTo(&proc->layout.lastBlock, block);
        return true;
    }
    int16_t Link(int16_t block) {
        SeekInput(proc, block * FC_BLOCK_SIZE + FC_CHAIN_LINK);
        return GetInputWord(proc);
    }
    // Read straight after the link word, which it follows in the block.
    int16_t NextRecord(int16_t) { return GetInputWord(proc); }
    bool InFile(int16_t block) { return BlockInFile(proc, block); }
};

static int16_t CheckChains(ProcBlock *proc) {
    proc->reader.readSize = kReadChainWalk;
    if (proc->layout.formBlock == FC_NO_BLOCK) return FC_OPEN_EMPTY;
    ChainCheck check = {proc};
    // The header's record count is not compared with the chain.
    if (FcWalkOldChains(check, proc->layout.formBlock, proc->layout.firstRecordBlock) != FC_WALK_DONE)
        return FC_OPEN_NOT_DATABASE;
    return 0;
}

int16_t CheckStructure(ProcBlock *proc) { return proc->layout.newVariant ? CheckRuns(proc) : CheckChains(proc); }
