// file_end.h: what a file's last bytes say of the way it reached us. A transfer or a disk copy
// may pad a file with a fill byte (0x1A, the DOS end-of-file mark; zeros, the rest of a sector)
// after the database's last block, and a DOS text-mode copy (`copy /a`) stops at the first 0x1A
// it meets, cutting the database there and often appending one 0x1A of its own.
#pragma once

#include "recover/findings.h"

#include <span>

namespace fcdb::recovery {

inline constexpr unsigned char kDosEof = 0x1A;

// lastBlock: the database's last block as a trusted header names it (new variant), or -1.
//
// Padding: the file ends in bytes of one fill byte that reach past the database's own end, the
// block holding the last other byte (or the header's last block, when later). Blocks are whole
// in a database, so a fill of zeros is named padding only where the file does not end on a block
// boundary or a header bounds the database: an old-variant file may end in unused zero blocks.
//
// A cut at the first 0x1A: the file ends inside a block (or before the header's last block) and
// holds no 0x1A but, perhaps, one as its last byte. With that last 0x1A, the mark such a copy
// appends, the cut is the copy's; without it the file may have been cut anywhere, and the words
// say "may have been".
FileEnd judgeFileEnd(std::span<const unsigned char> file, long lastBlock);

// The summary's words for it ("the file is padded with 300 bytes of 0x1A after its last block"),
// empty when there is nothing to say.
std::string describeFileEnd(const FileEnd &end);

} // namespace fcdb::recovery
