// object_stream.h: fcdb's own reading of an object's bytes straight from the file image, across
// its blocks, as a byte source for the format's item and character rules (fcitems.h), which the
// filter's readers share. The filter delivers only the finished field names and values; fcdb
// reads the objects itself where it must say what a file holds beyond what the filter delivered
// (the checks beside this file).
#pragma once

#include "fcformat.h"
#include "fcitems.h"
#include "fcobjects.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace fcdb {

// The bytes of one object, its block heads stepped over. New variant: the object is a run of
// consecutive blocks ending at lastBlock. Old variant: a chain of blocks joined by the link word
// at the start of each; it ends at a link of -1, a link outside the file, or a block it already
// passed. Past the end every byte reads as 255, as the filter reads them.
class ObjectStream {
public:
    ObjectStream(std::span<const unsigned char> file, bool newVariant, int firstBlock, int firstDataOffset,
                 int lastBlock = FC_LAST_BLOCK);
    // Another object of the same file, from its first block: the blocks passed are forgotten one
    // by one, so that a reader of every record does not clear a mark for each block of the file.
    void restart(int firstBlock, int firstDataOffset, int lastBlock = FC_LAST_BLOCK);

    // Inline for the common case, a byte inside the current block: a record is read byte by byte.
    uint8_t byte() {
        if (inBlock_ < kBlock && pos_ < file_.size() && !ended_) {
            ++inBlock_;
            return file_[pos_++];
        }
        return slowByte();
    }
    // The byte source's names (fcitems.h).
    uint8_t NextByte() { return byte(); }
    bool NewVariant() const { return newVariant_; }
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
    bool enter(int offset);

    std::span<const unsigned char> file_;
    bool newVariant_;
    FcObjectWalk walk_;   // the object's blocks, the current one first
    std::size_t pos_ = 0; // next byte's offset in the file
    int inBlock_ = 0;     // offset of that byte in its block
    bool ended_ = false;
    std::vector<bool> passed_; // old variant: blocks the chain has been through
    std::vector<long> path_;   // old variant: those blocks, in order
};

// The format's rules over an object stream, under the names fcdb's readers use.
using ItemChar = FcChar;

// One character, remaining lowered by what it costs (FcTakeChar).
inline ItemChar takeChar(ObjectStream &s, int32_t &remaining) { return FcTakeChar(s, &remaining); }

// Item heads: a record item's length is signed 16-bit big-endian; a form or column-spec item's
// is its second byte.
inline int32_t recordItemLength(ObjectStream &s) { return FcTakeRecordItemLength(s); }
inline int32_t definitionItemLength(ObjectStream &s) { return FcTakeShortItemLength(s); }

} // namespace fcdb
