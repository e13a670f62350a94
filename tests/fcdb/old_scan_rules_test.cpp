// old_scan_rules_test.cpp: the old variant's scan's own rules for the chains it lists, each at
// its threshold.
#include "recover/old_scan_rules.h"

#include "recover/findings.h"

#include "fcformat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fcdb::recovery;

namespace {

// Either sign is enough by itself. One byte beyond 100 whole blocks marks the file as cut with no
// link leading out, and in a file of whole blocks the links decide: 10 past the end for 100 blocks
// is still accepted, 11 is not.
TEST(OldScanRules, AFileLooksCutByItsSizeOrByOneLinkInTenPastItsEnd) {
    struct Case {
        std::size_t size;
        long linksOut, wholeBlocks;
        bool cut;
    };
    for (const Case c : {Case{100 * FC_BLOCK_SIZE, 0, 100, false}, Case{100 * FC_BLOCK_SIZE + 1, 0, 100, true},
                         Case{100 * FC_BLOCK_SIZE, 10, 100, false}, Case{100 * FC_BLOCK_SIZE, 11, 100, true}})
        EXPECT_EQ(looksCutShort(c.size, c.linksOut, c.wholeBlocks), c.cut) << c.size << " bytes, " << c.linksOut;
}

// The larger of two bounds wins. For 100 blocks the first gives 2 * 100 + 16 = 216. The values for
// the furthest link fit 4 * link + 16: link 50 gives 216 too, so the bounds meet there, and link
// 60 gives 256 and takes over.
TEST(OldScanRules, ACutFileReachesTwiceItsBlocksOrFourTimesItsFurthestLink) {
    EXPECT_EQ(blocksNamedWhenCut(100), 216);
    EXPECT_EQ(cutReach(100, 0), 216);
    EXPECT_EQ(cutReach(100, 50), 216);
    EXPECT_EQ(cutReach(100, 60), 256);
}

// The limit is the number blocksNamedWhenCut gives for 100 blocks, and it is exclusive: 215 could
// still be a block lost from the end, 216 could not. A negative word is outside at once, except
// FC_NO_BLOCK, which ends a chain properly.
TEST(OldScanRules, TheChainsLastNextWordNamesOutsideOnlyBeyondWhatACutFileNames) {
    const std::size_t whole = 100 * FC_BLOCK_SIZE;
    struct Case {
        std::size_t size;
        long next;
        bool outside;
    };
    // The last case has 7 bytes more than whole blocks, so the file itself shows a cut and even
    // 5000 is not held against the chain.
    for (const Case c :
         {Case{whole, FC_NO_BLOCK, false}, Case{whole, 99, false}, Case{whole, 100, false}, Case{whole, 215, false},
          Case{whole, 216, true}, Case{whole, -5, true}, Case{whole + 7, 5000, false}})
        EXPECT_EQ(nextNamesOutside(c.size, 100, c.next), c.outside) << c.size << " bytes, next " << c.next;
}

// Unlike nextNamesOutside, this rule also looks at the word's two bytes: if both are printable,
// the word is more likely text than a link once it lies past the end.
TEST(OldScanRules, ANextWordNamesNoBlockWhenItIsTextPastTheEndOrFarPastAWholeFile) {
    const long text = 'a' | ('b' << 8); // 25185
    struct Case {
        const char *name;
        long next;
        // The flags are not opposites, and both may be false. Then 216 is still accepted as a
        // possible link, while in a whole file the same number names no block.
        bool wholeFile, looksCut;
        // The first number out of reach, so a text word equal to it is refused and one just below
        // it is kept.
        long reach;
        bool noBlock;
    };
    for (const Case c : {
             Case{"none", FC_NO_BLOCK, true, false, 0, false},
             Case{"a block of the file", 99, true, false, 0, false},
             Case{"just past a whole file's end", 150, true, false, 0, false},
             Case{"past what a cut file names", 216, true, false, 0, true},
             Case{"the same in a file that may be cut", 216, false, false, 0, false},
             Case{"text past the end", text, false, false, 0, true},
             Case{"text within a cut file's reach", text, false, true, text + 1, false},
             Case{"text past a cut file's reach", text, false, true, text, true},
             Case{"a printable low byte only", 0x1261, false, false, 0, false},
         })
        EXPECT_EQ(nextNamesNoBlock(c.next, 100, c.wholeFile, c.looksCut, c.reach), c.noBlock) << c.name;
}

// Two is the least number of chains that can confirm each other's field count.
TEST(OldScanRules, AFieldCountFromRecordsNeedsTwoChains) {
    EXPECT_FALSE(enoughChainsShow(1));
    EXPECT_TRUE(enoughChainsShow(2));
}

// Exactly half is enough: 3 named of 6 passes, 3 of 7 does not. With no items at all mostlyNamed
// holds trivially, 0 being half of 0, so readsAsFormItems has to refuse that case itself.
// kOddControls is the first count of control characters that fails.
TEST(OldScanRules, ItemsReadAsAFormWhenHalfAreNamedAndTheFirstBlockIsPlain) {
    struct Case {
        FormItems items;
        bool mostly, form;
    };
    for (const Case c :
         {Case{{3, 6, 0, -1}, true, true}, Case{{3, 7, 0, -1}, false, false}, Case{{0, 0, 0, -1}, true, false},
          Case{{3, 6, kOddControls - 1, -1}, true, true}, Case{{3, 6, kOddControls, -1}, true, false}}) {
        EXPECT_EQ(mostlyNamed(c.items), c.mostly) << c.items.named << " of " << c.items.nonEmpty;
        EXPECT_EQ(readsAsFormItems(c.items), c.form)
            << c.items.named << " of " << c.items.nonEmpty << ", " << c.items.firstBlockControls << " controls";
    }
}

TEST(OldScanRules, TheTwoBlocksBeforeEachShiftsCutAreInDoubt) {
    // 40 and 41 are neighbours on purpose: 40 lies one block before the cut at 41, yet is not in
    // doubt, because a block that is itself a cut is not reported by this rule.
    const std::vector<long> cut = {10, 40, 41};
    struct Case {
        long block;
        bool doubt;
    };
    for (const Case c : {Case{7, false}, Case{8, true}, Case{9, true}, Case{10, false}, Case{11, false}, Case{38, true},
                         Case{39, true}, Case{40, false}, Case{41, false}})
        EXPECT_EQ(beforeShift(cut, c.block), c.doubt) << "block " << c.block;
    EXPECT_FALSE(beforeShift({}, 9));
}

TEST(OldScanRules, OneControlCharacterInABlockBeforeAShiftShowsTheChange) {
    EXPECT_FALSE(shiftShows(0));
    EXPECT_TRUE(shiftShows(1));
}

TEST(OldScanRules, EachRuleLeavesOutACandidateThatOtherwiseReadsAsARecord) {
    using Verdict = CandidateJudgement::Verdict;
    // The baseline must be Taken as it stands; otherwise a case below could be left out for a
    // reason other than the field it changes.
    const Candidate record{.head = 5, .endsWell = true, .whole = true, .anyValue = true};
    EXPECT_EQ(judgeCandidate(record).verdict, Verdict::Taken);
    struct Case {
        const char *what;
        Candidate c;
        Verdict verdict;
        const char *rule;
    };
    // Works on a copy, so no case's change carries over into the next.
    auto with = [&](auto change) {
        Candidate c = record;
        change(c);
        return c;
    };
    // An empty candidate can end in two ways: linked to, or naming the header, it is left out as a
    // closing block; with neither sign it is only Weighed, and no rule is named.
    const Case cases[] = {
        {"chain not ending", with([](Candidate &c) { c.endsWell = false; }), Verdict::LeftOut, kRuleChainNotEnding},
        {"through a claimed block", with([](Candidate &c) { c.throughClaimed = true; }), Verdict::LeftOut,
         kRuleThroughClaimed},
        {"not whole", with([](Candidate &c) { c.whole = false; }), Verdict::LeftOut, kRuleNotWhole},
        {"names no block", with([](Candidate &c) { c.namesNoBlock = true; }), Verdict::LeftOut, kRuleNamesNoBlock},
        {"empty, linked to", with([](Candidate &c) { c.anyValue = false, c.linkedTo = true; }), Verdict::LeftOut,
         kRuleClosingBlock},
        {"empty, naming the header", with([](Candidate &c) { c.anyValue = false, c.namesHeader = true; }),
         Verdict::LeftOut, kRuleClosingBlock},
        {"empty, weighed later", with([](Candidate &c) { c.anyValue = false; }), Verdict::Weighed, nullptr},
        {"shares a block with a whole chain", with([](Candidate &c) { c.sharesWithWhole = true; }), Verdict::LeftOut,
         kRuleSharedBlock},
        // The first rule that holds names it: a chain not ending is never read further.
        {"not ending and not whole", with([](Candidate &c) { c.endsWell = false, c.whole = false; }), Verdict::LeftOut,
         kRuleChainNotEnding},
    };
    for (const Case &k : cases) {
        const CandidateJudgement j = judgeCandidate(k.c);
        EXPECT_EQ(j.verdict, k.verdict) << k.what;
        // The rule is null when none applied, so null becomes empty text on both sides, and names
        // are compared by content, not by pointer.
        EXPECT_STREQ(j.rule ? j.rule : "", k.rule ? k.rule : "") << k.what;
    }
}

TEST(OldScanRules, AFormMayHoldShiftedBytesBeforeAShiftOrInAFileOfPartBlocks) {
    const std::vector<long> cut = {6};
    // The form's block 4 lies two before the cut at 6, the furthest that counts. A cut at 8 puts
    // only 6 and 7 in doubt, and the form uses neither.
    const std::vector<int> form = {1, 4};
    EXPECT_TRUE(formMayHoldShiftedBytes(cut, form, 128 * 20));
    EXPECT_FALSE(formMayHoldShiftedBytes(std::vector<long>{8}, form, 128 * 20));
    // No shift seen: only a file that is no whole number of blocks shows bytes put in or taken out.
    EXPECT_FALSE(formMayHoldShiftedBytes({}, form, 128 * 20));
    EXPECT_TRUE(formMayHoldShiftedBytes({}, form, 128 * 20 + 3));
}

// The result is a count of leading fields, so only the end of the form can be trimmed, back to the
// last field that is named or filled. In the third case a single record filling field four also
// keeps the empty, unnamed field three before it.
TEST(OldScanRules, AFormKeepsItsUnnamedLastFieldsOnlyWhereARecordFillsThem) {
    struct Case {
        std::vector<bool> named;
        std::vector<int> filledBy;
        int records;
        std::size_t kept;
    };
    for (const Case &c : {
             Case{{true, true, false}, {5, 5, 0}, 5, 2},           // the shifted bytes' field
             Case{{true, true, false, false}, {5, 5, 0, 0}, 5, 2}, // two of them
             Case{{true, true, false, false}, {5, 5, 0, 1}, 5, 4}, // one record fills the last
             Case{{true, false, true, false}, {5, 0, 5, 0}, 5, 3}, // unnamed between names stays
             Case{{true, true, false}, {0, 0, 0}, 0, 3},           // no record read: no evidence
             Case{{false, false}, {0, 0}, 5, 2},                   // no name: nothing to go by
             Case{{true, true}, {5, 5}, 5, 2},                     // nothing after the names
         })
        EXPECT_EQ(formFieldsKept(c.named, c.filledBy, c.records), c.kept)
            << c.named.size() << " fields, " << c.records << " records";
}

// The flags are tried in order: the first gives 0 whatever the others say, and the second wins
// over the third. A result of 0 also comes back when no flag is set, so it does not prove that the
// form was read.
TEST(OldScanRules, TheFormReadOneBlockOffShowsAWholeBlockPutInOrTakenOut) {
    EXPECT_EQ(formBlockOff(false, true, false), 1);
    EXPECT_EQ(formBlockOff(false, false, true), -1);
    EXPECT_EQ(formBlockOff(false, true, true), 1); // a form of two blocks read from its second
    EXPECT_EQ(formBlockOff(true, true, true), 0);  // the form where the header names it
    EXPECT_EQ(formBlockOff(false, false, false), 0);
}

TEST(OldScanRules, TheWalksBudgetIsLinearInTheBlocks) {
    EXPECT_EQ(walkBudget(0), kStepsBeyond);
    // Taking the difference cancels the fixed part, leaving the steps one more block adds.
    EXPECT_EQ(walkBudget(1000) - walkBudget(999), kStepsPerBlock);
}

} // namespace
