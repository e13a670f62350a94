// run_judgement.cpp: the new variant's judgement of a record's run, and the check of an opened
// file's record runs by the same rules.
#include "recover/run_judgement.h"

#include "inspect/file_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fcdb::recovery {

namespace {

// Whether the run's values, read up to `stop` with `last` the last item read (of `count`), are
// whole: every one read, ending in the run's last block; if so, notes the bytes after them.
bool judgeWhole(RunItems &j, ItemScan::Stop stop, std::size_t count, const ItemSpan &last,
                std::span<const unsigned char> data, const Run &r) {
    j.whole = r.sound && stop == ItemScan::Stop::Count && count > 0 &&
              blockOfItem(last) == static_cast<std::size_t>(r.good - 1);
    if (!j.whole) return false;
    const auto end = static_cast<std::size_t>(last.end);
    if (data.size() - end >= kFewestSlackBytes) {
        j.slack = static_cast<int>(data.size() - end);
        // All zero: the first byte is, and each byte equals the one after it.
        const unsigned char *p = data.data() + end;
        j.slackZero = p[0] == 0 && std::memcmp(p, p + 1, data.size() - end - 1) == 0;
    }
    return true;
}

} // namespace

void judgeScan(RunItems &j, const ItemScan &scan, std::span<const unsigned char> data, const Run &r) {
    const bool allRead = scan.stop == ItemScan::Stop::Count;
    const bool endsLast = !scan.items.empty() && blockOfItem(scan.items.back()) == static_cast<std::size_t>(r.good - 1);
    if (judgeWhole(j, scan.stop, scan.items.size(), scan.items.empty() ? ItemSpan{} : scan.items.back(), data, r))
        return;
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

RunItems judgeItems(std::span<const unsigned char> data, const Run &r, int fields, ItemScan &scratch) {
    RunItems j;
    // Nearly every record of a file is a whole run of one block, of which nothing but the figures
    // is kept: its items' shape tells that without the list of them.
    if (r.good < 2) {
        const ItemShape shape = scanItemShape(data, true, fields);
        if (judgeWhole(j, shape.stop, static_cast<std::size_t>(shape.count), shape.last, data, r)) return j;
        j = RunItems{};
    }
    std::vector<int> controls;
    scanRecordItems(scratch, data, true, fields, r.good >= 2 ? &controls : nullptr);
    if (r.good >= 2) controls.resize(static_cast<std::size_t>(r.good), 0);
    judgeScan(j, scratch, data, r);
    if (!j.whole || r.good >= 2)
        j.kept = std::make_unique<RunItems::Kept>(RunItems::Kept{scratch, std::move(controls)});
    return j;
}

void distrustOddBlocks(std::vector<RunItems> &judged, const std::vector<const Run *> &runs, int wholeZeroSlack) {
    // The file's whole records are judged by what the others show, and a record given up changes
    // what the rest show: the judgement is made again over the records still whole until it
    // stands, so that the repaired image, which holds just those, is judged alike.
    for (bool changed = true; changed;) {
        changed = false;
        int zeroSlack = wholeZeroSlack, otherSlack = 0, plainBlocks = 0, oddBlocks = 0;
        for (const RunItems &j : judged) {
            if (!j.whole) continue;
            if (j.slack >= 0) ++(j.slackZero ? zeroSlack : otherSlack);
            for (std::size_t k = 1; k < j.controls().size(); ++k) {
                if (j.controls()[k] == 0) ++plainBlocks;
                if (oddText(j.controls()[k])) ++oddBlocks;
            }
        }
        const bool slackShows = slackTells(zeroSlack, otherSlack);
        const bool controlsTell = oddIsRare(plainBlocks, oddBlocks);
        for (std::size_t i = 0; i < judged.size(); ++i) {
            RunItems &j = judged[i];
            const auto good = static_cast<std::size_t>(runs[i]->good);
            // A run of one block has no further block to tell by its text, but its slack tells
            // as a last block's does: bytes there are a shift's or an overwrite's.
            std::size_t odd = good; // the first odd block, if any
            if (controlsTell)
                for (std::size_t k = 0; k < j.controls().size() && odd == good; ++k)
                    if (oddText(j.controls()[k])) odd = k;
            if (j.whole && slackShows && j.slack >= 0 && !j.slackZero) odd = std::min(odd, good - 1);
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

void distrustShiftBlocks(std::vector<RunItems> &judged, const std::vector<const Run *> &runs,
                         const std::vector<long> &doubtful) {
    if (doubtful.empty()) return;
    for (std::size_t i = 0; i < judged.size(); ++i) {
        RunItems &j = judged[i];
        const Run &r = *runs[i];
        const auto d = std::lower_bound(doubtful.begin(), doubtful.end(), r.first);
        if (j.whole || d == doubtful.end() || *d >= r.first + r.good) continue;
        const auto at = static_cast<std::size_t>(*d - r.first); // the run's block it is
        j.nearShift = true;
        std::size_t trusted = 0;
        while (trusted < j.trusted && blockOfItem(j.scan().items[trusted]) < at) ++trusted;
        j.trusted = trusted;
    }
}

long blockInsertedBefore(std::span<const unsigned char> file, const Run &r) {
    if (r.sound || r.good < 1) return -1;
    const auto marker = [&](long b) {
        const auto at = static_cast<std::size_t>(b) * FC_BLOCK_SIZE;
        return at < file.size() ? static_cast<int>(file[at]) : -1;
    };
    const int further = r.marker & FC_MARKER_FURTHER;
    // A run's head where it broke is the next run's: its count is wrong, no block inserted.
    if (isHeadMarker(marker(r.first + r.good))) return -1;
    long e = r.first + r.good + 1; // past the block the run broke at
    if (marker(e) != further) return -1;
    while (marker(e) == further) ++e;
    return e == r.first + r.count + 1 ? r.first + r.good - 1 : -1;
}

Damage runNotWhole(const RunItems &j) {
    return {.kind = j.nearShift ? DamageKind::RunNearShift
                                : (j.odd ? DamageKind::RunOverwritten : DamageKind::RunNotWhole)};
}

namespace {

// Whether a damage findRuns noted at `block` lies in a record run, where the filter delivers a
// record from: a block carrying a record head's marker (its count may be unreadable), or one of
// the blocks a record run counts. Further blocks outside any run deliver nothing; the record they
// held is lost, as the record count's warning says.
bool inRecordRun(std::span<const unsigned char> file, const std::vector<Run> &runs, long block) {
    const std::size_t at = static_cast<std::size_t>(block) * FC_BLOCK_SIZE;
    if (block >= 0 && at < file.size() && file[at] == FC_MARKER_RECORD) return true;
    const auto r =
        std::upper_bound(runs.begin(), runs.end(), block, [](long b, const Run &run) { return b < run.first; });
    if (r == runs.begin()) return false;
    const Run &run = *std::prev(r);
    return run.marker == FC_MARKER_RECORD && block < run.first + std::max(run.count, run.good);
}

} // namespace

bool tailShowsSign(std::span<const unsigned char> file, const Run &r) {
    if (!r.sound || r.shortCount) return true;
    const std::size_t end = static_cast<std::size_t>(r.first + r.good) * FC_BLOCK_SIZE;
    if (end > file.size()) return true;
    static_assert(kFewestSlackBytes == sizeof(uint64_t));
    uint64_t tail;
    std::memcpy(&tail, file.data() + end - kFewestSlackBytes, sizeof tail);
    return tail != 0;
}

std::vector<Damage> damagedRunBlocks(std::span<const unsigned char> file, const HeaderFacts &header, int fields) {
    std::vector<Damage> damaged;
    if (!header.newVariant || !header.hasSignature) return damaged;
    // The filter reads records up to the block the header names as the file's last: blocks after
    // it (another database run on after this one, say) deliver nothing.
    if (header.lastBlock >= FC_NEW_HEADER_BLOCKS && header.lastBlock < databaseBlocks(file))
        file = file.first(std::min(file.size(), static_cast<std::size_t>(header.lastBlock + 1) * FC_BLOCK_SIZE));
    auto prepared = [&] {
        Findings f;
        f.file = file;
        f.header = header;
        f.newVariant = true;
        f.blocks = databaseBlocks(file);
        f.wholeBlocks = std::min<long>(static_cast<long>(file.size() / FC_BLOCK_SIZE), f.blocks);
        f.use.assign(static_cast<std::size_t>(f.blocks), Use::Free);
        f.record.assign(static_cast<std::size_t>(f.blocks), -1);
        return f;
    };
    // Where the markers show damage every run is judged, as recovery judges them; else only the
    // runs whose last block shows a sign (tailShowsSign), the others taken as whole with zero
    // slack: reading every record's items again would cost a third of the export. The first walk
    // keeps just those runs; a second, only where damage was noted, keeps them all.
    int unjudged = 0;
    Findings f = prepared();
    std::vector<Run> runs = findRuns(f, [&](const Run &r) {
        if (r.marker != FC_MARKER_RECORD) return false;
        if (tailShowsSign(file, r)) return true;
        ++unjudged;
        return false;
    });
    if (!f.damaged.empty()) {
        f = prepared();
        runs = findRuns(f);
        for (Damage &d : f.damaged)
            if (inRecordRun(file, runs, d.block)) damaged.push_back(std::move(d));
        if (damaged.empty()) {
            std::erase_if(runs, [&](const Run &r) { return r.marker != FC_MARKER_RECORD || !tailShowsSign(file, r); });
        } else {
            unjudged = 0;
            std::erase_if(runs, [](const Run &r) { return r.marker != FC_MARKER_RECORD; });
        }
    }
    std::vector<const Run *> recordRuns;
    recordRuns.reserve(runs.size());
    for (const Run &r : runs) recordRuns.push_back(&r);
    std::vector<RunItems> judged;
    judged.reserve(recordRuns.size());
    std::vector<unsigned char> scratch;
    ItemScan itemScratch;
    fields = std::clamp(fields, 1, kMostFields);
    for (const Run *r : recordRuns) judged.push_back(judgeItems(runData(file, *r, scratch), *r, fields, itemScratch));
    distrustOddBlocks(judged, recordRuns, unjudged);
    for (std::size_t i = 0; i < recordRuns.size(); ++i) {
        const Run &r = *recordRuns[i];
        if (!judged[i].whole && r.sound && !r.shortCount) {
            damaged.push_back(runNotWhole(judged[i]));
            damaged.back().block = static_cast<int>(r.first);
        }
    }
    std::stable_sort(damaged.begin(), damaged.end(),
                     [](const Damage &a, const Damage &b) { return a.block < b.block; });
    return damaged;
}

} // namespace fcdb::recovery
