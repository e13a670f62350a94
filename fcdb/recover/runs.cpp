// runs.cpp: finding the new variant's runs by their markers and counts.
#include "recover/runs.h"

#include "inspect/file_image.h"

#include <algorithm>

namespace fcdb::recovery {

// The mask turns a head marker into its kind's further marker, so both give the same name. Every
// other value falls to the default, so the answer means something only for a known marker.
const char *kindName(uint8_t marker) {
    switch (marker & FC_MARKER_FURTHER) {
    case FC_MARKER_RECORD &FC_MARKER_FURTHER: return "record";
    case FC_MARKER_FORM &FC_MARKER_FURTHER: return "form definition";
    default: return "column-spec";
    }
}

bool isHeadMarker(int m) { return m == FC_MARKER_RECORD || m == FC_MARKER_FORM || m == FC_MARKER_SPEC; }

namespace {

bool isFurtherMarker(uint8_t m) {
    return m == (FC_MARKER_RECORD & FC_MARKER_FURTHER) || m == (FC_MARKER_FORM & FC_MARKER_FURTHER) ||
           m == (FC_MARKER_SPEC & FC_MARKER_FURTHER);
}

} // namespace

// Goes by good, not count: a run at block 7 that counts 5 but breaks off after three blocks gives
// 7, 8 and 9.
std::vector<int> runBlocks(const Run &r) {
    std::vector<int> b;
    for (long k = 0; k < r.good; ++k) b.push_back(static_cast<int>(r.first + k));
    return b;
}

// The span points into file or into scratch, so a second call with the same scratch ends the life
// of a result gathered earlier.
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

// One forward pass in which every turn moves b on. The marks written to f.use are read back when
// further blocks turn up, so blocks must be claimed in file order.
std::vector<Run> findRuns(Findings &f, const std::function<bool(const Run &)> &keep) {
    const auto file = f.file;
    auto marker = [&](long b) { return file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE]; };
    std::vector<Run> runs;
    // Room for a run at every block: pages never written cost nothing, and the list is not
    // copied as it grows.
    if (!keep) runs.reserve(static_cast<std::size_t>(std::max<long>(f.wholeBlocks - FC_NEW_HEADER_BLOCKS, 0)));
    long b = FC_NEW_HEADER_BLOCKS;
    long brokenEnd = 0; // the end of the blocks the last broken run counts
    while (b < f.blocks) {
        if (b >= f.wholeBlocks) {
            f.damage(b, {.kind = DamageKind::FileEndsInBlock});
            break;
        }
        const uint8_t m = marker(b);
        if (isHeadMarker(m)) {
            Run r;
            r.first = b;
            r.marker = m;
            r.insideBroken = b < brokenEnd;
            r.count = blockWord(file, b, FC_RUN_COUNT);
            // Without a usable count there is no run to measure, so just this block is passed and
            // the next is judged by its own marker.
            if (r.count < 1) {
                f.damage(b, {.kind = DamageKind::RunCountBad, .marker = m, .count = r.count});
                ++b;
                continue;
            }
            const uint8_t further = m & FC_MARKER_FURTHER;
            const long end = b + r.count;
            long e = b + 1;
            while (e < end && e < f.wholeBlocks && marker(e) == further) ++e;
            r.good = e - b;
            r.sound = e == end;
            // A run at block 10 counting 5 that breaks off at 12 sets this to 15, so a head at 12
            // is insideBroken. A sound run there resets it to 0, and a head after that run is
            // judged afresh.
            brokenEnd = r.sound ? 0 : end;
            if (!r.sound) {
                // With the file at its end there is no block e whose marker could be read, so the
                // damage is noted at the head instead.
                if (e >= f.wholeBlocks)
                    f.damage(b, {.kind = DamageKind::RunPastEnd, .marker = m, .count = r.count});
                else
                    f.damage(e, {.kind = DamageKind::RunMarkerWrong, .marker = m, .found = marker(e)});
            } else if (end < f.wholeBlocks && marker(end) == further) {
                // The run stays sound and good leaves the extra blocks out. The loop meets them
                // next as further blocks behind a claimed run, which marks them Lost without
                // adding to f.lost.
                r.shortCount = true;
                while (end + r.after < f.wholeBlocks && marker(end + r.after) == further) ++r.after;
                f.damage(b, {.kind = DamageKind::RunCountShort, .marker = m, .count = r.count});
            }
            const Use u = m == FC_MARKER_RECORD ? Use::Record : m == FC_MARKER_FORM ? Use::Form : Use::Spec;
            // Claimed before keep is asked, so a run the caller turns down still marks its blocks.
            f.claim(r.first, r.good, u);
            if (!keep || keep(r)) runs.push_back(r);
            // Goes on from e, not end, since the block that broke the run may itself be a head.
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
                f.damage(b, {.kind = DamageKind::FurtherCutOff, .marker = m});
            } else {
                if (previous == Use::Free)
                    f.damage(b - 1, {.kind = DamageKind::NoRunStarts, .marker = m});
                else
                    f.damage(b, {.kind = DamageKind::FurtherOutsideRun, .marker = m});
                // Counts one record per stretch, not per block: three such blocks in a row add 1.
                if (m == (FC_MARKER_RECORD & FC_MARKER_FURTHER)) ++f.lost;
            }
            b = e;
            continue;
        }
        ++b; // a block outside every object
    }
    return runs;
}

} // namespace fcdb::recovery
