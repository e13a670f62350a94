// output.h: where an export goes. A file target is written to an unnamed file in the target's
// folder (O_TMPFILE) and linked in only when complete, so a failure, a signal (SIGKILL too) or a
// crash never leaves a partial file under the target's name, nor anything else (but in the
// instant a file it replaces is swapped: that takes a temporary name). Where the file
// system has no unnamed files, and for writers that open a path themselves (SQLite), a temporary
// file beside the target serves, renamed into place when complete and removed on a failure or
// when SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGQUIT ends the process (its name is registered for
// that before the file exists). Standard output and existing non-regular targets (/dev/full, a
// FIFO) are written directly.
//
// Outputs that belong to a group (convert's CommitGroup) are unnamed too: creating one takes no
// lock on the folder. The group makes each durable and only then gives it its name.
#pragma once

#include "input/input.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

// A complete output not yet under its name: its file (an open descriptor, or a named temporary
// file, or both) and its target. Moved from OutputFile to its group.
struct PendingOutput {
    int fd = -1;
    std::string tempPath; // empty for an unnamed file
    std::string target, display;
    int slot = -1; // entry in the signal handler's list of temporary files
    uint64_t bytes = 0;
    int tag = 0;                 // the caller's number for it, given back with a failure
    bool lookUpTarget = false;   // what the target is was not looked at when the output began
    std::optional<FileId> input; // a file the output must not replace
    std::string inputName;

    // Gives the file its target's name (replacing a file there) and closes it. Throws
    // FileError; the file is then removed.
    void place();
    // Removes the file; the target is untouched.
    void discard();

private:
    // A file is at the target: a folder is an error, a regular file is replaced (its
    // permissions kept), a device or pipe gets the bytes written into it (returns true).
    bool takeOverExisting();
};

// Where a group's outputs go when they are committed: it takes each complete output over and
// gives it its name later (convert's CommitGroup).
class OutputGroup {
public:
    // Thread-safe. Takes a complete output over.
    virtual void add(PendingOutput output) = 0;

protected:
    ~OutputGroup() = default;
};

// An output's bytes not yet written out are on the heap, or in a region mapped on their own
// (mapped bytes of it).
struct OutputBufferDeleter {
    std::size_t mapped = 0;
    void operator()(char *p) const;
};

class OutputFile {
public:
    // path "-" or "" means standard output. Throws FileError when the file cannot be created
    // (unwritable folder; a target there that cannot be replaced says it cannot be written).
    // With a group, commit() hands the finished file to it (tag identifies it in the group's
    // failure reports) instead of syncing and renaming it.
    explicit OutputFile(const std::string &path, OutputGroup *group = nullptr, int tag = 0);
    ~OutputFile(); // removes the file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Buffered write; throws FileError when writing out the buffer fails (full disk...).
    void write(std::string_view data);
    // Room for n more bytes in the buffer, for writers that build their text in place: write at
    // most n bytes there, then call advance() with the number written.
    char *room(std::size_t n) {
        if (capacity_ - used_ < n) makeRoom(n);
        return buffer_.get() + used_;
    }
    void advance(std::size_t n) {
        used_ += n;
        if (used_ >= kFlushSize) flushBuffer();
    }
    // Flushes, syncs and closes, then renames the temporary file onto the target. Throws
    // FileError ("TARGET: No space left on device") when any step fails; the target is then
    // untouched. In a group: flushes and hands the file over; the group reports what fails later.
    void commit();
    // For a writer that adds to an existing target instead of replacing it (SQLite): like
    // commit() for a temporary file written through workPath(), but it never replaces a file.
    // Returns false, the temporary file kept, when the target exists by now (another process
    // may have created it meanwhile) or the file system cannot rename without replacing.
    bool commitUnlessExists();
    // Gives up: the temporary file is removed, the target untouched.
    void abandon();
    // Throws FileError, as refuseInputAsOutput, when the target is input. A group's output is
    // checked when it is placed, which is when it could replace a file (a lookup of a missing
    // name waits for its folder's lock, held by the threads that name outputs).
    void refuseToReplace(const FileBytes &input);

    // The target as messages name it ("<stdout>" for standard output).
    const std::string &displayName() const { return display_; }
    // The path as given ("-" or "" for standard output).
    const std::string &target() const { return target_; }
    // For writers that need to open a path themselves (SQLite): the temporary file's path,
    // to be written and closed before commit(). Empty for standard output and direct targets.
    // An unnamed file gets a temporary name first.
    const std::string &workPath();
    bool isFile() const { return unnamed_ || !tempPath_.empty(); }
    // Whether commit() completed: the output is in place, or handed to its group.
    bool committed() const { return committed_; }
    // The path of the target as given (empty for standard output).
    const std::string &targetPath() const { return target_; }
    // Closes the stream without writing through it, for writers that use workPath().
    void releaseStream();

private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    void flushBuffer();
    void makeRoom(std::size_t n);
    void nameTemporary();

    std::string target_, display_, tempPath_;
    std::unique_ptr<char[], OutputBufferDeleter> buffer_; // written out at kFlushSize and on commit
    std::size_t used_ = 0, capacity_ = 0;
    uint64_t written_ = 0;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool unnamed_ = false; // an O_TMPFILE file, reached only through fd_
    bool done_ = false;
    bool committed_ = false;
    int slot_ = -1; // entry in the signal handler's list of temporary files
    OutputGroup *group_ = nullptr;
    int tag_ = 0;
    std::optional<FileId> input_; // for a group's output: what it must not replace
    std::string inputName_;
};

// Throws FileError ("OUT: is the input database IN itself; nothing was written") when path, an
// output target, names the same file as input: an export must never replace the database it
// reads. Standard output ("-" or "") is checked too, when it is redirected to a file.
void refuseInputAsOutput(const FileBytes &input, const std::string &path);

// The names in folder of temporary files made for outputs there named as in targets (file names,
// without folders), by any process, living or not: ".TARGET.fcdb-PID-START-XXXXXX" (TARGET
// shortened when the whole would pass the 255 bytes a name may have), or ".TARGET.fcdb-XXXXXX"
// as older versions named them. Empty when the folder cannot be read.
std::vector<std::string> temporariesOf(const std::string &folder, const std::vector<std::string> &targets);

// Installs the signal handlers that remove pending temporary files; called once by main.
void installOutputCleanup();

// While one is alive, on any thread, a signal that would end the process (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGQUIT) waits, and ends it when the last one ends: for a step that must not
// be cut short, such as a transaction in a database that is not fcdb's alone (cut short, it would
// leave a journal beside it).
class SignalsDeferred {
public:
    SignalsDeferred();
    ~SignalsDeferred();
    SignalsDeferred(const SignalsDeferred &) = delete;
    SignalsDeferred &operator=(const SignalsDeferred &) = delete;
};

} // namespace fcdb
