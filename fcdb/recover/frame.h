// frame.h: where a database's bytes lie in a file, before its blocks are read: at which byte it
// starts (bytes may be in front of it), where it ends (another database may follow), where bytes
// were inserted or taken out in its middle, and whether a text-mode transfer changed its line
// ends. The scans then read the database's bytes realigned on the 128-byte grid its blocks were
// written on.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace fcdb::recovery {

// Bytes inserted or taken out inside the block that starts at input byte `at` (as the blocks
// before it lie): everything after it lies `bytes` further on or back.
struct Shift {
    long at = 0;
    long bytes = 0;
    bool inserted = true;
};

// Where aligned block `block` and those after it start in the bytes walked.
struct FrameSegment {
    long block = 0;
    long from = 0;
};

struct Frame {
    long start = 0;           // the input byte the database's header (its block 0) starts at
    long end = 0;             // the input byte after its last: the next database's start, or the size
    bool headerFound = false; // a signature at start; else the grid was found from the blocks
    std::vector<Shift> shifts;
    long crInserted = 0;      // a text-mode transfer's carriage returns before line feeds, taken out
    long crRemoved = 0;       // ... or put back before the line feeds they were taken from
    std::vector<long> others; // the input bytes other databases' headers start at
    bool bounded = false;     // the search for the grid stopped where the input's size bounds its work
    bool realigned = false;   // the database's bytes are `bytes`, not a piece of the input
    std::vector<unsigned char> bytes;
    // How `bytes` were laid out from the input (with no transfer's carriage returns taken out):
    // its segments, the blocks holding a shift, and the line feeds a carriage return went before.
    std::vector<FrameSegment> segments;
    std::vector<long> cut, crBefore;
    // The blocks before a cut one whose head the walk read last before the shift, in block
    // order: the change may lie in them past their head as well (not where the shift's block
    // itself showed a good head first).
    std::vector<long> doubt;

    // The database's bytes on its grid.
    std::span<const unsigned char> view(std::span<const unsigned char> input) const {
        if (realigned) return bytes;
        return input.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    // The input is the database as it is, byte for byte.
    bool whole(std::span<const unsigned char> input) const {
        return !realigned && start == 0 && end == static_cast<long>(input.size());
    }
};

// Where the databases of the input start, as their signatures show (signatureStarts, less those
// with no room for a header after the one before).
std::vector<long> databaseStarts(std::span<const unsigned char> input);

// The database the file's first header names (or, with `at` of 0 or more, the one whose header
// starts at input byte `at`), as the blocks show it lies. `signatures` is databaseStarts(input);
// without listOthers, `others` is left empty. Work and memory are linear in the input's size.
Frame frameDatabase(std::span<const unsigned char> input, const std::vector<long> &signatures, long at = -1,
                    bool listOthers = true);

// The same frame with the blocks from shift `shift` on numbered `blocks` further (or back), and
// the stretch after that shift starting `back` blocks earlier on its alignment: a shift is known
// less whole blocks, and where it lies only after the last good head before it, which the old
// variant's links and records tell. Empty when the frame has no such shift or the blocks would
// run backwards.
std::optional<Frame> renumbered(std::span<const unsigned char> input, const Frame &frame, std::size_t shift,
                                long blocks, long back = 0);

// The same frame, which shows no shift, with a whole block put in (inserted) or taken out inside
// block `block`: such a change leaves the grid where it was, and only the blocks' numbers after it
// are off by one. Empty when the frame has shifts of its own or the block lies outside it.
std::optional<Frame> wholeBlockShifted(std::span<const unsigned char> input, const Frame &frame, long block,
                                       bool inserted);

} // namespace fcdb::recovery
