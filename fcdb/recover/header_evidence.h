// header_evidence.h: the header's words weighed against what the blocks show. Damage reaches the
// header as readily as any block, and one wrong word there (a flipped bit in the variant byte, a
// field count of 5000) would otherwise throw off every record: each judgement here is a small
// rule with its threshold named, and where the blocks win the report says which rule decided
// (Findings::overruled).
#pragma once

#include "recover/findings.h"

#include <cstddef>
#include <span>

namespace fcdb::recovery {

// ---- The variant ----

// What one variant's scan got out of the blocks, as the variants are compared by it.
struct Yield {
    int whole = 0; // records whole (intact or found)
    bool form = false;
};
Yield yieldOf(const Findings &f);

// Whether reading the blocks as the other variant than the header names gets more out of them:
// more whole records, or as many and the form where the header's variant has none (partial
// records, a few values read from whatever bytes, count for nothing). The blocks
// of either variant read as the other give next to nothing (a new-variant run's marker read as
// a link names block 129 or 1; a link read as a marker is rarely one), so what a variant yields
// is evidence of the variant; the rule's name is kRuleVariantByYield.
bool otherVariantYieldsMore(const Yield &named, const Yield &other);
inline constexpr const char *kRuleVariantByYield = "variant-by-yield";

// ---- The field count (new variant) ----

// What the blocks show of the values per record.
struct FieldEvidence {
    int header = 0; // the header's word (unsigned)
    int form = -1;  // the fields a whole form names, or -1 without one
    int shown = 0;  // the most values any sound record run holds (its last non-empty value)
    // ... that two runs reach (kShownBy), or the only run: a run overwritten by chance behind its
    // marker may read as holding values past the form's names, two hardly ever alike.
    int shownTwice = 0;
    // One record run in kReadsWholeShare or more reads as whole with the header's count: its
    // values, ending in the run's last block. A count of thousands reads as whole in none (a
    // run's block holds 62 items at most), a wrong count near the right one in the runs whose
    // padding lends it the items: half of them is the count's own.
    bool headerReadsWhole = false;
};
inline constexpr int kShownBy = 2;
inline constexpr int kReadsWholeShare = 2;

// A form's items end with an empty item, and zero bytes follow it up to its run's end, as a form
// is written; bytes other than zero in the last kFormSlackBytes of its data, after an empty
// item, tell of its block overwritten behind its names (bytes inserted into its padding, say),
// which read on as more items. Such a form's count is no evidence against the header's: it is
// weighed as if there were no form (kRuleFormTailOverwritten names it). A form whose items fill
// its last bytes, or one with an empty item among them and zeros at its end, is a form.
inline constexpr std::size_t kFormSlackBytes = 8;
bool formTailOverwritten(std::span<const unsigned char> formData);
// Where the form's first `fields` items end (or its items, where it holds fewer): a form laid out
// anew keeps its data up to there.
std::size_t formItemsEnd(std::span<const unsigned char> formData, int fields);
inline constexpr const char *kRuleFormTailOverwritten = "form-tail-overwritten";

struct FieldChoice {
    int fields = 0;
    const char *rule = nullptr; // the rule that overruled the header's count, or null
};

// The header's count stands when the form names as many fields, or, without a form, when the
// records read as whole with it and hold no value past it; a count above the form's stands too
// where a record holds a value past the form's names and none past the count, and the records
// read as whole with it (a header may count more fields than the form names). Otherwise the form
// names the fields,
// and values past the form's names that two records hold are kept (a record holding more values
// than the form names gives them all); without a form the records show how many they hold.
FieldChoice chooseFieldCount(const FieldEvidence &e);
inline constexpr const char *kRuleFieldsFromForm = "field-count-from-form";
inline constexpr const char *kRuleFieldsFromRecords = "field-count-from-records";

// ---- The record count ----

// The blocks a lost record could have been in: those below endBlock from `first` on that no
// object holds (free, damaged, or further blocks whose first block is gone), and those past the
// file's end below endBlock (a file cut short). A record takes at least one block, so no more
// records can have been lost than this.
long roomForLostRecords(const Findings &f, long first, long endBlock);
inline constexpr const char *kRuleCountByRoom = "record-count-by-room";

// Old variant: a record chain that is sound and longer than the header counts is taken as the
// header's count being wrong when more than half of it would have to be records deleted earlier
// (kLedIntoShare): a changed link leads the chain through a deleted record or a few (each names
// the live record that followed it, so the chain comes back to the live ones), never through most
// of a file. A count of 0 with records on the chain is always wrong: the header of a database
// without records names none.
inline constexpr std::size_t kLedIntoShare = 2;
bool chainOverrulesCount(int count, std::size_t chainRecords);
inline constexpr const char *kRuleCountByChain = "record-count-by-chain";

// Old variant: a chain ending well short of the header's count by more than the whole records
// outside it and the free blocks could make up, those records all leading back to the chain by
// their next-record links: they are deleted records, the count is wrong, and they are left out.
inline constexpr const char *kRuleCountByDeleted = "record-count-by-deleted-records";

// New variant: the header's count below the records whose runs the blocks hold.
inline constexpr const char *kRuleCountByRuns = "record-count-by-runs";

// ---- The objects the header names ----

// New variant: the header names a form or column-spec run other than the sound one the blocks
// hold (or none where they hold one): the blocks' run is read.
inline constexpr const char *kRuleObjectByRuns = "object-by-runs";
// Old variant: the header's form block names a chain that does not read as a form, and another
// chain does, naming as many fields as the records hold.
inline constexpr const char *kRuleFormByNames = "form-by-names";
// Old variant: the header's first record block names no block, the form's or a further block of
// a record found by the search: the records start at the first found one.
inline constexpr const char *kRuleFirstRecordBySearch = "first-record-by-search";
// New variant: the header's last block leaves out blocks that hold objects.
inline constexpr const char *kRuleLastBlockByRuns = "last-block-by-runs";

} // namespace fcdb::recovery
