// file_end.cpp: padding after a database and a cut at its first 0x1A.
#include "recover/file_end.h"

#include <algorithm>
#include <cstring>

namespace fcdb::recovery {

namespace {

std::size_t roundUpToBlock(std::size_t n) { return (n + FC_BLOCK_SIZE - 1) / FC_BLOCK_SIZE * FC_BLOCK_SIZE; }

// Where the database the header describes ends, when it names its last block inside the file's
// possible size; 0 when it names none.
std::size_t headerEnd(long lastBlock) {
    return lastBlock >= 0 && lastBlock <= FC_LAST_BLOCK ? static_cast<std::size_t>(lastBlock + 1) * FC_BLOCK_SIZE : 0;
}

// Where the first 0x1A lies, or the file's size when it holds none (memchr: a whole file is read).
std::size_t firstEof(std::span<const unsigned char> file) {
    const void *at = std::memchr(file.data(), kDosEof, file.size());
    return at ? static_cast<std::size_t>(static_cast<const unsigned char *>(at) - file.data()) : file.size();
}

bool cutAtFirstEof(std::span<const unsigned char> file, long lastBlock, FileEnd &end) {
    const bool marked = file.back() == kDosEof;
    const std::size_t body = file.size() - (marked ? 1 : 0);
    if (body % FC_BLOCK_SIZE == 0 && headerEnd(lastBlock) <= body) return false;
    if (firstEof(file) < body) return false;
    end.kind = FileEnd::Kind::CutAtEof;
    end.from = body;
    end.eofMarked = marked;
    return true;
}

bool padded(std::span<const unsigned char> file, long lastBlock, FileEnd &end) {
    const unsigned char fill = file.back();
    if (fill != kDosEof && fill != 0) return false;
    const auto last = std::find_if(file.rbegin(), file.rend(), [fill](unsigned char c) { return c != fill; });
    const std::size_t dataEnd = static_cast<std::size_t>(file.rend() - last);
    const std::size_t from = std::max(roundUpToBlock(dataEnd), headerEnd(lastBlock));
    if (dataEnd == 0 || from < FC_BLOCK_SIZE || from >= file.size()) return false;
    if (fill == 0 && file.size() % FC_BLOCK_SIZE == 0 && lastBlock < 0) return false;
    end.kind = FileEnd::Kind::Padded;
    end.fill = fill;
    end.from = from;
    end.bytes = file.size() - from;
    end.leftOut = fill == kDosEof || headerEnd(lastBlock) > 0;
    return true;
}

std::string bytesOf(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

} // namespace

FileEnd judgeFileEnd(std::span<const unsigned char> file, long lastBlock) {
    FileEnd end;
    if (file.size() <= FC_HEADER_VARIANT) return end;
    // A last 0x1A that is the file's only one is a copy's mark, not padding of one byte; other
    // files are padded when their last bytes say so, and cut when they are not.
    const bool markOnly = file.back() == kDosEof && firstEof(file) == file.size() - 1;
    if (markOnly) {
        if (!cutAtFirstEof(file, lastBlock, end)) padded(file, lastBlock, end);
    } else if (!padded(file, lastBlock, end)) {
        cutAtFirstEof(file, lastBlock, end);
    }
    return end;
}

std::string describeFileEnd(const FileEnd &end) {
    switch (end.kind) {
    case FileEnd::Kind::Padded:
        return "the file is padded with " + bytesOf(end.bytes) + " of " + (end.fill ? "0x1A" : "zeros") +
               " after its last block (from byte " + std::to_string(end.from) + ")";
    case FileEnd::Kind::CutAtEof:
        // A copy that appended its own end-of-file mark leaves no doubt; a file merely ending short
        // without any 0x1A may have been cut anywhere.
        if (end.eofMarked)
            return "the file was cut at byte " + std::to_string(end.from) +
                   " by a DOS text-mode copy, which stops at the first 0x1A and appended the 0x1A the file ends with";
        return "the file ends short at byte " + std::to_string(end.from) +
               " and holds no 0x1A: it may have been cut at its first 0x1A by a DOS text-mode copy";
    case FileEnd::Kind::Whole: break;
    }
    return {};
}

} // namespace fcdb::recovery
