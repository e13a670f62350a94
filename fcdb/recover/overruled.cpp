// overruled.cpp: the words of every overruling of a header word, in one place.
#include "recover/overruled.h"

#include "recover/damage.h"

namespace fcdb::recovery {

namespace {

std::string num(long n) { return std::to_string(n); }

// Only exactly 1 stays singular, so 0 gives "0 whole records"; `what` must be a noun that takes a
// plain s.
std::string plural(long n, const char *what) { return num(n) + " " + what + (n == 1 ? "" : "s"); }

} // namespace

// Each kind reads only its own fields of Overruled, and the same field changes meaning between
// them: `used` is a variant flag, a block or a number of records. Whoever fills in the value must
// set the fields its kind reads, as an unset count is worded as 0.
std::string overruleWhy(const Overruled &o) {
    switch (o.kind) {
    case OverruleKind::VariantByYield:
        // The header's variant is worded as the opposite of `used`, not from `claimed`: with used
        // 1, variantWord gets false for the header's and true for the blocks'. `count` belongs to
        // the variant used, `expected` to the header's.
        return std::string("the variant byte names the ") + variantWord(o.used == 0) +
               " variant, but the blocks read as the " + variantWord(o.used != 0) + " one give " +
               plural(o.count, "whole record") + " to its " + num(o.expected);
    case OverruleKind::FieldsShown:
        // A count below 1 drops the clause about the form, so the text then starts with the
        // records' values.
        return (o.count >= 1 ? "the form names " + num(o.count) + " fields; " : std::string()) +
               "the records hold up to " + num(o.expected) + " values" +
               (o.notWhole ? " and do not read as whole with the header's count" : "");
    case OverruleKind::LastBlockByRuns: return "runs lie up to block " + num(o.used);
    case OverruleKind::CountByRuns: return "the blocks hold the runs of " + num(o.used) + " records";
    case OverruleKind::RoomUpToBlock:
        return "the blocks hold " + num(o.count) + " records and room for " + num(o.expected) + " more up to block " +
               num(o.at);
    case OverruleKind::RoomInFile:
        return "the file holds " + num(o.count) + " whole records and room for " + num(o.expected) + " more";
    case OverruleKind::FormRun: return "the form's run starts at block " + num(o.used);
    case OverruleKind::SpecRun: return "the column-spec run starts at block " + num(o.used);
    case OverruleKind::FirstRecordNone: return "the header names no record, but whole records lie in the file";
    case OverruleKind::FirstRecordNotHead:
        // The one kind whose words quote the header's own value, so `claimed` must be a block
        // number here.
        return "block " + num(o.claimed) + " starts no record; the records found start at block " + num(o.used);
    case OverruleKind::FormByNames:
        return "the chain from block " + num(o.used) + " reads as a form naming " + num(o.count) +
               " fields; the header's does not";
    case OverruleKind::CountByChain:
        return "the record chain holds " + num(o.used) + " whole records and ends where the last one names none";
    case OverruleKind::CountByDeleted:
        return "the record chain ends well with " + num(o.used) + " records, and the " + num(o.count) +
               " whole records outside it each name one of them as the next: deleted ones";
    }
    // The switch has no default, which lets compilers warn about a kind without a case; a value
    // outside the enumerators gives an empty text.
    return {};
}

} // namespace fcdb::recovery
