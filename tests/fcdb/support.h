// support.h: what the fcdb tests share: temporary folders, databases made with fcwriter, running
// a program and capturing its output, and an independent CSV reader (libcsv).
#pragma once

#include "fcwriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fcdbtest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }
    // Names of the entries in the folder, sorted (temporary files included).
    std::vector<std::string> entries() const;

private:
    fs::path path_;
};

void writeBytes(const fs::path &path, const std::vector<uint8_t> &bytes);
std::string readText(const fs::path &path);
fs::path writeDatabase(const fs::path &path, const fcw::Database &db);

// A new-variant database of four fields whose second and fourth have no name (a plain item
// ending in a colon); only the fourth is ever filled, so the second is the one column fcdb
// leaves out by default.
fcw::Database unnamedFieldsDatabase();

struct RunResult {
    int exitCode = -1; // -signal when killed
    std::string out, err;
};
// Runs program with args; standard input from stdinPath (or /dev/null), standard output to a
// file unless stdoutPath names another target.
RunResult run(const std::vector<std::string> &argv, const std::string &stdinPath = "/dev/null",
              const std::string &stdoutPath = "");

// The fcdb under test: the installed one (after cmake --install into the test prefix).
std::string fcdbPath();

// Headless Chromium's DOM of a page it loaded (--dump-dom), or empty with a test failure when
// it is not installed or fails.
std::string chromiumDom(const fs::path &page);
// The text of an HTML fragment with the entities fcdb writes turned back into characters.
std::string unescapeHtml(std::string s);

std::vector<std::vector<std::string>> parseCsv(const std::string &text, unsigned char delimiter = ',');

// Fields with awkward names (empty, repeated, a quote) and values that would change the meaning
// of a CSV, SQL, HTML or JSON document if written unescaped, plus DOS code-page characters.
fcw::Database trickyDatabase(bool newVariant);
// The header row and records fcdb must give for trickyDatabase with CP437.
std::vector<std::string> trickyColumns();
std::vector<std::vector<std::string>> trickyRows();

// The values of ManyRecords: "r<record> f<field>", counting from 1.
std::string manyValue(int record, int field);

} // namespace fcdbtest
