// damage.cpp: one way of damage applied to a copy of a sample's file. Every change goes through
// a few edits (overwrite, insert, erase, cut) that keep, per damaged byte, the original byte it
// is, so that moved blocks are still known for what they are.
#include "damage.h"

#include "fcformat.h"

#include <algorithm>
#include <cmath>

namespace fcrecbench {

namespace {

// Makes one damaged copy of a sample's file and works out which of the original blocks are still
// whole in it. Apply seeds a Random from the seed and the kind and runs that kind's changes on an
// Edit, whose finish turns the record of where each byte went into the block list. The helpers
// that take block numbers turn them into offsets of the undamaged layout, so they must run before
// anything is inserted or taken out in front. Names and keys come from a table searched by kind.
struct Kind {
    Damage damage;
    const char *name, *key;
};

constexpr Kind kKinds[] = {
    {Damage::None, "none", "none"},
    {Damage::Truncate, "truncated", "truncated"},
    {Damage::Zero1, "1% zeroed", "zero1"},
    {Damage::Zero3, "3% zeroed", "zero3"},
    {Damage::Zero5, "5% zeroed", "zero5"},
    {Damage::Random1, "1% random", "random1"},
    {Damage::Random3, "3% random", "random3"},
    {Damage::Random5, "5% random", "random5"},
    {Damage::Links, "links/count", "links"},
    {Damage::Header, "header", "header"},
    {Damage::Form, "form", "form"},
    {Damage::VariantBit, "variant bit flipped", "variant-bit"},
    {Damage::FieldCount, "field count changed", "field-count"},
    {Damage::RecordCount, "record count 0 or +100", "record-count"},
    {Damage::Prepend, "1-16 bytes prepended", "prepend"},
    {Damage::Prepend512, "512 bytes prepended", "prepend512"},
    {Damage::InsertMid, "bytes inserted mid-file", "insert"},
    {Damage::DeleteMid, "bytes deleted mid-file", "delete"},
    {Damage::TextMode, "text-mode transfer", "text-mode"},
    {Damage::TextModeBack, "text-mode reversed", "text-mode-back"},
    {Damage::Concatenated, "two databases", "concatenated"},
    {Damage::CopyAscii, "cut at first 0x1A", "copy-ascii"},
    {Damage::Padded, "padded 0x1A/zeros", "padded"},
    {Damage::OneFieldLink, "one field, chain broken", "one-field"},
    {Damage::HeaderLostPrepend, "header lost, bytes in front", "header-prepend"},
    {Damage::ConcatenatedHeaderless, "two databases, second headerless", "concatenated-headerless"},
};

const Kind *Find(Damage damage) {
    for (const Kind &k : kKinds)
        if (k.damage == damage) return &k;
    return nullptr;
}

} // namespace

const char *DamageName(Damage damage) { return Find(damage) ? Find(damage)->name : "?"; }
const char *DamageKey(Damage damage) { return Find(damage) ? Find(damage)->key : "?"; }

bool Applies(Damage damage, bool newVariant) {
    if (damage == Damage::FieldCount) return newVariant;
    if (damage == Damage::OneFieldLink) return !newVariant;
    return true;
}

bool OwnSample(Damage damage) { return damage == Damage::OneFieldLink; }

Sample SampleFor(Damage damage, bool newVariant, uint64_t seed) {
    if (damage == Damage::OneFieldLink) {
        Shape one;
        one.fields = 1;
        // About a quarter of the live records after the first come out with an empty value, which
        // carries no tag to tell them apart.
        one.emptyShare = 0.25;
        return MakeSample(newVariant, seed, one);
    }
    return MakeSample(newVariant, seed);
}

namespace {

// The damaged copy while it is being made.
class Edit {
public:
    // Starts as the identity: byte i comes from original byte i. The offsets are signed 32-bit, so
    // a file must stay below 2 GiB.
    explicit Edit(const fcw::Bytes &original) : original_(original), bytes_(original), from_(original.size()) {
        for (size_t i = 0; i < from_.size(); ++i) from_[i] = static_cast<int32_t>(i);
    }
    size_t size() const { return bytes_.size(); }
    const fcw::Bytes &bytes() const { return bytes_; }
    uint8_t at(size_t i) const { return bytes_[i]; }
    // The byte counts as changed even when value equals the old one, so zeroing a block of zeros
    // still makes it touched.
    void put(size_t at, uint8_t value) {
        bytes_[at] = value;
        from_[at] = -1;
    }
    void insert(size_t at, const fcw::Bytes &added) {
        bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        from_.insert(from_.begin() + static_cast<std::ptrdiff_t>(at), added.size(), -1);
    }
    void erase(size_t at, size_t count) {
        bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at + count));
        from_.erase(from_.begin() + static_cast<std::ptrdiff_t>(at),
                    from_.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    // keep must not exceed the size: growing would fill from_ with zeros, each claiming to be
    // original byte 0.
    void cut(size_t keep) {
        bytes_.resize(keep);
        from_.resize(keep);
    }
    // Rebuilt byte by byte: keep(i) says whether byte i stays, before(i) whether a 0x0D goes
    // in front of it.
    template <class Keep, class Before>
    void rewrite(Keep keep, Before before) {
        // Builds into new vectors because the callers' tests read bytes_ by its old index while
        // the loop runs. bytes_ may be replaced only after the last test.
        fcw::Bytes bytes;
        std::vector<int32_t> from;
        bytes.reserve(bytes_.size() + bytes_.size() / 16);
        from.reserve(bytes.capacity());
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (before(i)) {
                bytes.push_back(0x0D);
                from.push_back(-1);
            }
            if (!keep(i)) continue;
            bytes.push_back(bytes_[i]);
            from.push_back(from_[i]);
        }
        bytes_ = std::move(bytes);
        from_ = std::move(from);
    }

    // The finished copy: where each original block lies whole. With allowTextMode, a lone 0x0D
    // before a 0x0A inside a block does not split it.
    Damaged finish(bool allowTextMode) && {
        Damaged d;
        // The reverse of from_: where each original byte now lies, or -1 when it is gone or
        // overwritten. No edit copies a byte, so there is at most one place for each.
        std::vector<int32_t> where(original_.size(), -1);
        for (size_t j = 0; j < from_.size(); ++j)
            if (from_[j] >= 0) where[static_cast<size_t>(from_[j])] = static_cast<int32_t>(j);
        size_t blocks = original_.size() / FC_BLOCK_SIZE;
        d.blockAt.assign(blocks, -1);
        d.touched.assign(blocks, true);
        for (size_t b = 0; b < blocks; ++b) {
            size_t first = b * FC_BLOCK_SIZE;
            bool whole = where[first] >= 0;
            for (size_t i = first + 1; whole && i < first + FC_BLOCK_SIZE; ++i) {
                // Neighbours must still be neighbours. With allowTextMode, bytes now at 200 and
                // 202 also pass if the second is 0x0A and 201 holds 0x0D. A 0x0A that opens a
                // block needs no such allowance, as its 0x0D lies before the block's start.
                int32_t step = where[i] - where[i - 1];
                whole = where[i] >= 0 && (step == 1 || (allowTextMode && step == 2 && original_[i] == 0x0A &&
                                                        bytes_[static_cast<size_t>(where[i]) - 1] == 0x0D));
            }
            if (!whole) continue;
            // With 5 bytes put in front, block 2 (offset 256) is found at 261, off the 128-byte
            // grid.
            d.blockAt[b] = where[first];
            d.touched[b] = false;
        }
        d.bytes = std::move(bytes_);
        d.from = std::move(from_);
        return d;
    }

private:
    // A reference, so the original must outlive the edit.
    const fcw::Bytes &original_;
    fcw::Bytes bytes_;
    std::vector<int32_t> from_;
};

fcw::Bytes RandomBytes(Random &rnd, size_t count) {
    fcw::Bytes out(count);
    for (uint8_t &b : out) b = static_cast<uint8_t>(rnd.next());
    return out;
}

void Overwrite(Edit &e, Random &rnd, int block, bool zero) {
    size_t base = static_cast<size_t>(block) * FC_BLOCK_SIZE;
    for (size_t i = 0; i < FC_BLOCK_SIZE; ++i) e.put(base + i, zero ? 0 : static_cast<uint8_t>(rnd.next()));
}

void Share(Edit &e, Random &rnd, double share, bool zero) {
    int total = static_cast<int>(e.size() / FC_BLOCK_SIZE);
    // 1% of 40 blocks rounds to 0 and is raised to 1; 3% of 140 is 4.2 and gives 4. Block 0, the
    // header, can be among the chosen.
    int count = std::max(1, static_cast<int>(std::lround(share * total)));
    std::vector<int> blocks(static_cast<size_t>(total));
    for (int b = 0; b < total; ++b) blocks[static_cast<size_t>(b)] = b;
    for (int i = 0; i < count; ++i) { // a partial shuffle: the first `count` are the chosen
        std::swap(blocks[static_cast<size_t>(i)], blocks[static_cast<size_t>(rnd.between(i, total - 1))]);
        Overwrite(e, rnd, blocks[static_cast<size_t>(i)], zero);
    }
}

// Low byte first: 300 is stored as 0x2C 0x01, and -1 as 0xFF 0xFF. Both bytes are marked as
// changed even if one keeps its value.
void PutWord(Edit &e, size_t at, int value) {
    e.put(at, static_cast<uint8_t>(value & 0xFF));
    e.put(at + 1, static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The cast to 16 bits restores the sign, so 0xFF 0xFF reads as -1 and not 65535.
int Word(const Edit &e, size_t at) { return static_cast<int16_t>(e.at(at) | (e.at(at + 1) << 8)); }

// A different value for a link or count word: a nearby one, a block of the file, none, or any.
int OtherValue(Random &rnd, int old, int total) {
    // Draws until the value differs, since a choice can hit the old one, as a nearby step of 0
    // does. Otherwise the word could stay as it was.
    for (;;) {
        int v;
        switch (rnd.between(0, 3)) {
        case 0: v = old + rnd.between(-3, 3); break;
        case 1: v = rnd.between(0, total - 1); break;
        case 2: v = FC_NO_BLOCK; break;
        default: v = static_cast<int16_t>(rnd.next()); break;
        }
        if (v != old) return v;
    }
}

const std::vector<int> &AnyRecord(const Sample &s, Random &rnd) {
    const auto &records = s.written.recordBlocks;
    return records[static_cast<size_t>(rnd.between(0, static_cast<int>(records.size()) - 1))];
}

void Links(const Sample &s, Edit &e, Random &rnd) {
    const std::vector<int> &blocks = AnyRecord(s, rnd);
    int total = static_cast<int>(e.size() / FC_BLOCK_SIZE);
    if (s.newVariant) {
        size_t at = static_cast<size_t>(blocks.front()) * FC_BLOCK_SIZE + FC_RUN_COUNT;
        PutWord(e, at, OtherValue(rnd, Word(e, at), total));
        return;
    }
    // A block's link, or the first block's link to the next record.
    size_t at;
    if (rnd.chance(0.5))
        at = static_cast<size_t>(blocks.front()) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD;
    else
        at = static_cast<size_t>(blocks[static_cast<size_t>(rnd.between(0, static_cast<int>(blocks.size()) - 1))]) *
                 FC_BLOCK_SIZE +
             FC_CHAIN_LINK;
    PutWord(e, at, OtherValue(rnd, Word(e, at), total));
}

void FieldCount(const Sample &s, Edit &e, Random &rnd) {
    // With 3 fields the choices are 0, 1, 3, 2, 5000 and 32767, and a 3 is drawn again because it
    // would change nothing.
    const int choices[] = {0, 1, 3, s.fields - 1, 5000, 32767};
    int value;
    do value = choices[rnd.between(0, static_cast<int>(std::size(choices)) - 1)];
    while (value == s.fields);
    PutWord(e, FC_HEADER_FIELD_COUNT, value);
}

void RecordCount(const Sample &s, Edit &e, Random &rnd) {
    int records = static_cast<int>(s.written.recordBlocks.size());
    PutWord(e, FC_HEADER_RECORD_COUNT, rnd.chance(0.5) ? 0 : records + 100);
}

// Somewhere after the header block, inside the file.
size_t MidOffset(const Edit &e, Random &rnd, size_t room) {
    // room is how many bytes must remain after the offset. In a file of 1280 bytes with room 200
    // the result runs from 128 to 1080, both included; with room 0 it can be the end of the file.
    size_t lo = FC_BLOCK_SIZE, hi = e.size() > room ? e.size() - room : lo;
    return hi <= lo ? lo : lo + static_cast<size_t>(rnd.next() % (hi - lo + 1));
}

} // namespace

Damaged Apply(const Sample &s, Damage damage, uint64_t seed) {
    Random rnd(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(damage) * 7919 + 17);
    Edit e(s.written.bytes);
    bool textMode = false;
    switch (damage) {
    case Damage::None: break;
    case Damage::Truncate: e.cut(static_cast<size_t>(rnd.next() % e.size())); break; // 0 to size - 1
    case Damage::Zero1: Share(e, rnd, 0.01, true); break;
    case Damage::Zero3: Share(e, rnd, 0.03, true); break;
    case Damage::Zero5: Share(e, rnd, 0.05, true); break;
    case Damage::Random1: Share(e, rnd, 0.01, false); break;
    case Damage::Random3: Share(e, rnd, 0.03, false); break;
    case Damage::Random5: Share(e, rnd, 0.05, false); break;
    case Damage::Links: Links(s, e, rnd); break;
    case Damage::Header: Overwrite(e, rnd, 0, false); break;
    case Damage::Form: Overwrite(e, rnd, s.written.formBlocks.front(), false); break;
    case Damage::VariantBit:
        e.put(FC_HEADER_VARIANT, static_cast<uint8_t>(e.at(FC_HEADER_VARIANT) ^ (1u << rnd.between(0, 7))));
        break;
    case Damage::FieldCount: FieldCount(s, e, rnd); break;
    case Damage::RecordCount: RecordCount(s, e, rnd); break;
    case Damage::Prepend: e.insert(0, RandomBytes(rnd, static_cast<size_t>(rnd.between(1, 16)))); break;
    case Damage::Prepend512: e.insert(0, RandomBytes(rnd, 512)); break;
    case Damage::InsertMid: {
        size_t count = static_cast<size_t>(rnd.between(1, 200));
        e.insert(MidOffset(e, rnd, 0), RandomBytes(rnd, count));
        break;
    }
    case Damage::DeleteMid: {
        // At most what follows the header block, so the erase stays inside the file. At that limit
        // MidOffset returns 128 and everything after the header goes.
        size_t count = std::min(static_cast<size_t>(rnd.between(1, 200)), e.size() - FC_BLOCK_SIZE);
        e.erase(MidOffset(e, rnd, count), count);
        break;
    }
    case Damage::TextMode: {
        const fcw::Bytes &b = e.bytes();
        // A 0x0A already behind a 0x0D gets another: 0D 0A becomes 0D 0D 0A.
        e.rewrite([](size_t) { return true; }, [&](size_t i) { return b[i] == 0x0A; });
        textMode = true;
        break;
    }
    case Damage::TextModeBack: {
        const fcw::Bytes &b = e.bytes();
        // Only the 0x0D directly before a 0x0A goes, so 0D 0D 0A becomes 0D 0A, and one at the end
        // of the file stays. The block that loses a byte counts as touched.
        e.rewrite([&](size_t i) { return !(b[i] == 0x0D && i + 1 < b.size() && b[i + 1] == 0x0A); },
                  [](size_t) { return false; });
        break;
    }
    case Damage::Concatenated:
    case Damage::ConcatenatedHeaderless: {
        Shape second;
        // ParseTag accepts only R and D, so a value tagged by the second database never passes for
        // a record of the first.
        second.liveTag = 'S';
        second.deletedTag = 'T';
        const size_t at = e.size();
        e.insert(at, MakeSample(s.newVariant, seed + 0x5EC0Dull, second).written.bytes);
        if (damage == Damage::ConcatenatedHeaderless)
            for (size_t i = 0; i < FC_BLOCK_SIZE; ++i) e.put(at + i, static_cast<uint8_t>(rnd.next()));
        break;
    }
    case Damage::HeaderLostPrepend:
        // The header must be overwritten first: once the bytes are in front, offset 0 would be
        // those bytes and the real header would survive.
        Overwrite(e, rnd, 0, false);
        e.insert(0, RandomBytes(rnd, static_cast<size_t>(rnd.between(128, 640))));
        break;
    case Damage::CopyAscii: {
        const fcw::Bytes &b = e.bytes();
        e.cut(static_cast<size_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()));
        break;
    }
    case Damage::Padded:
        e.insert(e.size(), fcw::Bytes(static_cast<size_t>(rnd.between(1, 1024)), rnd.chance(0.5) ? 0x1A : 0));
        break;
    case Damage::OneFieldLink: {
        size_t at = static_cast<size_t>(AnyRecord(s, rnd).front()) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD;
        PutWord(e, at, OtherValue(rnd, Word(e, at), static_cast<int>(e.size() / FC_BLOCK_SIZE)));
        break;
    }
    }
    // finish can be called only on an rvalue, because it moves the buffers out and leaves e
    // without its contents.
    return std::move(e).finish(textMode);
}

} // namespace fcrecbench
