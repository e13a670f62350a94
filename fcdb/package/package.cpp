// package.cpp: the package built in a hidden folder beside its final place, every file in it
// written and synced through OutputFile, then the folder synced and renamed into place without
// replacing anything.
#include "package/package.h"

#include "core/error.h"
#include "output/output.h"
#include "export/pipeline.h"
#include "open/open.h"
#include "package/checksum.h"
#include "package/codebook.h"
#include "validate/report.h"

#include "fcfilter.h"
#include "fcformat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace fcdb {

namespace fs = std::filesystem;

namespace {

// Removes the folder being built unless it was put in place.
struct Building {
    std::string path;
    // Stays false until the rename has succeeded, so any exception that leaves writePackage before
    // then makes the destructor delete the half-built folder.
    bool placed = false;
    ~Building() {
        // The path is empty until mkdtemp has succeeded; before that there is nothing to remove.
        if (placed || path.empty()) return;
        // The overload taking an error_code reports a failed removal there instead of throwing:
        // this destructor may run while another exception unwinds, and a second one leaving it
        // would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void makeFolder(const std::string &path) {
    // The mode is cut down by the process's umask. A path that exists already is accepted as it
    // is, and mkdir makes one level only, so callers must make a parent before its child.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw FileError::system(FileSide::Output, path, errno);
}

// Syncing a folder makes its entries durable, that is, the names of the files and folders in it.
// The contents of the files are synced apart from this.
void syncFolder(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError::system(FileSide::Output, path, errno);
    const int r = ::fsync(fd);
    // Saved before close, which may set errno itself and hide the reason fsync failed.
    const int e = errno;
    ::close(fd);
    if (r != 0) throw FileError::system(FileSide::Output, path, e);
}

void writeText(const std::string &path, const std::string &text) {
    OutputFile out(path);
    out.write(text);
    out.commit();
}

// Copies the source into the package, its checksum taken from the bytes as they are read.
std::string copyOriginal(const std::string &from, const std::string &to, std::uint64_t &size) {
    OutputFile out(to);
    // The caller's counter starts again from zero and grows with each piece, so the copy, its size
    // and its checksum all describe the same single reading of the source.
    size = 0;
    const std::string hex = hashFile(from, FileSide::Input, [&](std::string_view piece) {
        out.write(piece);
        size += piece.size();
    });
    out.commit();
    return hex;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The date is in UTC, so near midnight it can differ from the local one. Its ten characters
    // and the closing zero fit the 16 bytes of buf.
    gmtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

} // namespace

PackageResult writePackage(const std::shared_ptr<const FilterLibrary> &filter, const PackageRequest &request) {
    const std::string name = tableNameFor(request.source);
    const fs::path folder = request.folder.empty() ? fs::path(".") : fs::path(request.folder);
    const std::string target = (folder / name).string();
    std::error_code ec;
    // symlink_status does not follow links, so even a link pointing nowhere counts as something
    // being there. This early check spares the work of building; the rename at the end is what
    // settles it.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found)
        throw FileError(FileSide::Output, FileFault::Refused, target, "is there already; a package is never replaced");

    // The source is opened before anything is created on disk, so one that cannot be opened leaves
    // no folder behind.
    OpenRequest open;
    open.path = request.source;
    open.encoding = request.encoding;
    open.recovery = request.recover ? Recovery::OnRefusal : Recovery::Off;
    open.allColumns = true; // a package keeps every field, the empty unnamed ones too
    OpenedDatabase db = openDatabase(filter, open);

    // An error here is not thrown: if the folder is missing afterwards, mkdtemp below fails in it
    // and reports that.
    fs::create_directories(folder, ec);
    Building building;
    {
        // Built beside the target so that the final rename stays within one file system, as rename
        // cannot cross to another. For the name "x" in "out" the pattern is
        // "out/.x.package-XXXXXX", and mkdtemp overwrites the six X with characters that make it
        // unique.
        std::string pattern = (folder / ("." + name + ".package-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw FileError::system(FileSide::Output, pattern, errno);
        building.path = pattern;
    }
    const fs::path root(building.path);
    makeFolder((root / "data").string());
    makeFolder((root / "data" / "original").string());

    Codebook book;
    book.source = request.source;
    // Kept relative to the package's root with forward slashes, because the same string serves as
    // the path under root, as the codebook's entry and as the manifest's.
    book.original = "data/original/" + fs::path(request.source).filename().string();
    book.sha256 = copyOriginal(request.source, (root / book.original).string(), book.size);

    PackageResult result;
    result.warnings = db.warnings;
    WriterOptions options;
    options.allColumns = true;
    {
        book.data.push_back("data/" + name + ".csv");
        OutputFile csv((root / book.data.back()).string());
        const ExportResult r = exportRecords(*db.session, csv, options, db.decoder, false);
        // The counts and warnings come from the CSV export alone. The SQLite export's result is
        // dropped, so a warning both would give is not listed twice.
        result.records = r.records;
        for (const Problem &p : r.warnings) result.warnings.push_back(p);
        book.headerRecords = r.headerCount;
    }
    if (request.sqlite) {
        book.data.push_back("data/" + name + ".sqlite");
        // The second export reads through a session of its own, not the one the CSV export has
        // already gone through.
        const auto again = db.reopen();
        OutputFile sqlite((root / book.data.back()).string());
        options.format = Format::Sqlite;
        options.table = name;
        exportRecords(*again, sqlite, options, db.decoder, false);
    }

    const TableInfo table = describeTable(*db.session, db.decoder);
    for (std::size_t i = 0; i < db.session->fields().size(); ++i) {
        const auto &f = db.session->fields()[i];
        // The column stays empty for a field beyond the table's columns, instead of reading past
        // the end of that list.
        book.fields.push_back({db.decoder.toUtf8(f.name), i < table.columns.size() ? table.columns[i] : "", f.width});
    }
    book.variant = db.session->header().newVariant ? "new" : "old";
    book.records = result.records;
    book.encoding = db.choice;
    book.warnings = result.warnings;
    if (db.recovery) {
        book.recovery = Codebook::Recovered{db.recovery->summary(), db.recovery->counts};
        result.recoverySummary = db.recovery->summary();
    }
    // Validation is given the source's own path, so the level describes the file as it was handed
    // in, even when the data came from recovery.
    const Validation validation = validateFile(filter, request.source);
    book.level = levelName(validation.level);
    writeText((root / "data" / "validation.xml").string(), validationXml({validation}, request.version));
    // With the replace handler, bytes that are not valid UTF-8, as a file name may hold, become
    // replacement characters; the default handler would throw and stop the package.
    writeText((root / "data" / "codebook.json").string(),
              codebookJson(book).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    writeText((root / "data" / "codebook.md").string(), codebookMarkdown(book));

    // The bag: every payload file's checksum, then the tag files and theirs.
    std::vector<std::string> payload = {book.original, "data/codebook.json", "data/codebook.md", "data/validation.xml"};
    payload.insert(payload.end(), book.data.begin(), book.data.end());
    // Sorted so that the manifest's order does not depend on the order in which the files were
    // added.
    std::sort(payload.begin(), payload.end());
    std::string manifest;
    std::uint64_t octets = 0;
    for (const std::string &p : payload) {
        const std::string path = (root / p).string();
        // The original's checksum was taken while it was copied and is reused here; the other
        // files are read back from the package.
        manifest += (p == book.original ? book.sha256 : sha256OfFile(path)) + "  " + p + "\n";
        octets += fs::file_size(path);
    }
    writeText((root / "manifest-sha256.txt").string(), manifest);
    writeText((root / "bagit.txt").string(), "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
    // Payload-Oxum is the payload's total bytes, a dot and its number of files: five files of
    // 12000 bytes together give "12000.5". Tag files are not counted.
    writeText((root / "bag-info.txt").string(),
              "Bagging-Date: " + today() + "\nPayload-Oxum: " + std::to_string(octets) + "." +
                  std::to_string(payload.size()) + "\nExternal-Description: " FCFILTER_FORMAT_NAME " database " +
                  fs::path(request.source).filename().string() + " (" FC_PUID "), its data, codebook and validation\n");
    std::string tags;
    // Comes after all three tag files are written, since it hashes them from disk. The tag
    // manifest does not list itself.
    for (const char *t : {"bag-info.txt", "bagit.txt", "manifest-sha256.txt"})
        tags += sha256OfFile((root / t).string()) + "  " + t + "\n";
    writeText((root / "tagmanifest-sha256.txt").string(), tags);

    // Synced from the innermost folder outwards and before the rename, so that a crash cannot
    // leave the final name on a folder whose entries were never stored.
    syncFolder((root / "data" / "original").string());
    syncFolder((root / "data").string());
    syncFolder(root.string());
    // RENAME_NOREPLACE makes the check and the move one step: a target that appeared since the
    // check at the start makes the call fail instead of being replaced.
    if (::renameat2(AT_FDCWD, building.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        throw errno == EEXIST || errno == ENOTEMPTY
            ? FileError(FileSide::Output, FileFault::Refused, target, "is there already; a package is never replaced")
            : FileError::system(FileSide::Output, target, errno);
    building.placed = true;
    // The new name is an entry of the parent folder, so that folder needs its own sync for the
    // rename to last.
    syncFolder(folder.string());
    result.folder = target;
    return result;
}

} // namespace fcdb
