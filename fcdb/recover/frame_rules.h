// frame_rules.h: the judgements that find where a database's blocks lie in a file that may have
// bytes in front of it, bytes inserted or taken out in its middle, or line ends changed by a
// text-mode transfer. Each rule is a small function with its threshold named beside it; frame.cpp
// gathers the candidates (block starts, alignments, line feeds) and asks these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fcdb::recovery {

// What the first bytes at a byte position say about a block starting there.
enum class BlockStart : uint8_t {
    Good,    // a block's head: a run marker (new variant), a chain's end (old variant)
    Neutral, // could be a block's head or not: a link word, a marker without its zero byte
    Zeros,   // two zero bytes: an unused or zeroed block, or padding read off its alignment
    Bad,     // no block starts here: text, or a word no block head holds
};

// New variant: a run's first block starts with its kind marker, a zero byte and a block count of
// 1 to 32768; a further block with the marker less its high bit and a zero byte. Text holds
// neither pair (a marker is a control character), so they are good evidence; two zero bytes are
// an unused or zeroed block.
BlockStart newBlockStart(std::span<const unsigned char> bytes, std::size_t at);

// Old variant: every block starts with its link word. The end of a chain (0xFFFF) is what most
// blocks hold (a record of one block, every chain's last block) and text never does; two zero
// bytes are a zeroed block; another word from 1 to 32767 is a link, or an item head or text
// followed by padding. A negative word other than -1 is no link, and two printable characters
// are text unless they name a block the file may hold (below mostBlocks: a link naming a block
// of 8,224 or more can be two printable characters): no block starts there.
BlockStart oldBlockStart(std::span<const unsigned char> bytes, std::size_t at, long mostBlocks);
// The blocks a file of `blocks` whole blocks may name: twice as many (and a few), as a file cut
// short names blocks past its end, but no more than block numbers reach.
long linkableBlocks(long blocks);

// The variant a header's grid is walked as: the one its variant byte names, unless the blocks show
// more than kOtherVariantHeads times as many good heads of the other (a flipped variant byte), An
// old-variant file's links to blocks 1 to 3 read as new-variant heads, and the heads of either
// past a shift as noise: only a clear majority overrules the byte.
inline constexpr long kOtherVariantHeads = 2;
// ... and at least this many: a file of few blocks, or of long chains with few chain ends, shows
// too few heads of either for their count to overrule the byte.
inline constexpr long kOtherVariantLeast = 8;
bool headsShowNew(long newHeads, long oldHeads, bool headerSaysNew);

// Blocks an alignment is scored over once the one in use meets a bad block head: enough that a
// block overwritten by chance with head-like bytes does not outweigh the blocks after it, few
// enough that a second shift soon after the first is still seen.
inline constexpr int kAlignmentWindow = 8;
// A good head scores 1 and a bad one costs this much: one block that is no head outweighs one
// chance match.
inline constexpr int kBadHeadCost = 2;
int headScore(BlockStart s);

// The heads an alignment shows over a window of blocks.
struct HeadWindow {
    int score = 0, good = 0, bad = 0, zeros = 0, blocks = 0;
    void add(BlockStart s) {
        score += headScore(s);
        good += s == BlockStart::Good;
        bad += s == BlockStart::Bad;
        zeros += s == BlockStart::Zeros;
        ++blocks;
    }
};

// Blocks of a window with no bad head that are proof of an alignment by themselves, where its
// good heads are few: text or random bytes read on a wrong alignment give a bad head in nearly
// every block.
inline constexpr int kCleanBlocks = kAlignmentWindow / 2;

// The alignment in use holds over a bad block head (a damaged block, not a shift) when at least
// half the window after it still shows good heads, or the window shows no bad head at all (an
// old-variant file of long chains, its heads links): after a shift its heads read text and score
// below zero.
inline constexpr int kAlignmentHolds = kAlignmentWindow / 2;
bool alignmentHolds(const HeadWindow &current);

// Blocks in a row with neither a good head nor zeros that put the alignment in use to the test as
// a bad head does: a chain's end comes every block or two of most old-variant files and a run
// marker at every block of a new one, while an alignment a few bytes off reads link words and
// counts that are no proof either way. Files of longer chains pay a few more tests, not more.
inline constexpr long kMostHeadless = 3;
bool tooLongHeadless(long blocks);

// Another alignment replaces the one in use only when it scores this many more, and shows at
// least kLeastGoodHeads good heads (two blocks that agree by chance are rare), or one good head
// and neither a bad head nor zeros over at least kCleanBlocks blocks: an old-variant file of long
// chains shows a chain's end every few blocks only, text or random bytes read on a wrong
// alignment give a bad head in nearly every block, and the padding of records laid out alike
// gives zeros at the same place of block after block. Where the file ends before a window's
// kCleanBlocks, every block left showing a good head is enough: a shift near the end is seen
// too, and a file's tail of padding or noise shows none.
inline constexpr int kLeastGoodHeads = 2;
inline constexpr int kSwitchMargin = 2;
bool otherAlignmentWins(int currentScore, const HeadWindow &other);

// A shift seen as a new alignment `d` bytes (1 to 127) after the old one is d bytes inserted, or
// 128 - d taken out; the grid cannot tell more, and the smaller change is the likelier one.
struct ShiftSize {
    long bytes = 0;
    bool inserted = true;
};
ShiftSize explainShift(long d);

// A text-mode transfer that put a carriage return before each line feed leaves no line feed
// without one; undoing it takes out the byte before each line feed. It is tried when the grid
// breaks and every line feed has its carriage return, and one line feed is enough: a block of
// binary words rarely holds one that is preceded by 0x0D by chance.
inline constexpr long kTransferLeastLineFeeds = 1;
bool looksLikeCrInserted(long lineFeeds, long lineFeedsAfterCr);

// How well a frame fits its bytes, to tell whether undoing a transfer helps: the breaks of its
// grid (shifts), then whether the database starts past the bytes' first (a carriage return put
// into the header's first bytes moves its signature on) and whether it ends inside a block (one
// put anywhere leaves the file a byte longer than whole blocks).
struct FrameFit {
    long breaks = 0;
    bool startsLate = false;
    bool partBlock = false;
};
bool fitsBetter(const FrameFit &a, const FrameFit &b);

// A transfer that took the carriage return out of each CR LF pair leaves a block one byte short
// for each: the next block's head lies that many bytes early, and the short block holds that
// many line feeds. At most this many are put back for one block: more CR LF pairs in one block's
// binary words are not seen in the files such a transfer meets.
inline constexpr int kMostCrPerBlock = 4;
// Which line feeds lost their carriage return, where a block holds more of them than it lost:
// one after a zero byte is most often an item head's length of 10 (its high byte zero), which no
// carriage return stood before; the others are taken first.
bool lineFeedLikelyPaired(unsigned char before);
// Shifts of that kind name a transfer, not damage, when there are at least this many of them and
// no other shift: a single byte taken out before a line feed is as likely a damaged copy.
inline constexpr long kTransferLeastShifts = 2;
bool namesCrRemoved(long crShifts, long otherShifts);

// Bytes before the first signature that hold a database of their own (its header lost): at least
// this many good block heads at one alignment. Random bytes hold one such head in some ten
// thousand positions.
inline constexpr long kLeadingDatabaseHeads = 4;
bool holdsDatabaseBefore(long goodHeads);

// New variant: a database holds one form, laid out before its records, so a second form's run
// after the first's and after record runs may be a second database run on after the first,
// whose header is lost (one whose header is whole is found by its signature). It is one where
// the FC_NEW_HEADER_BLOCKS blocks before it, its header area, hold no run's head: a block
// overwritten by chance with a form's head among the records has runs right before it. The
// second database then starts FC_NEW_HEADER_BLOCKS blocks before its form.
bool secondDatabaseBefore(long lastRunBefore, long secondForm);

// Old variant: every block's link names the next block of its chain by its number from the
// database's start, and no block is named by two links; a second database run on after the
// first, its header lost, names the blocks of its own first numbers again, which read with the
// first's numbering are the first's. Each block two links name, one of them from block a1 and
// the other from a2, puts the second database's start in (a1, a2]; the start is taken where at
// least kSecondDatabaseDoubles of them agree (a link or two changed by damage name a block
// twice too), and where no link before it names a block at or past it and none after it a block
// past the second database's own size, neither of them more blocks than block numbers reach.
inline constexpr long kSecondDatabaseDoubles = 2;
bool secondOldDatabaseAt(long agreeing, long doubles);

// Old variant: a database whose header's form chain and record chain (as many records as it
// counts) read whole holds nothing past the last block of them but loose blocks and deleted
// records, none of which reads as a form. A block past them whose data reads as a form's, with
// room for kOldHeaderBlocks of a header before it, is then the form of a second database run on
// after the first, its header lost, though no block is named twice (a small second database, or
// a small first): the first ends after the last block of its objects, and the second is listed
// from there (a few blocks early where loose blocks or deleted records of the first lie past it).
inline constexpr long kOldHeaderBlocks = 1;
bool secondOldFormAfter(long lastOwnBlock, long form);

// A signature starts a database only with a header block's room after the one before it: a
// header is a block, and one inside another's block is that header's bytes (or text), not a
// database of its own.
bool roomForHeader(long previousStart, long start);

} // namespace fcdb::recovery
