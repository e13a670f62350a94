// output.h: where an export goes. A file target is written to a temporary file beside it and
// renamed into place only when complete, so a failure, an interrupt (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE) or a crash never leaves a partial file under the target's name. Standard output and
// existing non-regular targets (/dev/full, a FIFO) are written directly.
#pragma once

#include "core/input.h"

#include <string>
#include <string_view>

namespace fcdb {

class OutputFile {
public:
    // path "-" or "" means standard output. Throws FileError when the temporary file cannot be
    // created (unwritable folder...).
    explicit OutputFile(const std::string &path);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Buffered write; throws FileError when writing out the buffer fails (full disk...).
    void write(std::string_view data);
    // Flushes, syncs and closes, then renames the temporary file onto the target. Throws
    // FileError ("TARGET: No space left on device") when any step fails; the target is then
    // untouched.
    void commit();
    // For a writer that adds to an existing target instead of replacing it (SQLite): like
    // commit() for a temporary file written through workPath(), but it never replaces a file.
    // Returns false, the temporary file kept, when the target exists by now (another process
    // may have created it meanwhile) or the file system cannot rename without replacing.
    bool commitUnlessExists();
    // Gives up: the temporary file is removed, the target untouched.
    void abandon();

    // The target as messages name it ("<stdout>" for standard output).
    const std::string &displayName() const { return display_; }
    // The path as given ("-" or "" for standard output).
    const std::string &target() const { return target_; }
    // For writers that need to open a path themselves (SQLite): the temporary file's path,
    // to be written and closed before commit(). Empty for standard output and direct targets.
    const std::string &workPath() const { return tempPath_; }
    bool isFile() const { return !tempPath_.empty(); }
    // The path of the target as given (empty for standard output).
    const std::string &targetPath() const { return target_; }
    // Closes the stream without writing through it, for writers that use workPath().
    void releaseStream();

private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    void flushBuffer();

    std::string target_, display_, tempPath_;
    std::string buffer_; // written out at kFlushSize and on commit
    int fd_ = -1;
    bool ownsFd_ = false;
    bool done_ = false;
    int slot_ = -1; // entry in the signal handler's list of temporary files
};

// Throws FileError ("OUT: is the input database IN itself; nothing was written") when path, an
// output target, names the same file as input: an export must never replace the database it
// reads. Standard output ("-" or "") is checked too, when it is redirected to a file.
void refuseInputAsOutput(const FileBytes &input, const std::string &path);

// Installs the signal handlers that remove pending temporary files; called once by main.
void installOutputCleanup();

} // namespace fcdb
