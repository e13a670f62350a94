// problem.cpp: the words of every problem fcdb finds, in one place.
#include "core/problem.h"

#include "core/reach.h"

#include "fcformat.h"

namespace fcdb {

namespace {

// The plural is a bare "s", so the noun passed must take one: 0 gives "0 records", 1 gives "1
// record". A phrase works too if its last word is the noun, as in "2 more blocks".
std::string counted(long n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }
std::string num(long n) { return std::to_string(n); }

// Words an input cut at reach bytes. The shift drops any part of a MiB, so a reach that is not a
// whole number of them is shown rounded down. A reach equal to neither constant still gives a full
// sentence, just without saying whose bound it is.
std::string reachWords(long reach) {
    const std::string mib = num(reach >> 20) + " MiB";
    const auto r = static_cast<std::size_t>(reach);
    return "the input goes on past the " + mib +
           (r == kDatabaseReach   ? " a database can hold"
            : r == kRecoveryReach ? " recovery reads"
                                  : "") +
           "; the rest was not read";
}

// The caller passes noun and verb together because both change with the number: "1 value holds",
// "2 values hold".
std::string tsvWords(long n, const char *one, const char *many) {
    return num(n) + " " + (n == 1 ? one : many) +
           " a tab or a line break, which TSV cannot carry; each is written with a space in its place";
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. The file's path is never put in, even when p.path is set; the caller adds
// it.
std::string problem(const Problem &p) {
    switch (p.kind) {
    case ProblemKind::LeadingWarning:
    case ProblemKind::RecordsLost:
    case ProblemKind::EncodingDoubt:
    case ProblemKind::ColumnLeftText:
    case ProblemKind::BlockDamaged:
    // These kinds carry finished words. Their block and counts are not added here, so whatever the
    // reader should see of them must already be in text.
    case ProblemKind::RecoveryNote: return p.text;
    case ProblemKind::FieldsEndedByEmpty:
        // The verb follows the delivered count, not the form's: expected 12 and count 1 give "the
        // form names 12 fields; 1 is delivered".
        return "the form names " + counted(p.expected, "field") + "; " + num(p.count) +
               (p.count == 1 ? " is" : " are") +
               " delivered: the first record's empty value ends the field count (fcdb recover delivers them all)";
    case ProblemKind::FieldsCutByHeader:
        return "the form names " + counted(p.expected, "field") + "; " + num(p.count) +
               (p.count == 1 ? " is" : " are") + " delivered: the header counts " + counted(p.limit, "field");
    case ProblemKind::HeaderFieldsBeyondForm:
        return "the header counts " + counted(p.expected, "field") + "; the form names " + num(p.count);
    case ProblemKind::ChainGoesOn:
        return "the header counts " + counted(p.expected, "record") + "; the chain holds " +
               (p.count > p.expected ? num(p.count) : std::string("more")) + " (--all-records reads them all)";
    case ProblemKind::CountMismatch:
        return "header says " + num(p.expected) + " records, " + num(p.count) + " delivered";
    case ProblemKind::InputCut: return reachWords(p.limit);
    // The braces are needed: without them the later case labels would jump past the initialization
    // of one, which C++ does not allow.
    case ProblemKind::FieldsLeftOut: {
        const bool one = p.count == 1;
        return num(p.count) + (one ? " field without a name is" : " fields without a name are") +
               " empty in every record and " + (one ? "is" : "are") + " left out (--all-columns keeps them)";
    }
    case ProblemKind::TsvNamesChanged: return tsvWords(p.count, "column name holds", "column names hold");
    case ProblemKind::TsvValuesChanged: return tsvWords(p.count, "value holds", "values hold");
    // The count includes the block named first, so one less is reported as further blocks: 3 gives
    // "(and 2 more blocks)" and ends in "them", while 1 gives no parenthesis and ends in "it".
    case ProblemKind::RecordBlockDamaged:
        return blockPlace(p.block) + " seems damaged: " + p.text +
               (p.count > 1 ? " (and " + counted(p.count - 1, "more block") + ")" : std::string()) +
               "; the values delivered from there may be corrupted: fcdb recover reads around " +
               (p.count > 1 ? "them" : "it");
    case ProblemKind::EmptyFile: return "empty file";
    case ProblemKind::NotDatabase: return "not a First Choice database";
    case ProblemKind::SignatureCut: return "truncated (" + num(p.count) + " bytes, the header is incomplete)";
    case ProblemKind::NoRecordsCounted: return "the database holds no records (its header's record count is 0)";
    case ProblemKind::HeaderBlockCut: return "truncated (" + num(p.count) + " bytes, the header block is incomplete)";
    // Blocks are numbered from 0, as blockPlace shows, so a file that holds 17 blocks ends at
    // block 16. Naming block 17 of 17 is therefore no contradiction; the same goes for
    // ChainPastEnd.
    case ProblemKind::NamedBlockMissing:
        return "truncated (the header names block " + num(p.block) + " but the file holds " + num(p.count) + " blocks)";
    case ProblemKind::NoFormDefinition: return "damaged (the header names no form definition)";
    case ProblemKind::PartBlocks:
        return "truncated (" + num(p.count) + " bytes, not a whole number of " + num(FC_BLOCK_SIZE) + "-byte blocks)";
    case ProblemKind::Runaway: return "damaged block structure (reading it never ends)";
    case ProblemKind::ChainPastEnd:
        return "truncated (a block chain leads to block " + num(p.block) + " but the file holds " + num(p.count) +
               " blocks)";
    case ProblemKind::DamagedStructure: return "damaged block structure";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return p.text;
}

std::vector<std::string> problems(const std::vector<Problem> &ps) {
    std::vector<std::string> out;
    out.reserve(ps.size());
    for (const Problem &p : ps) out.push_back(problem(p));
    return out;
}

// The separator goes in only once there is text before it, so one problem stands alone and an
// empty list gives an empty string.
std::string joinedProblems(const std::vector<Problem> &ps) {
    std::string all;
    for (const Problem &p : ps) all += (all.empty() ? "" : "; ") + problem(p);
    return all;
}

// The identifiers are string literals, so the pointer stays valid for the whole run and needs no
// freeing. They are kept apart from the enumerators' names, which can change without affecting
// programs that read a report.
const char *problemId(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::LeadingWarning: return "empty-database";
    case ProblemKind::RecordsLost: return "records-lost";
    case ProblemKind::FieldsEndedByEmpty: return "fields-ended-by-empty-value";
    case ProblemKind::FieldsCutByHeader: return "fields-cut-by-header";
    case ProblemKind::HeaderFieldsBeyondForm: return "header-fields-beyond-form";
    case ProblemKind::ChainGoesOn: return "chain-goes-on";
    case ProblemKind::CountMismatch: return "record-count-mismatch";
    case ProblemKind::InputCut: return "input-cut";
    case ProblemKind::FieldsLeftOut: return "fields-left-out";
    case ProblemKind::TsvNamesChanged: return "tsv-names-changed";
    case ProblemKind::TsvValuesChanged: return "tsv-values-changed";
    case ProblemKind::EncodingDoubt: return "encoding-doubt";
    case ProblemKind::RecordBlockDamaged: return "record-block-damaged";
    case ProblemKind::EmptyFile: return "empty-file";
    case ProblemKind::NotDatabase: return "not-database";
    case ProblemKind::SignatureCut: return "signature-cut";
    case ProblemKind::NoRecordsCounted: return "no-records";
    case ProblemKind::HeaderBlockCut: return "header-block-cut";
    case ProblemKind::NamedBlockMissing: return "named-block-missing";
    case ProblemKind::NoFormDefinition: return "no-form-definition";
    case ProblemKind::PartBlocks: return "part-block";
    case ProblemKind::Runaway: return "structure-never-ends";
    case ProblemKind::ChainPastEnd: return "chain-past-end";
    case ProblemKind::DamagedStructure: return "damaged-structure";
    case ProblemKind::BlockDamaged: return "block-damaged";
    case ProblemKind::RecoveryNote: return "recovery-note";
    case ProblemKind::ColumnLeftText: return "column-left-text";
    }
    return "unknown";
}

// Both ends of the range are inclusive: with 128-byte blocks, block 17 starts at 17 * 128 = 2176
// and ends at 2176 + 127 = 2303. The block must be a real one, since -1 would print negative
// offsets.
std::string blockPlace(long block) {
    const long from = block * FC_BLOCK_SIZE;
    return "block " + num(block) + " (bytes " + num(from) + "-" + num(from + FC_BLOCK_SIZE - 1) + ")";
}

// Sets only the kind and the place; counts, path and text keep their defaults for the caller to
// fill in. A negative block leaves both byte positions at -1, meaning no place is known.
Problem blockProblem(ProblemKind kind, long block) {
    Problem p{kind};
    p.block = block;
    if (block >= 0) {
        // The same arithmetic as in blockPlace, so the byte range in the fields matches the one in
        // the words; change both together.
        p.firstByte = block * FC_BLOCK_SIZE;
        p.lastByte = p.firstByte + FC_BLOCK_SIZE - 1;
    }
    return p;
}

} // namespace fcdb
