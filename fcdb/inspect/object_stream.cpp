// object_stream.cpp: an object's bytes across blocks, and its items' characters.
#include "inspect/object_stream.h"

#include "inspect/file_image.h"

#include "fcformat.h"
#include "fcwords.h"

#include <algorithm>

namespace fcdb {

ObjectStream::ObjectStream(std::span<const unsigned char> file, bool newVariant, int firstBlock, int firstDataOffset,
                           int lastBlock)
    : file_(file), newVariant_(newVariant),
      walk_(FcStartObjectWalk(FileImage{file}, newVariant, firstBlock, lastBlock)) {
    if (!newVariant_) passed_.assign(static_cast<std::size_t>(databaseBlocks(file)), false);
    if (!enter(firstDataOffset)) ended_ = true;
}

// Takes the walk's current block, unless the chain comes round to one it already passed.
bool ObjectStream::enter(int offset) {
    const long block = walk_.block;
    if (block == FC_NO_BLOCK) return false;
    if (!newVariant_) {
        if (passed_[static_cast<std::size_t>(block)]) return false;
        passed_[static_cast<std::size_t>(block)] = true;
        path_.push_back(block);
    }
    inBlock_ = offset;
    pos_ = static_cast<std::size_t>(block) * kBlock + static_cast<std::size_t>(offset);
    return true;
}

void ObjectStream::restart(int firstBlock, int firstDataOffset, int lastBlock) {
    for (const long b : path_) passed_[static_cast<std::size_t>(b)] = false;
    path_.clear();
    walk_ = FcStartObjectWalk(FileImage{file_}, newVariant_, firstBlock, lastBlock);
    pos_ = 0;
    inBlock_ = 0;
    ended_ = !enter(firstDataOffset);
}

bool ObjectStream::stepBlock() {
    FcNextObjectBlock(FileImage{file_}, &walk_);
    if (!enter(FC_FURTHER_DATA)) ended_ = true;
    return !ended_;
}

uint8_t ObjectStream::slowByte() {
    if (ended_) return 255;
    if (inBlock_ == kBlock && !stepBlock()) return 255;
    ++inBlock_;
    // A last block cut short by the end of the file reads on as the end of the input.
    return pos_ < file_.size() ? file_[pos_++] : (++pos_, 255);
}

void ObjectStream::skipPlain(int32_t &remaining) {
    while (remaining > 0 && !ended_) {
        if (inBlock_ == kBlock && !stepBlock()) return;
        if (pos_ >= file_.size()) return; // the end of the input: byte() reads it as 255s
        const std::size_t room =
            std::min<std::size_t>(static_cast<std::size_t>(kBlock - inBlock_), file_.size() - pos_);
        const unsigned char *p = file_.data() + pos_;
        // Blanks and visible characters count one each and are taken in runs; line breaks,
        // other control characters and the item's end go byte by byte.
        std::size_t k = static_cast<std::size_t>(
            FcPrintableRun(p, static_cast<int32_t>(std::min<std::size_t>(room, static_cast<std::size_t>(remaining)))));
        remaining -= static_cast<int32_t>(k);
        while (k < room && remaining > 0 && p[k] < FC_ATTRIBUTED) {
            remaining -= FcPlainCost(p[k], newVariant_);
            ++k;
        }
        pos_ += k;
        inBlock_ += static_cast<int>(k);
        if (k < room) return; // an attributed character, or the item's end
    }
}

} // namespace fcdb
