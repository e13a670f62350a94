// header_evidence.cpp: the rules that weigh the header's words against the blocks.
#include "recover/header_evidence.h"

#include "fcformat.h"

#include <algorithm>

namespace fcdb::recovery {

Yield yieldOf(const Findings &f) {
    Yield y;
    for (const Object &o : f.records) y.whole += o.status == Status::Partial ? 0 : 1;
    y.form = f.form.has_value();
    return y;
}

bool otherVariantYieldsMore(const Yield &named, const Yield &other) {
    // Partial records are no evidence: a few values read from any bytes.
    if (other.whole != named.whole) return other.whole > named.whole;
    return other.form && !named.form;
}

FieldChoice chooseFieldCount(const FieldEvidence &e) {
    const bool headerValid = e.header >= 1 && e.header <= kMostFields;
    if (e.form >= 1) {
        if (headerValid && e.header == e.form) return {e.header, nullptr};
        // A header counting more than the form names stands where a record holds a value past
        // the form's names and none past the header's count.
        if (headerValid && e.header >= e.shown && e.shown > e.form && e.headerReadsWhole) return {e.header, nullptr};
        return {std::clamp(std::max(e.form, e.shownTwice), 1, kMostFields), kRuleFieldsFromForm};
    }
    if (headerValid && e.header >= e.shown && e.headerReadsWhole) return {e.header, nullptr};
    if (e.shown >= 1) return {std::min(e.shown, kMostFields), kRuleFieldsFromRecords};
    // Nothing shows how many: the header's count where it could be one, else one field.
    return {headerValid ? e.header : 1, headerValid ? nullptr : kRuleFieldsFromRecords};
}

bool formTailOverwritten(std::span<const unsigned char> formData) {
    const std::size_t size = formData.size();
    if (size < kFormSlackBytes) return false;
    // A form item's head is an unused byte and its length.
    std::size_t at = 0;
    while (at + FC_ITEM_HEAD <= size && formData[at + 1] != 0) at += FC_ITEM_HEAD + formData[at + 1];
    if (at + FC_ITEM_HEAD > size - kFormSlackBytes) return false;
    return std::any_of(formData.end() - static_cast<long>(kFormSlackBytes), formData.end(),
                       [](unsigned char c) { return c != 0; });
}

std::size_t formItemsEnd(std::span<const unsigned char> formData, int fields) {
    std::size_t at = 0;
    for (int n = 0; n < fields && at + FC_ITEM_HEAD <= formData.size() && formData[at + 1] != 0; ++n) {
        const std::size_t next = at + FC_ITEM_HEAD + formData[at + 1];
        if (next > formData.size()) break;
        at = next;
    }
    return at;
}

long roomForLostRecords(const Findings &f, long first, long endBlock) {
    long room = 0;
    const long inFile = std::min(endBlock, f.blocks);
    for (long b = std::max(first, 0L); b < inFile; ++b) {
        const Use u = f.use[static_cast<std::size_t>(b)];
        if (u == Use::Free || u == Use::Damaged || u == Use::Lost) ++room;
    }
    return room + std::max(0L, endBlock - std::max(inFile, f.blocks));
}

bool chainOverrulesCount(int count, std::size_t chainRecords) {
    if (chainRecords == 0) return false;
    if (count <= 0) return true;
    return static_cast<std::size_t>(count) * kLedIntoShare < chainRecords;
}

} // namespace fcdb::recovery
