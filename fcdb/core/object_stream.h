// object_stream.h: fcdb's own reading of an object's bytes straight from the file image, across
// its blocks, with the item framing and character encoding of the database format. The filter
// delivers only the finished field names and values; fcdb reads the objects itself where it must
// say what a file holds beyond what the filter delivered (data_checks.h).
#pragma once

#include "fcformat.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace fcdb {

// How many of the first `most` bytes at p are blanks or visible plain characters (0x20 to
// 0x7F), eight bytes a step: the one scan of runs of plain characters that fcdb's own readers
// of items share.
std::size_t printableRun(const unsigned char *p, std::size_t most);

// The bytes of one object, its block heads stepped over. New variant: the object is a run of
// consecutive blocks ending at lastBlock. Old variant: a chain of blocks joined by the link word
// at the start of each; it ends at a link of -1, a link outside the file, or a block it already
// passed. Past the end every byte reads as 255, as the filter reads them.
class ObjectStream {
public:
    ObjectStream(std::span<const unsigned char> file, bool newVariant, int firstBlock, int firstDataOffset,
                 int lastBlock = FC_LAST_BLOCK);

    // Inline for the common case, a byte inside the current block: a record is read byte by byte.
    uint8_t byte() {
        if (inBlock_ < kBlock && pos_ < file_.size() && !ended_) {
            ++inBlock_;
            return file_[pos_++];
        }
        return slowByte();
    }
    // Takes plain characters (bytes below 0x80) while remaining is above 0, lowering it as
    // takeChar would, a block at a time; stops before an attributed character.
    void skipPlain(int32_t &remaining);
    // The bytes from the next one to the end of the current block (or of the file), for readers
    // that take runs of plain characters straight from the block instead of byte by byte; they
    // pass over the ones they took with take(). Empty at a block's end (byte() steps on to the
    // next block) and once the stream has ended.
    std::span<const unsigned char> blockRest() const {
        if (ended_ || inBlock_ >= kBlock || pos_ >= file_.size()) return {};
        return file_.subspan(pos_,
                             std::min<std::size_t>(static_cast<std::size_t>(kBlock - inBlock_), file_.size() - pos_));
    }
    // Passes over n bytes of blockRest().
    void take(std::size_t n) {
        pos_ += n;
        inBlock_ += static_cast<int>(n);
    }
    bool ended() const { return ended_; }
    bool newVariant() const { return newVariant_; }

private:
    static constexpr int kBlock = FC_BLOCK_SIZE;
    uint8_t slowByte();
    bool stepBlock(); // at the end of a block: on to the object's next block, or ended
    bool enter(long block, int offset);

    std::span<const unsigned char> file_;
    bool newVariant_;
    long blocks_;
    long block_ = -1;
    long lastBlock_;
    std::size_t pos_ = 0; // next byte's offset in the file
    int inBlock_ = 0;     // offset of that byte in its block
    bool ended_ = false;
    std::vector<bool> passed_; // old variant: blocks the chain has been through
};

// One character of an item: a plain byte, or an attributed character with its attribute byte
// and, when the attribute has 0x40, an extra byte.
struct ItemChar {
    uint8_t value = 0; // as the filter takes it: an attributed value keeps its high bit only with attribute 0x08
    bool attributed = false;
    uint8_t attr = 0, extra = 0;
};

// Takes one character, lowering remaining by the bytes it took (and by one more for a plain
// line break in the new variant, which counts 2 against an item's length).
inline ItemChar takeChar(ObjectStream &s, int32_t &remaining) {
    ItemChar c;
    const uint8_t first = s.byte();
    --remaining;
    if (first < FC_ATTRIBUTED) {
        c.value = first;
        if (first == FC_LINE_BREAK && s.newVariant()) --remaining;
        return c;
    }
    c.attributed = true;
    c.attr = s.byte();
    --remaining;
    if (c.attr & FC_ATTR_HAS_EXTRA) {
        c.extra = s.byte();
        --remaining;
    }
    c.value = (c.attr & FC_ATTR_KEEP_HIGH) ? first : static_cast<uint8_t>(first & ~FC_ATTRIBUTED);
    return c;
}

// Item heads: a record item's length is signed 16-bit big-endian; a form or column-spec item's
// is its second byte.
int32_t recordItemLength(ObjectStream &s);
int32_t definitionItemLength(ObjectStream &s);

} // namespace fcdb
