// input.h: the bytes of one input file and the InputObject through which the filter reads them.
#pragma once

#include "fcfilter.h"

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

// The whole content of one input: regular files are memory-mapped, or read when small; standard
// input and tests hold it in memory. Immutable once made, so several readers may share it (and
// always held by a shared_ptr, so that one reader can hand it on: a repaired image that would be
// the input byte for byte is the input itself).
class FileBytes : public std::enable_shared_from_this<FileBytes> {
public:
    // Maps a regular file. "-" reads standard input into memory, at most what a database can
    // hold (4 MiB); the rest of a longer stream is not read (streamCut()). Throws FileError for a missing,
    // unreadable or non-regular file. An empty file maps to zero bytes (no error here).
    static std::shared_ptr<const FileBytes> open(const std::string &path);
    static std::shared_ptr<const FileBytes> fromBytes(std::vector<unsigned char> bytes,
                                                      std::string displayName = "<memory>");
    // Bytes made from another file's (a repaired image of it), named like it and standing for
    // it, so that no output made from them replaces that file.
    static std::shared_ptr<const FileBytes> fromBytes(std::vector<unsigned char> bytes, std::string displayName,
                                                      std::optional<FileId> identity);
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    std::span<const unsigned char> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    // The name messages use: the path as given, or "<stdin>".
    const std::string &name() const { return name_; }
    // The file the bytes came from (standard input's too, when it is a file); none for bytes
    // made in memory.
    const std::optional<FileId> &identity() const { return identity_; }
    // A stream (standard input, a pipe) went on past what a database can hold; the rest was not
    // read, as the filter would not read a file's bytes beyond its highest block.
    bool streamCut() const { return streamCut_; }

private:
    FileBytes() = default;
    static constexpr uint64_t kReadBelow = 256 << 10; // smaller regular files are read, not mapped
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    void *mapping_ = nullptr; // munmap'ed on destruction when set
    std::vector<unsigned char> owned_;
    std::unique_ptr<unsigned char[]> buffer_; // a small file's bytes, read (not zero-filled first)
    std::string name_;
    std::optional<FileId> identity_;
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
