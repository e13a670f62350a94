// checksum.h: SHA-256 of a file's bytes, as a bag's manifest lists them (nettle's SHA-256).
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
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

// Of the file at path, read in pieces; throws FileError when it cannot be read.
std::string sha256OfFile(const std::string &path);

} // namespace fcdb
