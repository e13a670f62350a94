// convert_fuzz.cpp: fuzz target for fcdb's conversion path. The input is a database file; it is
// exported through fcdb-core to every output format (CSV, TSV, JSON Lines, JSON, SQLite, HTML)
// into files on a memory file system, and each output is parsed back: every format must hold
// the same table (the same columns and the same values, record by record), and a refused file
// must leave no output behind. Byte 0 of the input chooses the text encoding.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/input.h"
#include "core/output.h"
#include "core/plugin.h"
#include "core/session.h"
#include "export/pipeline.h"
#include "formats/writer.h"

namespace fs = std::filesystem;

namespace {

using Table = std::vector<std::vector<std::string>>; // header row, then one row per record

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

// RFC 4180 with the given separator and line end, or (tsv) TSV: no quoting, no escapes. Fails on
// anything malformed.
Table ParseDelimited(const std::string &text, char sep, const std::string &eol, bool tsv = false) {
    Table t;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    const bool quotedAllowed = !tsv;
    while (i < text.size()) {
        if (quotedAllowed && text[i] == '"' && field.empty()) {
            ++i;
            for (;;) {
                Require(i < text.size(), "CSV: unterminated quoted field");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            Require(i == text.size() || text[i] == sep || text.compare(i, eol.size(), eol) == 0,
                    "CSV: text after a closing quote");
            continue;
        }
        if (text[i] == sep) {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (text.compare(i, eol.size(), eol) == 0) {
            row.push_back(field);
            field.clear();
            t.push_back(row);
            row.clear();
            i += eol.size();
        } else {
            Require(text[i] != '"' || !quotedAllowed, "CSV: bare quote in a field");
            Require(text[i] != '\n' && text[i] != '\r', "delimited text: bare line end in a field");
            field += text[i++];
        }
    }
    Require(row.empty() && field.empty(), "delimited text: last line not ended");
    return t;
}

// A JSON object as written: its keys and string values in document order.
using JsonPairs = std::vector<std::pair<std::string, std::string>>;

// Collects the objects of a JSON text in order, in linear time (an ordered_json object looks its
// keys up in a list, which is quadratic on wide tables). Anything but objects of strings, at the
// top level or in one top-level array, counts as malformed.
struct JsonObjectsReader : nlohmann::json_sax<nlohmann::json> {
    std::vector<JsonPairs> objects;
    std::string key_;
    int depth = 0;
    bool wellFormed = true;

    bool null() override { return wellFormed = false; }
    bool boolean(bool) override { return wellFormed = false; }
    bool number_integer(number_integer_t) override { return wellFormed = false; }
    bool number_unsigned(number_unsigned_t) override { return wellFormed = false; }
    bool number_float(number_float_t, const string_t &) override { return wellFormed = false; }
    bool binary(binary_t &) override { return wellFormed = false; }
    bool string(string_t &value) override {
        if (depth != 1) return wellFormed = false;
        objects.back().emplace_back(key_, value);
        return true;
    }
    bool start_object(std::size_t) override {
        if (++depth != 1) return wellFormed = false;
        objects.emplace_back();
        return true;
    }
    bool key(string_t &k) override {
        key_ = k;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override { return depth == 0 || (wellFormed = false); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return wellFormed = false;
    }
};

std::vector<JsonPairs> ReadJsonObjects(const std::string &text, const char *what) {
    JsonObjectsReader reader;
    bool parsed = nlohmann::json::sax_parse(text, &reader);
    Require(parsed && reader.wellFormed, std::string(what) + ": not well-formed");
    return reader.objects;
}

Table FromJsonObjects(const std::vector<JsonPairs> &objects, const std::vector<std::string> &columns) {
    Table t{columns};
    for (const JsonPairs &o : objects) {
        Require(o.size() == columns.size(), "JSON: record is not an object of every column");
        std::vector<std::string> row;
        for (size_t c = 0; c < o.size(); ++c) {
            Require(o[c].first == columns[c], "JSON: keys differ from the columns");
            row.push_back(o[c].second);
        }
        t.push_back(row);
    }
    return t;
}

Table ParseJsonLines(const std::string &text, const std::vector<std::string> &columns) {
    std::vector<JsonPairs> objects;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        Require(end != std::string::npos, "JSON Lines: last line not ended");
        std::vector<JsonPairs> line = ReadJsonObjects(text.substr(start, end - start), "JSON Lines");
        Require(line.size() == 1, "JSON Lines: a line is not one object");
        objects.push_back(std::move(line.front()));
        start = end + 1;
    }
    return FromJsonObjects(objects, columns);
}

Table ParseJson(const std::string &text, const std::vector<std::string> &columns) {
    size_t first = text.find_first_not_of(" \t\r\n");
    Require(first != std::string::npos && text[first] == '[', "JSON: not an array");
    return FromJsonObjects(ReadJsonObjects(text, "JSON"), columns);
}

Table ReadSqliteTable(sqlite3 *db, const std::string &tableName) {
    std::string quoted = "\"";
    for (char c : tableName) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    sqlite3_stmt *st = nullptr;
    Require(sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + " ORDER BY rowid").c_str(), -1, &st, nullptr) ==
                SQLITE_OK,
            std::string("SQLite: ") + sqlite3_errmsg(db));
    Table t;
    std::vector<std::string> header;
    int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) header.push_back(sqlite3_column_name(st, c));
    t.push_back(header);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < n; ++c) {
            Require(sqlite3_column_type(st, c) == SQLITE_TEXT, "SQLite: value is not text");
            row.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                             static_cast<size_t>(sqlite3_column_bytes(st, c)));
        }
        t.push_back(row);
    }
    Require(rc == SQLITE_DONE, "SQLite: step failed");
    sqlite3_finalize(st);
    return t;
}

Table ReadSqlite(const fs::path &path, const std::string &tableName) {
    sqlite3 *db = nullptr;
    Require(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "SQLite: cannot open");
    Table t = ReadSqliteTable(db, tableName);
    sqlite3_close(db);
    return t;
}

// The SQL script run in an empty in-memory database: every value must arrive as it was.
Table RunSqlScript(const std::string &script, const std::string &tableName) {
    sqlite3 *db = nullptr;
    Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "SQL: cannot open a database");
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    const std::string why = error ? error : "";
    sqlite3_free(error);
    Require(rc == SQLITE_OK, "SQL: the script fails: " + why);
    Table t = ReadSqliteTable(db, tableName);
    sqlite3_close(db);
    return t;
}

std::string HtmlUnescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        Require(s[i] != '<' && s[i] != '>', "HTML: markup character inside a cell");
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t semi = s.find(';', i);
        Require(semi != std::string::npos, "HTML: unterminated entity");
        std::string e = s.substr(i, semi - i + 1);
        if (e == "&amp;")
            out += '&';
        else if (e == "&lt;")
            out += '<';
        else if (e == "&gt;")
            out += '>';
        else if (e == "&quot;")
            out += '"';
        else if (e == "&#39;" || e == "&apos;")
            out += '\'';
        else
            Violation("HTML: unknown entity " + e);
        i = semi + 1;
    }
    return out;
}

std::vector<std::string> HtmlCells(const std::string &line, const std::string &cell) {
    std::vector<std::string> cells;
    const std::string open = "<" + cell + ">", close = "</" + cell + ">";
    size_t i = 0;
    while ((i = line.find(open, i)) != std::string::npos) {
        size_t end = line.find(close, i);
        Require(end != std::string::npos, "HTML: cell not closed");
        cells.push_back(HtmlUnescape(line.substr(i + open.size(), end - i - open.size())));
        i = end + close.size();
    }
    return cells;
}

Table ParseHtml(const std::string &text) {
    Table t;
    size_t head = text.find("<thead><tr>");
    Require(head != std::string::npos, "HTML: no table head");
    size_t headEnd = text.find("</tr></thead>", head);
    Require(headEnd != std::string::npos, "HTML: table head not closed");
    t.push_back(HtmlCells(text.substr(head, headEnd - head), "th"));
    size_t body = text.find("<tbody>\n", headEnd);
    size_t bodyEnd = text.find("</tbody>\n</table>\n</body>\n</html>\n", body);
    Require(body != std::string::npos && bodyEnd != std::string::npos, "HTML: body not closed");
    size_t i = body + 8;
    while (i < bodyEnd) {
        size_t end = text.find('\n', i);
        std::string line = text.substr(i, end - i);
        Require(line.rfind("<tr>", 0) == 0 && line.size() >= 9 && line.compare(line.size() - 5, 5, "</tr>") == 0,
                "HTML: row is not one <tr> line");
        t.push_back(HtmlCells(line, "td"));
        i = end + 1;
    }
    return t;
}

std::shared_ptr<const fcdb::FilterLibrary> Filter() {
    static std::shared_ptr<const fcdb::FilterLibrary> lib = fcdb::FilterLibrary::load(FUZZ_FILTER_PATH);
    return lib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    auto file = fcdb::FileBytes::fromBytes(bytes, "fuzz \"db\" <1>.fcdb");
    const std::string encoding = size > 0 && (data[0] & 1) ? "raw" : "CP437";
    const fcdb::Format formats[] = {fcdb::Format::Csv,    fcdb::Format::Tsv,  fcdb::Format::Jsonl, fcdb::Format::Json,
                                    fcdb::Format::Sqlite, fcdb::Format::Html, fcdb::Format::Sql};
    Table reference;
    bool haveReference = false;
    for (fcdb::Format format : formats) {
        const fs::path target = WorkDir() / (std::string("out.") + fcdb::formatExtension(format));
        fs::remove(target);
        fcdb::FilterSession session(Filter(), file);
        try {
            session.open();
        } catch (const fcdb::FileError &e) {
            Require(std::string(e.what()).size() > 0, "empty error message");
            return 0; // refused: the same for every format
        }
        fcdb::TextDecoder decoder(encoding);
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
        switch (format) {
        case fcdb::Format::Csv: t = ParseDelimited(text, ',', "\r\n"); break;
        case fcdb::Format::Tsv: t = ParseDelimited(text, '\t', "\n", true); break;
        case fcdb::Format::Jsonl: t = ParseJsonLines(text, info.columns); break;
        case fcdb::Format::Json: t = ParseJson(text, info.columns); break;
        case fcdb::Format::Sqlite: t = ReadSqlite(target, *options.table); break;
        case fcdb::Format::Html: t = ParseHtml(text); break;
        case fcdb::Format::Sql: t = RunSqlScript(text, *options.table); break;
        }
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
