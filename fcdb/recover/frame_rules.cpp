// frame_rules.cpp: the judgements of where a database's blocks lie (frame_rules.h).
#include "recover/frame_rules.h"

#include "fcformat.h"

#include <algorithm>

namespace fcdb::recovery {

namespace {

// Blanks count as printable, so two of them, the word 0x2020 or 8224, can be taken for text; bytes
// from 0x7F up do not.
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

BlockStart newBlockStart(std::span<const unsigned char> bytes, std::size_t at) {
    // The answer needs the marker, its zero byte and both count bytes; a position with fewer left
    // gives no evidence either way.
    if (at + 4 > bytes.size()) return BlockStart::Neutral;
    const unsigned char m = bytes[at], unused = bytes[at + 1];
    if (m == 0 && unused == 0) return BlockStart::Zeros;
    const bool head = m == FC_MARKER_RECORD || m == FC_MARKER_FORM || m == FC_MARKER_SPEC;
    const bool further = m == (FC_MARKER_RECORD & FC_MARKER_FURTHER) || m == (FC_MARKER_FORM & FC_MARKER_FURTHER) ||
                         m == (FC_MARKER_SPEC & FC_MARKER_FURTHER);
    if (!head && !further) return BlockStart::Bad;
    // The unused byte is written as zero; a marker without it is a marker still, but no proof.
    if (unused != 0) return BlockStart::Neutral;
    // A run of one block counts 1 ("01 00"), which two bytes off its alignment reads as a further
    // block's marker and zero byte: after a head marker and its zero byte it is that count.
    if (further && at >= 2 && unused == 0 && bytes[at - 1] == 0 &&
        (bytes[at - 2] == FC_MARKER_RECORD || bytes[at - 2] == FC_MARKER_FORM || bytes[at - 2] == FC_MARKER_SPEC))
        return BlockStart::Neutral;
    if (head) {
        // The count is stored low byte first and put together as an int, so 00 80 gives 32768 and
        // not a negative number.
        const int count = bytes[at + FC_RUN_COUNT] | (bytes[at + FC_RUN_COUNT + 1] << 8);
        if (count < 1 || count > FC_MAX_BLOCKS) return BlockStart::Bad;
    }
    return BlockStart::Good;
}

BlockStart oldBlockStart(std::span<const unsigned char> bytes, std::size_t at, long mostBlocks) {
    if (at + 2 > bytes.size()) return BlockStart::Neutral;
    const unsigned char lo = bytes[at], hi = bytes[at + 1];
    // This must come before the test of the high byte below, which would call a chain's end bad.
    if (lo == 0xFF && hi == 0xFF) return BlockStart::Good;
    if (lo == 0 && hi == 0) return BlockStart::Zeros;
    // With mostBlocks at 216, the bytes "AB" read as 0x4241, or 16961, and are bad; with
    // mostBlocks above 16961 they could be a link and stay neutral.
    if (hi >= 0x80 || (printable(lo) && printable(hi) && (lo | hi << 8) >= mostBlocks)) return BlockStart::Bad;
    return BlockStart::Neutral;
}

bool headsShowNew(long newHeads, long oldHeads, bool headerSaysNew) {
    // A tie at the limit keeps the header's variant: 10 old heads against 5 new ones do not
    // overrule it, 11 do.
    if (headerSaysNew) return !(oldHeads >= kOtherVariantLeast && oldHeads > kOtherVariantHeads * newHeads);
    return newHeads >= kOtherVariantLeast && newHeads > kOtherVariantHeads * oldHeads;
}

int headScore(BlockStart s) {
    switch (s) {
    case BlockStart::Good: return 1;
    case BlockStart::Bad: return -kBadHeadCost;
    case BlockStart::Neutral:
    case BlockStart::Zeros: break;
    }
    return 0;
}

// 100 blocks give 216; from 16376 blocks on the cap of 32768 applies.
long linkableBlocks(long blocks) { return std::min<long>(2 * blocks + 16, FC_MAX_BLOCKS); }

bool alignmentHolds(const HeadWindow &current) {
    // Six good heads, one bad and one neutral score 4 and hold. The block minimum keeps an empty
    // or very short window from holding merely because it shows no bad head.
    return current.score >= kAlignmentHolds || (current.bad == 0 && current.blocks >= kCleanBlocks);
}

bool tooLongHeadless(long blocks) { return blocks >= kMostHeadless; }

bool otherAlignmentWins(int currentScore, const HeadWindow &other) {
    if (other.score < currentScore + kSwitchMargin) return false;
    if (other.good >= kLeastGoodHeads) return true;
    // Two good heads have already returned above, so this accepts only a window of a single block
    // whose head is good.
    if (other.blocks < kCleanBlocks) return other.good >= 1 && other.good == other.blocks;
    return other.good >= 1 && other.bad == 0 && other.zeros == 0;
}

ShiftSize explainShift(long d) {
    // A d of 64 is a tie and counts as inserted; 125 becomes 3 bytes taken out.
    if (d * 2 <= FC_BLOCK_SIZE) return {d, true};
    return {FC_BLOCK_SIZE - d, false};
}

bool looksLikeCrInserted(long lineFeeds, long lineFeedsAfterCr) {
    // The minimum also keeps bytes without any line feed, where 0 equals 0, from passing.
    return lineFeeds >= kTransferLeastLineFeeds && lineFeedsAfterCr == lineFeeds;
}

bool fitsBetter(const FrameFit &a, const FrameFit &b) {
    if (a.breaks != b.breaks) return a.breaks < b.breaks;
    // Both flags weigh the same and matter only when the breaks are equal. Equal fits give false
    // in either order.
    return (a.startsLate ? 1 : 0) + (a.partBlock ? 1 : 0) < (b.startsLate ? 1 : 0) + (b.partBlock ? 1 : 0);
}

bool lineFeedLikelyPaired(unsigned char before) { return before != 0; }

bool namesCrRemoved(long crShifts, long otherShifts) { return crShifts >= kTransferLeastShifts && otherShifts == 0; }

bool holdsDatabaseBefore(long goodHeads) { return goodHeads >= kLeadingDatabaseHeads; }

bool secondDatabaseBefore(long lastRunBefore, long secondForm) {
    // The header area ends right before the form, so a run's head exactly FC_NEW_HEADER_BLOCKS
    // before it still lies inside.
    return secondForm - lastRunBefore > FC_NEW_HEADER_BLOCKS;
}

bool secondOldDatabaseAt(long agreeing, long doubles) {
    // Exactly half is not enough: 3 of 5 doubles pass, 3 of 6 do not.
    return agreeing >= kSecondDatabaseDoubles && 2 * agreeing > doubles;
}

// After a last own block 20, a form at 21 leaves no room for a header; one at 22 does.
bool secondOldFormAfter(long lastOwnBlock, long form) { return form - lastOwnBlock > kOldHeaderBlocks; }

bool roomForHeader(long previousStart, long start) { return start - previousStart >= FC_BLOCK_SIZE; }

} // namespace fcdb::recovery
