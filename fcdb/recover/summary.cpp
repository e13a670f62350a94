// summary.cpp: the words of a recovery's result: the summary fcdb recover prints, the warning of
// records lost, and that of a database holding none.
#include "recover/recover.h"

#include "recover/file_end.h"

namespace fcdb {

using namespace recovery;

namespace {

// The "s" goes on the end of the whole phrase, so the noun must come last and take a regular
// plural: 1 with "partial record" gives "1 partial record", 0 or 2 gives "partial records".
std::string plural(long n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// "field count (5000; 4 used)", "variant byte (read as the new variant)"
std::string overruledWords(const Overruled &o) {
    const std::string word = o.word;
    // The variant is worded before the table is consulted because its value is a flag, not a
    // quantity: nonzero in used selects the new variant, and claimed isn't printed.
    if (word == "variant") return std::string("variant byte (read as the ") + variantWord(o.used != 0) + " variant)";
    static const struct {
        const char *word, *words;
    } kWords[] = {{"fieldCount", "field count"}, {"recordCount", "record count"},
                  {"formBlock", "form block"},   {"specBlock", "column-spec block"},
                  {"lastBlock", "last block"},   {"firstRecordBlock", "first record's block"}};
    // A word missing from the table stays as it is, so a new kind of overruled value still prints,
    // under its raw name.
    std::string words = word;
    for (const auto &w : kWords)
        if (word == w.word) words = w.words;
    return words + " (" + std::to_string(o.claimed) + "; " + std::to_string(o.used) + " used)";
}

// 4211 as "4,211".
std::string thousands(long n) {
    std::string digits = std::to_string(n), s;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three. For 4211, i = 1 leaves
        // 3, giving "4,211"; the i > 0 test keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string shiftWords(const Shift &s) {
    return "at byte " + std::to_string(s.at) + ", " + plural(s.bytes, "byte") + (s.inserted ? " inserted" : " removed");
}

// What the frame shows of where the database lies, for the summary: "; the database starts at
// byte 5; at byte 2176, 3 bytes inserted".
std::string frameWords(const Frame &frame) {
    // Each finding brings its own leading "; ", so the result can be appended straight to a
    // sentence and is empty when the frame has nothing to tell.
    std::string s;
    if (frame.start != 0) s += "; the database starts at byte " + std::to_string(frame.start);
    if (frame.crInserted)
        s += "; the file went through a text-mode transfer: " + thousands(frame.crInserted) +
             (frame.crInserted == 1 ? " byte" : " bytes") + " inserted; undone";
    if (frame.crRemoved)
        s += "; the file went through a text-mode transfer: " + thousands(frame.crRemoved) +
             (frame.crRemoved == 1 ? " byte" : " bytes") + " taken out; undone";
    constexpr std::size_t kShiftsNamed = 3; // the rest are in the report
    for (std::size_t i = 0; i < frame.shifts.size() && i < kShiftsNamed; ++i) s += "; " + shiftWords(frame.shifts[i]);
    // The sizes are unsigned, so the subtraction is done only once the count is known to exceed
    // the limit. Five shifts give three named and "2 more shifts in the report".
    if (frame.shifts.size() > kShiftsNamed)
        s += "; " + plural(static_cast<long>(frame.shifts.size() - kShiftsNamed), "more shift") + " in the report";
    if (!frame.others.empty()) {
        const long n = static_cast<long>(frame.others.size());
        // Only the first offset is printed, and it's reused in the suggested command; with several
        // databases "and on" stands for the rest.
        s += "; " + plural(n, "more database") + " in the file, at byte " + std::to_string(frame.others.front()) +
             (n > 1 ? " and on" : "") + " (fcdb recover --at " + std::to_string(frame.others.front()) + ")";
    }
    return s;
}

} // namespace

std::string RecoveryResult::summary() const {
    std::string s;
    // A missing image is tested first, so a failed recovery is never worded as an empty file or as
    // "0 of 0 records".
    if (!image)
        s = "nothing could be recovered";
    else if (recordsShown == 0 && standIn)
        s = "the file holds no records; its " + plural(fields, "field") + " are recovered";
    else
        s = "recovered " + std::to_string(rows) + " of " + plural(recordsShown, "record");
    // This parenthesis qualifies the record count, so it has to come before any "; " clause is
    // added.
    if (counts.found) s += " (" + std::to_string(counts.found) + " found, not vouched for by the record chain)";
    s += frameWords(frame);
    if (variantGuessed)
        s += std::string("; the header is destroyed: read as the ") + variantWord(newVariant) + " variant";
    // Damage takes precedence over loss: once a damaged block is described, the lost count is left
    // out here, though lossWarning() still gives it.
    if (!damaged.empty()) {
        const Damage &d = damaged.front();
        s += "; " + blockPlace(d.block) + " is damaged: " + damageWords(d);
        if (damaged.size() > 1)
            s += "; " + plural(static_cast<long>(damaged.size()) - 1, "more damaged block") + " in the report";
    } else if (lost > 0) {
        s += "; " + plural(lost, "record") + (lost == 1 ? " is" : " are") + " lost";
    }
    if (!overruled.empty()) {
        s += "; the blocks overrule the header's ";
        for (std::size_t i = 0; i < overruled.size(); ++i) {
            // The last item is joined by "and", earlier ones by commas: three items read "a, b and
            // c", two read "a and b".
            if (i > 0) s += i + 1 == overruled.size() ? " and " : ", ";
            s += overruledWords(overruled[i]);
        }
    }
    if (const std::string words = describeFileEnd(end); !words.empty()) s += "; " + words;
    if (partialLeftOut)
        s += "; " + plural(partialLeftOut, "partial record") + " left out (--partial writes " +
             (partialLeftOut == 1 ? "it" : "them") + ")";
    // Without an image there are no recovered fields to name, so the lost form is mentioned only
    // when one exists.
    if (image && formLost) s += "; the form is lost: the fields are named Field 1 to Field " + std::to_string(fields);
    return s;
}

std::string noRecordsWarning(int recordsFound, std::string_view way) {
    std::string s = "the file holds no records (its header counts 0): only its fields are given";
    // The text in way is placed as the subject of "gets out", so the caller must pass a phrase
    // that reads as a singular noun.
    if (recordsFound > 0)
        s += "; yet its blocks hold " + plural(recordsFound, "record") + ", which " + std::string(way) + " gets out";
    return s;
}

// A warning names this many damaged blocks at most; the report has them all.
constexpr std::size_t kBlocksNamed = 8;

std::string RecoveryResult::lossWarning() const {
    // Damaged blocks alone give no warning; they are listed only to go with records lost or left
    // out.
    if (lost == 0 && partialLeftOut == 0) return {};
    std::string s;
    if (lost > 0) s = plural(lost, "record") + (lost == 1 ? " is" : " are") + " lost";
    // The separator depends on whether lost records were mentioned, so a warning about partial
    // records alone doesn't start with "; ".
    if (partialLeftOut > 0)
        s += (s.empty() ? "" : "; ") + plural(partialLeftOut, "record") + (partialLeftOut == 1 ? " is" : " are") +
             " only partly readable and left out";
    if (!damagedBlocks.empty()) {
        s += damagedBlocks.size() == 1 ? "; damaged: block " : "; damaged: blocks ";
        // With ten damaged blocks the loop names the first eight and the line after it adds " and
        // 2 more".
        for (std::size_t i = 0; i < damagedBlocks.size() && i < kBlocksNamed; ++i)
            s += (i ? ", " : "") + std::to_string(damagedBlocks[i]);
        if (damagedBlocks.size() > kBlocksNamed)
            s += " and " + std::to_string(damagedBlocks.size() - kBlocksNamed) + " more";
    }
    return s;
}

std::optional<Problem> RecoveryResult::lossProblem() const {
    // This is the same test as in lossWarning(), so a Problem returned from here always has text;
    // change both together.
    if (lost == 0 && partialLeftOut == 0) return std::nullopt;
    // The problem is tied to the first damaged block only, or to -1 when none is listed; the text
    // names more of them.
    Problem p = blockProblem(ProblemKind::RecordsLost, damagedBlocks.empty() ? -1 : damagedBlocks.front());
    p.count = lost;
    // In this kind of problem, expected carries the number of partial records left out, beside the
    // lost ones in count.
    p.expected = partialLeftOut;
    p.text = lossWarning();
    return p;
}

} // namespace fcdb
