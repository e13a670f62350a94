// damage.cpp: the words of every damage and note recovery finds, in one place.
#include "recover/damage.h"

#include "core/problem.h"
#include "recover/runs.h"

#include "fcformat.h"

#include <cstdio>

namespace fcdb::recovery {

namespace {

std::string num(long n) { return std::to_string(n); }

std::string hexByte(unsigned v) {
    // The mask leaves at most two hex digits, so the text is four characters and a closing zero:
    // 0x1FF gives "0xFF".
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

// Words for the chain kinds that damageWords passes on. Here `at` is the block linked to, not the
// one the damage is noted at, and a marker other than the form's is worded as a record's.
std::string chainWords(const Damage &d) {
    const char *object = d.marker == FC_MARKER_FORM ? "form definition's" : "record";
    const std::string head = std::string("the ") + object + " chain links to block " + num(d.at);
    switch (d.kind) {
    // Here `count` is the file's size in whole blocks: with `at` 70 and `count` 64 it reads "the
    // record chain links to block 70, past the end of the file (64 whole blocks)".
    case DamageKind::ChainPastEnd: return head + ", past the end of the file (" + num(d.count) + " whole blocks)";
    case DamageKind::ChainNoFile: return head + ", which no file holds";
    case DamageKind::ChainTaken: return head + ", which belongs to another object";
    case DamageKind::ChainRepeats: return head + ", which it passed already";
    case DamageKind::ChainIntoHead: return head + ", another record's first block";
    default: break;
    }
    // Reached by ChainTooLong, the one chain kind without a case above; it names no block, so
    // `head` goes unused.
    return std::string("the ") + object + " chain is too long to follow";
}

// A negative `head` means that the header, not a record, holds the link. `what` is appended as it
// stands and so brings its own comma and space: head 16 and at 40 give "the record starting at
// block 16 names block 40 as the next record, outside the file".
std::string nextWords(const Damage &d, const char *what) {
    const std::string from = d.head < 0 ? std::string("the header") : "the record starting at block " + num(d.head);
    return from + " names block " + num(d.at) + " as the next record" + what;
}

} // namespace

// The kind decides what the other members mean: `count` is a number of blocks for the run kinds
// but of fields or values for the form and NotWhole ones, and `at` is a link's target in some and
// a record's first block in others. Code that sets a Damage must fill the members its kind's case
// reads. "Here" and "this block" in the texts mean the block the damage is noted at, which most of
// them leave for the caller to show.
std::string damageWords(const Damage &d) {
    const std::string kind = kindName(d.marker);
    switch (d.kind) {
    case DamageKind::FileEndsInBlock: return "the file ends inside this block";
    case DamageKind::RunCountBad: return "a " + kind + " run's first block gives a block count of " + num(d.count);
    case DamageKind::RunPastEnd:
        return "the " + kind + " run of " + num(d.count) + " blocks starting here reaches past the end of the file";
    case DamageKind::RunMarkerWrong:
        // The marker expected in a further block is derived from the run's own by masking, while
        // `found` is the byte that stood there.
        return "a " + kind + " run's further block has marker " + hexByte(d.found) + ", not " +
               hexByte(d.marker & FC_MARKER_FURTHER);
    case DamageKind::RunCountShort:
        return "the " + kind + " run's block count (" + num(d.count) + ") ends it before further blocks of its kind";
    case DamageKind::FurtherCutOff: return "a further " + kind + " block cut off its run";
    case DamageKind::NoRunStarts:
        return "no run starts here, though further " + kind + " blocks follow: its " + kind + " is lost";
    case DamageKind::FurtherOutsideRun: return "a further " + kind + " block outside any run: its " + kind + " is lost";
    case DamageKind::SecondRun: return "a second " + kind + " run; only one is used";
    case DamageKind::RunNotWhole: return "the values of the record starting here do not end in its run's last block";
    case DamageKind::RunOverwritten:
        return "a block of the record starting here holds bytes the file's other records do not: it seems "
               "overwritten";
    case DamageKind::RunNearShift:
        return "the record starting here runs through the block before a shift: its bytes there may have moved";
    case DamageKind::FormTailOverwritten:
        return "the form's last block holds bytes after its items: it seems overwritten, and the fields it counts "
               "are not weighed";
    case DamageKind::HeadInsideBrokenRun: return "a record head inside the run before it, and its record is not whole";
    case DamageKind::NoObjectBetweenRecords: return "no object lies here, between records: its record is lost";
    // A new chain kind has to be added both to this group and to the switch in chainWords, or it
    // is worded as a chain too long to follow.
    case DamageKind::ChainPastEnd:
    case DamageKind::ChainNoFile:
    case DamageKind::ChainTaken:
    case DamageKind::ChainRepeats:
    case DamageKind::ChainIntoHead:
    case DamageKind::ChainTooLong: return chainWords(d);
    case DamageKind::NoFormNamed: return "the header names no form definition";
    case DamageKind::FormFewerFields:
        // `count` is what the form names and `expected` what the records hold: 5 and 7 give "names
        // 5 fields, fewer than the records hold (7)".
        return "the form definition starting here names " + num(d.count) + " fields, fewer than the records hold (" +
               num(d.expected) + ")";
    case DamageKind::FormNotForm: return "the form definition's first block does not read as a form";
    case DamageKind::FormChainOdd:
        return "the form definition's chain runs through this block, whose text does not read as a form's";
    case DamageKind::NextOutside:
        // Said of the record at the noted block itself, so `head` is not read; NextOutsideFile
        // below goes through nextWords, which names the record by `head` or the header.
        return "the record starting here names block " + num(d.at) + " as the next record, outside the file";
    case DamageKind::HeadLinkedTo:
        return "the record chain names this block as a record's first, but another block links to it";
    case DamageKind::NotWhole: {
        // `count` is the number of values the record was expected to hold, not the number found in
        // it.
        const std::string shape = " (" + num(d.count) + " values, then an empty item, in its chain)";
        // `at` is the record's first block and `block` the one where it stops reading as whole.
        // With both 16 the break is in the first block and the text says "starting here"; with
        // `at` 16 and `block` 18 it names block 16 and says "past this block".
        return d.at == d.block ? "the record starting here does not read as a whole record" + shape
                               : "the record starting at block " + num(d.at) +
                                     " does not read as a whole record past this block" + shape;
    }
    case DamageKind::SharedBlock: return "the chains of two records run through this block";
    case DamageKind::NextOutsideFile: return nextWords(d, ", outside the file");
    case DamageKind::NextPassed: return nextWords(d, ", which the chain passed already");
    case DamageKind::NextTaken: return nextWords(d, ", which belongs to another object");
    case DamageKind::OddText:
        // `at` is again the record's first block, while the damage is noted at the first block of
        // its chain that shows odd text.
        return "the record starting at block " + num(d.at) +
               " runs through this block, whose text does not read as the file's records' does";
    case DamageKind::FormTailShifted:
        // Noun and verb both follow the count: 1 gives "the form's last field, ... lies", and 3
        // gives "the form's last 3 fields, ... lie".
        return "the form's last " + (d.count == 1 ? std::string("field") : num(d.count) + " fields") +
               ", without a name and empty in every record, " + (d.count == 1 ? "lies" : "lie") +
               " where bytes were put in or taken out: left out";
    case DamageKind::ShiftShows:
        return "the record starting at block " + num(d.at) +
               " runs through this block, just before bytes put in or taken out, whose values hold text no record "
               "holds";
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without words. This line serves only a value that no case returned for.
    return "damaged";
}

// As with damages, the kind decides what `count` and `expected` mean.
std::string noteWords(const Note &n) {
    switch (n.kind) {
    case NoteKind::GridSearchBounded:
        return "the search for the block grid stopped where the file's size bounds its work";
    case NoteKind::VariantGuessed:
        // `count` serves as a flag here, not a number: anything but zero means the new variant.
        return std::string("the header has no signature: the blocks are read as the ") + (n.count ? "new" : "old") +
               " variant, which they look like";
    case NoteKind::ChainHoldsMore:
        // `count` is the number of records the chain holds and `expected` the header's.
        return "the record chain holds " + num(n.count) + " records, more than the header counts (" + num(n.expected) +
               "): it cannot vouch for any of them";
    case NoteKind::SearchBounded:
        return "the search through unclaimed blocks stopped where the file's size bounds its work";
    case NoteKind::EmptyRecordsPassedOver: {
        // One test picks three wordings that must agree: 1 gives "1 chain reads ... it is passed
        // over", and 4 gives "4 chains read ... each is passed over".
        const bool one = n.count == 1;
        return num(n.count) + (one ? " chain reads" : " chains read") +
               " as a record of only empty values that no record's next-record link confirms: " +
               (one ? "it is" : "each is") +
               " passed over, as the closing block of a record whose first blocks are lost reads so";
    }
    // This wording comes from problem(), with the note's count passed as the limit, so a change to
    // the text belongs there and not here.
    case NoteKind::InputCut: return problem({.kind = ProblemKind::InputCut, .limit = n.count});
    case NoteKind::RecordsDoNotFit:
        return "the last " + num(n.count) + (n.count == 1 ? " record" : " records") +
               " do not fit a repaired file's 32768 blocks and are left out";
    }
    return "note";
}

} // namespace fcdb::recovery
