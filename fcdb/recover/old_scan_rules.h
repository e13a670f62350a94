// old_scan_rules.h: the old variant's scan's own judgements of the chains it lists: what a word
// naming a block past the file's end says, whether the file looks cut short, how many chains must
// show a field count, what reads as a form, how far the chain walks may go. Each is a small
// function with its threshold named beside it; scan_old.cpp gathers the candidates and asks
// these. The rules export shares with recovery are in chain_judgement.h.
#pragma once

#include "recover/record_items.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace fcdb::recovery {

// The judgements that leave a chain out that reads as a record by itself, as the report's
// damaged entries name them.
// A record showing odd text where the file's other records tell (chain_judgement.h).
inline constexpr const char *kRuleOddText = "odd-text";
// A record of the header's chain whose chain runs through a block another whole record's does.
inline constexpr const char *kRuleSharedBlock = "two-chains-through-block";
// A head of the header's chain that another block links to: a further block a changed
// next-record link named.
inline constexpr const char *kRuleHeadLinkedTo = "head-linked-to";
// A head of the header's chain whose next-record word names a block no file of its size holds.
inline constexpr const char *kRuleNextOutside = "next-outside";
// A head of the header's chain whose chain does not read as a whole record with the field count.
inline constexpr const char *kRuleNotWhole = "not-whole-record";
// A record whose chain runs through a block before a shift that holds text no record holds.
inline constexpr const char *kRuleShiftShows = "shift-shows-in-block";
// A form's unnamed last fields that no record fills, where bytes may have been put in or taken
// out (formFieldsKept).
inline constexpr const char *kRuleFormTail = "form-tail-shifted";

// A file cut short still names the blocks it held, in its links and next-record words: up to
// kCutNamesFactor times the blocks it holds whole, and kCutSlackBlocks more for a file cut
// within its first blocks.
inline constexpr long kCutNamesFactor = 2;
inline constexpr long kCutSlackBlocks = 16;
inline long blocksNamedWhenCut(long wholeBlocks) { return kCutNamesFactor * wholeBlocks + kCutSlackBlocks; }

// A file looks cut short when its size is no multiple of the block size, or when more than one
// link in kCutLinkShare names a block past its end (a whole file's links name none).
inline constexpr long kCutLinkShare = 10;
bool looksCutShort(std::size_t size, long linksOut, long wholeBlocks);

// How far past its end a file that looks cut short may name blocks: what blocksNamedWhenCut
// allows, or kCutReachPerLink times the furthest block its links name past the end (and the
// slack), where those show it held more.
inline constexpr long kCutReachPerLink = 4;
long cutReach(long wholeBlocks, long mostLinkedOut);

// Whether the header chain's last next-record word names a block no file of this size holds: a
// further block that a changed link named, its text read as a link. A file whose size is no
// multiple of the block size, or a word within what a cut file names, may be a cut instead.
bool nextNamesOutside(std::size_t size, long wholeBlocks, long next);

// Two printable characters: a further block's text where a first block holds its next-record
// word.
bool wordIsText(long word);

// Whether a chain's next-record word shows its first block to be a further block read as a
// first one: in a file with no sign of a cut, a word naming a block past what a cut file names,
// text or not; otherwise a word of text past the end, unless the file looks cut and the word is
// within its reach.
bool nextNamesNoBlock(long next, long wholeBlocks, bool wholeFile, bool looksCut, long reach);

// A field count read from the records, without a form, stands where at least
// kFewestChainsShowing chains show it: one chain may be a further block read as a first.
inline constexpr int kFewestChainsShowing = 2;
inline bool enoughChainsShow(int chains) { return chains >= kFewestChainsShowing; }

// Items read as a form's when at least one in kFormNamedShare of the non-empty ones is
// name-marked (a form's layout text between its names is the rest).
inline constexpr int kFormNamedShare = 2;
inline bool mostlyNamed(const FormItems &items) { return items.named * kFormNamedShare >= items.nonEmpty; }
// A chain read as the header's form: names, mostly named items, and a first block without odd
// text.
bool readsAsFormItems(const FormItems &items);

// Bytes put in or taken out mid-file: the grid shows where the blocks' heads line up again, not
// where in the blocks before that the change lies, and the old variant's heads are often too
// plain to tell (see renumberShifts in recover.cpp, which places the cut where most records read
// whole). The kBlocksBeforeShiftInDoubt blocks before each block cut at a shift may hold the
// change in their later bytes: a record running through one may read as whole with another
// object's bytes for its values' last ones. `cut` holds the blocks cut, in any order.
inline constexpr long kBlocksBeforeShiftInDoubt = 2;
bool beforeShift(std::span<const long> cut, long block);

// Such a block whose values hold kShiftControls or more plain control characters (other than line
// breaks) holds the change: typed text holds none, while the bytes shifted into its place bring
// another block's link words and item heads, or the bytes inserted, with them. A record running
// through it does not read as whole; one whose blocks there hold none is given, but as found.
inline constexpr int kShiftControls = 1;
inline bool shiftShows(int controls) { return controls >= kShiftControls; }

// The search through unclaimed blocks lists a candidate at every block no object has claimed:
// the chain from it and what it reads as, gathered without deciding (listCandidate in
// scan_old.cpp). judgeCandidate weighs that evidence by the rules below, in order; the first that
// holds leaves the candidate out, and the report's leftOut entries name it. A new rule is a new
// name here, a field of evidence it reads, and its line in judgeCandidate.
struct Candidate {
    long head = 0;
    // Searched in the second round: another block's link names the head (or the first round
    // left it out).
    bool linkedTo = false;
    bool endsWell = false;       // the chain ends where its last block names no further one
    bool throughClaimed = false; // it runs through a block another record's chain runs through, or
                                 // through a first block the header's chain names
    bool whole = false;          // its items read as a whole record of the file's field count
    bool anyValue = false;       // ... and one of them holds a value
    bool namesNoBlock = false;   // its next-record word names a block no file of its kind holds
    bool namesHeader = false;    // its next-record word names the header, as no record's does
    // A block of it that two links name is where another chain, of a whole record by itself, runs
    // too: read only for a chain every other rule takes, as it walks further chains.
    bool sharesWithWhole = false;
};

// The chain runs into a block it cannot take, past the file or round again: no record by itself.
inline constexpr const char *kRuleChainNotEnding = "chain-not-ending";
// The chain runs through a block another record's chain holds (kRuleSharedBlock for one found in
// the search) or the header's chain names as a record's first.
inline constexpr const char *kRuleThroughClaimed = "through-claimed-block";
// A chain whose next-record word names a block no file of its kind holds: a further block read as
// a first one (nextNamesNoBlock).
inline constexpr const char *kRuleNamesNoBlock = "next-names-no-block";
// A chain of only empty values that another block links to, or that names the header as the next
// record: the closing block of a record whose first blocks are lost, which reads alike.
inline constexpr const char *kRuleClosingBlock = "closing-block";
// A chain of only empty values that the next-record links do not tie to the records
// (acceptEmptyRecords in scan_old.cpp).
inline constexpr const char *kRuleEmptyNotTied = "empty-values-not-tied";

struct CandidateJudgement {
    enum class Verdict : uint8_t {
        Taken,   // a found record
        Weighed, // only empty values: weighed once every other record is found
        LeftOut, // rule names why
    };
    Verdict verdict = Verdict::LeftOut;
    const char *rule = nullptr;
};
CandidateJudgement judgeCandidate(const Candidate &c);

// A form's last block may hold another object's bytes where bytes were put in or taken out: a
// form block in doubt before a shift (beforeShift), or, where the grid shows no shift (a change
// near the form's end, in the last blocks, or of a whole number of blocks), a database whose bytes
// are no whole number of blocks. `cut` holds the blocks cut at the shifts.
bool formMayHoldShiftedBytes(std::span<const long> cut, std::span<const int> formBlocks, long databaseBytes);

// In such a form, the unnamed fields after its last named one are read from those bytes unless
// records fill them: a field that kFewestRecordsFilling of the records read give a value is one
// (and so is every field before it). `named` and `filledBy` are per field of the form; gives how
// many fields are the form's, all of them where no field is named or no record was read.
inline constexpr int kFewestRecordsFilling = 1;
std::size_t formFieldsKept(const std::vector<bool> &named, std::span<const int> filledBy, int recordsRead);

// A whole block put in or taken out leaves the grid as it was: only the blocks' numbers past it
// are off by one, the header's among them. The header's form block shows it when its chain does
// not read as a form and the chain a block on does (a block put in before it: +1) or, failing
// that, the one a block back (taken out: -1); 0 where the form shows no such thing.
int formBlockOff(bool readsAtNamed, bool readsOneOn, bool readsOneBack);
// Where the form shows it, the change lies in a block before the form's: the numberings of a
// change at each of kWholeBlockTries blocks spread over those are tried, then as many spread
// around the best, closer each round, until neighbouring blocks are tried (a scan each: a few
// dozen in a file of thousands of blocks, and only where the form shows it), kMostWholeBlockScans
// in all, so that the work stays a fixed multiple of one scan however large the file.
inline constexpr long kWholeBlockTries = 8;
inline constexpr long kMostWholeBlockScans = 64;
// and the bytes those scans may read together (all 64 for a database of 4 MiB).
inline constexpr std::size_t kWholeBlockScanBytes = std::size_t{256} << 20;

// Records of the header's chain read to tell whether they hold more values than the form names:
// enough for a majority to show it, few enough that a long chain costs nothing.
inline constexpr int kRecordsSampled = 16;

// Block steps the chain walks of one scan may take: kStepsPerBlock for each block of the file
// and kStepsBeyond more, so that the search through unclaimed blocks stays linear in the file's
// size whatever its links hold.
inline constexpr long kStepsPerBlock = 64;
inline constexpr long kStepsBeyond = 4096;
inline long walkBudget(long blocks) { return kStepsPerBlock * blocks + kStepsBeyond; }

// Rules are compared by their names, never by address: a name's text may lie at another address
// in each file that uses it (sanitizer builds keep every copy).
inline bool sameRule(const char *a, const char *b) { return a && b && std::string_view(a) == b; }

} // namespace fcdb::recovery
