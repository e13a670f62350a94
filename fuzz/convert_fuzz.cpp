// convert_fuzz.cpp: fuzz target for fcdb's conversion path. The input is a database file; it is
// exported through fcdb's libraries to every output format (CSV, TSV, JSON Lines, JSON, SQLite,
// HTML, SQL) into files on a memory file system, and each output is read back by the strict
// readers of testing/output_readers.h: every format must hold the same table (the same columns
// and the same values, record by record), and a refused file must leave no output behind. Byte 0 of the input chooses
// the text encoding: raw, auto (the detector's choice) or CP437.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/input.h"
#include "output/output.h"
#include "host/plugin.h"
#include "host/session.h"
#include "encoding/choice.h"
#include "export/pipeline.h"
#include "formats/writer.h"
#include "output_readers.h"
#include "open/open.h"

namespace fs = std::filesystem;

namespace {

using fcoutput::Table; // header row, then one row per record

[[noreturn]] void Violation(const std::string &what) {
    fprintf(stderr, "convert fuzz: %s\n", what.c_str());
    abort();
}

void Require(bool ok, const std::string &what) {
    if (!ok) Violation(what);
}

const char kWorkPrefix[] = "fcdb-convert-fuzz-";

// No output may grow beyond this. A header claiming 32767 records, each delivered again along
// a chain that ends early, and thousands of fields would otherwise write gigabytes into memory
// (one run left 24 GB in /dev/shm). Past it a write fails (EFBIG, with SIGXFSZ ignored), and the
// export is refused part way, which must leave nothing behind like any other refusal.
constexpr rlim_t kMaxOutputBytes = rlim_t{8} << 20;

void LimitOutputSize() {
    // Set at the first input, after libFuzzer has installed its own SIGXFSZ handler.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) Violation("cannot read the file size limit");
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxOutputBytes)
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kMaxOutputBytes ? kMaxOutputBytes : limit.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Violation("cannot set the file size limit");
}

fs::path WorkName(pid_t pid) { return kWorkPrefix + std::to_string(pid); }

void RemoveWorkDir() {
    std::error_code ec;
    fs::remove_all(fs::path("/dev/shm") / WorkName(getpid()), ec);
    fs::remove(fs::temp_directory_path() / WorkName(getpid()), ec);
}

// A run that crashed, timed out or was killed never reached its exit handler: its work folder
// (and the link to it) would stay in memory for good. Those of processes that no longer exist
// are removed; a live process, or one we may not signal, keeps its own.
void RemoveStaleWorkDirs() {
    for (const fs::path &parent : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
        // Other runs may be removing the same folders: no step here may throw.
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            if (name.rfind(kWorkPrefix, 0) != 0) continue;
            const std::string digits = name.substr(sizeof kWorkPrefix - 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(digits));
            if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
            std::error_code removeError;
            fs::remove_all(entry, removeError); // a link is removed, not followed
        }
    }
}

// Outputs live in memory (/dev/shm) but are reached through a link in the temporary folder:
// fcdb writes device paths directly, and the conversion path under test is the one that writes
// a temporary file and renames it into place.
const fs::path &WorkDir() {
    static const fs::path dir = [] {
        LimitOutputSize();
        RemoveStaleWorkDirs();
        const fs::path name = WorkName(getpid());
        fs::path link = fs::temp_directory_path() / name;
        if (!fs::exists("/dev/shm")) {
            fs::create_directories(link);
            return link;
        }
        fs::path shm = fs::path("/dev/shm") / name;
        fs::create_directories(shm);
        fs::remove(link);
        fs::create_directory_symlink(shm, link);
        std::atexit(RemoveWorkDir);
        return link;
    }();
    return dir;
}

std::string Slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::shared_ptr<const fcdb::FilterLibrary> Filter() {
    static std::shared_ptr<const fcdb::FilterLibrary> lib = fcdb::FilterLibrary::load(FUZZ_FILTER_PATH);
    return lib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    auto file = fcdb::FileBytes::fromBytes(bytes, "fuzz \"db\" <1>.fcdb");
    const std::string encoding = size > 0 && (data[0] & 1) ? "raw" : size > 0 && (data[0] & 2) ? "auto" : "CP437";
    const fcdb::Format formats[] = {fcdb::Format::Csv,    fcdb::Format::Tsv,  fcdb::Format::Jsonl, fcdb::Format::Json,
                                    fcdb::Format::Sqlite, fcdb::Format::Html, fcdb::Format::Sql};
    Table reference;
    bool haveReference = false;
    for (fcdb::Format format : formats) {
        const fs::path target = WorkDir() / (std::string("out.") + fcdb::formatExtension(format));
        fs::remove(target);
        // Opened as every front end opens it ("auto": the code page chosen from the file's own texts).
        fcdb::OpenRequest request;
        request.bytes = file;
        request.encoding = fcdb::EncodingOption::parse(encoding);
        std::optional<fcdb::OpenedDatabase> db;
        try {
            db = fcdb::openDatabase(Filter(), request);
        } catch (const fcdb::FileError &e) {
            Require(std::string(e.what()).size() > 0, "empty error message");
            return 0; // refused: the same for every format
        }
        fcdb::FilterSession &session = *db->session;
        fcdb::TextDecoder &decoder = db->decoder;
        fcdb::WriterOptions options;
        options.format = format;
        options.table = "t \"x\"; DROP TABLE y; --";
        // The columns the export keeps (its look at the records is undone, so it looks again).
        fcdb::TableInfo info = fcdb::describeTable(session, decoder, fcdb::chooseColumns(session, false));
        fcdb::ExportResult result;
        try {
            fcdb::OutputFile out(target.string());
            result = fcdb::exportRecords(session, out, options, decoder, false);
        } catch (const fcdb::FileError &e) {
            // A file whose reading never ends is refused part way: nothing may be left behind.
            Require(!fs::exists(target), "a failed export left its output file");
            Require(std::string(e.what()).size() > 0, "empty error message");
            return 0;
        }
        Require(fs::exists(target), "the export left no output");
        std::string text = format == fcdb::Format::Sqlite ? std::string() : Slurp(target);
        Table t;
        try {
            switch (format) {
            case fcdb::Format::Csv: t = fcoutput::parseDelimited(text, ',', "\r\n"); break;
            case fcdb::Format::Tsv: t = fcoutput::parseDelimited(text, '\t', "\n", true); break;
            case fcdb::Format::Jsonl: t = fcoutput::parseJsonLines(text, info.columns); break;
            case fcdb::Format::Json: t = fcoutput::parseJson(text, info.columns); break;
            case fcdb::Format::Sqlite: t = fcoutput::readSqlite(target, *options.table); break;
            case fcdb::Format::Html: t = fcoutput::parseHtml(text); break;
            case fcdb::Format::Sql: t = fcoutput::runSqlScript(text, *options.table); break;
            }
        } catch (const fcoutput::MalformedOutput &e) {
            Violation(e.what());
        }
        // A table of no columns is a header line and a line per record, all of them empty; a
        // delimited reader takes an empty line for one empty value, which TSV writes so too.
        if (info.columns.empty() && (format == fcdb::Format::Csv || format == fcdb::Format::Tsv))
            for (auto &row : t)
                if (row.size() == 1 && row[0].empty()) row.clear();
        // TSV writes a tab or a line break as a space: what it is held to is changed so.
        const bool tsv = format == fcdb::Format::Tsv;
        auto asTsv = [](Table table) {
            for (auto &row : table)
                for (auto &v : row) v = fcdb::tsvField(v);
            return table;
        };
        Require(!t.empty() && t.front() == (tsv ? asTsv({info.columns}).front() : info.columns),
                std::string(fcdb::formatName(format)) + ": columns differ");
        Require(t.size() == static_cast<size_t>(result.records) + 1,
                std::string(fcdb::formatName(format)) + ": record count differs");
        for (size_t r = 1; r < t.size(); ++r)
            Require(t[r].size() == info.columns.size(), std::string(fcdb::formatName(format)) + ": row width");
        if (!haveReference) {
            reference = t;
            haveReference = true;
        } else {
            Require(t == (tsv ? asTsv(reference) : reference),
                    std::string(fcdb::formatName(format)) + ": table differs from CSV's");
        }
        fs::remove(target);
    }
    return 0;
}
