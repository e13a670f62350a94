// scan_new.cpp: finding the objects of a new-variant file. An object is a run of consecutive
// blocks whose first block carries a kind marker and the run's block count and whose further
// blocks carry the matching marker; the header's numbers are used only where the runs agree.
#include "recover/findings.h"
#include "recover/header_evidence.h"
#include "recover/record_items.h"
#include "recover/run_judgement.h"
#include "recover/runs.h"

#include "inspect/form_fields.h"
#include "inspect/file_image.h"

#include <algorithm>
#include <memory>
#include <cstdio>

namespace fcdb::recovery {

namespace {

// Keeps the first `kept` values of the data and appends an empty item for each value after them.
void keepValues(std::vector<unsigned char> &data, const ItemScan &scan, std::size_t kept, int fields) {
    if (kept >= static_cast<std::size_t>(fields)) return;
    data.resize(kept ? static_cast<std::size_t>(scan.items[kept - 1].end) : 0);
    data.resize(data.size() + (static_cast<std::size_t>(fields) - kept) * FC_ITEM_HEAD, 0);
}

// The run the header names when it is one of them and sound, else the first sound one.
const Run *chooseRun(const std::vector<Run> &runs, uint8_t marker, long named) {
    const Run *first = nullptr;
    for (const Run &r : runs) {
        if (r.marker != marker || !r.sound) continue;
        if (r.first == named) return &r;
        if (!first) first = &r;
    }
    return first;
}

// The most values a record run holds: its last value that is not empty, as far as its items read.
int valuesHeld(std::span<const unsigned char> data, ItemScan &scratch) {
    scanRecordItems(scratch, data, true, kMostFields);
    int held = 0;
    for (std::size_t i = 0; i < scratch.items.size(); ++i)
        if (scratch.items[i].length > 0) held = static_cast<int>(i) + 1;
    return held;
}

// Whether the record run's values, `fields` of them, end in its last block.
bool readsWhole(std::span<const unsigned char> data, const Run &r, int fields, ItemScan &scratch) {
    scanRecordItems(scratch, data, true, fields);
    return scratch.stop == ItemScan::Stop::Count &&
           (scratch.items.empty() || blockOfItem(scratch.items.back()) == static_cast<std::size_t>(r.good - 1));
}

// The field count, weighed by chooseFieldCount. Where the header's count and the form's agree the
// records are not read for it: an undamaged file costs nothing more.
int fieldCount(Findings &f, const Run *form, const std::vector<Run> &runs) {
    const bool header = f.header.hasSignature;
    FieldEvidence e;
    e.header = header ? static_cast<uint16_t>(fileWord(f.file, FC_HEADER_FIELD_COUNT)) : 0;
    if (form) {
        HeaderFacts facts;
        facts.newVariant = true;
        facts.formBlock = static_cast<int>(form->first);
        e.form = formFieldCount(f.file, facts);
    }
    if (e.form >= 1 && e.header == e.form) return e.header;
    // Items read on into bytes overwritten behind the form's names count fields it never had.
    const bool tailOverwritten = e.form >= 1 && f.form && formTailOverwritten(f.form->data);
    if (tailOverwritten) {
        f.damage(form->first + form->good - 1,
                 {.kind = DamageKind::FormTailOverwritten, .rule = kRuleFormTailOverwritten}, false);
        e.form = -1;
    }
    std::vector<unsigned char> data;
    ItemScan scan;
    // The most values a run holds, and the runner-up: with kShownBy of 2, what two runs reach.
    static_assert(kShownBy == 2);
    int sound = 0, whole = 0, second = 0;
    const bool headerValid = e.header >= 1 && e.header <= kMostFields;
    for (const Run &r : runs) {
        if (r.marker != FC_MARKER_RECORD || !r.sound) continue;
        const auto d = runData(f.file, r, data);
        int held = valuesHeld(d, scan);
        if (held > e.shown) std::swap(held, e.shown); // the most so far, and the runner-up in held
        second = std::max(second, held);
        ++sound;
        if (headerValid && readsWhole(d, r, e.header, scan)) ++whole;
    }
    e.shownTwice = sound == 1 ? e.shown : second;
    e.headerReadsWhole = sound > 0 && kReadsWholeShare * whole >= sound;
    const FieldChoice c = chooseFieldCount(e);
    if (c.rule && header)
        f.overrule({.word = "fieldCount",
                    .claimed = e.header,
                    .used = c.fields,
                    .rule = c.rule,
                    .kind = OverruleKind::FieldsShown,
                    .count = e.form,
                    .expected = e.shown,
                    .notWhole = headerValid && !e.headerReadsWhole});
    // The image lays the form out anew with the names of the fields used and nothing after them,
    // so that the overwritten bytes do not come along (recovered again, it shows no damage).
    if (tailOverwritten) {
        f.form->data.resize(formItemsEnd(f.form->data, c.fields));
        f.formLaidAnew = true;
    }
    return c.fields;
}

// The header's record count against the runs: records it counts beyond those the blocks hold are
// lost only as far as there are blocks they could have been in (kRuleCountByRoom); a count below
// the records' runs is overruled by them (kRuleCountByRuns). The file's last block is the
// header's, or the last run's when that lies past it (kRuleLastBlockByRuns).
void judgeRecordCount(Findings &f, int had) {
    long lastRun = FC_NEW_HEADER_BLOCKS - 1;
    for (long b = f.blocks - 1; b >= FC_NEW_HEADER_BLOCKS; --b) {
        const Use u = f.use[static_cast<std::size_t>(b)];
        if (u == Use::Record || u == Use::Form || u == Use::Spec) {
            lastRun = b;
            break;
        }
    }
    const long named = f.header.lastBlock;
    long end = lastRun + 1;
    if (named > lastRun && named <= FC_LAST_BLOCK)
        end = named + 1;
    else if (named < lastRun)
        f.overrule({.word = "lastBlock",
                    .claimed = named,
                    .used = lastRun,
                    .rule = kRuleLastBlockByRuns,
                    .kind = OverruleKind::LastBlockByRuns});
    const int count = f.header.recordCount;
    const long shown = had + f.lost; // the records kept, and those the blocks show were there
    if (count < shown) {
        f.overrule({.word = "recordCount",
                    .claimed = count,
                    .used = shown,
                    .rule = kRuleCountByRuns,
                    .kind = OverruleKind::CountByRuns});
        return;
    }
    const long room = roomForLostRecords(f, FC_NEW_HEADER_BLOCKS, end);
    f.lost = std::max<long>(f.lost, std::min<long>(count - had, room));
    if (had + f.lost < count)
        f.overrule({.word = "recordCount",
                    .claimed = count,
                    .used = had + f.lost,
                    .rule = kRuleCountByRoom,
                    .kind = OverruleKind::RoomUpToBlock,
                    .count = had,
                    .expected = room,
                    .at = end - 1});
}

} // namespace

void scanNewVariant(Findings &f) {
    for (long b = 0; b < std::min<long>(FC_NEW_HEADER_BLOCKS, f.blocks); ++b)
        f.use[static_cast<std::size_t>(b)] = Use::Header;
    std::vector<Run> runs = findRuns(f);
    const bool header = f.header.hasSignature;

    const Run *form = chooseRun(runs, FC_MARKER_FORM, header ? f.header.formBlock : FC_NO_BLOCK);
    const Run *spec = chooseRun(runs, FC_MARKER_SPEC, header ? fileWord(f.file, FC_HEADER_SPEC_BLOCK) : FC_NO_BLOCK);
    for (const Run &r : runs) {
        if (r.marker == FC_MARKER_RECORD || &r == form || &r == spec) continue;
        if (r.sound) f.damage(r.first, {.kind = DamageKind::SecondRun, .marker = r.marker});
        f.claim(r.first, r.good, Use::Damaged);
    }
    if (form) {
        f.form = Object{runBlocks(*form), gatherData(f.file, runBlocks(*form), FC_FORM_DATA)};
        f.namesFromForm = true;
    }
    if (spec) f.spec = Object{runBlocks(*spec), gatherData(f.file, runBlocks(*spec), FC_SPEC_DATA)};

    if (header) {
        // The header's form and column-spec blocks are read where they name sound runs of their
        // kind; where they name another block, or none while a run is there, the run is read.
        const long namedForm = f.header.formBlock, namedSpec = fileWord(f.file, FC_HEADER_SPEC_BLOCK);
        if (form && form->first != namedForm)
            f.overrule({.word = "formBlock",
                        .claimed = namedForm,
                        .used = form->first,
                        .rule = kRuleObjectByRuns,
                        .kind = OverruleKind::FormRun});
        if (spec && spec->first != namedSpec)
            f.overrule({.word = "specBlock",
                        .claimed = namedSpec,
                        .used = spec->first,
                        .rule = kRuleObjectByRuns,
                        .kind = OverruleKind::SpecRun});
    }

    // Values per record: the header's field count, which the filter uses, where the blocks bear
    // it out; else the form's; else as many as the records show.
    f.fields = fieldCount(f, form, runs);

    const int orphanRecords = f.lost; // records whose first block is lost, as findRuns counted them

    std::vector<const Run *> recordRuns;
    for (const Run &r : runs)
        if (r.marker == FC_MARKER_RECORD) recordRuns.push_back(&r);
    std::vector<RunItems> judged;
    judged.reserve(recordRuns.size());
    {
        std::vector<unsigned char> scratch;
        ItemScan itemScratch;
        for (const Run *r : recordRuns)
            judged.push_back(judgeItems(runData(f.file, *r, scratch), *r, f.fields, itemScratch));
    }
    distrustOddBlocks(judged, recordRuns);
    {
        // The blocks a change may lie in past their head: the frame's, before a shift it saw, and
        // those before a block's worth of bytes inserted, which it cannot see.
        std::vector<long> doubtful = f.frame ? f.frame->doubt : std::vector<long>{};
        for (const Run *r : recordRuns)
            if (const long b = blockInsertedBefore(f.file, *r); b >= 0) doubtful.push_back(b);
        std::sort(doubtful.begin(), doubtful.end());
        distrustShiftBlocks(judged, recordRuns, doubtful);
    }
    f.records.reserve(recordRuns.size());
    for (std::size_t i = 0; i < recordRuns.size(); ++i) {
        const Run &r = *recordRuns[i];
        const RunItems &items = judged[i];
        const ItemScan &scan = items.scan();
        Object o;
        o.blocks = runBlocks(r);
        const std::vector<int> &blocks = o.blocks;
        // A whole record's data is its blocks', which the image copies as they are.
        if (!items.whole) {
            if (r.sound && !r.shortCount) f.damage(r.first, runNotWhole(items));
            if (r.insideBroken) {
                // A head marker inside the blocks of a broken run is a run head only when its
                // record is whole.
                f.damage(r.first, {.kind = DamageKind::HeadInsideBrokenRun}, false);
                f.claim(blocks, Use::Damaged);
                continue;
            }
            o.status = Status::Partial;
            const std::size_t kept = items.trusted;
            // The values after them read as empty: the image's run holds their empty items, so
            // that the filter does not read on into the object after it.
            o.data = gatherData(f.file, blocks, FC_RECORD_DATA);
            keepValues(o.data, scan, kept, f.fields);
            o.firstMissing = static_cast<int>(kept);
            if (!anyValue(scan, kept)) {
                // Nothing readable is left of it: the record is lost.
                f.claim(blocks, Use::Damaged);
                ++f.lost;
                continue;
            }
        }
        f.claim(blocks, Use::Record, static_cast<int>(f.records.size()));
        f.records.push_back(std::move(o));
    }

    const int had = static_cast<int>(f.records.size());
    if (header) judgeRecordCount(f, had);
    if (f.lost > orphanRecords && had > 0) {
        // Blocks between records that hold no object are where the lost records were.
        const int firstRecord = f.records.front().blocks.front(), lastRecord = f.records.back().blocks.front();
        for (int b = firstRecord; b < lastRecord; ++b)
            if (f.use[static_cast<std::size_t>(b)] == Use::Free)
                f.damage(b, {.kind = DamageKind::NoObjectBetweenRecords});
    }
}

} // namespace fcdb::recovery
