// chain_judgement.h: the old variant's rules for whether a record's chain holds its record and
// nothing else, each a small function with its threshold named. Recovery's scan uses them to
// decide which chains are records, and export's check of a file the filter opened uses the same
// ones to say which records run through a block recovery would call damaged.
#pragma once

#include "inspect/header.h"
#include "recover/findings.h"
#include "recover/record_items.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace fcdb::recovery {

// Text the file's records do not hold: kOddControls or more plain control characters (other
// than line breaks) in a block's values. Typed text holds none; a block overwritten with random
// bytes holds a dozen or so, and so do another object's link words, item heads and padding that
// a changed link led a chain into.
inline bool oddText(int controls) { return controls >= kOddControls; }

// Odd text tells only where the file's records show it rarely: at most one further block in
// kOddShare + 1 odd, with kFewestPlainBlocks plain ones or more. A file whose records commonly
// hold control characters (a field of codes, say) is read as it is.
inline constexpr long kOddShare = 4;
inline constexpr long kFewestPlainBlocks = 2;
inline bool oddIsRare(long plainBlocks, long oddBlocks) {
    return plainBlocks >= kFewestPlainBlocks && oddBlocks * kOddShare <= plainBlocks;
}

// What a whole record's blocks' values show: its further blocks holding no plain control
// character and those holding odd text, and the first block (of the file) of the latter kind.
struct TextShown {
    int plainBlocks = 0, oddBlocks = 0, firstOddBlock = -1;
};
// `controls` per block of the chain, as scanRecordItems counts them.
TextShown textShown(std::span<const int> blocks, std::span<const int> controls);

// Of the records judged (a chain's first record stays out: see leaveOutOddRecords), those that
// show odd text where the others tell: a changed link led the chain into another object's blocks,
// or a block overwritten with random bytes kept it going by chance. The records kept stand the
// judgement among themselves, as a repaired file holding just them is judged alike. Gives, per
// record, whether it is left out.
std::vector<bool> oddRecordsLeftOut(std::span<const TextShown> records);

// Where a record stops reading as a whole one (an index into its chain): the block holding an
// item head that announces a negative length; the block whose link goes on past the closing
// item, or where a value stands in the closing item's place; else the last block, whose link
// ends the chain before its values do. `scan` read the chain's data.
std::size_t breakBlock(const ItemScan &scan, std::size_t chainBlocks);

// The damage of a record starting at block `head` that does not read as whole with `fields`
// values ("the record starting at block 16 does not read as a whole record past this block (3
// values, then an empty item, in its chain)"), and of one showing odd text (rule odd-text); the
// caller sets the block it is noted at.
Damage notWholeDamage(long head, int fields);
Damage oddTextDamage(long head);

// A record's first block names the next record's first block, never the header: a chain whose
// first block names block 0 there is a record's closing block, read as a first block (its
// closing item's head, two zero bytes, where a first block holds the next-record word).
inline bool namesTheHeader(long next) { return next == 0; }

// Whether a next-record word may be the last bytes of a value that a closing block holds there:
// one printable byte or the attribute that keeps an accented letter (the closing item's head
// after it gives the high byte 0), two printable ones, or the two of an accented letter (a first
// byte of 0x80 or more, then that attribute). Such a word names a block by chance, and so ties a
// chain to no record; other words naming a block below 256 (1 to 31, 127 to 255, bar 8) do.
bool nextMayBeValueBytes(long next);

// Old variant: the blocks of the header's record chain that recovery would call damaged, for a
// file the filter opened: a record that does not read as whole (its values, then the closing
// empty item, in its last block), named at the block where it breaks, and a record showing odd
// text where the others tell. `fields` is the most values a record is taken to hold (the form's
// and the filter's count); a record holding more reads as whole too. In block order; empty for
// the new variant. Work: one pass over each record's data, each block read once.
std::vector<Damage> damagedRecordBlocks(std::span<const unsigned char> file, const HeaderFacts &header, int fields);

} // namespace fcdb::recovery
