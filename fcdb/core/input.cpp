// input.cpp: memory-mapped file bytes and the host side of the filter's read and seek.
#include "core/input.h"

#include "core/error.h"
#include "core/header.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace fcdb {

namespace {

// The most a database can hold: its block numbers name FC_MAX_BLOCKS blocks. A stream is read
// that far and no further, as the filter reads no further into a file.
constexpr std::size_t kMostADatabaseHolds = std::size_t{FC_MAX_BLOCKS} * FC_BLOCK_SIZE;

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

// Standard input and pipes are read into memory; their first bytes are checked for the database
// signature before the rest is read, so that a large stream of another kind is refused at once.
// At most what a database can hold is read; beyond that one byte tells whether the stream goes
// on (*cut), and the rest is left unread.
std::vector<unsigned char> readStream(int fd, const std::string &name, bool *cut) {
    std::vector<unsigned char> data;
    readUpTo(fd, name, data, kSignatureEnd);
    if (!hasSignature(data)) return data; // refused by the caller
    // In steps, so that a short stream does not cost the largest buffer.
    for (std::size_t want = 64 << 10;; want *= 4) {
        want = std::min(want, kMostADatabaseHolds);
        readUpTo(fd, name, data, want);
        if (data.size() < want || want == kMostADatabaseHolds) break;
    }
    if (data.size() == kMostADatabaseHolds) {
        unsigned char more;
        ssize_t n;
        do n = ::read(fd, &more, 1);
        while (n < 0 && errno == EINTR);
        *cut = n > 0;
    }
    return data;
}

// Files and disks are what an output could overwrite; a terminal or a pipe read as input is not
// harmed by output sent to it.
std::optional<FileId> identityOf(const struct stat &st) {
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace

std::shared_ptr<const FileBytes> FileBytes::open(const std::string &path) {
    std::shared_ptr<FileBytes> f(new FileBytes);
    if (path == "-") {
        f->name_ = "<stdin>";
        struct stat in {};
        if (fstat(0, &in) == 0) f->identity_ = identityOf(in);
        f->owned_ = readStream(0, f->name_, &f->streamCut_);
        f->data_ = f->owned_.data();
        f->size_ = f->owned_.size();
        return f;
    }
    f->name_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError::system(FileSide::Input, path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw FileError::system(FileSide::Input, path, e);
    }
    f->identity_ = identityOf(st);
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError(FileSide::Input, FileFault::NotAFile, path, "is a directory", EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        // Pipes and character devices cannot be mapped: read them like standard input.
        try {
            f->owned_ = readStream(fd, path, &f->streamCut_);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        f->data_ = f->owned_.data();
        f->size_ = f->owned_.size();
        return f;
    }
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= kReadBelow) {
        // Small files are read: mapping and unmapping costs more than the copy, and an unmapping
        // stops every thread of the process (convert's workers) to flush their address tables.
        const auto size = static_cast<std::size_t>(st.st_size);
        f->buffer_.reset(new unsigned char[size]);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, f->buffer_.get() + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                throw FileError::system(FileSide::Input, path, e);
            }
            if (n == 0) break; // the file shrank meanwhile: what is there is the file
            got += static_cast<std::size_t>(n);
        }
        f->data_ = f->buffer_.get();
        f->size_ = got;
    } else if (st.st_size > 0) {
        void *m = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            int e = errno;
            ::close(fd);
            throw FileError::system(FileSide::Input, path, e);
        }
        f->mapping_ = m;
        f->data_ = static_cast<const unsigned char *>(m);
        f->size_ = static_cast<std::size_t>(st.st_size);
    }
    ::close(fd);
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

FileBytes::~FileBytes() {
    if (mapping_) munmap(mapping_, size_);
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
