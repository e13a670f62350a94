// runs.h: the new variant's objects as the blocks lay them out: runs of consecutive blocks whose
// first block carries a kind marker and the run's block count and whose further blocks carry the
// matching marker. Recovery's scan and export's check of an opened file both find them so.
#pragma once

#include "recover/findings.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace fcdb::recovery {

// Block numbers and counts fit 32 bits (a file has at most 16 MiB of blocks read, a count is a
// 16-bit word): a list of runs has an entry per block of a file, and its pages are its cost.
struct Run {
    int32_t first = 0;
    int32_t count = 0;
    int32_t good = 0; // blocks first .. first + good - 1 carry the run's markers
    uint8_t marker = 0;
    bool sound = false;      // every block of the run is in the file and carries its marker
    bool shortCount = false; // a further block of the run's kind follows it: its count is short
    int32_t after = 0;       // ... and how many follow it
    // Its first block lies inside the blocks the run before it counts, which broke off there: a
    // block overwritten by chance with a head marker, unless the run before it counts too many.
    bool insideBroken = false;
};

// Whether a block's first byte is a run's head marker, of any kind.
bool isHeadMarker(int m);

// "record", "form definition" or "column-spec", by a head or further marker.
const char *kindName(uint8_t marker);

// Finds the runs from block FC_NEW_HEADER_BLOCKS on, marks their blocks and the blocks between
// them in f.use, and notes the damage seen (a run broken off, one counting too few blocks,
// further blocks outside any run). Reads one marker byte per block and each run's count. With
// `keep`, gives only the runs it keeps (the blocks and damage noted are the same).
std::vector<Run> findRuns(Findings &f, const std::function<bool(const Run &)> &keep = {});

// The blocks of the run that carry its markers.
std::vector<int> runBlocks(const Run &r);

// The data stream of the run's blocks that carry its markers, as gatherData gives it: in place
// for a run of one block, else gathered into scratch.
std::span<const unsigned char> runData(std::span<const unsigned char> file, const Run &r,
                                       std::vector<unsigned char> &scratch);

} // namespace fcdb::recovery
