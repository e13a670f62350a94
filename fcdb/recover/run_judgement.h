// run_judgement.h: the new variant's rules for whether a record's run holds its record and
// nothing else, each a small function with its threshold named. Recovery's scan uses them to
// decide which runs are whole records, and export's check of a file the filter opened uses the
// same ones to say which records run through a block recovery would call damaged.
#pragma once

#include "inspect/header.h"
#include "recover/chain_judgement.h"
#include "recover/findings.h"
#include "recover/record_items.h"
#include "recover/runs.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fcdb::recovery {

// How far a record run's items can be trusted. A run is just long enough for its record's
// values, so they end in its last block; a further block overwritten by chance with the run's
// marker throws the items off, and they end elsewhere or not at all.
struct RunItems {
    // The items read and, of a run of several blocks, the control characters in each block:
    // kept only where a later step reads them (judgeItems), so that the many whole runs of one
    // block hold nothing but the figures below.
    struct Kept {
        ItemScan scan;
        std::vector<int> controls;
    };
    std::unique_ptr<Kept> kept;
    const ItemScan &scan() const {
        static const ItemScan none;
        return kept ? kept->scan : none;
    }
    const std::vector<int> &controls() const {
        static const std::vector<int> none;
        return kept ? kept->controls : none;
    }
    // The numbers before the flags, so that each takes 24 bytes: a file's list holds one per record.
    std::size_t trusted = 0; // not whole: the values that can be delivered
    int slack = -1;          // whole: bytes of the last block after the values, or -1 when
                             // there are too few of them to show anything
    bool slackZero = false;  // ... and whether they are all zero
    bool whole = false;      // every value read, ending in the run's last block
    bool odd = false;        // whole as far as the items show, but a block of it is not like
                             // the file's other records' blocks
    bool nearShift = false;  // ... or it runs through a block a shift may lie in
};

// The bytes after a whole record's values in its last block show whether the block was written
// as the record's only with kFewestSlackBytes of them or more: fewer are zero by chance.
inline constexpr std::size_t kFewestSlackBytes = 8;

// Bytes other than zero after the values tell of an overwritten last block only where the file's
// whole records rarely show them: the same share as odd text (oddIsRare), over the records whose
// last block shows its slack, zero in `zero` of them and other bytes in `other`.
inline bool slackTells(long zero, long other) { return oddIsRare(zero, other); }

// The block (index into the run) holding the end of an item.
inline std::size_t blockOfItem(const ItemSpan &item) { return blockOfOffset(item.end - 1, FC_RECORD_DATA); }

// Judges the run's items (read into scan): whether it is whole, and what of it can be trusted.
void judgeScan(RunItems &j, const ItemScan &scan, std::span<const unsigned char> data, const Run &r);

// Reads the run's items into `scratch` and judges them; the items are kept in the result only
// where a later step reads them: a run that is not whole, or one of several blocks
// (distrustOddBlocks). A whole run of one block, nearly every record of many files, then costs no
// allocation.
RunItems judgeItems(std::span<const unsigned char> data, const Run &r, int fields, ItemScan &scratch);

// A further block overwritten with random bytes whose first byte is by chance the run's marker
// can leave the values ending in the last block: when it lies inside one long value, or is the
// last block itself. What gives it away is what the file's other records do not hold: odd text
// in its values, or, in a last block, bytes other than zero after the values. Where the file's
// whole records rarely show either (controls: oddIsRare; slack: slackTells), a whole record that
// shows one is given only up to that block (nothing of it when that is its first block: a head
// marker by chance, too, or a record of one block whose slack holds the bytes a shift moved into
// it), and marked odd. A file whose records commonly hold
// such bytes is left alone. `judged[i]` is of `runs[i]`; `wholeZeroSlack` whole records not
// among them end in zero bytes.
void distrustOddBlocks(std::vector<RunItems> &judged, const std::vector<const Run *> &runs, int wholeZeroSlack = 0);

// Bytes inserted or taken out move everything after them off the grid, and the frame finds the
// blocks after the change on their new alignment; the block the change lies in is zeroed
// (Frame::cut), but where the last good head before it was an earlier block's, the change may
// as well lie in that block, past its head, which still reads as the head of its run: its bytes
// after the change are others' (Frame::doubt). A record run that holds such a block
// (`doubtful`, in block order) and is not whole is given only up to it,
// nothing of it when it is its first block, and marked nearShift. A whole run stands: its values
// end where its blocks do, as a change inside them rarely leaves them (distrustOddBlocks judges
// its slack), and the records of blocks next to a shift are most often whole.
void distrustShiftBlocks(std::vector<RunItems> &judged, const std::vector<const Run *> &runs,
                         const std::vector<long> &doubtful);

// A block's worth of bytes inserted inside a run (128 of them, or a multiple: the grid shows no
// shift) leaves it broken at the block after the change, whose bytes are half the inserted ones,
// and its further blocks resuming after that block up to one block past its count. A plain
// overwritten block leaves them ending at its count, and a count made too large leaves the
// next run's head where it breaks. Such a run's block before the break holds
// the change past its head: the block it gives, to be doubted as a shift's (distrustShiftBlocks),
// or -1.
long blockInsertedBefore(std::span<const unsigned char> file, const Run &r);

// The damage noted at a sound run's first block whose record is not whole.
Damage runNotWhole(const RunItems &j);

// Whether a run's blocks show a sign of damage without reading its items: its markers (not
// sound, or a count too short), or a last block not ending in kFewestSlackBytes zero bytes, as a
// whole record's does unless its values fill it (one run in sixteen) and as a block overwritten
// with 0xFF or random bytes after its marker does not.
bool tailShowsSign(std::span<const unsigned char> file, const Run &r);

// New variant: the blocks of the file's record runs that recovery would call damaged, for a file
// the filter opened: a run broken off or counting too few blocks, a run whose values do not end
// in its last block, and one whose text or slack is not
// like the file's other records', up to the last block the header names, as the filter reads
// them. `fields` is the count of values a record holds (the filter's).
// Where the markers show no damage, only the runs whose tail shows a sign (tailShowsSign) are
// judged, the others taken as whole: a block overwritten after its marker in the middle of a run
// goes unjudged. In block order; empty for the old variant. Work: one marker byte per block and
// the tail of each run, then one pass over the data of each run judged.
std::vector<Damage> damagedRunBlocks(std::span<const unsigned char> file, const HeaderFacts &header, int fields);

} // namespace fcdb::recovery
