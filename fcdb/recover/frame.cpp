// frame.cpp: finding where a database's bytes lie (frame.h). The candidates are gathered here:
// the signatures, the alignment the blocks' heads show, the alignments a walk over the blocks
// meets, the line feeds a transfer may have changed; frame_rules.h judges them. A walk reads each
// block's head once and, where the alignment in use breaks, scores every other alignment over a
// few blocks: the work is a fixed number of reads per input byte.
#include "recover/frame.h"

#include "recover/frame_rules.h"
#include "recover/old_scan_rules.h"
#include "recover/record_items.h"

#include "inspect/header.h"

#include "fcformat.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace fcdb::recovery {

namespace {

using Bytes = std::span<const unsigned char>;

constexpr long kBlock = FC_BLOCK_SIZE;
// Block heads a walk may read per byte walked, and at least: a walk over an undamaged file reads
// one per block, one over damage about kAlignmentWindow per byte at each break; far more is a
// walk going back over the same blocks.
constexpr long kWalkReadsPerByte = 32;
constexpr long kWalkReadsLeast = 4096;
constexpr unsigned char kCr = 0x0D, kLf = 0x0A;

BlockStart headAt(Bytes w, long at, bool newVariant, long mostBlocks) {
    const auto p = static_cast<std::size_t>(at);
    return newVariant ? newBlockStart(w, p) : oldBlockStart(w, p, mostBlocks);
}

// The alignment whose positions hold the most good block heads, of either variant.
struct Alignment {
    long phase = 0; // byte offset of the block grid, 0 to 127
    bool newVariant = true;
    long goodHeads = 0;
};

Alignment bestAlignment(Bytes w, long from, long to) {
    std::array<long, FC_BLOCK_SIZE> heads[2] = {};
    for (long p = from; p < to; ++p) {
        const auto phase = static_cast<std::size_t>(p % kBlock);
        if (newBlockStart(w, static_cast<std::size_t>(p)) == BlockStart::Good) ++heads[1][phase];
        if (oldBlockStart(w, static_cast<std::size_t>(p), FC_MAX_BLOCKS) == BlockStart::Good) ++heads[0][phase];
    }
    Alignment best;
    for (int v = 1; v >= 0; --v)
        for (std::size_t phase = 0; phase < heads[v].size(); ++phase)
            if (heads[v][phase] > best.goodHeads) best = {static_cast<long>(phase), v == 1, heads[v][phase]};
    return best;
}

using Segment = FrameSegment;

// Old variant, blocks counted from a database's start: the word at `offset` of block b.
long oldWord(Bytes w, long start, long b, int offset) {
    const auto at = static_cast<std::size_t>(start + b * kBlock + offset);
    return static_cast<long>(static_cast<int16_t>(w[at] | w[at + 1] << 8));
}

// The most any link names before each block, and from each block on, of n blocks.
struct LinkReach {
    std::vector<long> before, after;
};

template <typename Named>
LinkReach linkReach(long n, Named named) {
    LinkReach r{std::vector<long>(static_cast<std::size_t>(n + 1), -1),
                std::vector<long>(static_cast<std::size_t>(n + 1), -1)};
    for (long b = 1; b < n; ++b)
        r.before[static_cast<std::size_t>(b + 1)] = std::max(r.before[static_cast<std::size_t>(b)], named(b));
    for (long b = n - 1; b >= 1; --b)
        r.after[static_cast<std::size_t>(b)] = std::max(r.after[static_cast<std::size_t>(b + 1)], named(b));
    return r;
}

// Of the starts in [from, to) of a second database among n blocks, the last whose blocks name
// their last (a chain runs through the last block of most databases), else the last that fits,
// or -1: the first database's last blocks may name none past them, the second's first few none
// past its size.
// Block s is the second database's lost header (its first word is no link): whether the links
// allow it, and whether the blocks after it name its last.
struct StartFit {
    bool fits = false, namesLast = false;
};

StartFit oldStartFits(const LinkReach &r, long s, long n) {
    const long most = r.after[static_cast<std::size_t>(s + 1)];
    // Neither database holds more blocks than block numbers reach.
    if (s > FC_MAX_BLOCKS || n - s > FC_MAX_BLOCKS) return {};
    if (r.before[static_cast<std::size_t>(s)] >= s || most >= n - s) return {};
    return {true, most == n - s - 1};
}

long oldStartAmong(const LinkReach &r, long from, long to, long n) {
    long fits = -1;
    for (long s = std::min(to, n) - 1; s >= from; --s) {
        const StartFit fit = oldStartFits(r, s, n);
        if (fit.namesLast) return s;
        if (fit.fits && fits < 0) fits = s;
    }
    return fits;
}

// Old variant: where a second database whose header is lost starts after the one at `start`
// (secondOldDatabaseAt), or `end`: one read of each block's link, and a sort of the blocks two
// links name.
long headerlessNextOldDatabase(Bytes w, long start, long end) {
    const long n = (end - start) / kBlock;
    if (n < 4) return end;
    auto named = [&](long b) {
        const long l = oldWord(w, start, b, FC_CHAIN_LINK);
        return l >= 1 && l < n ? l : -1;
    };
    std::vector<int32_t> namer(static_cast<std::size_t>(n), 0); // the block naming each, or 0
    std::vector<std::pair<long, long>> doubles;                 // (a1, a2]: where the start lies
    for (long b = 1; b < n; ++b) {
        const long l = named(b);
        if (l < 0) continue;
        int32_t &first = namer[static_cast<std::size_t>(l)];
        if (first == 0)
            first = static_cast<int32_t>(b);
        else
            doubles.push_back({first, b});
    }
    if (doubles.size() < static_cast<std::size_t>(kSecondDatabaseDoubles)) return end;
    // The starts most of the intervals agree on: a sweep over their ends.
    std::vector<std::pair<long, int>> events;
    for (const auto &[a1, a2] : doubles) {
        events.push_back({a1 + 1, 1});
        events.push_back({a2 + 1, -1});
    }
    std::sort(events.begin(), events.end());
    long most = 0, depth = 0, from = 0, to = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        depth += events[i].second;
        if (depth > most && i + 1 < events.size()) {
            most = depth;
            from = events[i].first;
            to = events[i + 1].first;
        }
    }
    if (!secondOldDatabaseAt(most, static_cast<long>(doubles.size()))) return end;
    const long s = oldStartAmong(linkReach(n, named), from, to, n);
    return s < 0 ? end : start + s * kBlock;
}

// Old variant: the last block the objects of the database at `start` hold, of n blocks, where
// its header's form chain and its record chain, as many records as the header counts, each end
// well through blocks no other of them holds; else -1. Each block is read at most once.
long lastOwnOldBlock(Bytes w, long start, long n) {
    std::vector<bool> met(static_cast<std::size_t>(n), false);
    long last = -1;
    auto follow = [&](long first) {
        if (first < 1 || first >= n) return false;
        for (long b = first; b != FC_NO_BLOCK; b = oldWord(w, start, b, FC_CHAIN_LINK)) {
            if (b < 1 || b >= n || met[static_cast<std::size_t>(b)]) return false;
            met[static_cast<std::size_t>(b)] = true;
            last = std::max(last, b);
        }
        return true;
    };
    const long count = oldWord(w, start, 0, FC_HEADER_RECORD_COUNT);
    if (count < 1 || !follow(oldWord(w, start, 0, FC_HEADER_FORM_BLOCK))) return -1;
    long record = oldWord(w, start, 0, FC_HEADER_FIRST_RECORD);
    for (long i = 0; i < count; ++i) {
        if (!follow(record)) return -1;
        record = oldWord(w, start, record, FC_CHAIN_NEXT_RECORD);
    }
    return last;
}

// Old variant: where a second database whose header is lost starts after the one at `start`,
// shown by a form past the first's own objects (secondOldFormAfter), or `end`: one read of the
// first's chains and of the data of each block past its objects.
long nextOldDatabaseAfterObjects(Bytes w, long start, long end) {
    const long n = (end - start) / kBlock;
    if (n < 4) return end;
    const long last = lastOwnOldBlock(w, start, n);
    if (last < 0) return end;
    long form = last + 1;
    for (; form < n; ++form) {
        if (!secondOldFormAfter(last, form)) continue;
        const auto at = static_cast<std::size_t>(start + form * kBlock + FC_FORM_DATA);
        if (readsAsFormItems(scanFormItems(w.subspan(at, kBlock - FC_FORM_DATA), false))) break;
    }
    // The second starts right after the first's objects: any block of the first left past them
    // is a loose one or a deleted record's, which gives no row of a database whose chain reads
    // whole, and any later start would leave the second's blocks before it to the first, whose
    // search would read them as its own records.
    return form >= n ? end : start + (last + 1) * kBlock;
}

// New variant: where a second database whose header is lost starts after the one at `start`
// (secondDatabaseBefore), or `end` when its blocks show none before it: one read of each block's
// head on the grid.
long headerlessNextDatabase(Bytes w, long start, long end) {
    bool formSeen = false, recordSeen = false;
    long lastRun = -1; // the last block, counted from start, with a run's head before a second form
    for (long p = start + FC_NEW_HEADER_BLOCKS * kBlock; p + kBlock <= end; p += kBlock) {
        if (newBlockStart(w, static_cast<std::size_t>(p)) != BlockStart::Good) continue;
        const unsigned char m = w[static_cast<std::size_t>(p)];
        const long block = (p - start) / kBlock;
        if (m == FC_MARKER_FORM && formSeen && recordSeen && secondDatabaseBefore(lastRun, block))
            return start + (block - FC_NEW_HEADER_BLOCKS) * kBlock;
        formSeen = formSeen || m == FC_MARKER_FORM;
        recordSeen = recordSeen || (formSeen && m == FC_MARKER_RECORD);
        lastRun = block;
    }
    return end;
}

struct Walk {
    std::vector<Segment> segments;
    std::vector<Shift> shifts;  // at: an offset in the bytes walked
    std::vector<long> crBefore; // line feeds a carriage return is put back before, in order
    std::vector<long> cut;      // aligned blocks a shift lies in, their bytes unknown
    std::vector<long> doubt;    // aligned blocks before a cut one that may hold the change too
    long crShifts = 0;          // shifts explained by carriage returns taken out
    bool bounded = false;       // the walk stopped where the bytes' size bounds its work
};

class Walker {
public:
    Walker(Bytes w, long start, long end, bool newVariant)
        : w_(w.first(static_cast<std::size_t>(end))), end_(end), newVariant_(newVariant) {
        walk_.segments.push_back({0, start});
        budget_ = kWalkReadsPerByte * std::max(end - start, 0L) + kWalkReadsLeast;
        mostBlocks_ = linkableBlocks(std::max(end - start, 0L) / kBlock);
    }

    Walk run() {
        const long headerBlocks = newVariant_ ? FC_NEW_HEADER_BLOCKS : 1;
        long pos = walk_.segments.front().from + headerBlocks * kBlock;
        while (pos + kBlock <= end_ && budget_ > 0) pos = step(pos);
        walk_.bounded = budget_ <= 0;
        lastBlockShort(pos);
        return std::move(walk_);
    }

private:
    // Every head read is counted against the work the bytes walked allow: a walk that shift after
    // shift comes back over the same blocks stops there, its grid as it stands.
    BlockStart head(long at) {
        --budget_;
        return headAt(w_, at, newVariant_, mostBlocks_);
    }

    HeadWindow window(long from) {
        HeadWindow w;
        for (int j = 0; j < kAlignmentWindow; ++j) {
            const long p = from + j * kBlock;
            if (p + kBlock > end_) break;
            w.add(head(p));
        }
        return w;
    }

    // The window of block heads from `from` on, as window() reads it, without counting the reads.
    HeadWindow windowAt(long from) const {
        HeadWindow w;
        for (int j = 0; j < kAlignmentWindow; ++j) {
            const long p = from + j * kBlock;
            if (p + kBlock > end_) break;
            w.add(headAt(w_, p, newVariant_, mostBlocks_));
        }
        return w;
    }

    // Of the alignments starting inside the block at pos, the first whose window scores highest,
    // when it wins over the one in use (scored `current`), else -1.
    long winningAlignment(long pos, int current) {
        const long last = std::min(pos + kBlock - 1, end_ - kBlock); // the last alignment tried
        if (last <= pos) return -1;
        // The reads are counted as if every alignment's window were read, so that the walk's
        // budget, and where it stops, do not depend on the shortcut below.
        if ((end_ - last) / kBlock >= kAlignmentWindow)
            budget_ -= kAlignmentWindow * (last - pos);
        else
            for (long c = pos + 1; c <= last; ++c) budget_ -= std::min<long>(kAlignmentWindow, (end_ - c) / kBlock);
        // A window without a good head never wins (otherAlignmentWins), and it scores at most
        // zero: only the alignments with a good head among their heads are read, unless the best
        // of those wins with no more than zero, where one without could have scored as well.
        std::array<bool, FC_BLOCK_SIZE> withGood{};
        if (!markGoodHeads(pos + 1, last, withGood)) return -1;
        long best = -1;
        HeadWindow bestWindow;
        bestWindow.score = INT_MIN;
        for (long c = pos + 1; c <= last; ++c) {
            if (!withGood[static_cast<std::size_t>(c - pos)]) continue;
            const HeadWindow w = windowAt(c);
            if (w.score > bestWindow.score) {
                best = c;
                bestWindow = w;
            }
        }
        if (!otherAlignmentWins(current, bestWindow)) return -1;
        if (bestWindow.score > 0) return best;
        best = -1;
        bestWindow.score = INT_MIN;
        for (long c = pos + 1; c <= last; ++c) {
            const HeadWindow w = windowAt(c);
            if (w.score > bestWindow.score) {
                best = c;
                bestWindow = w;
            }
        }
        return otherAlignmentWins(current, bestWindow) ? best : -1;
    }

    // Marks, for each alignment c in first..last (at withGood[c - first + 1]), whether one of its
    // window's heads is good; false when none is.
    bool markGoodHeads(long first, long last, std::array<bool, FC_BLOCK_SIZE> &withGood) {
        const long to = std::min(last + (kAlignmentWindow - 1) * kBlock, end_ - kBlock); // last head read
        bool any = false;
        for (long q : goodHeadsIn(first, to))
            for (long c = q; c >= first; c -= kBlock)
                if (c <= last && q - c < kAlignmentWindow * kBlock) {
                    withGood[static_cast<std::size_t>(c - first + 1)] = true;
                    any = true;
                }
        return any;
    }

    // The positions from..to that hold a good head, in order. Each break of the alignment asks
    // for the next eight blocks, most of them asked for at the break before: the positions found
    // are kept, and only the bytes past those looked at already are read. Only positions whose
    // bytes may start a good head are read as heads: a good head of the new variant has a zero
    // byte after its marker, one of the old variant is the word 0xFFFF.
    std::span<const long> goodHeadsIn(long from, long to) {
        if (from < goodFrom_ || from > goodTo_ + 1) {
            goodHeads_.clear();
            goodFrom_ = from;
            goodTo_ = from - 1;
        }
        const auto keep = std::lower_bound(goodHeads_.begin(), goodHeads_.end(), from);
        goodHeads_.erase(goodHeads_.begin(), keep);
        goodFrom_ = from;
        if (to > goodTo_) {
            const unsigned char key = newVariant_ ? 0 : 0xFF;
            const long keyAt = newVariant_ ? 1 : 0; // where the key byte lies in a head
            const unsigned char *base = w_.data();
            const unsigned char *p = base + goodTo_ + 1 + keyAt;
            const unsigned char *stop = base + to + keyAt + 1;
            while (p < stop) {
                const void *hit = std::memchr(p, key, static_cast<std::size_t>(stop - p));
                if (!hit) break;
                const long q = static_cast<const unsigned char *>(hit) - base - keyAt;
                p = static_cast<const unsigned char *>(hit) + 1;
                if (headAt(w_, q, newVariant_, mostBlocks_) == BlockStart::Good) goodHeads_.push_back(q);
            }
            goodTo_ = to;
        }
        const auto end = std::upper_bound(goodHeads_.begin(), goodHeads_.end(), to);
        return {goodHeads_.data(), static_cast<std::size_t>(end - goodHeads_.begin())};
    }

    long blockOf(long at) const {
        const Segment &s = walk_.segments.back();
        return s.block + (at - s.from) / kBlock;
    }
    long inputOfBlock(long block) const {
        const Segment &s = walk_.segments.back();
        return s.from + (block - s.block) * kBlock;
    }

    // The next position to read a block head at, after the one at pos.
    long step(long pos) {
        const BlockStart h = head(pos);
        if (h == BlockStart::Good) {
            lastGood_ = pos;
            headless_ = 0;
            return pos + kBlock;
        }
        if (h == BlockStart::Neutral || h == BlockStart::Zeros) {
            // A block of zeros is unused or zeroed; two zero bytes followed by others are no head
            // (an alignment off by a few bytes reads a block's padding so).
            const auto at = w_.begin() + pos;
            const bool zeroed = std::all_of(at, at + kBlock, [](unsigned char c) { return c == 0; });
            if (zeroed || !tooLongHeadless(++headless_)) return pos + kBlock;
        }
        headless_ = 0;
        const HeadWindow currentWindow = window(pos + kBlock);
        if (alignmentHolds(currentWindow)) return pos + kBlock;
        // The alignment in use is scored with the bad head that put it to the test: another one's
        // window starts inside that block.
        const int current = currentWindow.score + headScore(h);
        if (const long back = carriageReturnsTakenOut(pos)) return back;
        const long best = winningAlignment(pos, current);
        if (best < 0) return pos + kBlock;
        const ShiftSize z = explainShift(best - pos);
        // Inserted bytes put the block that belongs at pos at best; bytes taken out put it a block
        // before. The change lies after the last good head: the blocks before best that show good
        // heads on its alignment are read on it too, and the block before the first holds it.
        long block = blockOf(pos);
        long from = z.inserted ? best : best - kBlock;
        const long floor = std::max(lastGood_, walk_.segments.back().from);
        while (from - kBlock > floor && head(from - kBlock) == BlockStart::Good) {
            from -= kBlock;
            --block;
        }
        if (from <= floor) return pos + kBlock;
        // The change lies after the last good head: in the block cut, or past the head of the
        // block that head starts, when that is an earlier one.
        if (lastGood_ >= walk_.segments.back().from && blockOf(lastGood_) < block - 1)
            walk_.doubt.push_back(blockOf(lastGood_));
        walk_.shifts.push_back({inputOfBlock(block - 1), z.bytes, z.inserted});
        walk_.cut.push_back(block - 1);
        walk_.segments.push_back({block, from});
        return from;
    }

    // The line feeds since the last good head (and no further back than the blocks a walk reads
    // without one) that may have lost a carriage return, the likelier first (lineFeedLikelyPaired).
    int lineFeedsBefore(long pos, std::array<long, 2 * kMostCrPerBlock> &feeds) const {
        const long from = std::max({pos - (kMostHeadless + 1) * kBlock, lastGood_, walk_.segments.back().from});
        int n = 0;
        const unsigned char *base = w_.data();
        for (long p = from; p < pos && n < static_cast<int>(feeds.size()); ++p) {
            const void *hit = std::memchr(base + p, kLf, static_cast<std::size_t>(pos - p));
            if (!hit) break;
            p = static_cast<const unsigned char *>(hit) - base;
            if (p == 0 || w_[static_cast<std::size_t>(p - 1)] != kCr) feeds[static_cast<std::size_t>(n++)] = p;
        }
        std::stable_partition(feeds.begin(), feeds.begin() + n, [&](long p) {
            return lineFeedLikelyPaired(p > 0 ? w_[static_cast<std::size_t>(p - 1)] : 0);
        });
        return n;
    }

    // Puts a carriage return back before the first j of feeds that lie before `before`; false when
    // there are not that many.
    bool putBack(const std::array<long, 2 * kMostCrPerBlock> &feeds, int n, int j, long before) {
        std::array<long, kMostCrPerBlock> chosen{};
        if (j > kMostCrPerBlock) return false;
        int k = 0;
        for (int i = 0; i < n && k < j; ++i)
            if (feeds[static_cast<std::size_t>(i)] < before)
                chosen[static_cast<std::size_t>(k++)] = feeds[static_cast<std::size_t>(i)];
        if (k < j) return false;
        // In order of position: an insertion sort of at most kMostCrPerBlock (std::sort's inlined
        // threshold loop reads past so small an array in the optimiser's eyes).
        for (int a = 1; a < k; ++a)
            for (int b = a; b > 0 && chosen[static_cast<std::size_t>(b - 1)] > chosen[static_cast<std::size_t>(b)]; --b)
                std::swap(chosen[static_cast<std::size_t>(b - 1)], chosen[static_cast<std::size_t>(b)]);
        walk_.crBefore.insert(walk_.crBefore.end(), chosen.begin(), chosen.begin() + k);
        ++walk_.crShifts;
        return true;
    }

    // Blocks that lost a carriage return before each of j line feeds since the last good head end
    // j bytes early: the head read at pos lies at pos - j. Gives that position, or 0.
    long carriageReturnsTakenOut(long pos) {
        std::array<long, 2 * kMostCrPerBlock> feeds{};
        const int n = lineFeedsBefore(pos, feeds);
        for (int j = 1; j <= std::min(n, kMostCrPerBlock); ++j) {
            const long c = pos - j;
            if (head(c) != BlockStart::Good || !putBack(feeds, n, j, c)) continue;
            const long block = blockOf(pos);
            walk_.shifts.push_back({inputOfBlock(block - 1), j, false});
            walk_.segments.push_back({block, c});
            return c;
        }
        return 0;
    }

    // A transfer's last block: short of a whole block by as many bytes as it holds line feeds
    // that lost their carriage returns.
    void lastBlockShort(long pos) {
        const long j = pos + kBlock - end_;
        if (walk_.crShifts == 0 || j <= 0 || j > kMostCrPerBlock || pos >= end_) return;
        std::array<long, 2 * kMostCrPerBlock> feeds{};
        const int n = lineFeedsBefore(end_, feeds);
        if (putBack(feeds, n, static_cast<int>(j), end_))
            walk_.shifts.push_back({inputOfBlock(blockOf(pos)), j, false});
    }

    Bytes w_;
    long end_;
    bool newVariant_;
    Walk walk_;
    long budget_ = 0;
    long mostBlocks_ = FC_MAX_BLOCKS; // the blocks a link word may name
    long lastGood_ = 0;               // the last good block head read
    long headless_ = 0;               // blocks read since, neither zeroed nor with a good head
    std::vector<long> goodHeads_;     // good heads at goodFrom_ .. goodTo_ (goodHeadsIn)
    long goodFrom_ = 0, goodTo_ = -1;
};

// The walked bytes laid out on the grid: each segment's bytes, cut or padded with zeros to where
// the next segment's first block belongs, and a carriage return before each line feed named.
std::vector<unsigned char> realign(Bytes w, long end, const std::vector<Segment> &segments,
                                   const std::vector<long> &crBefore, const std::vector<long> &cut) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(end - segments.front().from) + crBefore.size());
    std::size_t cr = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        long from = segments[k].from;
        const long to = k + 1 < segments.size() ? segments[k + 1].from : end;
        for (; cr < crBefore.size() && crBefore[cr] < to; ++cr) {
            out.insert(out.end(), w.begin() + from, w.begin() + crBefore[cr]);
            out.push_back(kCr);
            from = crBefore[cr];
        }
        if (from < to) out.insert(out.end(), w.begin() + from, w.begin() + to);
        if (k + 1 < segments.size()) out.resize(static_cast<std::size_t>(segments[k + 1].block * kBlock), 0);
    }
    // Where in its block the bytes went in or out cannot be told, so that none of the block's
    // bytes can be trusted: it reads as zeroed, and an object through it as damaged there. The
    // header's block keeps its bytes: its signature says where the database starts.
    for (long b : cut) {
        const auto from = static_cast<std::size_t>(b * kBlock);
        if (b >= 1 && from < out.size())
            std::fill(out.begin() + static_cast<long>(from),
                      out.begin() + static_cast<long>(std::min(out.size(), from + kBlock)), 0);
    }
    return out;
}

// Offsets of the bytes walked to input offsets, where a transfer's carriage returns were taken
// out first: each one taken out lies before the walked byte at its place.
struct Undone {
    std::vector<unsigned char> bytes;
    std::vector<long> removedAt; // walked offsets of the byte after each carriage return taken out
    long toInput(long at) const {
        return at + static_cast<long>(std::upper_bound(removedAt.begin(), removedAt.end(), at) - removedAt.begin());
    }
    long toWalked(long at) const {
        long lo = 0, hi = at; // the walked offset whose input offset is at (or the next byte's)
        while (lo < hi) {
            const long mid = lo + (hi - lo) / 2;
            if (toInput(mid) < at)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
};

// Takes out the byte before each line feed: the carriage return a transfer put there.
Undone takeOutCarriageReturns(Bytes input) {
    Undone u;
    u.bytes.reserve(input.size());
    for (std::size_t p = 0; p < input.size(); ++p) {
        if (p + 1 < input.size() && input[p] == kCr && input[p + 1] == kLf) {
            u.removedAt.push_back(static_cast<long>(u.bytes.size()));
            continue;
        }
        u.bytes.push_back(input[p]);
    }
    return u;
}

bool everyLineFeedAfterCr(Bytes input, long &lineFeeds) {
    long feeds = 0, afterCr = 0;
    const unsigned char *base = input.data(), *end = base + input.size();
    for (const unsigned char *p = base; p < end; ++p) {
        p = static_cast<const unsigned char *>(std::memchr(p, kLf, static_cast<std::size_t>(end - p)));
        if (!p) break;
        ++feeds;
        if (p > base && p[-1] == kCr) ++afterCr;
    }
    lineFeeds = feeds;
    return looksLikeCrInserted(feeds, afterCr);
}

// The frame over bytes w (the input, or the input with a transfer undone), all offsets w's.
Frame frameOf(Bytes w, const std::vector<long> &signatures, long at, bool listOthers) {
    Frame f;
    const long size = static_cast<long>(w.size());
    long start = -1;
    if (at >= 0) {
        start = std::min(at, size);
    } else if (!signatures.empty()) {
        start = signatures.front();
        // A database whose header is lost may lie before the first one.
        if (start > 0) {
            const Alignment a = bestAlignment(w, 0, start);
            if (holdsDatabaseBefore(a.goodHeads)) start = -1;
        }
    }
    bool newVariant = true;
    f.headerFound = start >= 0 && std::binary_search(signatures.begin(), signatures.end(), start);
    if (f.headerFound)
        newVariant = static_cast<std::size_t>(start) + FC_HEADER_VARIANT < w.size() &&
                     w[static_cast<std::size_t>(start) + FC_HEADER_VARIANT] == FC_VARIANT_NEW;
    if (start >= 0) {
        const auto next = std::upper_bound(signatures.begin(), signatures.end(), start);
        f.end = next == signatures.end() ? size : *next;
        // The grid's heads are read as the variant they show: a flipped variant byte names the
        // other one (recovery weighs the byte against the blocks as well).
        long heads[2] = {0, 0};
        for (long p = start + kBlock; p + kBlock <= f.end; p += kBlock) {
            heads[1] += newBlockStart(w, static_cast<std::size_t>(p)) == BlockStart::Good;
            heads[0] += oldBlockStart(w, static_cast<std::size_t>(p), FC_MAX_BLOCKS) == BlockStart::Good;
        }
        newVariant = headsShowNew(heads[1], heads[0], newVariant);
        // A new-variant file read as the old one names block 1 from every further block's marker:
        // only blocks whose heads look old are searched for a second old database.
        if (newVariant)
            f.end = headerlessNextDatabase(w, start, f.end);
        else if (heads[0] > heads[1]) {
            // A form past the first's own objects bounds its blocks surely; blocks named twice
            // place the start only to within the intervals they give.
            const long whole = f.end;
            f.end = nextOldDatabaseAfterObjects(w, start, whole);
            if (f.end == whole) f.end = headerlessNextOldDatabase(w, start, whole);
        }
    } else {
        // No header: the alignment the blocks' heads show, from the first byte on it, up to the
        // first header there is.
        f.end = signatures.empty() ? size : signatures.front();
        const Alignment a = bestAlignment(w, 0, f.end);
        start = a.goodHeads > 0 ? a.phase : 0;
        newVariant = a.newVariant;
    }
    f.start = start;
    if (listOthers) {
        for (long s : signatures)
            if (s != start) f.others.push_back(s);
        // A database after this one whose header is lost is listed by where it starts.
        if (f.end < size && !std::binary_search(signatures.begin(), signatures.end(), f.end)) {
            f.others.push_back(f.end);
            std::sort(f.others.begin(), f.others.end());
        }
    }

    Walk walk = Walker(w, start, f.end, newVariant).run();
    f.bounded = walk.bounded;
    if (namesCrRemoved(walk.crShifts, static_cast<long>(walk.shifts.size()) - walk.crShifts)) {
        f.crRemoved = static_cast<long>(walk.crBefore.size());
    } else {
        f.shifts = walk.shifts;
    }
    if (walk.segments.size() > 1) {
        f.realigned = true;
        f.bytes = realign(w, f.end, walk.segments, walk.crBefore, walk.cut);
        f.segments = std::move(walk.segments);
        f.cut = std::move(walk.cut);
        f.doubt = std::move(walk.doubt);
        f.crBefore = std::move(walk.crBefore);
    }
    return f;
}

} // namespace

std::vector<long> databaseStarts(Bytes input) {
    std::vector<long> starts;
    for (long s : signatureStarts(input))
        if (starts.empty() || roomForHeader(starts.back(), s)) starts.push_back(s);
    return starts;
}

Frame frameDatabase(Bytes input, const std::vector<long> &signatures, long at, bool listOthers) {
    Frame f = frameOf(input, signatures, at, listOthers);
    auto fit = [at](const Frame &frame, long size) {
        return FrameFit{static_cast<long>(frame.shifts.size()) + (frame.crRemoved > 0 ? 1 : 0),
                        at < 0 && frame.start > 0, (std::min(frame.end, size) - frame.start) % kBlock != 0};
    };
    const FrameFit asItIs = fit(f, static_cast<long>(input.size()));
    long lineFeeds = 0;
    if (!fitsBetter(FrameFit{}, asItIs) || !everyLineFeedAfterCr(input, lineFeeds)) return f;
    // The grid breaks (or the database starts late, or ends inside a block) and every line feed
    // has a carriage return before it: the file may have gone through a transfer that put them
    // there. Taken out, the blocks must fit better than as they are.
    Undone u = takeOutCarriageReturns(input);
    const std::vector<long> sigs = databaseStarts(u.bytes);
    Frame g = frameOf(u.bytes, sigs, at >= 0 ? u.toWalked(at) : -1, false);
    if (!fitsBetter(fit(g, static_cast<long>(u.bytes.size())), asItIs)) return f;
    g.crInserted = lineFeeds;
    g.segments.clear(); // laid out from the bytes with the transfer undone, not from the input
    g.cut.clear();
    g.doubt.clear();
    g.crBefore.clear();
    if (!g.realigned) {
        g.bytes.assign(u.bytes.begin() + g.start, u.bytes.begin() + g.end);
        g.realigned = true;
    }
    for (Shift &s : g.shifts) s.at = u.toInput(s.at);
    g.start = u.toInput(g.start);
    g.end = g.end == static_cast<long>(u.bytes.size()) ? static_cast<long>(input.size()) : u.toInput(g.end);
    g.others = f.others;
    return g;
}

std::optional<Frame> renumbered(Bytes input, const Frame &frame, std::size_t shift, long blocks, long back) {
    // Only shifts of the walk's own (each with its block cut), laid out from the input itself.
    const std::size_t shifts = frame.segments.size() - (frame.segments.empty() ? 0 : 1);
    if (shift >= shifts || frame.cut.size() != shifts || frame.shifts.size() != shifts || frame.crInserted ||
        frame.crRemoved || !frame.crBefore.empty())
        return std::nullopt;
    Frame g;
    g.start = frame.start;
    g.end = frame.end;
    g.headerFound = frame.headerFound;
    g.bounded = frame.bounded;
    g.others = frame.others;
    g.segments = frame.segments;
    for (std::size_t k = shift + 1; k < g.segments.size(); ++k) g.segments[k].block += blocks;
    g.segments[shift + 1].block -= back;
    g.segments[shift + 1].from -= back * kBlock;
    if (g.segments[shift + 1].from <= g.segments[shift].from) return std::nullopt;
    for (std::size_t k = 0; k < shifts; ++k) {
        const Segment &a = g.segments[k], &b = g.segments[k + 1];
        if (b.block <= a.block) return std::nullopt;
        const long moved = b.from - (a.from + (b.block - a.block) * kBlock);
        if (moved == 0) return std::nullopt;
        g.shifts.push_back({a.from + (b.block - 1 - a.block) * kBlock, std::abs(moved), moved > 0});
        g.cut.push_back(b.block - 1);
    }
    g.realigned = true;
    g.bytes = realign(input, g.end, g.segments, g.crBefore, g.cut);
    return g;
}

std::optional<Frame> wholeBlockShifted(Bytes input, const Frame &frame, long block, bool inserted) {
    if (frame.realigned || !frame.shifts.empty() || frame.crInserted || frame.crRemoved || block < 1)
        return std::nullopt;
    // Inserted: the input's block after `block` holds the rest of the block put in, and the
    // database's block + 1 lies one block further on. Taken out: its block + 1 is lost, and block
    // + 2 lies where block + 1 did.
    const long after = frame.start + (block + (inserted ? 2 : 1)) * kBlock;
    if (after + kBlock > frame.end) return std::nullopt;
    Frame g;
    g.start = frame.start;
    g.end = frame.end;
    g.headerFound = frame.headerFound;
    g.bounded = frame.bounded;
    g.others = frame.others;
    g.segments = {{0, frame.start}, {block + (inserted ? 1 : 2), after}};
    g.cut = {block + (inserted ? 0 : 1)};
    g.shifts.push_back({frame.start + g.cut.front() * kBlock, kBlock, inserted});
    g.realigned = true;
    g.bytes = realign(input, g.end, g.segments, g.crBefore, g.cut);
    return g;
}

} // namespace fcdb::recovery
