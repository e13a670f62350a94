// checksum.cpp: SHA-256 through nettle, loaded when the first hash is made (libraries/lazy_library.h).
#include "package/checksum.h"

#include "core/error.h"
#include "libraries/lazy_library.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef FCDB_NETTLE_SONAME
// A build may define another soname. Whatever is loaded must lay out sha256_ctx as the included
// nettle/sha2.h does, since the context's storage is sized by that header.
#define FCDB_NETTLE_SONAME "libnettle.so.8"
#endif

namespace fcdb {

namespace {

// nettle's names for them: sha256_init and the others are its macros for these.
struct NettleRoutines {
    // decltype only takes the types from nettle's header; it calls nothing and leaves no symbol
    // for the linker to resolve.
    decltype(&nettle_sha256_init) init;
    decltype(&nettle_sha256_update) update;
    decltype(&nettle_sha256_digest) digest;
};

// The static is filled by the first call, and other threads calling meanwhile wait for it. Should
// the lambda throw, it stays unset and the next call tries again.
const NettleRoutines &nettle() {
    static const NettleRoutines routines = [] {
        void *library = loadLibrary(FCDB_NETTLE_SONAME);
        const auto routine = [&](const char *name) { return librarySymbol(library, FCDB_NETTLE_SONAME, name); };
        return NettleRoutines{reinterpret_cast<decltype(&nettle_sha256_init)>(routine("nettle_sha256_init")),
                              reinterpret_cast<decltype(&nettle_sha256_update)>(routine("nettle_sha256_update")),
                              reinterpret_cast<decltype(&nettle_sha256_digest)>(routine("nettle_sha256_digest"))};
    }();
    return routines;
}

} // namespace

Sha256::Sha256() : ctx_{} { nettle().init(&ctx_); }

// Pieces may be cut anywhere: adding "ab" then "c" hashes the same as "abc". nettle takes the size
// before the data.
void Sha256::add(const void *data, std::size_t size) {
    nettle().update(&ctx_, size, static_cast<const uint8_t *>(data));
}

std::string Sha256::hex() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    nettle().digest(&ctx_, SHA256_DIGEST_SIZE, digest);
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : digest) {
        // The high four bits go first, so the byte 0x3f becomes "3f" and the 32 bytes become 64
        // digits.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string hashFile(const std::string &path, FileSide side, const std::function<void(std::string_view piece)> &piece) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError::system(side, path, errno);
    Sha256 h;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the read's error is kept before it.
            const int e = errno;
            ::close(fd);
            throw FileError::system(side, path, e);
        }
        if (n == 0) break;
        h.add(buffer, static_cast<std::size_t>(n));
        if (piece) {
            // The descriptor is a plain int that no destructor closes, so an exception from the
            // callback has to pass through here.
            try {
                piece(std::string_view(buffer, static_cast<std::size_t>(n)));
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
    }
    ::close(fd);
    return h.hex();
}

} // namespace fcdb
