// discovery.cpp: listing the folders named, looking at every file found (on several threads) and
// telling the databases from what is passed over; files named twice are converted once.
#include "convert/discovery.h"

#include "convert/parallel.h"
#include "core/error.h"
#include "inspect/header.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_set>

namespace fcdb {

namespace fs = std::filesystem;

namespace {

// An entry of a folder: a file still to be looked at, or one already passed over (why set).
struct Entry {
    std::string path;
    bool listedRegular = false; // the folder's listing says it is a regular file
    std::optional<std::string> why;
    // Could not be looked at (no descriptor or memory left, a failing disk, no permission): it is
    // not plainly something else, so it is converted like a database, and fails there with the
    // reason unless the reason has passed.
    bool unreadable = false;
    std::optional<FileId> id;
    uint64_t size = 0;
};

// Looks at one entry found in a folder: sets why when it is passed over, unreadable when it
// cannot be looked at, else its identity and size. A file gone since the listing is passed over. A file the listing
// calls regular is opened straight away and the open file says the rest (one open, fstat, read and close); anything
// else is looked at by its path first, so that a pipe or a device is never opened.
void lookAt(Entry &e) {
    if (!e.listedRegular) {
        struct stat st {};
        if (::stat(e.path.c_str(), &st) != 0) {
            const int err = errno;
            struct stat link {};
            if (::lstat(e.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                e.why = "a link to nothing";
                return;
            }
            if (err == ENOENT)
                e.why = std::strerror(err);
            else
                e.unreadable = true;
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            e.why = "a folder (--recursive converts what it holds)";
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            e.why = "not a regular file";
            return;
        }
    }
    // O_NONBLOCK: should a pipe have taken the file's place since the listing, the open
    // does not wait for a writer.
    const int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            e.why = std::strerror(errno);
        else
            e.unreadable = true;
        return;
    }
    struct stat st {};
    unsigned char head[kSignatureEnd] = {};
    std::size_t got = 0;
    if (::fstat(fd, &st) != 0) {
        e.unreadable = true;
    } else if (S_ISDIR(st.st_mode)) {
        e.why = "a folder (--recursive converts what it holds)";
    } else if (!S_ISREG(st.st_mode)) {
        e.why = "not a regular file";
    } else {
        while (got < sizeof head) {
            const ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) e.unreadable = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (!e.unreadable && !hasSignature(std::span<const unsigned char>(head, got))) e.why = "not a database";
        e.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        e.size = static_cast<uint64_t>(st.st_size);
    }
    ::close(fd);
}

} // namespace

// What folder / name is, as std::filesystem joins them, without the name: prefix + name joins
// many names to one folder without parsing its path each time.
std::string joinPrefix(const fs::path &folder) {
    std::string prefix = folder.string();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

namespace {

// Adds the entries of folder (and with recursive, those of the folders below it) to entries, in
// the order the folder lists them. Only what the listing itself tells is settled here (a folder
// to go into, a link to a folder); the files are looked at later, on several threads. A folder
// named on the command line that cannot be read is an error; one found below it is passed over
// like any other unreadable entry.
void walkFolder(const fs::path &folder, bool recursive, bool named, std::vector<Entry> &entries) {
    DIR *dir = ::opendir(folder.c_str());
    int err = dir ? 0 : errno;
    const std::string prefix = joinPrefix(folder);
    while (dir) {
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            err = errno;
            break;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        Entry e;
        e.path = prefix;
        e.path += name;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(e.path.c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        }
        if (recursive && type == DT_DIR) {
            walkFolder(e.path, recursive, false, entries);
            continue;
        }
        struct stat target {};
        if (recursive && type == DT_LNK && ::stat(e.path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            e.why = "a link to a folder (not followed)";
        else if (type == DT_DIR)
            e.why = "a folder (--recursive converts what it holds)";
        e.listedRegular = type == DT_REG;
        entries.push_back(std::move(e));
    }
    if (dir) ::closedir(dir);
    if (!err) return;
    if (named) throw FileError::system(FileSide::Input, folder.string(), err);
    Entry e;
    e.path = folder.string();
    e.why = std::string("unreadable folder: ") + std::strerror(err);
    entries.push_back(std::move(e));
}

} // namespace

std::vector<Input> expandInputs(const std::vector<std::string> &args, bool recursive, unsigned threads,
                                std::vector<PassedOver> &passedOver) {
    struct Arg {
        bool folder = false;
        std::size_t first = 0, last = 0; // a folder's entries
        Input named;                     // a named file
        bool found = false;              // the named file's stat succeeded
    };
    std::vector<Arg> parts(args.size());
    std::vector<Entry> entries;
    for (std::size_t a = 0; a < args.size(); ++a) {
        std::error_code ec;
        parts[a].folder = fs::is_directory(args[a], ec);
        parts[a].first = entries.size();
        if (parts[a].folder) walkFolder(args[a], recursive, true, entries);
        parts[a].last = entries.size();
        parts[a].named.path = args[a];
    }
    forEachParallel(entries.size() + args.size(), threads, [&](std::size_t i) {
        if (i < entries.size()) {
            if (!entries[i].why) lookAt(entries[i]);
            return;
        }
        Arg &p = parts[i - entries.size()];
        struct stat st {};
        if (p.folder || p.named.path == "-" || ::stat(p.named.path.c_str(), &st) != 0) return;
        p.found = true;
        p.named.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        p.named.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        if (!S_ISREG(st.st_mode)) p.named.id.reset(); // a pipe is read, never written over
    });

    std::vector<Input> files;
    files.reserve(entries.size() + args.size());
    struct IdHash {
        std::size_t operator()(const FileId &id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
    };
    std::unordered_set<FileId, IdHash> ids;
    ids.reserve(entries.size() + args.size());
    std::set<std::string> names; // standard input, or paths that fail later on their own
    auto firstTime = [&](const Input &in, const std::optional<FileId> &seenAs) {
        if (seenAs) return ids.insert(*seenAs).second;
        return names.insert(in.path).second;
    };
    for (auto &p : parts) {
        if (!p.folder) {
            std::optional<FileId> seenAs;
            if (p.found) seenAs = p.named.id;
            if (firstTime(p.named, seenAs)) files.push_back(std::move(p.named));
            continue;
        }
        std::vector<std::size_t> inDir;
        for (std::size_t i = p.first; i < p.last; ++i) {
            if (entries[i].why)
                passedOver.push_back({entries[i].path, *entries[i].why});
            else
                inDir.push_back(i);
        }
        std::sort(inDir.begin(), inDir.end(),
                  [&](std::size_t x, std::size_t y) { return entries[x].path < entries[y].path; });
        for (std::size_t i : inDir) {
            if (entries[i].unreadable) entries[i].id.reset(); // told apart by its path
            Input in{std::move(entries[i].path), entries[i].id, entries[i].size};
            if (firstTime(in, in.id)) files.push_back(std::move(in));
        }
    }
    return files;
}

} // namespace fcdb
