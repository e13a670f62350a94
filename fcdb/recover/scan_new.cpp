// scan_new.cpp: finding the objects of a new-variant file. An object is a run of consecutive
// blocks whose first block carries a kind marker and the run's block count and whose further
// blocks carry the matching marker; the header's numbers are used only where the runs agree.
#include "recover/findings.h"
#include "recover/record_items.h"

#include "inspect/form_fields.h"
#include "inspect/file_image.h"

#include <algorithm>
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

// Finds the runs, marks their blocks and the blocks between them, and notes the damage seen.
std::vector<Run> findRuns(Findings &f) {
    const auto file = f.file;
    auto marker = [&](long b) { return file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE]; };
    std::vector<Run> runs;
    long b = FC_NEW_HEADER_BLOCKS;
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
            if (!r.sound) {
                if (e >= f.wholeBlocks)
                    f.damage(b, std::string("the ") + kindName(m) + " run of " + std::to_string(r.count) +
                                    " blocks starting here reaches past the end of the file");
                else
                    f.damage(e, std::string("a ") + kindName(m) + " run's further block has marker " +
                                    hexByte(marker(e)) + ", not " + hexByte(further));
            } else if (end < f.wholeBlocks && marker(end) == further) {
                r.shortCount = true;
                f.damage(b, std::string("the ") + kindName(m) + " run's block count (" + std::to_string(r.count) +
                                ") ends it before further blocks of its kind");
            }
            const Use u = m == FC_MARKER_RECORD ? Use::Record : m == FC_MARKER_FORM ? Use::Form : Use::Spec;
            f.claim(runBlocks(r), u);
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

} // namespace

void scanNewVariant(Findings &f) {
    for (long b = 0; b < std::min<long>(FC_NEW_HEADER_BLOCKS, f.blocks); ++b)
        f.use[static_cast<std::size_t>(b)] = Use::Header;
    std::vector<Run> runs = findRuns(f);
    const bool header = f.header.hasSignature;

    const Run *form = chooseRun(runs, FC_MARKER_FORM, header ? f.header.firstWord : FC_NO_BLOCK);
    const Run *spec = chooseRun(runs, FC_MARKER_SPEC, header ? fileWord(f.file, FC_HEADER_SPEC_BLOCK) : FC_NO_BLOCK);
    for (const Run &r : runs) {
        if (r.marker == FC_MARKER_RECORD || &r == form || &r == spec) continue;
        if (r.sound) f.damage(r.first, std::string("a second ") + kindName(r.marker) + " run; only one is used");
        f.claim(runBlocks(r), Use::Damaged);
    }
    if (form) {
        f.form = Object{runBlocks(*form), gatherData(f.file, runBlocks(*form), FC_FORM_DATA)};
        f.namesFromForm = true;
    }
    if (spec) f.spec = Object{runBlocks(*spec), gatherData(f.file, runBlocks(*spec), FC_SPEC_DATA)};

    // Values per record: the header's field count, which the filter uses; else the form's; else
    // as many as the records show.
    const int headerFields = header ? static_cast<uint16_t>(fileWord(f.file, FC_HEADER_FIELD_COUNT)) : 0;
    if (headerFields >= 1 && headerFields <= kMostFields) {
        f.fields = headerFields;
    } else {
        if (header) f.notes.push_back("the header's field count (" + std::to_string(headerFields) + ") is not used");
        if (form) {
            HeaderFacts facts;
            facts.newVariant = true;
            facts.firstWord = static_cast<int>(form->first);
            f.fields = formFieldCount(f.file, facts);
        }
        if (f.fields < 1) {
            for (const Run &r : runs) {
                if (r.marker != FC_MARKER_RECORD || !r.sound) continue;
                const ItemScan scan =
                    scanRecordItems(gatherData(f.file, runBlocks(r), FC_RECORD_DATA), true, kMostFields);
                int seen = 0;
                for (std::size_t i = 0; i < scan.items.size(); ++i)
                    if (scan.items[i].length > 0) seen = static_cast<int>(i) + 1;
                f.fields = std::max(f.fields, seen);
            }
        }
        f.fields = std::clamp(f.fields, 1, kMostFields);
    }

    const int orphanRecords = f.lost; // records whose first block is lost, as findRuns counted them

    for (const Run &r : runs) {
        if (r.marker != FC_MARKER_RECORD) continue;
        const std::vector<int> blocks = runBlocks(r);
        std::vector<unsigned char> all = gatherData(f.file, blocks, FC_RECORD_DATA);
        const ItemScan scan = scanRecordItems(all, true, f.fields);
        // Items whose heads lie past the run's end read as empty, as the filter reads them.
        const bool itemsWhole = scan.stop == ItemScan::Stop::Count || scan.stop == ItemScan::Stop::DataEnd;
        Object o;
        o.blocks = blocks;
        if (r.sound && !r.shortCount && itemsWhole) {
            o.data = std::move(all);
        } else {
            if (r.sound && !r.shortCount)
                f.damage(r.first, "a value of the record starting here runs past the end of its run");
            o.status = Status::Partial;
            const std::size_t kept = scan.items.size();
            const std::size_t upTo = kept ? static_cast<std::size_t>(scan.items.back().end) : 0;
            // The values after them read as empty: the zeros after the data, then past the run.
            o.data.assign(all.begin(), all.begin() + static_cast<long>(upTo));
            o.firstMissing = static_cast<int>(kept);
            if (!anyValue(scan)) {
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
    if (header && f.header.recordCount > had) f.lost = std::max(f.lost, f.header.recordCount - had);
    if (f.lost > orphanRecords && had > 0) {
        // Blocks between records that hold no object are where the lost records were.
        const int firstRecord = f.records.front().blocks.front(), lastRecord = f.records.back().blocks.front();
        for (int b = firstRecord; b < lastRecord; ++b)
            if (f.use[static_cast<std::size_t>(b)] == Use::Free)
                f.damage(b, "no object lies here, between records: its record is lost");
    }
}

} // namespace fcdb::recovery
