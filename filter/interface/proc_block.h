// proc_block.h: the per-file state of the filter and the handle that binds the host's input.
// Everything the filter knows about one file lives in one ProcBlock; there is no global state,
// so any number of files can be filtered side by side.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../host/fcfilter.h"
#include "../platform/memory.h"
#include "fcformat.h"

enum {
    kBufferSize = 512,
    kTextMax = 1024,
    kWidthEntries = 256,
    kSoSlots = SO_LAST_ID,
};

struct StreamHandle {
    InputObject *input;
    PlatformHandle allocHandle;
};

// The buffered reader's state (input/reader.h): every byte of the file comes through buffer.
struct ReaderState {
    int16_t remaining; // bytes of buffer not yet consumed; negative after the end of input
    int16_t filled;    // bytes delivered by the last read
    int32_t bufPos;    // file offset of buffer[0]
    uint8_t buffer[kBufferSize];
    uint8_t *cursor;      // next unread byte of buffer
    uint16_t readSize;    // bytes asked for by each refill; one of the kRead sizes of reader.h
    StreamHandle *stream; // given with the latest call of a stream routine
};

// Where the object data stream stands (database/data_stream.h).
struct DataPosition {
    int16_t curBlock;     // block holding the current data byte; FC_NO_BLOCK once the object ends
    int16_t blockPos;     // bytes consumed in curBlock, counting its head
    int16_t nextLink;     // old variant: link word of curBlock
    int16_t recLastBlock; // last block of the current record
    int16_t nextRecord;   // old variant: first block of the following record
};

// The file's layout, as the open found it.
struct FileLayout {
    int16_t lastRecordIdx; // record count from the header minus 1
    int16_t lastFieldIdx;  // field count minus 1
    int16_t newVariant;    // 1 for the variant whose objects are runs of marked blocks
    // 1 once VwStreamOpen has accepted the file; 0 before any open and after a refused one. The
    // other stream routines read only a file the open accepted: the state a refused open leaves
    // behind (or the zeros of a new block) names blocks that may loop for ever.
    int16_t opened;
    uint8_t widths[kWidthEntries];
    uint8_t defaultWidth; // width of fields 256 and beyond
    int16_t formBlock;
    int16_t formLastBlock;
    int16_t specBlock; // column-spec object, FC_NO_BLOCK when there is none
    int16_t specLastBlock;
    int16_t lastBlock;
    int16_t firstRecordBlock;
};

// What keeps a damaged file from being read round and round.
struct LoopGuards {
    // New variant: set while a record is being read, whose data stream then ends with its run
    // (recLastBlock), so a damaged length cannot pull in the records that follow.
    int16_t recordBounded;
    // Old variant: every object's data stream ends where its chain comes round to a block it
    // already passed, so a looping chain is not read round and round. Looking for that: a block
    // passed (loopMark), and how many steps since it was taken (loopSteps) out of how many
    // before the next is taken (loopSpan). The span doubles each time, so a loop is met within a
    // few rounds of it, with no map. StartObject (data_stream.h) sets them for each object.
    int16_t loopMark;
    int32_t loopSteps;
    int32_t loopSpan;
    // Old-variant structure walk: one bit per block number met, so that a chain looping back on
    // itself or into another chain is caught as damage instead of being walked for ever.
    uint8_t visited[FC_MAX_BLOCKS / 8];
};

// The host's SO routines (installed by VwSetSoRtn, reset by VwLocalUp) and the two values
// from VwSetUser that are passed back with every call (interface/so_calls.h).
struct SoTable {
    VwRoutine routines[kSoSlots]; // SO routine for id i in slot i - 1; EmptyRoutine when unset
    int32_t user1;
    int32_t user2;
};

struct ProcBlock {
    // The first eight bytes are the SaveData record handed out by VwGetData: their order and
    // widths are fixed from outside.
    int32_t savedPos;    // byte offset of the next record to read
    int16_t recordIndex; // records delivered by VwStreamRead since the open
    uint8_t reserved[2]; // only VwSetData writes these

    ReaderState reader;
    DataPosition data;
    FileLayout layout;
    LoopGuards guards;
    char text[kTextMax + 1]; // one field value

    SoTable so;

    PlatformHandle allocHandle;
};

static_assert(sizeof(SaveData) == 8, "SaveData is eight bytes");
static_assert(sizeof(FieldDefRecord) == 68, "FieldDefRecord is 68 bytes");
static_assert(sizeof(OpenInfo) == 32, "OpenInfo is 32 bytes");
static_assert(offsetof(ProcBlock, recordIndex) == offsetof(SaveData, recordIndex), "SaveData layout");
static_assert(offsetof(ProcBlock, reader) >= sizeof(SaveData), "SaveData is the first eight bytes");

// The one routine behind VwDoSpecial, VwGetSectionData, VwSetSectionData and VwStreamClose.
extern "C" void EmptyRoutine(void);
