// support.cpp: shared helpers of the fcdb tests.
#include "support.h"

#include <csv.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fcdbtest {

// mkdtemp writes the generated name over the trailing X characters, so it needs a mutable buffer,
// and path_ is set only after the directory exists.
TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "fcdb-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

// The error_code overload keeps a failed removal from throwing out of the destructor, which would
// end the test program.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Directory iteration has no defined order, so the names are sorted to let tests compare against a
// fixed list. Subdirectories are listed but not entered.
std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, with no exception.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path writeDatabase(const fs::path &path, const fcw::Database &db) {
    writeBytes(path, fcw::Write(db).bytes);
    return path;
}

// Only the first and third form items carry a Name; the second and fourth are plain text. Each
// record still has four values, in the order of the items, and only the last record has text in
// the fourth.
fcw::Database unnamedFieldsDatabase() {
    fcw::Database db;
    db.newVariant = true;
    db.formItems = {fcw::Cat({fcw::Name("A"), fcw::Plain(":__")}), fcw::Plain("Note:"),
                    fcw::Cat({fcw::Name("C"), fcw::Plain(":__")}), fcw::Plain("More:")};
    db.records = {{fcw::Plain("1"), fcw::Plain(""), fcw::Plain("3"), fcw::Plain("")},
                  {fcw::Plain("4"), fcw::Plain(""), fcw::Plain("6"), fcw::Plain("x")}};
    return db;
}

// Output goes to files instead of pipes, so a child that writes a lot cannot block on a full pipe.
// When stdoutPath is given, the output stays in that file and the result's out is left empty. argv
// must hold at least the program.
RunResult run(const std::vector<std::string> &argv, const std::string &stdinPath, const std::string &stdoutPath) {
    TempDir capture;
    const std::string outPath = stdoutPath.empty() ? (capture / "out").string() : stdoutPath;
    const std::string errPath = (capture / "err").string();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(stdinPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves through _exit, so it does not unwind the copied stack and delete the
        // capture directory the parent is about to read. Status 127 stands for both a failed open
        // and a failed exec.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data()); // a bare name is looked up on PATH
        _exit(127);
    }
    int status = 0;
    // The output files are read only after the child has ended, so they are complete.
    waitpid(pid, &status, 0);
    RunResult r;
    // Death by a signal gives a negative number, for example -9 for SIGKILL, which cannot be
    // confused with an exit status of 0 to 255.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (stdoutPath.empty()) r.out = readText(outPath);
    r.err = readText(errPath);
    return r;
}

std::string fcdbPath() { return FCDB_INSTALLED_BINARY; }

namespace {

// Passed through libcsv's user pointer: row gathers fields until the row ends, then moves into
// rows.
struct CsvCollect {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
};

// The length is passed on because a field is not necessarily terminated by a zero byte.
void onField(void *s, size_t len, void *data) {
    static_cast<CsvCollect *>(data)->row.emplace_back(static_cast<const char *>(s), len);
}

void onRow(int, void *data) {
    auto *c = static_cast<CsvCollect *>(data);
    c->rows.push_back(std::move(c->row));
    c->row.clear();
}

} // namespace

namespace {

// The whole PATH is searched for the first name before the second is tried, so a late "chromium"
// wins over an early "chromium-browser". Returns an empty string when neither is executable.
std::string chromiumPath() {
    for (const char *name : {"chromium", "chromium-browser"}) {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        size_t start = 0;
        // With "/a:/b", start goes 0, 3, then 6, which is past the length of 5 and ends the loop.
        // Using <= also tries an empty last element.
        while (start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            fs::path candidate = fs::path(path.substr(start, end - start)) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
    }
    return {};
}

} // namespace

// Returns the page as Chromium serialises it after loading, so what scripts built is included. A
// missing browser fails the test and gives an empty string.
std::string chromiumDom(const fs::path &page) {
    const std::string chromium = chromiumPath();
    if (chromium.empty()) {
        ADD_FAILURE() << "chromium not found on PATH";
        return {};
    }
    // A fresh profile for each call keeps runs from sharing state or contending for a profile
    // lock.
    TempDir profile;
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.path().string()};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("--dump-dom");
    args.push_back("file://" + fs::absolute(page).string());
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The ampersand entity must come last: "&amp;lt;" then ends as "&lt;", where decoding it first
// would go on to "<". Stepping past each replacement keeps inserted text from being matched again
// by the same entity.
std::string unescapeHtml(std::string s) {
    const std::pair<const char *, const char *> entities[] = {{"&lt;", "<"},  {"&gt;", ">"},          {"&quot;", "\""},
                                                              {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"<br>", "\n"},
                                                              {"&amp;", "&"}};
    for (const auto &[from, to] : entities)
        for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
            s.replace(at, std::strlen(from), to);
    return s;
}

std::vector<std::vector<std::string>> parseCsv(const std::string &text, unsigned char delimiter) {
    struct csv_parser p;
    // The product with 0 leaves CSV_EMPTY_IS_NULL off, so an empty field reaches onField as a
    // valid pointer of length 0. The strict flags make stray quotes and an unclosed quoted field
    // errors.
    if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL * 0) != 0) throw std::runtime_error("csv_init");
    csv_set_delim(&p, delimiter);
    CsvCollect c;
    // csv_parse returns the number of bytes it consumed; fewer than given means it stopped at an
    // error.
    if (csv_parse(&p, text.data(), text.size(), onField, onRow, &c) != text.size()) {
        std::string why = csv_strerror(csv_error(&p));
        csv_free(&p);
        throw std::runtime_error("CSV does not parse: " + why);
    }
    // csv_fini also delivers a last row that has no line end, so it must run before the rows are
    // returned.
    if (csv_fini(&p, onField, onRow, &c) != 0) {
        csv_free(&p);
        throw std::runtime_error("CSV ends inside a field");
    }
    csv_free(&p);
    return c.rows;
}

// The names and values here pair with trickyColumns and trickyRows, which hold the expected text,
// so a change to one needs the others changed too.
fcw::Database trickyDatabase(bool newVariant) {
    using namespace fcw;
    Database db;
    db.newVariant = newVariant;
    // The second item has no Name and is expected as "Field 2"; the repeated "City" is expected as
    // "City 2".
    const std::vector<Bytes> names = {Name("City"), Plain(":___"),
                                      Name("City"), Name("Say \"hi\""),
                                      Name("Note"), Cat({Name("Gr"), Attributed(0x81, 0x18), Name("n")})};
    for (const auto &n : names) db.formItems.push_back(Cat({n, Plain(": __"), Bytes{13}}));
    if (newVariant)
        db.columnSpec =
            std::vector<Bytes>{Plain("W8"), Plain("W4"), Plain("W8"), Plain("W12"), Plain("W30"), Plain("W5")};
    db.records = {
        {Plain("Oslo, \"Norway\""), Plain("x"), Plain("Bergen"), Plain("<script>alert(1)</script>"),
         Plain("'); DROP TABLE t; --"), Cat({Plain("M"), Attributed(0x81, 0x08), Plain("nchen")})},
        {Plain("A & B"), Plain("y"), Plain("line one\rline two"), Plain("back\\slash"), Plain("tab?"),
         Cat({Plain("caf"), Attributed(0x82, 0x08)})},
        {Plain("last"), Plain("z"), Plain("c"), Plain("d"), Plain("e"), Plain("f")},
    };
    return db;
}

std::vector<std::string> trickyColumns() { return {"City", "Field 2", "City 2", "Say \"hi\"", "Note", "Gr\xC3\xBCn"}; }

// The carriage return in "line one\rline two" is expected as a space, and the attributed bytes
// 0x81 and 0x82 as the UTF-8 letters ü and é.
std::vector<std::vector<std::string>> trickyRows() {
    return {
        {"Oslo, \"Norway\"", "x", "Bergen", "<script>alert(1)</script>", "'); DROP TABLE t; --", "M\xC3\xBCnchen"},
        {"A & B", "y", "line one line two", "back\\slash", "tab?", "caf\xC3\xA9"},
        {"last", "z", "c", "d", "e", "f"},
    };
}

// Record and field are both in the text, as in "r3 f2", so a value in the wrong place shows where
// it came from.
std::string manyValue(int record, int field) { return "r" + std::to_string(record) + " f" + std::to_string(field); }

} // namespace fcdbtest
