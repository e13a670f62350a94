// input.h: the bytes of one input file and the InputObject through which the filter reads them.
#pragma once

#include "core/problem.h"
#include "core/reach.h"

#include "fcfilter.h"
#include "fcformat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fcdb {

// A file as the file system knows it: the same device and inode however the path is spelled
// (./a, dir/../a, a hard link, a symbolic link to it).
struct FileId {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileId &) const = default;
};

// The whole content of one input, as far as it is read, held in memory: a regular file, standard
// input, a pipe, or bytes made in memory. Immutable once made, so several readers may share it
// (and always held by a shared_ptr, so that one reader can hand it on: a repaired image that
// would be the input byte for byte is the input itself). Nothing reads the file again once it is
// made, so a file truncated or rewritten afterwards changes nothing here.
class FileBytes : public std::enable_shared_from_this<FileBytes> {
public:
    // Reads a file, or standard input for "-", into memory: at most `reach` bytes
    // (kDatabaseReach or kRecoveryReach); the rest of a longer input is not read (streamCut()).
    // A regular file that changes while it is read (its size or change time moves) is read
    // again; one that keeps changing is refused ("changed while being read"). Throws FileError
    // for a missing, unreadable or non-regular file. An empty file gives zero bytes (no error here).
    static std::shared_ptr<const FileBytes> open(const std::string &path, std::size_t reach = kDatabaseReach);
    static std::shared_ptr<const FileBytes> fromBytes(std::vector<unsigned char> bytes,
                                                      std::string displayName = "<memory>");
    // Bytes made from another file's (a repaired image of it), named like it and standing for
    // it, so that no output made from them replaces that file.
    static std::shared_ptr<const FileBytes> fromBytes(std::vector<unsigned char> bytes, std::string displayName,
                                                      std::optional<FileId> identity);
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    std::span<const unsigned char> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    // The name messages use: the path as given, or "<stdin>".
    const std::string &name() const { return name_; }
    // The file the bytes came from (standard input's too, when it is a file); none for bytes
    // made in memory.
    const std::optional<FileId> &identity() const { return identity_; }
    // The input went on past the reach it was read with; the rest was not read.
    bool streamCut() const { return streamCut_; }
    std::size_t reach() const { return reach_; }
    // What a warning says of that: "the input goes on past the 4 MiB a database can hold; the
    // rest was not read" (or "... the 16 MiB recovery reads; ..."), when streamCut().
    Problem cutWarning() const;

private:
    FileBytes() = default;
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<unsigned char> owned_;
    std::unique_ptr<unsigned char[]> buffer_; // a regular file's bytes, read (not zero-filled first)
    std::string name_;
    std::optional<FileId> identity_;
    std::size_t reach_ = kDatabaseReach;
    bool streamCut_ = false;
};

// Sees every read and seek the filter asks of the input (fcdb trace, tests).
class InputObserver {
public:
    virtual ~InputObserver() = default;
    virtual void onSeek(int32_t origin, int32_t offset, int32_t result) = 0;
    virtual void onRead(int64_t position, uint32_t size, uint32_t count, int32_t result) = 0;
};

// The InputObject handed to VwLocalUp. The object passed to the filter is `object()`; the
// filter's read and seek land back here.
//   seek(self, 0, offset): succeeds when 0 <= offset < size and sets the position; any other
//     origin or offset fails and leaves the position unchanged.
//   read(self, buf, size, count): copies min(size, bytes left) from the position, advances it,
//     stores the count, returns 0.
class HostInput {
public:
    explicit HostInput(std::shared_ptr<const FileBytes> bytes);
    HostInput(const HostInput &) = delete;
    HostInput &operator=(const HostInput &) = delete;

    InputObject *object() { return &object_.base; }
    void setObserver(InputObserver *observer) { observer_ = observer; }
    int64_t position() const { return position_; }
    uint64_t readCalls() const { return reads_; }
    uint64_t seekCalls() const { return seeks_; }
    // Makes every later read deliver 0 bytes and every seek fail: how a session stops a filter
    // call that runs away on a damaged file.
    void cutOff() { cutOff_ = true; }
    // Cuts the input off once more than `calls` further reads and seeks have been made.
    void limitCalls(uint64_t calls) { limit_ = reads_ + seeks_ + calls; }
    bool isCutOff() const { return cutOff_; }
    const FileBytes &file() const { return *bytes_; }

private:
    struct Object {
        InputObject base; // first member: the filter's pointer is also a pointer to Object
        HostInput *owner;
    };
    static int32_t readThunk(InputObject *self, void *buffer, uint32_t size, uint32_t *count);
    static int32_t seekThunk(InputObject *self, int32_t origin, int32_t offset);
    int32_t read(void *buffer, uint32_t size, uint32_t *count);
    int32_t seek(int32_t origin, int32_t offset);

    Object object_{};
    std::shared_ptr<const FileBytes> bytes_;
    int64_t position_ = 0;
    uint64_t reads_ = 0, seeks_ = 0;
    bool cutOff_ = false;
    uint64_t limit_ = UINT64_MAX;
    InputObserver *observer_ = nullptr;
};

} // namespace fcdb
