// make_hostile_files.cpp: writes the databases fcdb is run on end to end by fcdb_hostile.py:
// field names and values full of quotes, separators, markup, SQL, control characters, bytes
// above 0x7F and blanks, in both variants; copies of those with a few random bytes changed
// behind the header; and files of random bytes (some behind a valid header).
// Usage: make_hostile_files DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fcwriter.h"

namespace fs = std::filesystem;
using fcw::Bytes;

namespace {

const std::vector<std::string> kNasty = {
    "\"quoted\" \"\"twice\"\"",
    "a,b;c\td|e",
    "<script>alert('x')</script> &amp; &lt;",
    "'); DROP TABLE records; --",
    "Robert\"); DELETE FROM t; --",
    "line\rbreak\r\rand-\rjoined",
    std::string("ctl\x01\x02\x07\x1b[31m\x7f end"),
    "  padded  ",
    "\\backslash\\ \\n \\u0000 {\"json\": [1,2]}",
    "=cmd|' /C calc'!A0",
    "",
    std::string(1100, '"'),
};

void Put(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fcw::Database Nasty(bool newVariant) {
    fcw::Database db;
    db.newVariant = newVariant;
    // Names: the same nasty texts as name-marked characters (control characters and colons are
    // dropped by the filter), two of them the same to make fcdb rename one, one empty.
    const std::vector<std::string> names = {"Na\"me, \"x\"",
                                            "<b>Bold</b>",
                                            "'; DROP TABLE t;--",
                                            "Same",
                                            "same",
                                            "tab\there",
                                            "",
                                            "Hi\x80gh",
                                            "[json]{}",
                                            "=1+1",
                                            "end ",
                                            "Last"};
    for (const std::string &n : names)
        db.formItems.push_back(n.empty() ? fcw::Plain("___") : fcw::Cat({fcw::Name(n), fcw::Plain(":___")}));
    for (size_t r = 0; r < kNasty.size(); ++r) {
        std::vector<Bytes> record;
        for (size_t f = 0; f < names.size(); ++f) {
            std::string text = kNasty[(r + f) % kNasty.size()];
            if (text.empty() && r == 0) text = "x"; // the old variant counts fields by the first record's values
            Bytes item = fcw::Plain(text);
            if (f == 7) // a highlighted character above 0x7F and one that loses its high bit
                item = fcw::Cat({item, fcw::Attributed(0xE9, 0x08), fcw::Attributed(0xC1, 0x00)});
            record.push_back(item);
        }
        db.records.push_back(record);
    }
    return db;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_hostile_files DIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    fs::create_directories(dir);
    Put(dir / "nasty-new.fcdb", fcw::Write(Nasty(true)).bytes);
    Put(dir / "nasty-old.fcdb", fcw::Write(Nasty(false)).bytes);
    std::mt19937 rng(1234);
    Bytes header = fcw::Write(Nasty(true)).bytes;
    header.resize(128);
    for (int i = 0; i < 40; ++i) {
        Bytes b(static_cast<size_t>(rng() % 6000));
        for (uint8_t &c : b) c = static_cast<uint8_t>(rng());
        if (i % 2 == 1 && b.size() >= 128) std::copy(header.begin(), header.end(), b.begin());
        Put(dir / ("random-" + std::to_string(i) + ".fcdb"), b);
    }
    for (bool nv : {true, false}) {
        const Bytes base = fcw::Write(Nasty(nv)).bytes;
        for (int i = 0; i < 30; ++i) {
            Bytes b = base;
            for (int k = 0, changes = 1 + static_cast<int>(rng() % 8); k < changes; ++k)
                b[128 + rng() % (b.size() - 128)] = static_cast<uint8_t>(rng());
            Put(dir / ("mutant-" + std::string(nv ? "new-" : "old-") + std::to_string(i) + ".fcdb"), b);
        }
    }
    return 0;
}
