// damage.h: what recovery finds wrong at a block, and what it notes of its own work, as values: a
// kind and the numbers behind it. damageWords() and noteWords() are the one place each is worded:
// the report, the summary, validate and export's warning all give those words, and nobody reads
// them back. A new finding is a new kind here and its case in damage.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace fcdb::recovery {

enum class DamageKind : uint8_t {
    FileEndsInBlock, // the file ends inside this block
    // New variant. marker: the run's head marker (which object it belongs to).
    RunCountBad,            // count: the block count its first block gives (below 1)
    RunPastEnd,             // count: the run's block count, which reaches past the file's end
    RunMarkerWrong,         // found: the further block's marker, where marker's further one belongs
    RunCountShort,          // count: the run's block count, which ends it before further blocks of its kind
    FurtherCutOff,          // a further block cut off its run
    NoRunStarts,            // no run starts here, though further blocks follow: the object is lost
    FurtherOutsideRun,      // a further block outside any run: the object is lost
    SecondRun,              // a second run of a form or column-spec; only one is used
    RunNotWhole,            // a record's values do not end in its run's last block
    RunOverwritten,         // a block of the record holds bytes the file's other records do not
    RunNearShift,           // the record runs through the block before a shift, which may hold the change
    FormTailOverwritten,    // the form's last block holds bytes after its items: its count is not weighed
    HeadInsideBrokenRun,    // a record head inside the broken run before it, its record not whole
    NoObjectBetweenRecords, // no object lies here, between records: its record is lost
    // Old variant. Chain kinds: marker FC_MARKER_FORM for the form definition's chain, else a
    // record's; at: the block the chain links to.
    ChainPastEnd,    // count: the blocks the file holds whole
    ChainNoFile,     // a block no file holds
    ChainTaken,      // a block of another object
    ChainRepeats,    // a block the chain passed already
    ChainIntoHead,   // another record's first block
    ChainTooLong,    // the chain is too long to follow
    NoFormNamed,     // the header names no form definition
    FormFewerFields, // count: the fields the form names; expected: the values the records hold
    FormNotForm,     // the form definition's first block does not read as a form
    FormChainOdd,    // the form definition's chain runs through a block whose text is not a form's
    FormTailShifted, // count: the form's last fields, unnamed and empty in every record, that bytes
                     // put in or taken out here made (rule form-tail-shifted)
    // Record chain kinds. at: the record's first block, or the block named as the next record.
    NextOutside,     // at: the next record's block, outside the file (rule next-outside)
    HeadLinkedTo,    // the chain names this block as a record's first, but another block links to it
    NotWhole,        // at: the record's first block (this one: "starting here"); count: the values expected
    SharedBlock,     // the chains of two records run through this block
    NextOutsideFile, // head: the record naming it, or -1 for the header; at: the block named
    NextPassed,      // ... which the chain passed already
    NextTaken,       // ... which belongs to another object
    OddText,         // at: the record's first block, which runs through this one of odd text
    ShiftShows,      // at: the record's first block; this one, just before a shift, holds text no record holds
};

struct Damage {
    int block = 0;
    DamageKind kind{};
    uint8_t marker = 0, found = 0; // the kind's markers (above)
    long at = -1, head = -1;       // the blocks the kind names (above)
    long count = 0, expected = 0;  // the counts the kind names (above)
    // The judgement that left a candidate object out at this block (old_scan_rules.h), or none
    // where the blocks show the damage by themselves.
    const char *rule = nullptr;

    bool operator==(const Damage &) const = default;
};

// "a record run's further block has marker 0x00, not 0x01"
std::string damageWords(const Damage &d);

enum class NoteKind : uint8_t {
    GridSearchBounded,      // the search for the block grid stopped where the file's size bounds it
    VariantGuessed,         // count: 1 when the blocks are read as the new variant, 0 the old
    ChainHoldsMore,         // count: the records of the header's chain; expected: the header's count
    SearchBounded,          // the search through unclaimed blocks stopped where the file's size bounds it
    EmptyRecordsPassedOver, // count: chains of only empty values passed over
    InputCut,               // count: the bytes read (recovery's reach)
    RecordsDoNotFit,        // count: the last records left out of a repaired file's blocks
};

struct Note {
    NoteKind kind{};
    long count = 0, expected = 0;

    bool operator==(const Note &) const = default;
};

// "the search through unclaimed blocks stopped where the file's size bounds its work"
std::string noteWords(const Note &n);

// "new" or "old", as the report and the words name a variant.
inline const char *variantWord(bool newVariant) { return newVariant ? "new" : "old"; }

} // namespace fcdb::recovery
