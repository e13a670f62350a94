// problem.h: what fcdb finds wrong with a file, as a value: a kind, where in the file, and the
// counts behind it. Warnings, refusals and recovery's damage are all of this type, and problem()
// words every one of them, so that every front end (the messages, validate, Python) says the
// same thing and none needs to read a message to know what it is about.
#pragma once

#include <string>
#include <vector>

namespace fcdb {

enum class ProblemKind : unsigned char {
    // Warnings: the file is read, but the output does not carry all it holds.
    LeadingWarning,         // an empty database's, read through its stand-in; count: the records its blocks hold
                            // all the same; text: its words (noRecordsWarning)
    RecordsLost,            // recovered: block, the first damaged; count: records lost; expected: partial ones
                            // left out; text: its words (RecoveryResult::lossWarning)
    FieldsEndedByEmpty,     // old variant: expected the form's fields, count those delivered
    FieldsCutByHeader,      // new variant: expected the form's fields, count those delivered, limit the header's
    HeaderFieldsBeyondForm, // expected the header's field count, count the form's
    ChainGoesOn,            // old variant: expected the header's record count, count the chain's (-1: more)
    CountMismatch,          // expected the header's record count, count the records delivered
    InputCut,               // limit: the bytes read (a database's reach or recovery's)
    FieldsLeftOut,          // count: fields without a name, empty in every record
    TsvNamesChanged,        // count: column names holding a tab or line break
    TsvValuesChanged,       // count: values holding a tab or line break
    EncodingDoubt,          // text: the code page detector's doubt
    ColumnLeftText,         // text: why a column stays text with --types infer (ColumnGuess::note)
    RecordBlockDamaged,     // old variant: block, the first a record's chain runs through that recovery calls
                            // damaged; count: how many; text: what is wrong with it
    // Refusals: the filter will not open the file.
    EmptyFile,
    NotDatabase,
    SignatureCut,      // count: the file's size
    NoRecordsCounted,  // the header's record count is 0
    HeaderBlockCut,    // count: the file's size
    NamedBlockMissing, // block: the block the header names; count: the blocks the file holds
    NoFormDefinition,
    PartBlocks,   // count: the file's size
    Runaway,      // reading the block structure never ends
    ChainPastEnd, // block: where a chain leads; count: the blocks the file holds
    DamagedStructure,
    // Recovery's findings.
    BlockDamaged, // block; text: what is wrong with it
    RecoveryNote, // text: what recovery did or could not do
};

struct Problem {
    ProblemKind kind{};
    std::string path{}; // the file; empty where the message's reader knows it
    long block = -1;    // the block it is about, or -1
    // The bytes it is about, first and last, or -1: a block's bytes, or the whole file.
    long firstByte = -1, lastByte = -1;
    long count = 0, expected = 0, limit = 0; // the counts the kind names (above)
    std::string text{}; // the words of a kind worded where it is found (the detector's, recovery's)

    bool operator==(const Problem &) const = default;
};

// The sentence for a problem, without the file's name ("header says 12 records, 11 delivered").
std::string problem(const Problem &p);
// The sentences of several, in order.
std::vector<std::string> problems(const std::vector<Problem> &ps);
// "TEXT; TEXT", as --strict refuses a file (the file's name goes before it).
std::string joinedProblems(const std::vector<Problem> &ps);
// A stable identifier of the kind, for reports that programs read ("record-count-mismatch").
const char *problemId(ProblemKind kind);

// "block 17 (bytes 2176-2303)"
std::string blockPlace(long block);

// A problem about one block: its bytes are the block's.
Problem blockProblem(ProblemKind kind, long block);

} // namespace fcdb
