// output.cpp: an output file from its making to its commit: buffered writes, the hand-over of a
// group's outputs, and the refusal of an output that is the input. Where its file is made and
// placed is placing.cpp's, its buffer's growth buffers.cpp's, the signal's part pending.cpp's.
#include "output/output.h"

#include "core/error.h"
#include "output/buffers.h"
#include "output/pending.h"
#include "output/placing.h"
#include "output/temporary_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fcdb {

using namespace outputs;

void refuseInputAsOutput(const FileBytes &input, const std::string &path) {
    if (!input.identity()) return;
    const bool toStdout = path.empty() || path == "-";
    struct stat st {};
    if ((toStdout ? ::fstat(1, &st) : ::stat(path.c_str(), &st)) != 0) return; // a new file
    if (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != *input.identity()) return;
    throw FileError(FileSide::Output, FileFault::Refused, toStdout ? std::string("<stdout>") : path,
                    "is the input database " + input.name() + " itself; nothing was written");
}

OutputFile::OutputFile(const std::string &path, OutputGroup *group, int tag) : target_(path), tag_(tag) {
    if (path.empty() || path == "-") {
        display_ = "<stdout>";
        fd_ = 1;
        return;
    }
    display_ = path;
    // A group's outputs leave the target alone until they are placed (PendingOutput::place
    // looks at it then): a lookup of a name a folder does not hold waits for the folder's lock,
    // which other threads hold while they name their outputs.
    struct stat st {};
    const bool exists = !group && ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw FileError(FileSide::Output, FileFault::NotAFile, path, "is a directory", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and pipes cannot be replaced by a rename; they get the bytes directly.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw outputError(path, errno);
        ownsFd_ = true;
        return;
    }
    group_ = group;
    int fd = -1;
    if (canNameUnnamedFiles()) {
        // An unnamed file has no name until it is complete, so that not even SIGKILL leaves
        // anything behind; where the file system has none, a named temporary file serves. It
        // cannot be opened by others, so it gets the usual permissions from the start, as any
        // new file does (a file it replaces gives it its own when it is placed). The leftovers
        // of killed runs are still tidied (by a group's outputs when one takes a temporary name).
        if (!group_) removeDeadTemporaries(folderOf(path));
        fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd >= 0;
    }
    if (fd < 0) {
        std::string name;
        int slot = -1;
        fd = makeTemporary(name, slot, path);
        if (fd < 0) throw cannotCreate(path, exists, errno);
        tempPath_ = std::move(name); // nothing from the file's creation on may throw
        slot_ = slot;
        // The file is private until here; an export gets the usual permissions (or keeps those
        // of the file it replaces).
        ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~fileModeMask()));
    }
    fd_ = fd;
    ownsFd_ = true;
}

OutputFile::~OutputFile() {
    if (!done_) abandon();
    keepSpare(buffer_, capacity_);
}

void OutputFile::write(std::string_view data) {
    if (fd_ < 0) throw FileError(FileSide::Output, FileFault::Other, display_, "output already closed");
    std::memcpy(room(data.size()), data.data(), data.size());
    advance(data.size());
}

void OutputFile::flushBuffer() {
    if (fd_ < 0) {
        used_ = 0;
        throw FileError(FileSide::Output, FileFault::Other, display_, "output already closed");
    }
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            used_ = 0;
            throw outputError(display_, e);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
}

void OutputFile::nameTemporary() {
    if (!unnamed_) return;
    tempPath_ = linkUnderTemporaryName(fd_, target_, display_, slot_);
    unnamed_ = false;
}

const std::string &OutputFile::workPath() {
    nameTemporary();
    return tempPath_;
}

void OutputFile::releaseStream() {
    used_ = 0;
    nameTemporary(); // closing an unnamed file would delete it
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

void OutputFile::commit() {
    if (done_) return;
    if (fd_ >= 0) {
        if (used_) flushBuffer();
        if (ownsFd_ && group_) {
            // The group sends the bytes to the disk, off this thread.
        } else if (ownsFd_) {
            if (isFile() && ::fsync(fd_) != 0) throw outputError(display_, errno);
            if (!unnamed_) {
                const int fd = fd_;
                fd_ = -1;
                ownsFd_ = false;
                if (::close(fd) != 0) throw outputError(display_, errno);
            }
        }
    }
    if (isFile()) {
        PendingOutput p;
        p.fd = ownsFd_ ? fd_ : -1;
        p.tempPath = tempPath_;
        p.target = target_;
        p.display = display_;
        p.slot = slot_;
        p.bytes = written_;
        p.tag = tag_;
        p.lookUpTarget = group_ != nullptr;
        p.input = input_;
        p.inputName = inputName_;
        fd_ = -1;
        ownsFd_ = false;
        unnamed_ = false;
        tempPath_.clear();
        slot_ = -1;
        done_ = true;
        if (group_)
            group_->add(std::move(p));
        else
            p.place();
        committed_ = true;
        return;
    }
    done_ = true;
    committed_ = true;
}

bool OutputFile::commitUnlessExists() {
    if (done_ || tempPath_.empty() || fd_ >= 0)
        throw FileError(FileSide::Output, FileFault::Other, display_, "output not written through its path");
    // The writer closed the file without syncing it; it must be on disk before it has a name.
    const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw outputError(display_, errno);
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    ::close(fd);
    if (!synced) throw outputError(display_, syncErrno);
    // Rename without replacing; where the file system lacks that, a hard link does the same.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            if (errno == EEXIST) return false;
            throw outputError(display_, errno);
        }
        if (::link(tempPath_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST || errno == EPERM || errno == ENOTSUP) return false;
            throw outputError(display_, errno);
        }
        ::unlink(tempPath_.c_str());
    }
    unregisterPending(slot_);
    slot_ = -1;
    tempPath_.clear();
    done_ = true;
    return true;
}

void OutputFile::refuseToReplace(const FileBytes &input) {
    if (group_ && isFile()) {
        input_ = input.identity();
        inputName_ = input.name();
        return;
    }
    refuseInputAsOutput(input, target_);
}

void OutputFile::abandon() {
    // Bytes not yet written stay unwritten: standard output gets nothing of an export that
    // failed before its first megabyte.
    used_ = 0;
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    unnamed_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        unregisterPending(slot_);
        slot_ = -1;
    }
    done_ = true;
}

} // namespace fcdb
