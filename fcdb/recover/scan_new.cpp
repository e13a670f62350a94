// scan_new.cpp: finding the objects of a new-variant file. An object is a run of consecutive
// blocks whose first block carries a kind marker and the run's block count and whose further
// blocks carry the matching marker; the header's numbers are used only where the runs agree.
#include "recover/findings.h"
#include "recover/header_evidence.h"
#include "recover/record_items.h"

#include "inspect/form_fields.h"
#include "inspect/file_image.h"

#include <algorithm>
#include <memory>
#include <cstdio>

namespace fcdb::recovery {

namespace {

struct Run {
    long first = 0;
    long count = 0;
    long good = 0; // blocks first .. first + good - 1 carry the run's markers
    uint8_t marker = 0;
    bool sound = false;      // every block of the run is in the file and carries its marker
    bool shortCount = false; // a further block of the run's kind follows it: its count is short
    long after = 0;          // ... and how many follow it
    // Its first block lies inside the blocks the run before it counts, which broke off there: a
    // block overwritten by chance with a head marker, unless the run before it counts too many.
    bool insideBroken = false;
};

const char *kindName(uint8_t marker) {
    switch (marker & FC_MARKER_FURTHER) {
    case FC_MARKER_RECORD &FC_MARKER_FURTHER: return "record";
    case FC_MARKER_FORM &FC_MARKER_FURTHER: return "form definition";
    default: return "column-spec";
    }
}

std::string hexByte(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

bool isHeadMarker(uint8_t m) { return m == FC_MARKER_RECORD || m == FC_MARKER_FORM || m == FC_MARKER_SPEC; }
bool isFurtherMarker(uint8_t m) {
    return m == (FC_MARKER_RECORD & FC_MARKER_FURTHER) || m == (FC_MARKER_FORM & FC_MARKER_FURTHER) ||
           m == (FC_MARKER_SPEC & FC_MARKER_FURTHER);
}

std::vector<int> runBlocks(const Run &r) {
    std::vector<int> b;
    for (long k = 0; k < r.good; ++k) b.push_back(static_cast<int>(r.first + k));
    return b;
}

// The data stream of the run's blocks that carry its markers, as gatherData gives it: in place
// for a run of one block, else gathered into scratch.
std::span<const unsigned char> runData(std::span<const unsigned char> file, const Run &r,
                                       std::vector<unsigned char> &scratch) {
    scratch.clear();
    for (long k = 0; k < r.good; ++k) {
        const std::size_t at = static_cast<std::size_t>(r.first + k) * FC_BLOCK_SIZE;
        const std::size_t from = at + (k == 0 ? FC_RECORD_DATA : FC_FURTHER_DATA);
        const std::size_t to = std::min(at + FC_BLOCK_SIZE, file.size());
        if (from >= to) continue;
        if (r.good == 1) return file.subspan(from, to - from);
        scratch.insert(scratch.end(), file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
    }
    return scratch;
}

// Finds the runs, marks their blocks and the blocks between them, and notes the damage seen.
std::vector<Run> findRuns(Findings &f) {
    const auto file = f.file;
    auto marker = [&](long b) { return file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE]; };
    std::vector<Run> runs;
    // Room for a run at every block: pages never written cost nothing, and the list is not
    // copied as it grows.
    runs.reserve(static_cast<std::size_t>(std::max<long>(f.wholeBlocks - FC_NEW_HEADER_BLOCKS, 0)));
    long b = FC_NEW_HEADER_BLOCKS;
    long brokenEnd = 0; // the end of the blocks the last broken run counts
    while (b < f.blocks) {
        if (b >= f.wholeBlocks) {
            f.damage(b, "the file ends inside this block");
            break;
        }
        const uint8_t m = marker(b);
        if (isHeadMarker(m)) {
            Run r;
            r.first = b;
            r.marker = m;
            r.insideBroken = b < brokenEnd;
            r.count = blockWord(file, b, FC_RUN_COUNT);
            if (r.count < 1) {
                f.damage(b, std::string("a ") + kindName(m) + " run's first block gives a block count of " +
                                std::to_string(r.count));
                ++b;
                continue;
            }
            const uint8_t further = m & FC_MARKER_FURTHER;
            const long end = b + r.count;
            long e = b + 1;
            while (e < end && e < f.wholeBlocks && marker(e) == further) ++e;
            r.good = e - b;
            r.sound = e == end;
            brokenEnd = r.sound ? 0 : end;
            if (!r.sound) {
                if (e >= f.wholeBlocks)
                    f.damage(b, std::string("the ") + kindName(m) + " run of " + std::to_string(r.count) +
                                    " blocks starting here reaches past the end of the file");
                else
                    f.damage(e, std::string("a ") + kindName(m) + " run's further block has marker " +
                                    hexByte(marker(e)) + ", not " + hexByte(further));
            } else if (end < f.wholeBlocks && marker(end) == further) {
                r.shortCount = true;
                while (end + r.after < f.wholeBlocks && marker(end + r.after) == further) ++r.after;
                f.damage(b, std::string("the ") + kindName(m) + " run's block count (" + std::to_string(r.count) +
                                ") ends it before further blocks of its kind");
            }
            const Use u = m == FC_MARKER_RECORD ? Use::Record : m == FC_MARKER_FORM ? Use::Form : Use::Spec;
            f.claim(r.first, r.good, u);
            runs.push_back(r);
            b = e;
            continue;
        }
        if (isFurtherMarker(m)) {
            // Further blocks outside any run: cut off a broken run just before them, or the run
            // they belonged to lost its first block, most likely the block just before them
            // when that holds no object.
            long e = b;
            while (e < f.wholeBlocks && marker(e) == m) f.use[static_cast<std::size_t>(e++)] = Use::Lost;
            const Use previous = b - 1 >= FC_NEW_HEADER_BLOCKS ? f.use[static_cast<std::size_t>(b - 1)] : Use::Header;
            if (previous == Use::Damaged || previous == Use::Record || previous == Use::Form || previous == Use::Spec) {
                f.damage(b, std::string("a further ") + kindName(m) + " block cut off its run");
            } else {
                const std::string what = std::string("its ") + kindName(m) + " is lost";
                if (previous == Use::Free)
                    f.damage(b - 1, "no run starts here, though further " + std::string(kindName(m)) +
                                        " blocks follow: " + what);
                else
                    f.damage(b, std::string("a further ") + kindName(m) + " block outside any run: " + what);
                if (m == (FC_MARKER_RECORD & FC_MARKER_FURTHER)) ++f.lost;
            }
            b = e;
            continue;
        }
        ++b; // a block outside every object
    }
    return runs;
}

// How far a record run's items can be trusted. A run is just long enough for its record's
// values, so they end in its last block; a further block overwritten by chance with the run's
// marker throws the items off, and they end elsewhere or not at all.
struct RunItems {
    // The items read and, of a run of several blocks, the control characters in each block:
    // kept only where a later step reads them (judgeItems), so that the many whole runs of one
    // block hold nothing but the figures below.
    struct Kept {
        ItemScan scan;
        std::vector<int> controls;
    };
    std::unique_ptr<Kept> kept;
    const ItemScan &scan() const {
        static const ItemScan none;
        return kept ? kept->scan : none;
    }
    const std::vector<int> &controls() const {
        static const std::vector<int> none;
        return kept ? kept->controls : none;
    }
    bool whole = false;      // every value read, ending in the run's last block
    std::size_t trusted = 0; // otherwise: the values that can be delivered
    int slack = -1;          // whole: bytes of the last block after the values, or -1 when
                             // there are too few of them to show anything
    bool slackZero = false;  // ... and whether they are all zero
    bool odd = false;        // whole as far as the items show, but a block of it is not like
                             // the file's other records' blocks
};

std::size_t blockOfItem(const ItemSpan &item) { return blockOfOffset(item.end - 1, FC_RECORD_DATA); }

// Judges the run's items (read into scan): whether it is whole, and what of it can be trusted.
void judgeScan(RunItems &j, const ItemScan &scan, std::span<const unsigned char> data, const Run &r) {
    const std::size_t last = static_cast<std::size_t>(r.good - 1);
    const bool allRead = scan.stop == ItemScan::Stop::Count;
    const bool endsLast = !scan.items.empty() && blockOfItem(scan.items.back()) == last;
    j.whole = r.sound && allRead && endsLast;
    if (j.whole) {
        const auto end = static_cast<std::size_t>(scan.items.back().end);
        if (data.size() - end >= 8) {
            j.slack = static_cast<int>(data.size() - end);
            j.slackZero =
                std::all_of(data.begin() + static_cast<long>(end), data.end(), [](unsigned char c) { return c == 0; });
        }
        return;
    }
    // The values read up to where the blocks give out hold together when the data ends inside
    // or after a value while the blocks after it are missing (a run cut off, or one counting too
    // few blocks with further blocks of its kind after it), or when every value ends in the last
    // block read of a run counting too many. Otherwise some block among those read is not the
    // run's, and only the values inside the first block, whose head vouches for it, are given.
    // A value cut off there must fit the blocks the run counts (with those of its kind after it):
    // one reaching further has its head in a block that is not the run's.
    const long extent = r.count + r.after;
    const bool fits = scan.stop != ItemScan::Stop::Cut ||
                      static_cast<long>(scan.stopped.start) + FC_ITEM_HEAD + scan.stopped.length <=
                          firstDataSize(FC_RECORD_DATA) + (extent - 1) * kFurtherData;
    const bool dataEnds = scan.stop == ItemScan::Stop::Cut || scan.stop == ItemScan::Stop::DataEnd;
    if ((dataEnds && fits && (!r.sound || r.shortCount)) || (!r.sound && allRead && endsLast)) {
        j.trusted = scan.items.size();
        return;
    }
    while (j.trusted < scan.items.size() && blockOfItem(scan.items[j.trusted]) == 0) ++j.trusted;
}

// The items are read into `scratch` and kept in the result only where a later step reads them:
// a run that is not whole, or one of several blocks (distrustOddBlocks). A whole run of one
// block, nearly every record of many files, then costs no allocation.
RunItems judgeItems(std::span<const unsigned char> data, const Run &r, int fields, ItemScan &scratch) {
    RunItems j;
    std::vector<int> controls;
    scanRecordItems(scratch, data, true, fields, r.good >= 2 ? &controls : nullptr);
    if (r.good >= 2) controls.resize(static_cast<std::size_t>(r.good), 0);
    judgeScan(j, scratch, data, r);
    if (!j.whole || r.good >= 2)
        j.kept = std::make_unique<RunItems::Kept>(RunItems::Kept{scratch, std::move(controls)});
    return j;
}

// Keeps the first `kept` values of the data and appends an empty item for each value after them.
void keepValues(std::vector<unsigned char> &data, const ItemScan &scan, std::size_t kept, int fields) {
    if (kept >= static_cast<std::size_t>(fields)) return;
    data.resize(kept ? static_cast<std::size_t>(scan.items[kept - 1].end) : 0);
    data.resize(data.size() + (static_cast<std::size_t>(fields) - kept) * FC_ITEM_HEAD, 0);
}

// A further block overwritten with random bytes whose first byte is by chance the run's marker
// can leave the values ending in the last block: when it lies inside one long value, or is the
// last block itself. What gives it away is what the file's other records do not hold: plain
// control characters (other than line breaks) in its values, or, in a last block, bytes other
// than zero after the values. Where the file's whole records show neither (at most one record
// in five does), a whole record of several blocks that shows one is given only up to that block
// (nothing of it when that is its first block: a head marker by chance, too). A file whose records
// commonly hold such bytes is left alone.
void distrustOddBlocks(std::vector<RunItems> &judged, const std::vector<const Run *> &runs) {
    // The file's whole records are judged by what the others show, and a record given up changes
    // what the rest show: the judgement is made again over the records still whole until it
    // stands, so that the repaired image, which holds just those, is judged alike.
    for (bool changed = true; changed;) {
        changed = false;
        int zeroSlack = 0, otherSlack = 0, plainBlocks = 0, oddBlocks = 0;
        for (const RunItems &j : judged) {
            if (!j.whole) continue;
            if (j.slack >= 0) ++(j.slackZero ? zeroSlack : otherSlack);
            for (std::size_t k = 1; k < j.controls().size(); ++k) {
                if (j.controls()[k] == 0) ++plainBlocks;
                if (j.controls()[k] >= kOddControls) ++oddBlocks;
            }
        }
        const bool slackTells = zeroSlack >= 2 && otherSlack * 4 <= zeroSlack;
        const bool controlsTell = plainBlocks >= 2 && oddBlocks * 4 <= plainBlocks;
        for (std::size_t i = 0; i < judged.size(); ++i) {
            RunItems &j = judged[i];
            const auto good = static_cast<std::size_t>(runs[i]->good);
            if (good < 2) continue;
            std::size_t odd = good; // the first odd block, if any
            if (controlsTell)
                for (std::size_t k = 0; k < j.controls().size() && odd == good; ++k)
                    if (j.controls()[k] >= kOddControls) odd = k;
            if (j.whole && slackTells && j.slack >= 0 && !j.slackZero) odd = std::min(odd, good - 1);
            if (odd == good) continue;
            if (j.whole) {
                j.whole = false;
                j.odd = true;
                j.trusted = j.scan().items.size();
                changed = true;
            }
            std::size_t trusted = 0;
            while (trusted < j.trusted && blockOfItem(j.scan().items[trusted]) < odd) ++trusted;
            j.trusted = trusted;
        }
    }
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
        f.overrule("fieldCount", e.header, c.fields, c.rule,
                   (e.form >= 1 ? "the form names " + std::to_string(e.form) + " fields; " : std::string()) +
                       "the records hold up to " + std::to_string(e.shown) + " values" +
                       (headerValid && !e.headerReadsWhole ? " and do not read as whole with the header's count" : ""));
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
        f.overrule("lastBlock", named, lastRun, kRuleLastBlockByRuns,
                   "runs lie up to block " + std::to_string(lastRun));
    const int count = f.header.recordCount;
    const long shown = had + f.lost; // the records kept, and those the blocks show were there
    if (count < shown) {
        f.overrule("recordCount", count, shown, kRuleCountByRuns,
                   "the blocks hold the runs of " + std::to_string(shown) + " records");
        return;
    }
    const long room = roomForLostRecords(f, FC_NEW_HEADER_BLOCKS, end);
    f.lost = std::max<long>(f.lost, std::min<long>(count - had, room));
    if (had + f.lost < count)
        f.overrule("recordCount", count, had + f.lost, kRuleCountByRoom,
                   "the blocks hold " + std::to_string(had) + " records and room for " + std::to_string(room) +
                       " more up to block " + std::to_string(end - 1));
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
        if (r.sound) f.damage(r.first, std::string("a second ") + kindName(r.marker) + " run; only one is used");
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
            f.overrule("formBlock", namedForm, form->first, kRuleObjectByRuns,
                       "the form's run starts at block " + std::to_string(form->first));
        if (spec && spec->first != namedSpec)
            f.overrule("specBlock", namedSpec, spec->first, kRuleObjectByRuns,
                       "the column-spec run starts at block " + std::to_string(spec->first));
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
            if (r.sound && !r.shortCount)
                f.damage(r.first, items.odd
                                      ? "a block of the record starting here holds bytes the file's other "
                                        "records do not: it seems overwritten"
                                      : "the values of the record starting here do not end in its run's last block");
            if (r.insideBroken) {
                // A head marker inside the blocks of a broken run is a run head only when its
                // record is whole.
                f.damage(r.first, "a record head inside the run before it, and its record is not whole", false);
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
                f.damage(b, "no object lies here, between records: its record is lost");
    }
}

} // namespace fcdb::recovery
