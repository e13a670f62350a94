// checksum.h: SHA-256 of a file's bytes, as a bag's manifest lists them (nettle's SHA-256).
#pragma once

#include "core/error.h"

#include <nettle/sha2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace fcdb {

class Sha256 {
public:
    Sha256();
    void add(const void *data, std::size_t size);
    std::string hex(); // lower-case hex digits; the hash is then spent
private:
    sha256_ctx ctx_;
};

// The file at path, read in pieces, each handed to piece in turn, and their SHA-256; throws
// FileError (side as given) when it cannot be read.
std::string hashFile(const std::string &path, FileSide side,
                     const std::function<void(std::string_view piece)> &piece = nullptr);

// Of the file at path; throws FileError when it cannot be read.
inline std::string sha256OfFile(const std::string &path) { return hashFile(path, FileSide::Other); }

} // namespace fcdb
