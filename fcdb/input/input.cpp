// input.cpp: an input's bytes read into memory, as far as its reach, and the host side of the
// filter's read and seek.
#include "input/input.h"

#include "core/error.h"
#include "inspect/header.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace fcdb {

namespace {

// Reads into data from its size on until it holds want bytes or the stream ends.
void readUpTo(int fd, const std::string &name, std::vector<unsigned char> &data, std::size_t want) {
    std::size_t got = data.size();
    data.resize(want);
    while (got < want) {
        const ssize_t n = ::read(fd, data.data() + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError::system(FileSide::Input, name, errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
}

// Whether one more byte follows: a stream that goes on past the reach.
bool streamGoesOn(int fd) {
    unsigned char more;
    ssize_t n;
    do n = ::read(fd, &more, 1);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// Standard input and pipes are read into memory; their first bytes are checked for the database
// signature before the rest is read, so that a large stream of another kind is refused at once.
// At most reach bytes are read; beyond that one byte tells whether the stream goes on (*cut),
// and the rest is left unread.
std::vector<unsigned char> readStream(int fd, const std::string &name, std::size_t reach, bool *cut) {
    std::vector<unsigned char> data;
    readUpTo(fd, name, data, std::min(kSignatureEnd, reach));
    if (!hasSignature(data)) return data; // refused by the caller
    // In steps, so that a short stream does not cost the largest buffer.
    for (std::size_t want = 64 << 10;; want *= 4) {
        want = std::min(want, reach);
        readUpTo(fd, name, data, want);
        if (data.size() < want || want == reach) break;
    }
    if (data.size() == reach) *cut = streamGoesOn(fd);
    return data;
}

// What tells that a regular file changed: a truncation or growth moves its size, a write its
// change and modification times. Where the file system gives a change after its times were asked
// for (as here, before the read) a time of its own, every write is seen; where it keeps times of
// the clock's tick only, a rewrite to the same size within the tick of the read can go unseen.
struct FileState {
    off_t size;
    struct timespec changed, modified;
    bool operator==(const FileState &o) const {
        return size == o.size && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState stateOf(const struct stat &st) { return {st.st_size, st.st_ctim, st.st_mtim}; }

FileState currentState(int fd, const std::string &path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) throw FileError::system(FileSide::Input, path, errno);
    return stateOf(st);
}

// Reads [0, want) of a regular file into buffer; the count read, short when the file ends first.
std::size_t readFile(int fd, const std::string &path, unsigned char *buffer, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buffer + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError::system(FileSide::Input, path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Fresh memory is faulted in by the read one page at a time (a thousand faults for 4 MiB);
// populated in one call beforehand it costs about a fifth less. Memory the allocator hands on from
// an input read before (convert's next file) is present already, as its last page tells, and is
// left as it is. Only a hint: where the call fails, the read faults the pages in as before. Small
// buffers come from memory already present.
constexpr std::size_t kPopulateFrom = 256 << 10;

void populate(unsigned char *buffer, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (size < kPopulateFrom) return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t from = (at + page - 1) & ~(page - 1), to = (at + size) & ~(page - 1);
    if (to <= from) return;
    unsigned char present = 0;
    if (mincore(reinterpret_cast<void *>(to - page), page, &present) == 0 && (present & 1)) return;
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)size;
#endif
}

// A file changing under every read of it is refused after this many.
constexpr int kReadTries = 3;

// Files and disks are what an output could overwrite; a terminal or a pipe read as input is not
// harmed by output sent to it.
std::optional<FileId> identityOf(const struct stat &st) {
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Closes a descriptor when its reading ends, however it ends.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

std::shared_ptr<const FileBytes> FileBytes::open(const std::string &path, std::size_t reach) {
    std::shared_ptr<FileBytes> f(new FileBytes);
    f->reach_ = reach;
    if (path == "-") {
        f->name_ = "<stdin>";
        struct stat in {};
        if (fstat(0, &in) == 0) f->identity_ = identityOf(in);
        f->owned_ = readStream(0, f->name_, reach, &f->streamCut_);
        f->data_ = f->owned_.data();
        f->size_ = f->owned_.size();
        return f;
    }
    f->name_ = path;
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw FileError::system(FileSide::Input, path, errno);
    struct stat st {};
    if (fstat(file.fd, &st) != 0) throw FileError::system(FileSide::Input, path, errno);
    f->identity_ = identityOf(st);
    if (S_ISDIR(st.st_mode)) throw FileError(FileSide::Input, FileFault::NotAFile, path, "is a directory", EISDIR);
    if (!S_ISREG(st.st_mode)) {
        // Pipes and character devices are read like standard input.
        f->owned_ = readStream(file.fd, path, reach, &f->streamCut_);
        f->data_ = f->owned_.data();
        f->size_ = f->owned_.size();
        return f;
    }
    // Read, not mapped: a mapped file truncated or rewritten while it is read kills the process
    // (SIGBUS) or changes under the reader, and a database is small enough (reach bounds it) that
    // the copy costs little beside reading its records. The file's state before and after the
    // read tells whether it changed meanwhile; then it is read again.
    FileState before = stateOf(st);
    std::size_t capacity = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kReadTries)
            throw FileError(FileSide::Input, FileFault::Io, path,
                            "changed while being read (tried " + std::to_string(kReadTries) + " times)");
        const std::size_t want = before.size > 0 ? std::min(static_cast<std::size_t>(before.size), reach) : 0;
        if (!f->buffer_ || want > capacity) {
            capacity = want;
            f->buffer_.reset(new unsigned char[std::max<std::size_t>(capacity, 1)]);
            populate(f->buffer_.get(), capacity);
        }
        const std::size_t got = readFile(file.fd, path, f->buffer_.get(), want);
        const FileState after = currentState(file.fd, path);
        if (got == want && after == before) {
            f->size_ = got;
            f->streamCut_ = static_cast<uint64_t>(before.size) > reach;
            break;
        }
        before = after;
    }
    f->data_ = f->buffer_.get();
    return f;
}

std::shared_ptr<const FileBytes> FileBytes::fromBytes(std::vector<unsigned char> bytes, std::string displayName) {
    std::shared_ptr<FileBytes> f(new FileBytes);
    f->owned_ = std::move(bytes);
    f->data_ = f->owned_.data();
    f->size_ = f->owned_.size();
    f->name_ = std::move(displayName);
    return f;
}

std::shared_ptr<const FileBytes> FileBytes::fromBytes(std::vector<unsigned char> bytes, std::string displayName,
                                                      std::optional<FileId> identity) {
    std::shared_ptr<FileBytes> f(new FileBytes);
    f->owned_ = std::move(bytes);
    f->data_ = f->owned_.data();
    f->size_ = f->owned_.size();
    f->name_ = std::move(displayName);
    f->identity_ = identity;
    return f;
}

Problem FileBytes::cutWarning() const {
    return {.kind = ProblemKind::InputCut, .path = name_, .limit = static_cast<long>(reach_)};
}

HostInput::HostInput(std::shared_ptr<const FileBytes> bytes) : bytes_(std::move(bytes)) {
    object_.base.read = &HostInput::readThunk;
    object_.base.seek = &HostInput::seekThunk;
    object_.owner = this;
}

int32_t HostInput::readThunk(InputObject *self, void *buffer, uint32_t size, uint32_t *count) {
    return reinterpret_cast<Object *>(self)->owner->read(buffer, size, count);
}

int32_t HostInput::seekThunk(InputObject *self, int32_t origin, int32_t offset) {
    return reinterpret_cast<Object *>(self)->owner->seek(origin, offset);
}

int32_t HostInput::read(void *buffer, uint32_t size, uint32_t *count) {
    if (++reads_ + seeks_ > limit_) cutOff_ = true;
    uint64_t left = position_ < static_cast<int64_t>(bytes_->size()) ? bytes_->size() - position_ : 0;
    uint32_t n = cutOff_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(size, left));
    if (n) std::memcpy(buffer, bytes_->bytes().data() + position_, n);
    int64_t at = position_;
    position_ += n;
    *count = n;
    if (observer_) observer_->onRead(at, size, n, 0);
    return 0;
}

int32_t HostInput::seek(int32_t origin, int32_t offset) {
    if (reads_ + ++seeks_ > limit_) cutOff_ = true;
    int32_t result = 0;
    if (cutOff_ || origin != 0 || offset < 0 || static_cast<uint64_t>(offset) >= bytes_->size())
        result = -1;
    else
        position_ = offset;
    if (observer_) observer_->onSeek(origin, offset, result);
    return result;
}

} // namespace fcdb
