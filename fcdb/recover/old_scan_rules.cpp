// old_scan_rules.cpp: the old variant's scan's judgements of the chains it lists.
#include "recover/old_scan_rules.h"

#include "recover/findings.h"

#include "fcformat.h"

#include <algorithm>

namespace fcdb::recovery {

bool looksCutShort(std::size_t size, long linksOut, long wholeBlocks) {
    // The links must outnumber a tenth of the whole blocks: with 100 whole blocks, 10 links out
    // are not enough and 11 are. With no whole block, a single link out suffices.
    return size % FC_BLOCK_SIZE != 0 || linksOut * kCutLinkShare > wholeBlocks;
}

long cutReach(long wholeBlocks, long mostLinkedOut) {
    // The larger allowance wins: for 100 whole blocks the first is 216, so a furthest link to
    // block 60 (4 * 60 + 16 = 256) widens the reach, while one to block 50 leaves it at 216.
    return std::max(blocksNamedWhenCut(wholeBlocks), kCutReachPerLink * mostLinkedOut + kCutSlackBlocks);
}

bool nextNamesOutside(std::size_t size, long wholeBlocks, long next) {
    // With 100 whole blocks and an even size, words 100 to 215 pass as a cut's; 216 and up, or a
    // negative word other than FC_NO_BLOCK, count as outside.
    const bool cutShort = size % FC_BLOCK_SIZE != 0 || (next >= wholeBlocks && next < blocksNamedWhenCut(wholeBlocks));
    return next != FC_NO_BLOCK && (next < 0 || next >= wholeBlocks) && !cutShort;
}

bool wordIsText(long word) {
    auto text = [](long c) { return c >= 0x20 && c < 0x7F; };
    return text(word & 0xFF) && text((word >> 8) & 0xFF);
}

bool nextNamesNoBlock(long next, long wholeBlocks, bool wholeFile, bool looksCut, long reach) {
    // Negative words leave here too, so the tests below see only blocks at or past the end.
    if (next == FC_NO_BLOCK || next < wholeBlocks) return false;
    if (wholeFile && next >= blocksNamedWhenCut(wholeBlocks)) return true;
    return wordIsText(next) && !(looksCut && next < reach);
}

bool beforeShift(std::span<const long> cut, long block) {
    // A cut block is itself never in doubt, even just before another cut: with cuts at 10 and 11,
    // blocks 8 and 9 are in doubt and 10 is not.
    if (std::find(cut.begin(), cut.end(), block) != cut.end()) return false;
    return std::any_of(cut.begin(), cut.end(),
                       [&](long c) { return block < c && block >= c - kBlocksBeforeShiftInDoubt; });
}

bool formMayHoldShiftedBytes(std::span<const long> cut, std::span<const int> formBlocks, long databaseBytes) {
    if (cut.empty()) return databaseBytes % FC_BLOCK_SIZE != 0;
    return std::any_of(formBlocks.begin(), formBlocks.end(), [&](int b) { return beforeShift(cut, b); });
}

std::size_t formFieldsKept(const std::vector<bool> &named, std::span<const int> filledBy, int recordsRead) {
    const auto lastNamed = std::find(named.rbegin(), named.rend(), true);
    if (lastNamed == named.rend() || recordsRead < 1) return named.size();
    // The distance from the reverse end is the last named field's index plus one: for named fields
    // 0 and 2 of five, kept starts at 3.
    std::size_t kept = static_cast<std::size_t>(named.rend() - lastNamed);
    // No early exit, since a filled field also keeps the unfilled ones before it: if only field 4
    // is filled, kept goes from 3 to 5.
    for (std::size_t i = kept; i < filledBy.size() && i < named.size(); ++i)
        if (filledBy[i] >= kFewestRecordsFilling) kept = i + 1;
    return kept;
}

int formBlockOff(bool readsAtNamed, bool readsOneOn, bool readsOneBack) {
    if (readsAtNamed) return 0;
    if (readsOneOn) return 1;
    return readsOneBack ? -1 : 0;
}

bool readsAsFormItems(const FormItems &items) {
    // mostlyNamed holds for a chain without items (0 >= 0), so at least one name is asked for
    // first.
    return items.named > 0 && mostlyNamed(items) && items.firstBlockControls < kOddControls;
}

CandidateJudgement judgeCandidate(const Candidate &c) {
    using Verdict = CandidateJudgement::Verdict;
    if (!c.endsWell) return {Verdict::LeftOut, kRuleChainNotEnding};
    if (c.throughClaimed) return {Verdict::LeftOut, kRuleThroughClaimed};
    if (!c.whole) return {Verdict::LeftOut, kRuleNotWhole};
    if (c.namesNoBlock) return {Verdict::LeftOut, kRuleNamesNoBlock};
    // A chain without values is settled in this branch, so sharesWithWhole plays no part in its
    // verdict.
    if (!c.anyValue) {
        if (c.linkedTo || c.namesHeader) return {Verdict::LeftOut, kRuleClosingBlock};
        return {Verdict::Weighed, nullptr};
    }
    if (c.sharesWithWhole) return {Verdict::LeftOut, kRuleSharedBlock};
    return {Verdict::Taken, nullptr};
}

} // namespace fcdb::recovery
