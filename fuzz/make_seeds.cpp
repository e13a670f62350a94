// make_seeds.cpp: writes the seed corpus of the fuzz targets with the project's writer: both
// variants and every feature the writer has (attributed characters, continuation marks, a
// column-spec object, multi-block records, shuffled old chains, loose blocks, header counts that
// disagree with the file) plus a few damaged copies. Usage: make_seeds DIR; it fills DIR/session,
// DIR/hostile_input and DIR/convert.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crafted_cases.h"
#include "fcwriter.h"
#include "generators.h"

namespace fs = std::filesystem;
using fcw::Bytes;
using fcw::Cat;
using fcw::Database;
using fcw::Name;
using fcw::Plain;

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

Database Features(bool newVariant) {
    Database db;
    db.newVariant = newVariant;
    db.formItems = {
        Cat({Name("Last Name"), Plain(":____")}),
        Cat({Plain("  "), Name("City"), Plain("xx"), Name("Zip")}),
        Cat({fcw::Continuation(), Plain("layout")}),
        Cat({Name("Note"), fcw::Attributed(0x80, 0x10), Name("Text")}),
        Plain("___"),
        Cat({Name(std::string(45, 'N'))}),
    };
    if (newVariant)
        db.columnSpec = std::vector<Bytes>{Plain("W15"), Plain("w1x2"), Plain("12W"), Plain("W2509"), Plain("W0")};
    std::string longText(2000, 'x');
    for (size_t i = 0; i < longText.size(); i += 7) longText[i] = ' ';
    longText[0] = 'a';
    db.records = {
        {Plain("  Smith  "), Plain("data-\rbase"), Cat({fcw::Attributed(0xC1, 0x08), fcw::Attributed(0xC2, 0x00)}),
         Plain(longText), Plain("ab\rcd"), Plain(std::string(129, 'q'))},
        {Plain("Jones"), Plain("x"), Cat({fcw::Attributed(0xE9, 0x48, 0x01), Plain("y")}), Plain("\r\rz"), Plain("w"),
         Plain("v")},
        {Plain("Brown"), Plain("p"), Plain("q"), Plain("r"), Plain("s"), Plain(std::string(300, 'L'))},
    };
    db.looseBlocks = {0x01, 0x02, 0x55};
    if (!newVariant) db.shuffleSeed = 7;
    return db;
}

void Add(std::vector<Seed> &seeds, const std::string &name, const Database &db) {
    seeds.push_back({name, fcw::Write(db).bytes});
}

std::vector<Seed> MakeSeeds() {
    std::vector<Seed> seeds;
    for (bool nv : {true, false}) {
        std::string v = nv ? "new" : "old";
        Add(seeds, v + "-contacts", fcw::ContactList(nv));
        Add(seeds, v + "-features", Features(nv));
        Add(seeds, v + "-many", fcw::ManyRecords(nv, 40, 3));
        Add(seeds, v + "-wide", fcw::WideRecords(nv, 2, 4, 700));
        Add(seeds, v + "-fields300", fcw::ManyRecords(nv, 2, 300));
        Database more = Features(nv);
        more.recordCount = 9; // the header claims more records than the file holds
        if (nv) {
            Bytes f = fcw::Write(Features(nv)).bytes;
            fcw::PutWordLE(f, 6, 9);
            seeds.push_back({v + "-count-mismatch", f});
        } else {
            Add(seeds, v + "-count-beyond-chain", more);
        }
        Database one = Features(nv);
        one.records.resize(1);
        one.looseBlocks.clear();
        one.shuffleSeed = 0;
        if (nv) one.columnSpec.reset();
        Add(seeds, v + "-one-record", one);
    }
    // Damaged copies: an old chain that loops, a run count past the end, a truncation.
    {
        fcw::Written w = fcw::Write(Features(false));
        Bytes b = w.bytes;
        int last = w.recordBlocks[0].back();
        fcw::PutWordLE(b, static_cast<size_t>(last) * 128, static_cast<uint16_t>(w.recordBlocks[0].front()));
        seeds.push_back({"old-record-loop", b});
    }
    {
        fcw::Written w = fcw::Write(Features(true));
        Bytes b = w.bytes;
        fcw::PutWordLE(b, static_cast<size_t>(w.recordBlocks[1].front()) * 128 + 2, 0x7FFF);
        seeds.push_back({"new-run-count-huge", b});
        Bytes t(w.bytes.begin(), w.bytes.begin() + static_cast<long>(w.bytes.size() / 2));
        seeds.push_back({"new-truncated", t});
    }
    // Moved off the block grid: bytes in front, bytes inserted mid-file, a text-mode transfer's
    // carriage returns, and two databases run together.
    for (bool nv : {true, false}) {
        const std::string v = nv ? "new" : "old";
        const Bytes whole = fcw::Write(fcw::ManyRecords(nv, 40, 3)).bytes;
        Bytes front(5, 0x9D);
        front.insert(front.end(), whole.begin(), whole.end());
        seeds.push_back({v + "-bytes-in-front", front});
        Bytes inserted = whole;
        inserted.insert(inserted.begin() + static_cast<long>(whole.size() / 2), 3, 'q');
        seeds.push_back({v + "-bytes-inserted", inserted});
        Bytes crlf;
        for (unsigned char c : whole) {
            if (c == 0x0A) crlf.push_back(0x0D);
            crlf.push_back(c);
        }
        seeds.push_back({v + "-text-transfer", crlf});
        Bytes two = whole;
        const Bytes other = fcw::Write(fcw::ManyRecords(!nv, 5, 2)).bytes;
        two.insert(two.end(), other.begin(), other.end());
        seeds.push_back({v + "-two-databases", two});
    }
    // The careful host's plans (careful_host.cpp), in header bytes the filter never uses: byte 4
    // the plan bits, byte 21 the answer that goes on, bytes 24 to 31 the SaveData to restore and
    // the offset for a single record.
    auto plan = [&](const std::string &name, Bytes b, uint8_t bits, uint8_t goOn, int32_t pos, int16_t index) {
        b[4] = bits;
        b[21] = goOn;
        for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<uint8_t>(static_cast<uint32_t>(pos) >> (8 * i));
        fcw::PutWordLE(b, 28, static_cast<uint16_t>(index));
        b[30] = 0xAB;
        b[31] = 0xCD;
        seeds.push_back({name, b});
    };
    {
        fcw::Written w = fcw::Write(Features(true));
        plan("new-plan-all", w.bytes, 0x1F, 1, w.recordBlocks[1].front() * 128, -2);
        plan("new-plan-top", fcw::Write(fcw::ContactList(true)).bytes, 0x19, 6, INT32_MAX, INT16_MAX);
        fcw::Written o = fcw::Write(Features(false));
        plan("old-plan-all", o.bytes, 0x1F, 2, o.recordBlocks[1].front() * 128 + 3, INT16_MIN);
        plan("old-plan-bottom", fcw::Write(fcw::ContactList(false)).bytes, 0x1B, 5, INT32_MIN, 3);
    }
    seeds.push_back({"two-zero-bytes", Bytes{0x00, 0x00}});
    for (const fuzzhost::CraftedCase &c : fuzzhost::CraftedCases()) seeds.push_back({"crafted-" + c.name, c.file});
    return seeds;
}

void Put(const fs::path &path, const Bytes &prefix, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    for (const char *target : {"session", "hostile_input", "convert", "huge_input"})
        fs::create_directories(dir / target);
    // Fault prefixes for the hostile target (see DecodeHostile): careful; reads failing from the
    // 40th; every 3rd read failing but delivering; counts inflated; seeks failing from the 30th;
    // seeks failing beyond 4 KiB; each of the two allocations failing.
    const std::vector<Bytes> prefixes = {
        Bytes(16, 0),
        {0x01, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x0A, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x04, 0, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x04, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x10, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    };
    int count = 0;
    for (const Seed &s : MakeSeeds()) {
        Put(dir / "session" / s.name, {}, s.bytes);
        Put(dir / "convert" / s.name, {}, s.bytes);
        for (size_t p = 0; p < prefixes.size(); ++p)
            Put(dir / "hostile_input" / (s.name + "-" + std::to_string(p)), prefixes[p], s.bytes);
        ++count;
    }
    // The huge-input target's plans (huge_input_fuzz.cpp) over a few databases: none; one more
    // database's worth of the last five blocks (the contact list's last record, a run of five:
    // runs then start on both sides of block 32768), the header naming them; past recovery's
    // window, chains of four blocks moving on; the largest, both.
    const std::vector<Bytes> plans = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 4, 0x02, 0, 0, 0, 0},
        {4, 200, 3, 0x01, 0, 0, 0, 0},
        {5, 255, 15, 0x03, 0, 0, 0, 0},
    };
    for (bool nv : {true, false})
        for (const auto &[name, db] :
             {std::pair<std::string, Database>{"contacts", fcw::ContactList(nv)}, {"features", Features(nv)}})
            for (size_t p = 0; p < plans.size(); ++p)
                Put(dir / "huge_input" / ((nv ? "new-" : "old-") + name + "-" + std::to_string(p)), plans[p],
                    fcw::Write(db).bytes);
    printf("%d seeds written to %s\n", count, dir.c_str());
    return 0;
}
