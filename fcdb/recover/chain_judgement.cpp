// chain_judgement.cpp: the old variant's judgement of a record's chain, and the check of an
// opened file's record chain by the same rules.
#include "recover/chain_judgement.h"

#include "inspect/file_image.h"
#include "recover/old_scan_rules.h"

#include "fcobjects.h"

#include <algorithm>

namespace fcdb::recovery {

TextShown textShown(std::span<const int> blocks, std::span<const int> controls) {
    TextShown t;
    for (std::size_t k = 0; k < controls.size() && k < blocks.size(); ++k) {
        const bool odd = oddText(controls[k]);
        if (odd && t.firstOddBlock < 0) t.firstOddBlock = blocks[k];
        if (k > 0 && controls[k] == 0) ++t.plainBlocks;
        if (k > 0 && odd) ++t.oddBlocks;
    }
    return t;
}

// A record is left out when, with P and O the plain and odd further blocks of the records kept,
// oddIsRare holds without its own p and o: kOddShare (O - o) <= P - p, that is when
// kOddShare o - p >= kOddShare O - P. Taken from the highest kOddShare o - p down, leaving one
// out lowers kOddShare O - P by its own, so none passed over earlier would be left out later,
// and one pass gives records that all stand.
std::vector<bool> oddRecordsLeftOut(std::span<const TextShown> records) {
    std::vector<bool> out(records.size(), false);
    long plain = 0, odd = 0;
    std::vector<std::size_t> showing;
    for (std::size_t i = 0; i < records.size(); ++i) {
        plain += records[i].plainBlocks;
        odd += records[i].oddBlocks;
        if (records[i].firstOddBlock >= 0) showing.push_back(i);
    }
    if (showing.empty()) return out;
    auto weight = [&](std::size_t i) { return kOddShare * records[i].oddBlocks - records[i].plainBlocks; };
    std::stable_sort(showing.begin(), showing.end(),
                     [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    for (std::size_t i : showing) {
        if (!oddIsRare(plain - records[i].plainBlocks, odd - records[i].oddBlocks)) continue;
        plain -= records[i].plainBlocks;
        odd -= records[i].oddBlocks;
        out[i] = true;
    }
    return out;
}

std::size_t breakBlock(const ItemScan &scan, std::size_t chainBlocks) {
    const std::size_t last = chainBlocks == 0 ? 0 : chainBlocks - 1;
    std::size_t at = last;
    switch (scan.stop) {
    case ItemScan::Stop::Negative: at = blockOfOffset(scan.stopped.start, FC_RECORD_DATA); break;
    case ItemScan::Stop::Cut: break; // the last block's link ends the chain before its value does
    case ItemScan::Stop::Count:
        if (!scan.items.empty()) {
            const ItemSpan &closing = scan.items.back();
            // A closing item before the last block: that block's link goes on where it should end.
            at = blockOfOffset(closing.length == 0 ? closing.end - 1 : closing.start, FC_RECORD_DATA);
        }
        break;
    case ItemScan::Stop::DataEnd: break;
    }
    return std::min(at, last);
}

bool nextMayBeValueBytes(long next) {
    auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
    const auto low = static_cast<unsigned char>(next & 0xFF), high = static_cast<unsigned char>((next >> 8) & 0xFF);
    return (high == 0 && (printable(low) || low == FC_ATTR_KEEP_HIGH)) || (printable(low) && printable(high)) ||
           (low >= 0x80 && high == FC_ATTR_KEEP_HIGH);
}

Damage notWholeDamage(long head, int fields) { return {.kind = DamageKind::NotWhole, .at = head, .count = fields}; }

Damage oddTextDamage(long head) { return {.kind = DamageKind::OddText, .at = head, .rule = kRuleOddText}; }

namespace {

// Whether the record whose chain of `blocks` blocks `scan` read holds its values, then an empty
// item in its last block, or its data ends after an empty item (the values beyond reading as
// empty, as the filter reads them past a chain's end). With `anyCount`, after as many values as
// it holds, as long as an empty item ends in its last block.
bool readsWhole(const ItemScan &scan, std::size_t blocks, bool anyCount) {
    const std::size_t last = blocks - 1;
    auto inLast = [&](const ItemSpan &item) { return blockOfOffset(item.end - 1, FC_RECORD_DATA) == last; };
    if (anyCount)
        return std::any_of(scan.items.begin(), scan.items.end(),
                           [&](const ItemSpan &item) { return item.length == 0 && inLast(item); });
    if (scan.stop == ItemScan::Stop::Count) return scan.items.back().length == 0 && inLast(scan.items.back());
    return scan.stop == ItemScan::Stop::DataEnd && !scan.items.empty() && scan.items.back().length == 0;
}

// The same, without `anyCount`, from the shape of the scan alone.
bool readsWhole(const ItemShape &shape, std::size_t blocks) {
    const bool closed = shape.count > 0 && shape.last.length == 0;
    if (shape.stop == ItemScan::Stop::Count)
        return closed && blockOfOffset(shape.last.end - 1, FC_RECORD_DATA) == blocks - 1;
    return shape.stop == ItemScan::Stop::DataEnd && closed;
}

} // namespace

std::vector<Damage> damagedRecordBlocks(std::span<const unsigned char> file, const HeaderFacts &header, int fields) {
    std::vector<Damage> damaged;
    if (header.newVariant || !header.hasSignature) return damaged;
    fields = std::clamp(fields, 1, kMostFields);
    const long whole = std::min<long>(static_cast<long>(file.size() / FC_BLOCK_SIZE), FC_MAX_BLOCKS);
    std::vector<unsigned char> passed(static_cast<std::size_t>(std::max<long>(whole, 0)), 0);
    auto unpassed = [&](long b) { return b >= 0 && b < whole && !passed[static_cast<std::size_t>(b)]; };
    std::vector<int> chain, controls;
    std::vector<unsigned char> scratch;
    ItemScan scan;
    // The records judged that show odd text, and the plain further blocks of all the others.
    std::vector<TextShown> shown;
    std::vector<long> heads;
    int plainElsewhere = 0;
    bool first = true;
    const FileImage image{file};
    for (long r = header.firstRecordBlock; unpassed(r); r = FcChainNextRecord(image, static_cast<int32_t>(r))) {
        chain.clear();
        for (long b = r; unpassed(b); b = FcChainLink(image, static_cast<int32_t>(b))) {
            passed[static_cast<std::size_t>(b)] = 1;
            chain.push_back(static_cast<int>(b));
        }
        const std::span<const unsigned char> data = objectData(file, chain, FC_RECORD_DATA, scratch);
        // `controls` holds zeros between records: only a scan that counted some sets it again.
        if (controls.size() < chain.size()) controls.resize(chain.size(), 0);
        const ItemShape shape = scanItemShape(data, false, fields + 1, &controls);
        bool ok = readsWhole(shape, chain.size());
        int counted = shape.controls;
        if (!ok) {
            // Records may hold more values than the form names: read on to their closing item.
            std::fill_n(controls.begin(), chain.size(), 0);
            scanRecordItems(scan, data, false, kMostFields + 1, &controls);
            ok = readsWhole(scan, chain.size(), true);
            counted = 1;
        }
        if (!ok) {
            const long at = chain[breakBlock(scan, chain.size())];
            damaged.push_back(notWholeDamage(r, fields));
            damaged.back().block = static_cast<int>(at);
        } else if (!first) {
            // The first record stays out of the judgement, as in recovery's. A record showing no
            // odd text is never left out, and counts only by its plain further blocks.
            const TextShown t = counted ? textShown(chain, std::span(controls).first(chain.size()))
                                        : TextShown{static_cast<int>(chain.size()) - 1, 0, -1};
            if (t.firstOddBlock < 0) {
                plainElsewhere += t.plainBlocks;
            } else {
                shown.push_back(t);
                heads.push_back(r);
            }
        }
        if (counted) std::fill_n(controls.begin(), chain.size(), 0);
        first = false;
    }
    shown.push_back(TextShown{plainElsewhere, 0, -1});
    const std::vector<bool> out = oddRecordsLeftOut(shown);
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (out[i]) {
            damaged.push_back(oddTextDamage(heads[i]));
            damaged.back().block = shown[i].firstOddBlock;
        }
    std::stable_sort(damaged.begin(), damaged.end(),
                     [](const Damage &a, const Damage &b) { return a.block < b.block; });
    return damaged;
}

} // namespace fcdb::recovery
