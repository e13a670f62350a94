// overruled.h: a header word the blocks show to be wrong, as a value: the word, the header's value,
// what recovery used in its place, the rule that decided and what the blocks showed, as a kind and
// its counts. overruleWhy() is the one place each is worded (the report's `why`). A new
// overruling is a new kind here and its case in overruled.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace fcdb::recovery {

enum class OverruleKind : uint8_t {
    VariantByYield,     // used: 1 for the new variant; count: whole records so read; expected: the header's
    FieldsShown,        // count: the fields the form names (below 1: none); expected: the values the
                        // records hold; notWhole: nor do they read as whole with the header's count
    LastBlockByRuns,    // used: the last run's block
    CountByRuns,        // used: the records whose runs the blocks hold
    RoomUpToBlock,      // count: records held; expected: room for more; at: up to this block
    RoomInFile,         // count: whole records held; expected: room for more
    FormRun,            // used: the form's run's first block
    SpecRun,            // used: the column-spec run's first block
    FirstRecordNone,    // the header names no record, but records are found
    FirstRecordNotHead, // claimed starts no record; used: the first found one
    FormByNames,        // used: the chain read as a form; count: the fields it names
    CountByChain,       // used: the whole records of the chain, which ends well
    CountByDeleted,     // used: the chain's records; count: the records outside it naming them
};

struct Overruled {
    const char *word = ""; // as the report's "header" object names it: "fieldCount"
    long claimed = 0;      // the header's value (the variant: its byte)
    long used = 0;         // what the blocks show (the variant: 1 for the new one, 0 for the old)
    const char *rule = ""; // the judgement that decided (header_evidence.h)
    OverruleKind kind{};   // what the blocks showed, with the counts below (above)
    long count = 0, expected = 0, at = 0;
    bool notWhole = false;
};

// "the form names 4 fields; the records hold up to 4 values"
std::string overruleWhy(const Overruled &o);

} // namespace fcdb::recovery
