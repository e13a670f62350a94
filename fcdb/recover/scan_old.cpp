// scan_old.cpp: finding the objects of an old-variant file, whose objects are chains of blocks.
// The header's record chain is followed while it is sound: links inside the file, no block met
// twice, each record parsing as a whole record (the field count's values, then the closing empty
// item). Where it breaks, the blocks no object has claimed are searched for record heads whose
// chains parse as whole records; those records are "found", never "intact", since the file cannot
// say whether damage cut them off the chain or they were deleted earlier and left behind.
#include "recover/chain_judgement.h"
#include "recover/findings.h"
#include "recover/header_evidence.h"
#include "recover/old_scan_rules.h"
#include "recover/record_items.h"

#include "inspect/form_fields.h"
#include "inspect/file_image.h"

#include <algorithm>

namespace fcdb::recovery {

namespace {

enum class ChainEnd { End, Outside, Taken, Repeat, Head, NoWork };

struct Chain {
    std::vector<int> blocks;
    ChainEnd end = ChainEnd::End;
    long at = FC_NO_BLOCK; // the block the last link named
};

// Following chains from many blocks: which blocks each chain passed (a stamp per block, so that
// no map is cleared between chains), and how many more block steps the file's size allows.
struct Walker {
    Findings &f;
    std::vector<uint32_t> passed;
    uint32_t stamp = 0;
    long budget;

    explicit Walker(Findings &findings)
        : f(findings), passed(static_cast<std::size_t>(findings.blocks), 0), budget(walkBudget(findings.blocks)) {}

    // The chain from first over blocks the file holds whole and no object has claimed.
    Chain follow(long first) {
        Chain c;
        fill(c, first);
        return c;
    }
    // The same into the walker's own room, for a caller that looks at each chain before it
    // follows the next: a search over every block then allocates nothing per chain. It lasts
    // until trace is called again.
    const Chain &trace(long first) {
        traced.blocks.clear();
        traced.end = ChainEnd::End;
        traced.at = FC_NO_BLOCK;
        fill(traced, first);
        return traced;
    }

private:
    Chain traced;
    void fill(Chain &c, long first) {
        ++stamp;
        for (long b = first;;) {
            c.at = b;
            if (b < 0 || b >= f.wholeBlocks) {
                c.end = ChainEnd::Outside;
                return;
            }
            if (f.use[static_cast<std::size_t>(b)] != Use::Free) {
                c.end = ChainEnd::Taken;
                return;
            }
            if (passed[static_cast<std::size_t>(b)] == stamp) {
                c.end = ChainEnd::Repeat;
                return;
            }
            if (--budget < 0) {
                c.end = ChainEnd::NoWork;
                return;
            }
            passed[static_cast<std::size_t>(b)] = stamp;
            c.blocks.push_back(static_cast<int>(b));
            const long next = blockWord(f.file, b, FC_CHAIN_LINK);
            if (next == FC_NO_BLOCK) return;
            b = next;
        }
    }
};

// How a chain of the form definition (marker FC_MARKER_FORM) or of a record ends badly.
Damage chainDamage(const Chain &c, const Findings &f, uint8_t marker) {
    Damage d{.kind = DamageKind::ChainTooLong, .marker = marker, .at = c.at};
    switch (c.end) {
    case ChainEnd::Outside:
        d.kind = c.at >= f.wholeBlocks && c.at < FC_MAX_BLOCKS ? DamageKind::ChainPastEnd : DamageKind::ChainNoFile;
        d.count = f.wholeBlocks;
        break;
    case ChainEnd::Taken: d.kind = DamageKind::ChainTaken; break;
    case ChainEnd::Repeat: d.kind = DamageKind::ChainRepeats; break;
    case ChainEnd::Head: d.kind = DamageKind::ChainIntoHead; break;
    case ChainEnd::End:
    case ChainEnd::NoWork: break;
    }
    return d;
}

// The record items of the record whose chain is c: up to `most` of them.
ItemScan scanChain(const Findings &f, const Chain &c, int most) {
    return scanRecordItems(gatherData(f.file, c.blocks, FC_RECORD_DATA), false, most);
}

// Whether the record of chain c is whole with `fields` values: its values, then an empty item,
// in the chain's last block (a chain going on past it glues another object's blocks to it); or
// its data ending after an empty item, the values beyond reading as empty, as the filter reads
// them past a chain's end.
// With controls, also counts the plain control characters its values hold per block.
bool endsWhole(const Chain &c, ItemScan::Stop stop, std::size_t count, const ItemSpan &last) {
    if (stop == ItemScan::Stop::Count)
        return count > 0 && last.length == 0 && blockOfOffset(last.end - 1, FC_RECORD_DATA) == c.blocks.size() - 1;
    return stop == ItemScan::Stop::DataEnd && count > 0 && last.length == 0;
}
// A chain through a block before a shift (beforeShift) reads as whole only where those blocks'
// values show no sign of the change (shiftShows); shiftAt, when given, is set to the first block
// that shows it, or -1. The items go into `into`, or, for a caller that reads nothing of them
// after, only their shape is read (no list).
bool wholeChain(const Findings &f, const Chain &c, int fields, std::vector<int> *controls, long *shiftAt,
                ItemScan *into) {
    if (controls) controls->assign(c.blocks.size(), 0);
    if (shiftAt) *shiftAt = FC_NO_BLOCK;
    const auto data = objectData(f.file, c.blocks, FC_RECORD_DATA, f.chainData);
    bool whole = false;
    if (into) {
        scanRecordItems(*into, data, false, fields + 1, controls);
        whole = endsWhole(c, into->stop, into->items.size(), into->items.empty() ? ItemSpan{} : into->items.back());
    } else {
        const ItemShape shape = scanItemShape(data, false, fields + 1, controls);
        whole = endsWhole(c, shape.stop, static_cast<std::size_t>(shape.count), shape.last);
    }
    // Only a whole chain is asked whether it runs before a shift (the search tries chains of
    // hundreds of blocks through random bytes): its controls are then counted if they were not.
    const std::vector<long> &cut = f.frame->cut;
    if (!whole || cut.empty() ||
        std::none_of(c.blocks.begin(), c.blocks.end(), [&](int b) { return beforeShift(cut, b); }))
        return whole;
    std::vector<int> own;
    if (!controls) {
        controls = &own;
        own.assign(c.blocks.size(), 0);
        scanItemShape(data, false, fields + 1, controls);
    }
    for (std::size_t k = 0; k < c.blocks.size(); ++k)
        if (beforeShift(cut, c.blocks[k]) && shiftShows((*controls)[k])) {
            if (shiftAt) *shiftAt = c.blocks[k];
            return false;
        }
    return true;
}
bool wholeRecord(const Findings &f, const Chain &c, int fields, std::vector<int> *controls = nullptr,
                 long *shiftAt = nullptr) {
    // Asked of every chain the scans try: its data and items go into the recovery's own room.
    return wholeChain(f, c, fields, controls, shiftAt, &f.chainScan);
}
bool readsWhole(const Findings &f, const Chain &c, int fields, std::vector<int> *controls, long *shiftAt) {
    return wholeChain(f, c, fields, controls, shiftAt, nullptr);
}

// Whether the record of a chain runs through a block before a shift: given, but not vouched for.
bool runsBeforeShift(const Findings &f, const std::vector<int> &blocks) {
    const std::vector<long> &cut = f.frame->cut;
    return !cut.empty() && std::any_of(blocks.begin(), blocks.end(), [&](int b) { return beforeShift(cut, b); });
}

// Notes what a whole record's blocks show on its Object.
void noteOn(const TextShown &t, Object &o) {
    o.plainBlocks = t.plainBlocks;
    o.oddBlocks = t.oddBlocks;
    o.firstOddBlock = t.firstOddBlock;
}

// Whether the chain through the blocks whose values hold `controls` shows odd text, where the
// header chain's whole records tell.
struct OddText {
    bool tells = false;
    bool shows(const std::vector<int> &controls) const {
        return tells && std::any_of(controls.begin(), controls.end(), oddText);
    }
};

// The whole records that show odd text where the other records' blocks tell are left out
// (oddRecordsLeftOut), their first odd block named.
void leaveOutOddRecords(Findings &f) {
    // The first record is neither judged nor counted: the image lays it out anew when it holds an
    // empty value (see image.cpp), so its blocks there show its text otherwise divided.
    std::vector<std::size_t> judged;
    std::vector<TextShown> shown;
    for (std::size_t i = 1; i < f.records.size(); ++i) {
        const Object &o = f.records[i];
        if (o.status == Status::Partial) continue;
        judged.push_back(i);
        shown.push_back({o.plainBlocks, o.oddBlocks, o.firstOddBlock});
    }
    const std::vector<bool> leftOut = oddRecordsLeftOut(shown);
    std::vector<bool> out(f.records.size(), false);
    for (std::size_t k = 0; k < judged.size(); ++k) {
        if (!leftOut[k]) continue;
        const Object &o = f.records[judged[k]];
        out[judged[k]] = true;
        for (int b : o.blocks) f.use[static_cast<std::size_t>(b)] = Use::Free;
        f.damage(o.firstOddBlock, oddTextDamage(o.blocks[0]));
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.records.size(); ++i)
        if (!out[i]) {
            if (kept != i) f.records[kept] = std::move(f.records[i]);
            ++kept;
        }
    f.records.erase(f.records.begin() + static_cast<long>(kept), f.records.end());
}

// How many values the record of chain c, whose items are scan's, holds, counting from the item
// `from` on: the fewest after which it reads as whole, an empty item in its last block there
// (slack after a record's closing item may read as further items); -1 when no such item follows.
int valuesHeld(const ItemScan &scan, const Chain &c, int from = 0) {
    const std::size_t last = c.blocks.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(from); i < scan.items.size(); ++i)
        if (scan.items[i].length == 0 && blockOfOffset(scan.items[i].end - 1, FC_RECORD_DATA) == last)
            return static_cast<int>(i);
    return -1;
}

// Whether the first records of the header's record chain hold more values than `named`: most of
// those that read as whole records do not read as whole with `named` values (a value, not the
// closing empty item, where that item would be). Gives how many values those records hold (their
// median, as valuesHeld counts them), or 0 when most records agree or none reads as a whole
// record.
int moreValuesThan(Findings &f, Walker &w, long first, int named) {
    std::vector<int> held;
    int agree = 0;
    long r = first;
    for (int n = 0; n < kRecordsSampled && r >= 0 && r < f.wholeBlocks; ++n) {
        const Chain c = w.follow(r);
        if (c.end != ChainEnd::End) break;
        if (named > 0 && wholeRecord(f, c, named)) {
            ++agree;
        } else {
            const int values = valuesHeld(scanChain(f, c, kMostFields + 1), c, std::max(named, 0) + 1);
            if (values >= 0) held.push_back(values);
        }
        const long next = blockWord(f.file, r, FC_CHAIN_NEXT_RECORD);
        if (next == r) break;
        r = next;
    }
    if (held.empty() || static_cast<int>(held.size()) <= agree) return 0;
    std::nth_element(held.begin(), held.begin() + static_cast<long>(held.size() / 2), held.end());
    return std::min(held[held.size() / 2], kMostFields);
}

// How many values the records among the blocks no object has claimed hold, as the chains that
// end well show it, and how many chains show that count. A chain holds what valuesHeld counts,
// or, with no empty item in its last block, as many as its data holds when it ends after an
// empty item. Taken is the most that any chain holds: a record ending in empty values holds
// fewer.
struct Shown {
    int fields = 0, by = 0;
};
Shown valuesShown(Findings &f, Walker &w, const std::vector<bool> &linkTarget) {
    Shown shown;
    for (long b = 1; b < f.wholeBlocks; ++b) {
        if (linkTarget[static_cast<std::size_t>(b)] || f.use[static_cast<std::size_t>(b)] != Use::Free) continue;
        const Chain &c = w.trace(b);
        if (c.end != ChainEnd::End) continue;
        ItemScan &scan = f.chainScan;
        scanRecordItems(scan, objectData(f.file, c.blocks, FC_RECORD_DATA, f.chainData), false, kMostFields + 1);
        int held = valuesHeld(scan, c);
        if (held < 0 && scan.stop == ItemScan::Stop::DataEnd && !scan.items.empty() && scan.items.back().length == 0)
            held = static_cast<int>(scan.items.size()) - 1;
        if (held <= 0) continue;
        if (held > shown.fields) shown = {held, 0};
        if (held == shown.fields) ++shown.by;
    }
    return shown;
}

// Old variant, header destroyed: the chain whose data reads best as a form definition (items
// holding name-marked characters), or -1.
long findForm(Findings &f, Walker &w, const std::vector<bool> &linkTarget) {
    long best = FC_NO_BLOCK;
    int bestNamed = 0;
    for (long b = 1; b < f.wholeBlocks; ++b) {
        if (linkTarget[static_cast<std::size_t>(b)] || f.use[static_cast<std::size_t>(b)] != Use::Free) continue;
        const Chain &c = w.trace(b);
        if (c.end != ChainEnd::End) continue;
        const FormItems items = scanFormItems(objectData(f.file, c.blocks, FC_FORM_DATA, f.chainData), false);
        if (items.named > bestNamed && mostlyNamed(items)) {
            best = b;
            bestNamed = items.named;
        }
    }
    return best;
}

// Whether the records found outside the header's chain are deleted ones and the header's count is
// wrong: where the count exceeds the chain by more than the found records and the blocks left
// free could hold, records cut off the chain cannot make it up. Each found record must lead, by
// next-record links through other found records, to a record of the chain or to none, as a
// deleted record keeps its link to the record that followed it; a changed link that skips live
// records leaves them so as well, which is why the count has to rule them out.
bool onlyDeletedFound(const Findings &f, const std::vector<Object> &chain, const std::vector<Object> &found) {
    if (found.empty()) return false;
    // Per block: where its next-record links lead. A found record's is settled once, for every
    // record on the way, so that a long run of found records costs one pass.
    enum : uint8_t { Other, ChainHead, Found, LeadsBack, LeadsElsewhere };
    std::vector<uint8_t> state(static_cast<std::size_t>(f.blocks), Other);
    for (const Object &o : chain) state[static_cast<std::size_t>(o.blocks[0])] = ChainHead;
    for (const Object &o : found) state[static_cast<std::size_t>(o.blocks[0])] = Found;
    std::vector<long> path;
    for (const Object &o : found) {
        path.clear();
        long n = o.blocks[0];
        while (n >= 0 && n < f.blocks && state[static_cast<std::size_t>(n)] == Found) {
            state[static_cast<std::size_t>(n)] = LeadsElsewhere; // a loop among them leads nowhere
            path.push_back(n);
            n = blockWord(f.file, n, FC_CHAIN_NEXT_RECORD);
        }
        const uint8_t at = n >= 0 && n < f.blocks ? state[static_cast<std::size_t>(n)] : uint8_t{Other};
        const bool back = n == FC_NO_BLOCK || at == ChainHead || at == LeadsBack;
        if (!back) return false;
        for (long b : path) state[static_cast<std::size_t>(b)] = LeadsBack;
    }
    const long shortfall = f.header.recordCount - static_cast<long>(chain.size());
    return shortfall > static_cast<long>(found.size()) + roomForLostRecords(f, 1, f.blocks);
}

// The header counts more records than the file has room for, beyond the `had` recovered.
void overruleCountByRoom(Findings &f, std::size_t had, long room) {
    f.lost = static_cast<int>(room);
    f.overrule({.word = "recordCount",
                .claimed = f.header.recordCount,
                .used = static_cast<long>(had) + room,
                .rule = kRuleCountByRoom,
                .kind = OverruleKind::RoomInFile,
                .count = static_cast<long>(had),
                .expected = room});
}

// The header's first record block, where its chain gave no record: a word naming no block of the
// file (or none, where records are found), the form's block or a further block of a found record
// is wrong, and the records start at the first found one, in the order their links give
// (kRuleFirstRecordBySearch). A block the word names that holds nothing now is where a record was
// lost: the word may well be right.
void judgeFirstRecordBlock(Findings &f, const std::vector<Object> &found) {
    if (found.empty()) return;
    const long named = f.header.firstRecordBlock;
    bool wrong = named < 1 || named >= f.wholeBlocks;
    if (!wrong) wrong = f.use[static_cast<std::size_t>(named)] == Use::Form;
    for (const Object &o : found)
        wrong = wrong || std::find(o.blocks.begin() + 1, o.blocks.end(), named) != o.blocks.end();
    if (!wrong) return;
    const long used = found.front().blocks.front();
    f.overrule({.word = "firstRecordBlock",
                .claimed = named,
                .used = used,
                .rule = kRuleFirstRecordBySearch,
                .kind = named == FC_NO_BLOCK ? OverruleKind::FirstRecordNone : OverruleKind::FirstRecordNotHead});
}

// Whether the chain from block b ends well and its items read as a form's (name-marked ones, as
// findForm weighs them).
bool readsAsForm(const Findings &f, Walker &w, long b) {
    const Chain c = w.follow(b);
    if (c.end != ChainEnd::End) return false;
    const FormItems items = scanFormItems(gatherData(f.file, c.blocks, FC_FORM_DATA), false);
    return readsAsFormItems(items);
}

// The header's form block, or, where its chain does not read as a form, the chain that does
// (kRuleFormByNames): one naming at least as many fields as two records' chains hold values, so
// that the last blocks of a form whose first block is lost, which read as a shorter form, are not
// taken for it.
long formBlockShown(Findings &f, Walker &w, const std::vector<bool> &linkTarget, long named) {
    if (readsAsForm(f, w, named)) return named;
    const long shown = findForm(f, w, linkTarget);
    if (shown == FC_NO_BLOCK || shown == named) return named;
    HeaderFacts facts;
    facts.formBlock = static_cast<int>(shown);
    const int fields = formFieldCount(f.file, facts);
    const Shown held = valuesShown(f, w, linkTarget);
    if (!enoughChainsShow(held.by) || fields < held.fields) return named;
    f.overrule({.word = "formBlock",
                .claimed = named,
                .used = shown,
                .rule = kRuleFormByNames,
                .kind = OverruleKind::FormByNames,
                .count = fields});
    return shown;
}

// The chains of only empty values among the unclaimed blocks, each a record of empty values or
// the closing block of a record whose first blocks are lost, which read alike: in the word where
// a first block names the next record, a closing block holds the last bytes of a value, which
// may name any block. One is taken for a record when the next-record links tie it to the
// records: a record (or one of them taken) names it as the next one, and it is tied onward too
// (see tiedOnward); or it names none, ending the chain; or it names, by a word that cannot be a
// value's bytes, a record that no other record or chain names, as the record before that one
// would. Those taken join `found`; the rest are given back to the
// free blocks. Gives how many were not taken. Work: each chain is taken at most once, each link looked at once.
int acceptEmptyRecords(Findings &f, const std::vector<Object> &intact, std::vector<Object> &found,
                       std::vector<Object> &empty) {
    if (empty.empty()) return 0;
    auto next = [&](long head) { return static_cast<long>(blockWord(f.file, head, FC_CHAIN_NEXT_RECORD)); };
    auto inFile = [&](long b) { return b > 0 && b < f.blocks; };
    std::vector<int> emptyAt(static_cast<std::size_t>(f.blocks), -1);
    for (std::size_t i = 0; i < empty.size(); ++i)
        emptyAt[static_cast<std::size_t>(empty[i].blocks[0])] = static_cast<int>(i);
    // Per block: how many records and chains of empty values name it as the next record, and the
    // one chain of empty values that does, for the step back from a record.
    std::vector<uint8_t> namedBy(static_cast<std::size_t>(f.blocks), 0);
    std::vector<int> namingChain(static_cast<std::size_t>(f.blocks), -1);
    auto countName = [&](long head) {
        const long n = next(head);
        if (inFile(n) && namedBy[static_cast<std::size_t>(n)] < 2) ++namedBy[static_cast<std::size_t>(n)];
    };
    for (const Object &o : intact) countName(o.blocks[0]);
    for (const Object &o : found) countName(o.blocks[0]);
    for (std::size_t i = 0; i < empty.size(); ++i) {
        countName(empty[i].blocks[0]);
        const long n = next(empty[i].blocks[0]);
        if (inFile(n)) namingChain[static_cast<std::size_t>(n)] = static_cast<int>(i);
    }
    std::vector<bool> head(static_cast<std::size_t>(f.blocks), false); // first blocks of records and chains
    for (const Object &o : intact) head[static_cast<std::size_t>(o.blocks[0])] = true;
    for (const Object &o : found) head[static_cast<std::size_t>(o.blocks[0])] = true;
    for (const Object &o : empty) head[static_cast<std::size_t>(o.blocks[0])] = true;
    // Named by a record, a chain is tied onward too: it names a record (or a chain of empty values),
    // or by a word that no value's last bytes could be. A record whose next-record word a shift
    // or a changed link left pointing elsewhere names a closing block by chance, whose own word
    // there is then a value's bytes.
    auto tiedOnward = [&](int i) {
        const long n = next(empty[static_cast<std::size_t>(i)].blocks[0]);
        return (inFile(n) && head[static_cast<std::size_t>(n)]) || !nextMayBeValueBytes(n);
    };
    std::vector<bool> taken(empty.size(), false);
    std::vector<long> work; // first blocks of records taken, whose links are still to be followed
    auto take = [&](int i) {
        if (taken[static_cast<std::size_t>(i)]) return;
        taken[static_cast<std::size_t>(i)] = true;
        work.push_back(empty[static_cast<std::size_t>(i)].blocks[0]);
    };
    for (std::size_t i = 0; i < empty.size(); ++i)
        if (next(empty[i].blocks[0]) == FC_NO_BLOCK) take(static_cast<int>(i));
    for (const Object &o : intact) work.push_back(o.blocks[0]);
    for (const Object &o : found) work.push_back(o.blocks[0]);
    while (!work.empty()) {
        const long h = work.back();
        work.pop_back();
        const long n = next(h);
        if (inFile(n) && emptyAt[static_cast<std::size_t>(n)] >= 0 && tiedOnward(emptyAt[static_cast<std::size_t>(n)]))
            take(emptyAt[static_cast<std::size_t>(n)]);
        const int before = namingChain[static_cast<std::size_t>(h)];
        if (before >= 0 && namedBy[static_cast<std::size_t>(h)] == 1 && !nextMayBeValueBytes(h)) take(before);
    }
    int left = 0;
    for (std::size_t i = 0; i < empty.size(); ++i) {
        if (taken[i]) {
            found.push_back(std::move(empty[i]));
            continue;
        }
        ++left;
        for (int b : empty[i].blocks) f.use[static_cast<std::size_t>(b)] = Use::Free;
    }
    return left;
}

// The phases of the scan, in order: the links every block holds (read once, decided nothing);
// the form definition; the field count; the header's record chain; what the file's size says of
// its links; the search through unclaimed blocks; the header's record count; the record where the
// chain broke; the records given. Each phase keeps its own state and hands on what the later ones
// read.

// What the blocks' links show, before anything is decided. Blocks some other block links to are a
// record's further blocks, never its first; a block two blocks link to has one link that is not
// its object's own.
struct Links {
    std::vector<bool> target, twice;
    std::vector<int> from;     // the last block linking here
    long out = 0, mostOut = 0; // links to blocks past the end of the file, and the furthest
};

Links surveyLinks(const Findings &f) {
    Links l;
    l.target.assign(static_cast<std::size_t>(f.blocks), false);
    l.twice.assign(static_cast<std::size_t>(f.blocks), false);
    l.from.assign(static_cast<std::size_t>(f.blocks), -1);
    for (long b = 1; b < f.wholeBlocks; ++b) {
        const long t = blockWord(f.file, b, FC_CHAIN_LINK);
        if (t >= f.wholeBlocks && t < FC_MAX_BLOCKS) {
            ++l.out;
            l.mostOut = std::max(l.mostOut, t);
        }
        if (t < 0 || t >= f.wholeBlocks) continue;
        if (l.target[static_cast<std::size_t>(t)]) l.twice[static_cast<std::size_t>(t)] = true;
        l.target[static_cast<std::size_t>(t)] = true;
        l.from[static_cast<std::size_t>(t)] = static_cast<int>(b);
    }
    return l;
}

// What every phase reads: the findings, the walker and its budget, the links, and the judgement
// of odd text once the header chain's whole records have given it.
struct Scan {
    Findings &f;
    Walker w;
    bool header;
    Links links;
    OddText chainText;

    explicit Scan(Findings &findings)
        : f(findings), w(findings), header(findings.header.hasSignature), links(surveyLinks(findings)) {}
};

// Whether the other chain into block `at` (than the one through `from`) comes from a block no
// block links to whose chain reads as a whole record of the file's kind of text: a deleted
// record, say, whose last blocks a changed link glued to another record (and not a block
// overwritten with random bytes whose link names `at` by chance).
bool otherWholeChainInto(Scan &s, int at, int from) {
    Findings &f = s.f;
    long b = -1;
    for (long k = 1; k < f.wholeBlocks && b < 0; ++k)
        if (k != from && blockWord(f.file, k, FC_CHAIN_LINK) == at) b = k;
    for (long steps = 0; b >= 0 && s.links.target[static_cast<std::size_t>(b)] && steps < f.wholeBlocks; ++steps) {
        if (s.links.twice[static_cast<std::size_t>(b)]) return false;
        b = s.links.from[static_cast<std::size_t>(b)];
    }
    if (b < 0) return false;
    const Chain c = s.w.follow(b);
    return c.end == ChainEnd::End && wholeRecord(f, c, f.fields, s.chainText.tells ? &f.chainControls : nullptr) &&
           !s.chainText.shows(f.chainControls);
}

// The form definition: the header's (or the chain that reads best as one), claimed; its first
// block, or FC_NO_BLOCK where its chain does not end well.
long takeForm(Scan &s) {
    Findings &f = s.f;
    long formBlock = s.header ? f.header.formBlock : findForm(f, s.w, s.links.target);
    if (s.header) formBlock = formBlockShown(f, s.w, s.links.target, formBlock);
    if (formBlock != FC_NO_BLOCK) {
        const Chain c = s.w.follow(formBlock);
        if (c.end == ChainEnd::End) {
            f.form = Object{c.blocks, gatherData(f.file, c.blocks, FC_FORM_DATA)};
            f.claim(c.blocks, Use::Form);
            f.namesFromForm = true;
        } else {
            f.claim(c.blocks, Use::Form);
            f.damage(c.blocks.empty() ? 0 : c.blocks.back(), chainDamage(c, f, FC_MARKER_FORM), false);
            formBlock = FC_NO_BLOCK;
        }
    } else if (s.header) {
        f.damage(0, {.kind = DamageKind::NoFormNamed}, false);
    }
    return formBlock;
}

// How many values the header's first record holds before its first empty one: the filter's
// field count, when its chain ends well.
int leadingValues(Scan &s) {
    int leading = 0;
    if (!s.header) return leading;
    const Chain c = s.w.follow(s.f.header.firstRecordBlock);
    if (c.end == ChainEnd::End) {
        const ItemScan scan = scanChain(s.f, c, kMostFields);
        while (leading < static_cast<int>(scan.items.size()) &&
               scan.items[static_cast<std::size_t>(leading)].length > 0)
            ++leading;
    }
    return leading;
}

// A form chain whose first block was overwritten may still end well (its random link leading
// into another object's last blocks): its first block's text shows it, by control characters
// (or by one, with a field count short of what the records hold). The fields are then
// numbered, as many as the records show. A form naming fewer fields than the records hold is
// otherwise whole: its names are kept, and the records' further values delivered. A further
// block whose text shows control characters was overwritten: the chain's end after it is
// chance. Gives the values the records hold, when more than a whole form names.
int judgeForm(Scan &s, long formBlock, int leading) {
    Findings &f = s.f;
    if (!f.form) return 0;
    HeaderFacts facts;
    facts.formBlock = static_cast<int>(formBlock);
    const int named = formFieldCount(f.file, facts);
    const FormItems items = scanFormItems(f.form->data, false);
    int held = std::max(s.header ? moreValuesThan(f, s.w, f.header.firstRecordBlock, named) : 0,
                        leading > named ? leading : 0);
    if (!s.header) {
        // The chain taken for the form is a guess: when the records show more values than it
        // names, it may be the last blocks of a form whose first ones are lost.
        const Shown shown = valuesShown(f, s.w, s.links.target);
        if (shown.fields > named && enoughChainsShow(shown.by)) held = shown.fields;
    }
    if (items.firstBlockControls >= kOddControls || named < 1 ||
        (held > 0 && (items.firstBlockControls > 0 || !s.header))) {
        f.damage(formBlock,
                 held > 0 ? Damage{.kind = DamageKind::FormFewerFields, .count = named, .expected = held}
                          : Damage{.kind = DamageKind::FormNotForm},
                 false);
        for (int b : f.form->blocks) f.use[static_cast<std::size_t>(b)] = Use::Free;
        f.use[static_cast<std::size_t>(formBlock)] = Use::Damaged;
        f.form.reset();
        f.namesFromForm = false;
    } else if (items.oddFurtherBlock > 0) {
        // Its first blocks are the form's, and so are the names they hold, but what follows
        // the overwritten block is other objects' blocks or none: how many fields the form
        // names cannot be told, and they are numbered.
        const auto odd = static_cast<std::size_t>(items.oddFurtherBlock);
        f.damage(f.form->blocks[odd], {.kind = DamageKind::FormChainOdd}, false);
        for (std::size_t k = odd; k < f.form->blocks.size(); ++k)
            f.use[static_cast<std::size_t>(f.form->blocks[k])] = k == odd ? Use::Damaged : Use::Free;
        f.form.reset();
        f.namesFromForm = false;
    }
    return held;
}

// A form's data held in memory as a byte source for the form's field rules: past its end every
// byte reads as 255 and the stream has ended, as an object stream's does.
struct FormData {
    std::span<const unsigned char> data;
    std::size_t pos = 0;
    bool over = false;

    uint8_t NextByte() {
        if (pos < data.size()) return data[pos++];
        over = true;
        return 255;
    }
    bool NewVariant() const { return false; }
    bool ended() const { return over; }
};

// Extraction for formFieldsKept: per field of the form, whether it is named and where it ends in
// the form's data; and per field, how many of the header chain's records that read to their end
// give it a value (each record once; a chain met again ends the walk).
struct FormTail {
    std::vector<bool> named;
    std::vector<std::size_t> ends;
    std::vector<int> filledBy;
    int recordsRead = 0;
};

FormTail readFormTail(Scan &s) {
    Findings &f = s.f;
    FormTail t;
    FormData data{f.form->data};
    takeFormFields(data, [&](bool named) {
        t.named.push_back(named);
        t.ends.push_back(std::min(data.pos, data.data.size()));
    });
    t.filledBy.assign(t.named.size(), 0);
    std::vector<bool> met(static_cast<std::size_t>(f.blocks), false);
    const int fields = static_cast<int>(t.named.size());
    for (long r = f.header.firstRecordBlock; r > 0 && r < f.wholeBlocks && !met[static_cast<std::size_t>(r)];
         r = blockWord(f.file, r, FC_CHAIN_NEXT_RECORD)) {
        met[static_cast<std::size_t>(r)] = true;
        const Chain c = s.w.follow(r);
        if (c.end != ChainEnd::End) continue;
        const ItemScan scan = scanChain(f, c, fields + 1);
        ++t.recordsRead;
        for (std::size_t i = 0; i < scan.items.size() && i < t.filledBy.size(); ++i)
            if (scan.items[i].length > 0) ++t.filledBy[i];
    }
    return t;
}

// Judgement of a form that may hold another object's bytes (formMayHoldShiftedBytes): its
// unnamed fields past the last named one that no record fills are left out (formFieldsKept), its
// data cut after the last field kept, to be laid out anew in the image. Gives the fields the form
// then names, or -1 where it is left as it is.
int trimFormTail(Scan &s, long formBlock) {
    Findings &f = s.f;
    if (!f.form || !s.header || formBlock == FC_NO_BLOCK ||
        !formMayHoldShiftedBytes(f.frame->cut, f.form->blocks, static_cast<long>(f.file.size())))
        return -1;
    const FormTail t = readFormTail(s);
    const std::size_t kept = formFieldsKept(t.named, t.filledBy, t.recordsRead);
    if (kept >= t.named.size()) return -1;
    f.damage(
        f.form->blocks.back(),
        {.kind = DamageKind::FormTailShifted, .count = static_cast<long>(t.named.size() - kept), .rule = kRuleFormTail},
        false);
    f.form->data.resize(t.ends[kept - 1]);
    f.formLaidAnew = true;
    return static_cast<int>(kept);
}

// The field count, as the form phase leaves it.
struct FieldCount {
    int formFields = 0; // as many as the form names, or 0 without one
    bool known = false; // without a form, whether more than one chain shows the count
};

// Values per record: as many as the form names, or as the header's first record holds before
// its first empty value (the filter's count) when that is more; without a form, as many as
// the records show: the most values before a record's closing empty item.
FieldCount countFields(Scan &s, long formBlock, int leading, int moreThanNamed, int formKept) {
    Findings &f = s.f;
    FieldCount count;
    int shownBy = 0; // without a form: the chains that show the field count taken
    if (f.form) {
        HeaderFacts facts;
        facts.formBlock = static_cast<int>(formBlock);
        count.formFields = formKept >= 0 ? formKept : std::max(0, formFieldCount(f.file, facts));
    }
    if (count.formFields > 0) {
        f.fields = count.formFields;
        f.fields = std::max(f.fields, leading);
        // Records holding more values than the form names: every value is delivered, those past
        // the form's names without a name.
        f.fields = std::max(f.fields, moreThanNamed);
    } else {
        const Shown shown = valuesShown(f, s.w, s.links.target);
        f.fields = shown.fields;
        shownBy = shown.by;
    }
    // Without a form, a field count that a single chain shows may come from a further block read
    // as a record's first: a partial record is then not given the shape of a record.
    count.known = count.formFields > 0 || enoughChainsShow(shownBy);
    f.fields = std::clamp(f.fields, 1, kMostFields);
    return count;
}

// The header's record chain, as its phase leaves it.
struct RecordChain {
    std::vector<Object> intact;
    long broken = FC_NO_BLOCK; // the first block of the record where the chain broke
    bool sound = false;
    std::vector<bool> named;           // heads of the chain's whole records
    std::vector<uint8_t> uses;         // whole records' chains through each block
    long end = FC_NO_BLOCK;            // the block the chain's last head names as the next record
    long countDoubt = -1;              // the chain's last record, when the chain ends well short of the count
    std::vector<std::size_t> doubtful; // records of the chain that it cannot vouch for
};

// The heads the header's chain names, each with its chain as far as it goes, before any is judged.
struct Heads {
    std::vector<long> heads;
    std::vector<Chain> chains;
    std::vector<bool> whole;     // per head: whether its chain reads as a whole record
    std::vector<TextShown> text; // per head: what its whole record's blocks show
    std::vector<long> shiftAt;   // per head: the block before a shift that shows the change, or -1
    long next = FC_NO_BLOCK;     // what the last head names as the next record
};

// Extraction: the record heads the header and the heads' next-record links name, and the chain
// of each; which of those read as whole records (a changed next-record link may name a further
// block, which is no head); and, from those, whether odd text tells.
Heads readHeads(Scan &s, RecordChain &rc) {
    Findings &f = s.f;
    Heads h;
    long r = f.header.firstRecordBlock;
    while (r >= 0 && r < f.wholeBlocks && f.use[static_cast<std::size_t>(r)] == Use::Free &&
           !rc.named[static_cast<std::size_t>(r)]) {
        rc.named[static_cast<std::size_t>(r)] = true;
        h.heads.push_back(r);
        r = blockWord(f.file, r, FC_CHAIN_NEXT_RECORD);
    }
    h.next = r;
    h.chains.reserve(h.heads.size());
    h.whole.reserve(h.heads.size());
    h.text.reserve(h.heads.size());
    h.shiftAt.reserve(h.heads.size());
    long plainBlocks = 0, oddBlocks = 0; // over the whole records' further blocks
    for (long head : h.heads) {
        h.chains.push_back(s.w.follow(head));
        h.shiftAt.push_back(FC_NO_BLOCK);
        h.whole.push_back(h.chains.back().end == ChainEnd::End &&
                          readsWhole(f, h.chains.back(), f.fields, &f.chainControls, &h.shiftAt.back()));
        h.text.emplace_back();
        if (!h.whole.back()) continue;
        h.text.back() = textShown(h.chains.back().blocks, f.chainControls);
        plainBlocks += h.text.back().plainBlocks;
        oddBlocks += h.text.back().oddBlocks;
    }
    s.chainText.tells = oddIsRare(plainBlocks, oddBlocks);
    return h;
}

// Judgement of the heads: no record's chain may run on into another's head, and a block that two
// whole records' chains both run through belongs to neither (a changed link glued one record's
// first blocks to the other's last ones).
void judgeHeads(const Scan &s, RecordChain &rc, Heads &h, bool outside) {
    const Findings &f = s.f;
    if (outside && !h.heads.empty()) h.whole.back() = false;
    for (std::size_t i = 0; i < h.heads.size(); ++i)
        if (!h.whole[i]) rc.named[static_cast<std::size_t>(h.heads[i])] = false;
    // A chain running on into another whole record's head: glued to it by a changed link,
    // unless that "head" is one of its own further blocks, which a changed next-record link
    // named. When the chain reads as a whole record through it, the file cannot say which:
    // neither is vouched for.
    std::vector<bool> wholeThrough = h.whole;
    std::vector<long> headIndex(static_cast<std::size_t>(f.blocks), -1);
    for (std::size_t i = 0; i < h.heads.size(); ++i)
        headIndex[static_cast<std::size_t>(h.heads[i])] = static_cast<long>(i);
    std::vector<bool> runInto(h.heads.size(), false);
    for (std::size_t i = 0; i < h.heads.size(); ++i) {
        Chain &c = h.chains[i];
        for (std::size_t k = 1; k < c.blocks.size(); ++k)
            if (rc.named[static_cast<std::size_t>(c.blocks[k])]) {
                const auto j = static_cast<std::size_t>(headIndex[static_cast<std::size_t>(c.blocks[k])]);
                runInto[j] = true;
                if (wholeThrough[i]) h.whole[j] = false;
                c.at = c.blocks[k];
                c.blocks.resize(k);
                c.end = ChainEnd::Head;
                h.whole[i] = false;
                break;
            }
    }
    // A head that another block links to, where no chain of the record chain runs into it,
    // is a further block of a record the chain does not reach, named by a changed link.
    for (std::size_t i = 0; i < h.heads.size(); ++i)
        if (s.links.target[static_cast<std::size_t>(h.heads[i])] && !runInto[i]) h.whole[i] = false;
    for (std::size_t i = 0; i < h.heads.size(); ++i) {
        const Chain &c = h.chains[i];
        if (h.whole[i])
            for (int b : c.blocks)
                if (rc.uses[static_cast<std::size_t>(b)] < 2) ++rc.uses[static_cast<std::size_t>(b)];
    }
}

// The records of the chain, in order, up to the first that is not sound, with the damage where it
// breaks. Gives how many heads were taken.
// A record taken is given its chain's blocks: nothing reads the chain after it.
std::size_t takeChainRecords(Scan &s, RecordChain &rc, Heads &h, bool outside) {
    Findings &f = s.f;
    rc.intact.reserve(rc.intact.size() + h.heads.size());
    std::size_t i = 0;
    for (; i < h.heads.size(); ++i) {
        Chain &c = h.chains[i];
        const long head = h.heads[i];
        if (c.end != ChainEnd::End) {
            f.damage(c.blocks.empty() ? head : c.blocks.back(), chainDamage(c, f, FC_MARKER_RECORD), false);
            break;
        }
        if (!h.whole[i] && outside && i + 1 == h.heads.size()) {
            f.damage(head, {.kind = DamageKind::NextOutside, .at = h.next, .rule = kRuleNextOutside}, false);
            break;
        }
        if (!h.whole[i] && s.links.target[static_cast<std::size_t>(head)]) {
            f.damage(head, {.kind = DamageKind::HeadLinkedTo, .rule = kRuleHeadLinkedTo}, false);
            break;
        }
        if (!h.whole[i] && h.shiftAt[i] != FC_NO_BLOCK) {
            f.damage(h.shiftAt[i], {.kind = DamageKind::ShiftShows, .at = head, .rule = kRuleShiftShows}, false);
            break;
        }
        if (!h.whole[i]) {
            // Named at the block where it stops reading as a record: an overwritten further
            // block, not the head that led into it.
            const long at = c.blocks[breakBlock(scanChain(f, c, f.fields + 1), c.blocks.size())];
            Damage d = notWholeDamage(head, f.fields);
            d.rule = kRuleNotWhole;
            f.damage(at, d, false);
            break;
        }
        const auto shared = std::find_if(c.blocks.begin(), c.blocks.end(),
                                         [&](int b) { return rc.uses[static_cast<std::size_t>(b)] > 1; });
        if (shared != c.blocks.end()) {
            f.damage(*shared, {.kind = DamageKind::SharedBlock, .rule = kRuleSharedBlock}, false);
            break;
        }
        // A chain through a block that two blocks link to may have been led there by a changed
        // link: it is given, but not vouched for; when the other chain into that block is a
        // whole record's too, the block belongs to neither.
        const auto twice = std::find_if(c.blocks.begin() + 1, c.blocks.end(),
                                        [&](int b) { return s.links.twice[static_cast<std::size_t>(b)]; });
        if (twice != c.blocks.end() && otherWholeChainInto(s, *twice, *(twice - 1))) {
            rc.uses[static_cast<std::size_t>(*twice)] = 2;
            f.damage(*twice, {.kind = DamageKind::SharedBlock, .rule = kRuleSharedBlock}, false);
            break;
        }
        f.claim(c.blocks, Use::Record);
        if (twice != c.blocks.end() || runsBeforeShift(f, c.blocks)) rc.doubtful.push_back(rc.intact.size());
        rc.intact.push_back(Object{std::move(c.blocks), {}}); // whole: the image copies its blocks
        noteOn(h.text[i], rc.intact.back());
    }
    return i;
}

// How the chain ends, judged against the header's record count.
void judgeChainEnd(Scan &s, RecordChain &rc, const Heads &h, std::size_t taken) {
    Findings &f = s.f;
    const long r = h.next;
    if (taken < h.heads.size()) {
        rc.broken = h.heads[taken];
        rc.sound = false;
    } else if (r != FC_NO_BLOCK) {
        const bool outside = r < 0 || r >= f.wholeBlocks;
        f.damage(h.heads.empty() ? 0 : h.heads.back(),
                 {.kind = outside                                 ? DamageKind::NextOutsideFile
                          : rc.named[static_cast<std::size_t>(r)] ? DamageKind::NextPassed
                                                                  : DamageKind::NextTaken,
                  .at = r,
                  .head = h.heads.empty() ? -1 : h.heads.back()},
                 false);
        rc.sound = false;
        // A record whose next-record link leads back into the chain (or into the form) may
        // be a deleted one a changed link led to: it still names the record that followed it.
        if (!outside && !rc.intact.empty()) rc.doubtful.push_back(rc.intact.size() - 1);
    }
    if (taken == h.heads.size() && r == FC_NO_BLOCK && !rc.intact.empty() &&
        static_cast<int>(rc.intact.size()) < f.header.recordCount)
        // The chain ends before the header's count: its last record may be a deleted one (its
        // next-record link names none) that a changed link led to, unless the count is wrong
        // (judged once the blocks outside the chain are searched).
        rc.countDoubt = static_cast<long>(rc.intact.size()) - 1;
    if (rc.sound && chainOverrulesCount(f.header.recordCount, rc.intact.size())) {
        f.overrule({.word = "recordCount",
                    .claimed = f.header.recordCount,
                    .used = static_cast<long>(rc.intact.size()),
                    .rule = kRuleCountByChain,
                    .kind = OverruleKind::CountByChain});
    } else if (static_cast<int>(rc.intact.size()) > f.header.recordCount) {
        // More records than the header counts: deleted ones among them, which cannot be told.
        f.notes.push_back({.kind = NoteKind::ChainHoldsMore,
                           .count = static_cast<long>(rc.intact.size()),
                           .expected = f.header.recordCount});
        for (std::size_t k = 0; k < rc.intact.size(); ++k) rc.doubtful.push_back(k);
        rc.sound = false;
    }
    if (rc.sound && static_cast<int>(rc.intact.size()) < f.header.recordCount) rc.sound = false;
}

// The header's record chain, while it is sound.
RecordChain followRecordChain(Scan &s) {
    Findings &f = s.f;
    RecordChain rc;
    // Room for a record at every block, so that neither this list nor the file's, which takes it
    // over, is copied as it grows (room never written costs no memory).
    rc.intact.reserve(static_cast<std::size_t>(f.wholeBlocks));
    rc.sound = s.header;
    rc.named.assign(static_cast<std::size_t>(f.blocks), false);
    rc.uses.assign(static_cast<std::size_t>(f.blocks), 0);
    if (!s.header) return rc;
    Heads h = readHeads(s, rc);
    const bool outside = nextNamesOutside(f.file.size(), f.wholeBlocks, h.next);
    rc.end = h.next;
    judgeHeads(s, rc, h, outside);
    const std::size_t taken = takeChainRecords(s, rc, h, outside);
    judgeChainEnd(s, rc, h, taken);
    return rc;
}

// What the file's size and links say of a word naming a block past its end.
struct FileShape {
    bool looksCut = false;
    long cutBound = 0;
    bool wholeFile = false;
};

// A record's first block names the next record's first block: a block of the file, none, or,
// in a file cut short, one past its end. A further block read as a first block holds two
// bytes of its text there, which name a block past the end of a file of fewer than 8,224
// blocks: such a word names no block the file could hold, unless the file is cut short
// (its size no multiple of the block size, or one link in ten naming a block past its end)
// and the word within what its links show it held.
// A file with its header whose record chain runs on past its end may be cut short too; one
// that shows no sign of it holds every block a record names, and a word naming one well past
// its end, text or not, is no next-record link.
FileShape fileShape(const Scan &s, const RecordChain &rc) {
    const Findings &f = s.f;
    FileShape shape;
    shape.looksCut = looksCutShort(f.file.size(), s.links.out, f.wholeBlocks);
    shape.cutBound = cutReach(f.wholeBlocks, s.links.mostOut);
    shape.wholeFile = s.header && !shape.looksCut && !(rc.end >= f.wholeBlocks && rc.end < FC_MAX_BLOCKS);
    return shape;
}

// Whether the chain from head is a further block read as a first one, by its next-record word.
bool namesNoBlock(const Findings &f, const FileShape &shape, long head) {
    return nextNamesNoBlock(blockWord(f.file, head, FC_CHAIN_NEXT_RECORD), f.wholeBlocks, shape.wholeFile,
                            shape.looksCut, shape.cutBound);
}

// A candidate of the search: the chain from an unclaimed block, and what it reads as. The items
// are read only of a chain that ends well and runs through no claimed block, as no rule takes
// another; the search reads the costly sharesWithWhole itself.
struct Listed {
    Candidate evidence;
    const Chain *chain = nullptr; // the walker's, until it traces the next
    TextShown shown;
    const int *twice = nullptr; // a further block of the chain that two links name
};

Listed listCandidate(Scan &s, const RecordChain &rc, const FileShape &shape, long b, int round) {
    Findings &f = s.f;
    Listed l;
    Candidate &c = l.evidence;
    c.head = b;
    c.linkedTo = round > 0;
    l.chain = &s.w.trace(b);
    const std::vector<int> &blocks = l.chain->blocks;
    c.endsWell = l.chain->end == ChainEnd::End;
    if (!c.endsWell) return l;
    c.throughClaimed = std::any_of(blocks.begin(), blocks.end(), [&](int k) {
        return (k != b && rc.named[static_cast<std::size_t>(k)]) || rc.uses[static_cast<std::size_t>(k)] > 1;
    });
    if (c.throughClaimed) return l;
    c.whole = wholeRecord(f, *l.chain, f.fields, &f.chainControls);
    if (!c.whole) return l;
    c.namesNoBlock = namesNoBlock(f, shape, b);
    c.anyValue = anyValue(f.chainScan, static_cast<std::size_t>(f.fields));
    c.namesHeader = namesTheHeader(blockWord(f.file, b, FC_CHAIN_NEXT_RECORD));
    l.shown = textShown(blocks, f.chainControls);
    const auto twice = std::find_if(blocks.begin() + 1, blocks.end(),
                                    [&](int k) { return s.links.twice[static_cast<std::size_t>(k)]; });
    if (twice != blocks.end()) l.twice = &*twice;
    return l;
}

// Where the chain breaks: record heads among the blocks no object has claimed, first those
// no other block links to, then the rest. A chain whose values are all empty gives no row:
// a record's last block holding only its closing item and padding, whose first blocks are
// lost, reads so, and such a row would carry nothing of the file. Each candidate left out is
// noted with the rule that left it out (the last round's, for one searched twice).
std::vector<Object> searchUnclaimed(Scan &s, RecordChain &rc, const FileShape &shape) {
    using Verdict = CandidateJudgement::Verdict;
    Findings &f = s.f;
    std::vector<Object> found;
    std::vector<Object> empty; // chains of only empty values, weighed once the rest are found
    std::vector<const char *> leftOut(static_cast<std::size_t>(f.wholeBlocks), nullptr);
    int passedOver = 0;
    for (int round = 0; round < 2; ++round) {
        for (long b = 1; b < f.wholeBlocks; ++b) {
            if (f.use[static_cast<std::size_t>(b)] != Use::Free ||
                (round == 0 && s.links.target[static_cast<std::size_t>(b)]))
                continue;
            Listed l = listCandidate(s, rc, shape, b, round);
            CandidateJudgement j = judgeCandidate(l.evidence);
            if (j.verdict == Verdict::Taken && l.twice) {
                l.evidence.sharesWithWhole = otherWholeChainInto(s, *l.twice, *(l.twice - 1));
                j = judgeCandidate(l.evidence);
                if (j.verdict == Verdict::LeftOut) rc.uses[static_cast<std::size_t>(*l.twice)] = 2;
            }
            leftOut[static_cast<std::size_t>(b)] = j.rule;
            if (j.verdict == Verdict::LeftOut) {
                if (round == 0 && sameRule(j.rule, kRuleClosingBlock)) ++passedOver;
                continue;
            }
            f.claim(l.chain->blocks, Use::Record); // kept from other chains meanwhile
            if (j.verdict == Verdict::Weighed) {
                empty.push_back(Object{l.chain->blocks, {}, Status::Found});
                continue;
            }
            found.push_back(Object{l.chain->blocks, {}, Status::Found}); // whole: the image copies its blocks
            noteOn(l.shown, found.back());
        }
    }
    if (s.w.budget < 0) f.notes.push_back({.kind = NoteKind::SearchBounded});
    std::vector<long> weighed;
    for (const Object &o : empty) weighed.push_back(o.blocks[0]);
    passedOver += acceptEmptyRecords(f, rc.intact, found, empty);
    for (long b : weighed)
        if (f.use[static_cast<std::size_t>(b)] == Use::Free) leftOut[static_cast<std::size_t>(b)] = kRuleEmptyNotTied;
    if (passedOver > 0) f.notes.push_back({.kind = NoteKind::EmptyRecordsPassedOver, .count = passedOver});
    for (long b = 1; b < f.wholeBlocks; ++b)
        if (leftOut[static_cast<std::size_t>(b)] &&
            !sameRule(leftOut[static_cast<std::size_t>(b)], kRuleChainNotEnding))
            f.leftOut.push_back({b, leftOut[static_cast<std::size_t>(b)]});
    return found;
}

// Found records in the order their next-record links give, runs of them by first block.
void orderFound(const Findings &f, std::vector<Object> &found) {
    std::sort(found.begin(), found.end(), [](const Object &a, const Object &b) { return a.blocks[0] < b.blocks[0]; });
    std::vector<int> at(static_cast<std::size_t>(f.blocks), -1);
    for (std::size_t i = 0; i < found.size(); ++i)
        at[static_cast<std::size_t>(found[i].blocks[0])] = static_cast<int>(i);
    std::vector<int> next(found.size(), -1);
    std::vector<bool> hasPrev(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const long n = blockWord(f.file, found[i].blocks[0], FC_CHAIN_NEXT_RECORD);
        if (n < 0 || n >= f.blocks) continue;
        const int j = at[static_cast<std::size_t>(n)];
        if (j >= 0 && j != static_cast<int>(i) && !hasPrev[static_cast<std::size_t>(j)]) {
            next[i] = j;
            hasPrev[static_cast<std::size_t>(j)] = true;
        }
    }
    std::vector<Object> ordered;
    std::vector<bool> placed(found.size(), false);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (placed[i] || (pass == 0 && hasPrev[i])) continue;
            for (int j = static_cast<int>(i); j >= 0 && !placed[static_cast<std::size_t>(j)];
                 j = next[static_cast<std::size_t>(j)]) {
                placed[static_cast<std::size_t>(j)] = true;
                ordered.push_back(std::move(found[static_cast<std::size_t>(j)]));
            }
        }
    found = std::move(ordered);
}

// A found record naming a record of the chain as the next one: either it or the chain's record
// before that one is not live (a deleted record still names the record that followed it), and
// the file cannot say which.
void doubtRecordsNamedByFound(const Findings &f, RecordChain &rc, const std::vector<Object> &found) {
    std::vector<long> chainIndex(static_cast<std::size_t>(f.blocks), -1);
    for (std::size_t k = 0; k < rc.intact.size(); ++k)
        chainIndex[static_cast<std::size_t>(rc.intact[k].blocks[0])] = static_cast<long>(k);
    for (const Object &o : found) {
        const long n = blockWord(f.file, o.blocks[0], FC_CHAIN_NEXT_RECORD);
        if (n > 0 && n < f.blocks && chainIndex[static_cast<std::size_t>(n)] > 0)
            rc.doubtful.push_back(static_cast<std::size_t>(chainIndex[static_cast<std::size_t>(n)] - 1));
    }
}

// A chain ending well short of the header's count, in a file that is not cut short, where no
// record lies outside it and too few blocks are left for the missing ones: the count is wrong,
// and the chain's last record no deleted one. `doubtsBeforeSearch` is how many records the chain
// doubted before the search, whose doubts found deleted records take back.
void judgeShortChain(Scan &s, RecordChain &rc, std::vector<Object> &found, const FileShape &shape,
                     std::size_t doubtsBeforeSearch) {
    Findings &f = s.f;
    if (rc.countDoubt < 0) return;
    const long room = roomForLostRecords(f, 1, f.blocks);
    if (shape.wholeFile && found.empty() && room < f.header.recordCount - static_cast<long>(rc.intact.size())) {
        overruleCountByRoom(f, rc.intact.size(), room);
    } else if (shape.wholeFile && onlyDeletedFound(f, rc.intact, found)) {
        // Nor do they cast doubt on the chain's records they name.
        rc.doubtful.resize(doubtsBeforeSearch);
        for (const Object &o : found)
            for (int b : o.blocks) f.use[static_cast<std::size_t>(b)] = Use::Free;
        f.overrule({.word = "recordCount",
                    .claimed = f.header.recordCount,
                    .used = static_cast<long>(rc.intact.size()),
                    .rule = kRuleCountByDeleted,
                    .kind = OverruleKind::CountByDeleted,
                    .count = static_cast<long>(found.size())});
        found.clear();
    } else {
        rc.doubtful.push_back(static_cast<std::size_t>(rc.countDoubt));
    }
}

// The record where the chain broke, as far as its values can be read: the values lying wholly
// in blocks that can be trusted. The block whose link is wrong is itself damaged (zeroed or
// overwritten), unless its link only names a block past the end of a file cut short; and a
// block whose values hold a control character (other than a line break) was overwritten.
std::optional<Object> partialRecord(Scan &s, const RecordChain &rc, const FieldCount &count) {
    Findings &f = s.f;
    if (rc.broken == FC_NO_BLOCK || !count.known || f.use[static_cast<std::size_t>(rc.broken)] != Use::Free)
        return std::nullopt;
    Chain c = s.w.follow(rc.broken);
    const bool cutShort = c.end == ChainEnd::Outside && c.at >= f.wholeBlocks && c.at < FC_MAX_BLOCKS &&
                          f.file.size() % FC_BLOCK_SIZE != 0;
    if (c.end != ChainEnd::End && !cutShort && c.blocks.size() > 1) c.blocks.pop_back();
    // Nor past a block that another record's chain runs through.
    for (std::size_t k = 1; k < c.blocks.size(); ++k)
        if (rc.uses[static_cast<std::size_t>(c.blocks[k])] > 1) {
            c.blocks.resize(k);
            break;
        }
    std::vector<int> controls;
    const std::vector<unsigned char> all = gatherData(f.file, c.blocks, FC_RECORD_DATA);
    ItemScan scan = c.blocks.empty() ? ItemScan{} : scanRecordItems(all, false, f.fields + 1, &controls);
    // A value where the record should hold its closing empty item: the field count taken from
    // other chains is not this record's, and its shape cannot be given.
    const bool moreValues = scan.items.size() > static_cast<std::size_t>(f.fields) && scan.items.back().length > 0;
    if (scan.items.size() > static_cast<std::size_t>(f.fields)) scan.items.pop_back();
    if (moreValues && count.formFields <= 0) scan.items.clear();
    // Nor into a block before a shift, whose later bytes may be another block's.
    std::size_t odd = c.blocks.size();
    for (std::size_t k = 0; k < c.blocks.size() && odd == c.blocks.size(); ++k)
        if ((k < controls.size() && controls[k] > 0) || beforeShift(f.frame->cut, c.blocks[k])) odd = k;
    // An item head no record holds (a negative length, or, in a chain that ends well and so
    // holds the whole record, a length running past its data) was read from overwritten
    // bytes: so may the values before it in that block.
    if (scan.stop == ItemScan::Stop::Negative || (scan.stop == ItemScan::Stop::Cut && c.end == ChainEnd::End))
        odd = std::min(odd, blockOfOffset(scan.stopped.start, FC_RECORD_DATA));
    std::size_t kept = 0;
    while (kept < scan.items.size() && blockOfOffset(scan.items[kept].end - 1, FC_RECORD_DATA) < odd) ++kept;
    if (!anyValue(scan, kept)) return std::nullopt;
    Object o;
    o.status = Status::Partial;
    const std::size_t upTo = static_cast<std::size_t>(scan.items[kept - 1].end);
    o.blocks.assign(c.blocks.begin(),
                    c.blocks.begin() +
                        static_cast<long>(blockOfOffset(static_cast<int32_t>(upTo) - 1, FC_RECORD_DATA) + 1));
    // An empty item for each missing value, then the closing one: the filter does not
    // read past the chain's end, where an odd number of zero bytes before it would make
    // an item of the bytes it reads there.
    o.data.assign(all.begin(), all.begin() + static_cast<long>(upTo));
    o.data.resize(upTo + (static_cast<std::size_t>(f.fields) - kept + 1) * FC_ITEM_HEAD, 0);
    o.firstMissing = static_cast<int>(kept);
    return o;
}

// Records the header counts beyond those recovered are lost, as far as blocks are left where
// they could have been: all of them in a file that may be cut short.
void countLost(Scan &s, const FileShape &shape) {
    Findings &f = s.f;
    const int had = static_cast<int>(f.records.size());
    if (s.header && f.header.recordCount > had && !f.overrules("recordCount")) {
        f.lost = f.header.recordCount - had;
        const long room = roomForLostRecords(f, 1, f.blocks);
        if (shape.wholeFile && room < f.lost) overruleCountByRoom(f, static_cast<std::size_t>(had), room);
    }
}

} // namespace

bool chainReadsAsForm(const Findings &f, long first) {
    std::vector<int> blocks;
    std::vector<bool> met(static_cast<std::size_t>(f.blocks), false);
    for (long b = first;; b = blockWord(f.file, b, FC_CHAIN_LINK)) {
        if (b == FC_NO_BLOCK) break;
        if (b < 1 || b >= f.wholeBlocks || met[static_cast<std::size_t>(b)]) return false;
        met[static_cast<std::size_t>(b)] = true;
        blocks.push_back(static_cast<int>(b));
    }
    return !blocks.empty() && readsAsFormItems(scanFormItems(gatherData(f.file, blocks, FC_FORM_DATA), false));
}

void scanOldVariant(Findings &f) {
    if (f.blocks > 0) f.use[0] = Use::Header;
    Scan s(f);

    const long formBlock = takeForm(s);
    const int leading = leadingValues(s);
    const int moreThanNamed = judgeForm(s, formBlock, leading);
    const int formKept = trimFormTail(s, formBlock);
    const FieldCount count = countFields(s, formBlock, leading, moreThanNamed, formKept);

    RecordChain rc = followRecordChain(s);
    const FileShape shape = fileShape(s, rc);

    const std::size_t doubtsBeforeSearch = rc.doubtful.size();
    std::vector<Object> found;
    if (!rc.sound) {
        found = searchUnclaimed(s, rc, shape);
        orderFound(f, found);
        doubtRecordsNamedByFound(f, rc, found);
    }
    judgeShortChain(s, rc, found, shape, doubtsBeforeSearch);
    for (std::size_t k : rc.doubtful) rc.intact[k].status = Status::Found;
    if (s.header && rc.intact.empty()) judgeFirstRecordBlock(f, found);

    std::optional<Object> partial = partialRecord(s, rc, count);

    f.records = std::move(rc.intact);
    if (partial) f.records.push_back(std::move(*partial));
    for (auto &o : found) f.records.push_back(std::move(o));
    leaveOutOddRecords(f);
    for (std::size_t i = 0; i < f.records.size(); ++i) f.claim(f.records[i].blocks, Use::Record, static_cast<int>(i));
    countLost(s, shape);
}

} // namespace fcdb::recovery
