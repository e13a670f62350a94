// file_image.h: reading a database file held whole in memory the way the filter reads it through
// its input: little-endian signed 16-bit words, and a count of 128-byte blocks that includes a
// last block the file cuts short.
#pragma once

#include "fcformat.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace fcdb {

// The word at byte offset at; FC_NO_BLOCK (-1) when the file ends before its second byte, so that
// a link read past the end ends its chain.
inline int fileWord(std::span<const unsigned char> file, std::size_t at) {
    if (file.size() < at + 2) return FC_NO_BLOCK;
    return static_cast<int16_t>(file[at] | (file[at + 1] << 8));
}

// The word at offset offset of block block.
inline int blockWord(std::span<const unsigned char> file, long block, int offset) {
    return fileWord(file, static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(offset));
}

inline long fileBlocks(std::span<const unsigned char> file) {
    return static_cast<long>((file.size() + FC_BLOCK_SIZE - 1) / FC_BLOCK_SIZE);
}

// The blocks a database's objects can lie in: block numbers are signed 16-bit, so whatever a
// longer file holds past block FC_LAST_BLOCK belongs to no object the filter reads. Every walk
// that mirrors the filter's reading stops there, whatever the file's size.
inline long databaseBlocks(std::span<const unsigned char> file) {
    const long blocks = fileBlocks(file);
    return blocks < FC_MAX_BLOCKS ? blocks : FC_MAX_BLOCKS;
}

// The file in memory as the byte source of the format's walks of objects (fcobjects.h).
struct FileImage {
    std::span<const unsigned char> file;
    int32_t blocks = static_cast<int32_t>(databaseBlocks(file));

    int32_t Blocks() const { return blocks; }
    int Byte(int32_t block, int at) const {
        if (block < 0) return -1;
        const std::size_t pos = static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(at);
        return pos < file.size() ? file[pos] : -1;
    }
    int16_t Word(int32_t block, int at) const {
        return block < 0 ? int16_t{FC_NO_BLOCK} : static_cast<int16_t>(blockWord(file, block, at));
    }
};

} // namespace fcdb
