// self_check.cpp: fcbench-recover --self-check, what each kind of damage must do to a file,
// checked over a few samples of each variant. Moving bytes is easy to get wrong, and a wrong map
// from original to damaged bytes would score recovery against the wrong records.
#include "damage.h"

#include "fcformat.h"

#include <algorithm>
#include <cmath>

namespace fcrecbench {

namespace {

// The size test comes first because std::equal reads prefix.size() bytes of b. The argument order
// says which file must be the shorter: a cut is checked as StartsWith(original, damaged), an
// appended tail as StartsWith(damaged, original).
bool StartsWith(const fcw::Bytes &b, const fcw::Bytes &prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

long Touched(const Damaged &d) { return std::count(d.touched.begin(), d.touched.end(), true); }

// Each 0x0D before a 0x0A taken out.
fcw::Bytes WithoutCrBeforeLf(const fcw::Bytes &b) {
    fcw::Bytes out;
    // Only the input is looked at, so 0D 0D 0A becomes 0D 0A: the first 0D is followed by another
    // 0D and stays. A 0x0D as the very last byte stays too.
    for (size_t i = 0; i < b.size(); ++i)
        if (!(b[i] == 0x0D && i + 1 < b.size() && b[i + 1] == 0x0A)) out.push_back(b[i]);
    return out;
}

// What every kind keeps: a byte mapped to an original one equals it, in the original's order, and
// a block said to be whole lies there (text-mode transfers aside, whose blocks hold 0x0D's).
std::string Mapping(const fcw::Bytes &orig, const Damaged &d, bool textMode) {
    // Starts below every valid offset, so original byte 0 passes the order test.
    int32_t last = -1;
    for (size_t j = 0; j < d.bytes.size(); ++j) {
        int32_t f = d.from[j];
        // A negative entry is a byte without an original, such as an added 0x0D; there is nothing
        // to compare it with.
        if (f < 0) continue;
        // Equality fails as well, so no original byte can be mapped twice; skipped originals are
        // allowed.
        if (f <= last) return "bytes out of order at " + std::to_string(j);
        if (d.bytes[j] != orig[static_cast<size_t>(f)]) return "byte " + std::to_string(j) + " is not its original";
        last = f;
    }
    for (size_t b = 0; b < d.blockAt.size() && !textMode; ++b) {
        int32_t at = d.blockAt[b];
        // A negative position claims nothing and is passed over. The size test must precede
        // std::equal, which would otherwise read past the damaged bytes.
        if (at >= 0 &&
            (static_cast<size_t>(at) + FC_BLOCK_SIZE > d.bytes.size() ||
             !std::equal(orig.begin() + static_cast<std::ptrdiff_t>(b * FC_BLOCK_SIZE),
                         orig.begin() + static_cast<std::ptrdiff_t>((b + 1) * FC_BLOCK_SIZE), d.bytes.begin() + at)))
            return "block " + std::to_string(b) + " is not where it is said to lie";
    }
    return {};
}

// What the kind itself must have done; empty when it did.
std::string Kind(const Sample &s, Damage k, const Damaged &d) {
    const fcw::Bytes &o = s.written.bytes;
    const long blocks = static_cast<long>(o.size() / FC_BLOCK_SIZE);
    // Both sizes are cast before subtracting, so that a shortened file gives a negative number
    // instead of wrapping around.
    const long grown = static_cast<long>(d.bytes.size()) - static_cast<long>(o.size());
    // True when the map puts every original block exactly n bytes further on; a block marked as
    // lost (negative) fails it for the n >= 0 used here. shiftedBy(0) means that no block moved.
    auto shiftedBy = [&](long n) {
        for (long b = 0; b < blocks; ++b)
            if (d.blockAt[static_cast<size_t>(b)] != b * FC_BLOCK_SIZE + n) return false;
        return true;
    };
    // The bytes differ from the original's only in [at, at + count), and only block 0 is touched.
    auto headerOnly = [&](size_t at, size_t count) -> std::string {
        if (grown != 0) return "the size changed";
        for (size_t i = 0; i < o.size(); ++i)
            if ((i < at || i >= at + count) && d.bytes[i] != o[i]) return "byte " + std::to_string(i) + " changed";
        return Touched(d) == 1 && d.touched[0] ? "" : "not just block 0 touched";
    };
    switch (k) {
    case Damage::None: return d.bytes == o && Touched(d) == 0 ? "" : "the undamaged copy differs";
    case Damage::Truncate:
        if (!StartsWith(o, d.bytes) || grown >= 0) return "not a cut";
        // A block cut through counts as lost along with those gone entirely. With 128-byte blocks,
        // 10 of them cut to 300 bytes leave 300 / 128 = 2 whole, so 8 must be touched.
        return Touched(d) == blocks - static_cast<long>(d.bytes.size() / FC_BLOCK_SIZE) ? "" : "wrong blocks cut";
    case Damage::Zero1:
    case Damage::Zero3:
    case Damage::Zero5:
    case Damage::Random1:
    case Damage::Random3:
    case Damage::Random5: {
        static const double shares[] = {0.01, 0.03, 0.05};
        // Relies on the enumerators running Zero1, Zero3, Zero5, Random1, Random3, Random5 without
        // a gap: Random3 is 4 past Zero1, and 4 % 3 = 1 picks 0.03.
        int i = (static_cast<int>(k) - static_cast<int>(Damage::Zero1)) % 3;
        // At least one block is always hit: 1% of 40 blocks is 0.4, which rounds to 0 and is
        // raised to 1, while 3% of 200 gives 6.
        long want = std::max(1L, std::lround(shares[i] * static_cast<double>(blocks)));
        return grown == 0 && Touched(d) == want ? "" : "wrong number of blocks overwritten";
    }
    case Damage::VariantBit: {
        std::string only = headerOnly(FC_HEADER_VARIANT, 1);
        int flipped = d.bytes[FC_HEADER_VARIANT] ^ o[FC_HEADER_VARIANT];
        // Clearing the lowest set bit leaves 0 only for a single bit: 0x04 & 0x03 is 0, but 0x06 &
        // 0x05 is 0x04. Zero would pass that test too, so it is excluded first.
        return !only.empty() ? only : (flipped != 0 && (flipped & (flipped - 1)) == 0 ? "" : "not one bit");
    }
    case Damage::FieldCount: {
        std::string only = headerOnly(FC_HEADER_FIELD_COUNT, 2);
        // The count is a signed 16-bit value, low byte first: 88 13 reads as 0x1388, 5000.
        int v = static_cast<int16_t>(d.bytes[FC_HEADER_FIELD_COUNT] | d.bytes[FC_HEADER_FIELD_COUNT + 1] << 8);
        bool listed = v == 0 || v == 1 || v == 3 || v == s.fields - 1 || v == 5000 || v == 32767;
        // A listed value can equal the sample's real count, for example 3 in a form of three
        // fields, and would then be no damage at all.
        return !only.empty() ? only : (listed && v != s.fields ? "" : "field count " + std::to_string(v));
    }
    case Damage::RecordCount: {
        std::string only = headerOnly(FC_HEADER_RECORD_COUNT, 2);
        int v = static_cast<int16_t>(d.bytes[FC_HEADER_RECORD_COUNT] | d.bytes[FC_HEADER_RECORD_COUNT + 1] << 8);
        int records = static_cast<int>(s.written.recordBlocks.size());
        return !only.empty() ? only : (v == 0 || v == records + 100 ? "" : "record count " + std::to_string(v));
    }
    case Damage::Prepend:
    case Damage::Prepend512: {
        bool size = k == Damage::Prepend ? grown >= 1 && grown <= 16 : grown == 512;
        // The file grew by the prefix alone, so the original begins at offset grown; shiftedBy
        // then checks that the block map says the same.
        bool tail = std::equal(o.begin(), o.end(), d.bytes.begin() + grown);
        return size && tail && shiftedBy(grown) ? "" : "not the file behind a prefix";
    }
    case Damage::HeaderLostPrepend: {
        // Block 0 random, every other block whole behind the prefix.
        bool tail = std::equal(o.begin() + FC_BLOCK_SIZE, o.end(), d.bytes.begin() + grown + FC_BLOCK_SIZE);
        bool moved = true;
        for (long b = 1; b < blocks; ++b)
            moved = moved && d.blockAt[static_cast<size_t>(b)] == b * FC_BLOCK_SIZE + grown;
        // Block 0 is overwritten in place and still takes up its room, so grown is the prefix
        // length alone. With a prefix of 300 bytes, block 1 must lie at 128 + 300 = 428.
        return grown >= 128 && grown <= 640 && tail && moved && Touched(d) == 1 && d.touched[0]
                   ? ""
                   : "not the file behind a prefix, its header lost";
    }
    case Damage::ConcatenatedHeaderless: {
        // Growth beyond one block means that something follows the second header, and keeps the
        // signature comparison below inside the bytes.
        if (!StartsWith(d.bytes, o) || grown <= FC_BLOCK_SIZE || !shiftedBy(0)) return "the file is not at the front";
        // The second database's header differs from what a writer puts there: no signature.
        const uint8_t *second = d.bytes.data() + o.size();
        bool signature =
            std::equal(o.begin() + FC_HEADER_SIGNATURE, o.begin() + FC_HEADER_VARIANT, second + FC_HEADER_SIGNATURE);
        return grown % FC_BLOCK_SIZE == 0 && !signature ? "" : "the second database's header is not lost";
    }
    case Damage::Padded:
    case Damage::Concatenated: {
        // grown > 0 also ensures that tail is not empty before tail[0] is read.
        if (!StartsWith(d.bytes, o) || grown <= 0 || !shiftedBy(0)) return "the file is not at the front";
        fcw::Bytes tail(d.bytes.begin() + static_cast<std::ptrdiff_t>(o.size()), d.bytes.end());
        if (k == Damage::Concatenated)
            return tail.size() % FC_BLOCK_SIZE == 0 && tail != o ? "" : "the second database is not appended";
        bool one = std::all_of(tail.begin(), tail.end(), [&](uint8_t b) { return b == tail[0]; });
        return grown <= 1024 && one && (tail[0] == 0 || tail[0] == 0x1A) ? "" : "wrong padding";
    }
    case Damage::InsertMid:
    case Damage::DeleteMid: {
        bool size = k == Damage::InsertMid ? grown >= 1 && grown <= 200 : grown <= -1 && grown >= -200;
        // Blocks before the edit stay, those after it move by its size, at most three lie across it.
        long b = 0;
        while (b < blocks && d.blockAt[static_cast<size_t>(b)] == b * FC_BLOCK_SIZE) ++b;
        // Blocks still in place end here, and the touched ones that follow lie across the edit.
        // Inserting 5 bytes inside block 3 gives cut = 3 and across = 1, with block 4 at 4 * 128 +
        // 5. Deleting 200 bytes can reach three blocks, as 28 + 128 + 44.
        long cut = b;
        while (b < blocks && d.touched[static_cast<size_t>(b)]) ++b;
        long across = b - cut;
        for (; b < blocks; ++b)
            if (d.blockAt[static_cast<size_t>(b)] != b * FC_BLOCK_SIZE + grown) return "a block after the edit is off";
        return size && cut >= 1 && across <= (k == Damage::InsertMid ? 1 : 3) ? "" : "not one edit after block 0";
    }
    case Damage::TextMode: {
        // A 0x0A that already had a 0x0D gets another, so 0D 0A becomes 0D 0D 0A; the byte just
        // before it must therefore be one without an original.
        for (size_t j = 0; j < d.bytes.size(); ++j)
            if (d.bytes[j] == 0x0A && (j == 0 || d.bytes[j - 1] != 0x0D || d.from[j - 1] >= 0))
                return "a 0x0A without an added 0x0D";
        return WithoutCrBeforeLf(d.bytes) == o && Touched(d) == 0 ? "" : "undoing does not restore the file";
    }
    case Damage::TextModeBack: {
        // Touched: exactly the blocks that lost their 0x0D.
        std::vector<bool> lost(static_cast<size_t>(blocks), false);
        // The block charged is the 0x0D's own, even when its 0x0A opens the next block: a pair at
        // 127 and 128 marks block 0.
        for (size_t i = 0; i + 1 < o.size(); ++i)
            if (o[i] == 0x0D && o[i + 1] == 0x0A) lost[i / FC_BLOCK_SIZE] = true;
        return d.bytes == WithoutCrBeforeLf(o) && lost == d.touched ? "" : "not the file less its 0x0D 0x0A's 0x0D";
    }
    case Damage::CopyAscii: {
        bool prefix = StartsWith(o, d.bytes) && std::find(d.bytes.begin(), d.bytes.end(), 0x1A) == d.bytes.end();
        // Either nothing was cut, or the first missing byte is the 0x1A itself. Testing grown == 0
        // first avoids reading past the original's end.
        return prefix && (grown == 0 || o[d.bytes.size()] == 0x1A) ? "" : "not cut at the first 0x1A";
    }
    case Damage::Links:
    case Damage::Header:
    case Damage::Form:
    case Damage::OneFieldLink: return grown == 0 && Touched(d) == 1 ? "" : "not one block changed";
    }
    return "unknown kind";
}

} // namespace

// Returns one message for each failed combination of seed, variant and damage, so an empty result
// means that all checks held.
std::vector<std::string> SelfCheck(long samples) {
    std::vector<std::string> wrong;
    long textModeAdded = 0, reversedTaken = 0;
    for (long i = 0; i < samples; ++i) {
        // The same seed makes the sample and its damage, and the message names it so that a
        // failure can be repeated.
        uint64_t seed = 1 + static_cast<uint64_t>(i);
        for (bool newVariant : {true, false})
            for (Damage k : kAllDamage) {
                if (!Applies(k, newVariant)) continue;
                Sample s = SampleFor(k, newVariant, seed);
                Damaged d = Apply(s, k, seed);
                std::string why = Mapping(s.written.bytes, d, k == Damage::TextMode);
                // Kind relies on the block map, so it runs only when Mapping found no fault.
                if (why.empty()) why = Kind(s, k, d);
                if (!why.empty())
                    wrong.push_back(std::string(DamageKey(k)) + ", seed " + std::to_string(seed) +
                                    (newVariant ? " new: " : " old: ") + why);
                long grown = static_cast<long>(d.bytes.size()) - static_cast<long>(s.written.bytes.size());
                if (k == Damage::TextMode) textModeAdded += grown;
                // grown is zero or negative here, so subtracting it adds up the bytes removed.
                if (k == Damage::TextModeBack) reversedTaken -= grown;
            }
    }
    // The transfers' checks hold trivially on files without a 0x0A.
    if (samples >= 20 && (textModeAdded == 0 || reversedTaken == 0))
        wrong.push_back("no sample has a byte for a text-mode transfer to change");
    return wrong;
}

} // namespace fcrecbench
