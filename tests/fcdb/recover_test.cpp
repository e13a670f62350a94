// recover_test.cpp: recovery through the real filter: every prefix of the bundled examples, a
// table of damage per variant with the rows and report expected, the repaired image opened by
// the filter, the old variant's field count and the empty database.
#include "core/error.h"
#include "open/open.h"
#include "recover/file_end.h"
#include "recover/recover.h"
#include "filter_library.h"
#include "support.h"
#include "checks/session_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

using namespace fcdb;
using namespace fcdbtest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows readAll(FilterSession &s) {
    Rows all;
    RawRecord r;
    while (s.next(r)) all.push_back(r);
    return all;
}

struct Recovered {
    RecoveryResult result;
    Rows rows;
    nlohmann::json report; // as fcdb recover --report prints it
};

Recovered recover(const std::vector<uint8_t> &bytes, bool partial = false, long at = -1) {
    Recovered r;
    OpenRequest request;
    request.at = at;
    request.bytes = FileBytes::fromBytes({bytes.begin(), bytes.end()}, "test.fcdb");
    request.recovery = Recovery::Always;
    request.partial = partial;
    request.report = true;
    request.openWhenNothingRecovered = true;
    OpenedDatabase db = openDatabase(library(), request);
    r.report = std::move(recoveryReport(db).json);
    r.result = std::move(*db.recovery);
    if (db.session) r.rows = readAll(*db.session);
    return r;
}

// What the filter gives for a file it accepts.
Rows filterRows(const std::vector<uint8_t> &bytes, std::vector<std::string> *names = nullptr) {
    FilterSession s(library(), FileBytes::fromBytes({bytes.begin(), bytes.end()}, "image.fcdb"));
    openSession(s);
    if (names)
        for (const auto &f : s.fields()) names->push_back(f.name);
    return readAll(s);
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> trimmed(std::vector<std::string> row) {
    while (!row.empty() && row.back().empty()) row.pop_back();
    return row;
}

// Records of four fields; the third record's note is long enough to take three blocks.
fcw::Database sample(bool newVariant) {
    using namespace fcw;
    Database db;
    db.newVariant = newVariant;
    for (const char *name : {"Name", "City", "Note", "Tag"}) db.formItems.push_back(Cat({Name(name), Plain(": ___")}));
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        db.records.push_back({Plain("name " + n), Plain("city " + n),
                              Plain(i == 2 ? std::string(300, 'x') : "note " + n), Plain(i == 4 ? "" : "tag " + n)});
    }
    return db;
}

Rows sampleRows(const std::vector<int> &which) {
    Rows all;
    for (int i : which) {
        const std::string n = std::to_string(i);
        all.push_back(
            {"name " + n, "city " + n, i == 2 ? std::string(300, 'x') : "note " + n, i == 4 ? "" : "tag " + n});
    }
    return all;
}

std::vector<std::string> statuses(const nlohmann::json &report) {
    std::vector<std::string> s;
    for (const auto &row : report["rows"]) s.push_back(row["status"]);
    return s;
}

void zeroBlock(fcw::Bytes &file, int block) {
    std::fill(file.begin() + block * 128, file.begin() + (block + 1) * 128, 0);
}

void putWord(fcw::Bytes &file, int block, int offset, int value) {
    fcw::PutWordLE(file, static_cast<size_t>(block) * 128 + static_cast<size_t>(offset), static_cast<uint16_t>(value));
}

struct DamageCase {
    std::string name;
    bool newVariant;
    std::function<void(fcw::Database &)> change; // before writing
    std::function<void(fcw::Written &)> damage;  // after
    std::vector<int> rows;                       // the sample records recover writes, in order
    std::vector<std::string> status;             // their statuses; empty: all intact
    const char *names = "form";
    int partial = 0, lost = 0;
    bool guessed = false;
    std::vector<std::string> overruled = {}; // the header words the blocks overrule
    const char *end = nullptr;               // the report's "end" kind, if any
    // Where the database lies, as the report's frame gives it; null: the input as it is.
    std::function<void(const fcw::Written &, const nlohmann::json &frame, const std::string &summary)> frame = nullptr;
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

const std::vector<int> kAll = {0, 1, 2, 3, 4, 5};

// A wrapper's bytes: no text, no block heads.
void prepend(fcw::Bytes &file, std::size_t n) {
    fcw::Bytes front(n);
    for (std::size_t i = 0; i < n; ++i) front[i] = static_cast<uint8_t>(0x9D + 37 * i);
    file.insert(file.begin(), front.begin(), front.end());
}

// n bytes in front: every record is read from where it moved to, and the summary says where the
// database starts.
DamageCase prepended(const char *name, bool newVariant, std::size_t n) {
    return {name,
            newVariant,
            [](fcw::Database &db) { db.shuffleSeed = db.newVariant ? 0 : 5; },
            [n](fcw::Written &w) { prepend(w.bytes, n); },
            kAll,
            {},
            "form",
            0,
            0,
            false,
            {},
            nullptr,
            [n](const fcw::Written &, const nlohmann::json &frame, const std::string &summary) {
                EXPECT_EQ(frame["start"], n);
                EXPECT_TRUE(frame["header"]);
                EXPECT_TRUE(frame["shifts"].empty());
                EXPECT_NE(summary.find("; the database starts at byte " + std::to_string(n)), std::string::npos)
                    << summary;
            }};
}

// Bytes inserted (n > 0) or taken out (n < 0) in the middle of record 2's second block: that
// block is lost with the change, record 2 is partial, every other record is read where it lies
// now, and the report gives the change at the block's first byte.
// Old variant: the record through the block holding the change is lost, not partial, and the one
// before it is found, not intact: the grid cannot tell in which of the blocks before the one it
// cuts the change lies.
DamageCase shifted(const char *name, bool newVariant, int n, std::vector<std::string> status) {
    return {name,
            newVariant,
            [](fcw::Database &) {},
            [n](fcw::Written &w) {
                const std::size_t at = static_cast<std::size_t>(w.recordBlocks[2][1]) * 128 + 50;
                if (n > 0)
                    w.bytes.insert(w.bytes.begin() + static_cast<long>(at), static_cast<std::size_t>(n), 'q');
                else
                    w.bytes.erase(w.bytes.begin() + static_cast<long>(at), w.bytes.begin() + static_cast<long>(at) - n);
            },
            {0, 1, 3, 4, 5},
            std::move(status),
            "form",
            newVariant ? 1 : 0,
            newVariant ? 0 : 1,
            false,
            {},
            nullptr,
            [n](const fcw::Written &w, const nlohmann::json &frame, const std::string &summary) {
                const long block = w.recordBlocks[2][1] * 128;
                ASSERT_EQ(frame["shifts"].size(), 1u) << frame.dump();
                const nlohmann::json &shift = frame["shifts"][0];
                EXPECT_EQ(shift["at"], block);
                EXPECT_EQ(shift[n > 0 ? "inserted" : "removed"], std::abs(n));
                const std::string words = "at byte " + std::to_string(block) + ", " + std::to_string(std::abs(n)) +
                                          " bytes " + (n > 0 ? "inserted" : "removed");
                EXPECT_NE(summary.find(words), std::string::npos) << summary;
            }};
}

// A whole block put in (n > 0) in the middle of block 3, or taken out in the middle of block 2,
// before the form (at block 7 with these blocks' order): the grid does not move, and the form's
// block one on or back shows the change. The record in block 3 (inserted) or whose first block was
// taken out is lost, the one whose block 2 holds the change partial; every other record is read
// where it lies now.
DamageCase wholeBlockShifted(const char *name, int n, std::vector<int> rows, std::vector<std::string> status,
                             int partial) {
    return {name,
            false,
            [](fcw::Database &db) { db.shuffleSeed = 5; },
            [n](fcw::Written &w) {
                ASSERT_EQ(w.formBlocks.front(), 7);
                const std::size_t at = (n > 0 ? 3 : 2) * 128 + 50;
                if (n > 0)
                    w.bytes.insert(w.bytes.begin() + static_cast<long>(at), static_cast<std::size_t>(n), 'q');
                else
                    w.bytes.erase(w.bytes.begin() + static_cast<long>(at), w.bytes.begin() + static_cast<long>(at) - n);
            },
            std::move(rows),
            std::move(status),
            "form",
            partial,
            1,
            false,
            {},
            nullptr,
            [n](const fcw::Written &, const nlohmann::json &frame, const std::string &summary) {
                ASSERT_EQ(frame["shifts"].size(), 1u) << frame.dump();
                EXPECT_EQ(frame["shifts"][0][n > 0 ? "inserted" : "removed"], 128);
                EXPECT_NE(summary.find(std::string("128 bytes ") + (n > 0 ? "inserted" : "removed")), std::string::npos)
                    << summary;
            }};
}

const std::vector<std::string> kSix(6, "intact");

// Old variant: record 3 of two blocks, its note `noteLength` characters long, its first block
// zeroed: what its second block reads as gives no row.
DamageCase recordThreeCutOff(std::string name, std::size_t noteLength) {
    return {name,
            false,
            [noteLength](fcw::Database &db) { db.records[3][2] = fcw::Plain(std::string(noteLength, 'n')); },
            [](fcw::Written &w) {
                ASSERT_EQ(w.recordBlocks[3].size(), 2u);
                zeroBlock(w.bytes, w.recordBlocks[3][0]);
            },
            {0, 1, 2, 4, 5},
            {"intact", "intact", "intact", "found", "found"},
            "form",
            0,
            1};
}

// A header word wrong or a file's end changed, the records untouched: every record comes out as
// from the undamaged file, and the report names what the blocks overrule or how the file ends.
DamageCase headerOnly(std::string name, bool newVariant, std::function<void(fcw::Database &)> change,
                      std::function<void(fcw::Written &)> damage, std::vector<std::string> overruled,
                      const char *end = nullptr) {
    return {std::move(name),      newVariant, std::move(change), std::move(damage), kAll, {}, "form", 0, 0, false,
            std::move(overruled), end};
}

void flipVariantBit(fcw::Written &w, uint8_t bit) { w.bytes[17] ^= bit; }

void pad(fcw::Written &w, uint8_t fill) { w.bytes.insert(w.bytes.end(), 300, fill); }

// The file cut inside its last block, as a DOS text-mode copy cuts at the first 0x1A (the file
// holds none before), and with the 0x1A such a copy appends.
void cutAtEof(fcw::Written &w, bool marked) {
    w.bytes.resize(w.bytes.size() - 40);
    ASSERT_EQ(std::count(w.bytes.begin(), w.bytes.end(), 0x1A), 0);
    if (marked) w.bytes.push_back(0x1A);
}

std::vector<DamageCase> headerCases() {
    auto none = [](fcw::Database &) {};
    auto intact = [](fcw::Written &) {};
    auto fields = [](int16_t n) { return [n](fcw::Database &db) { db.fieldCount = n; }; };
    auto records = [](int16_t n) { return [n](fcw::Database &db) { db.recordCount = n; }; };
    std::vector<DamageCase> cases = {
        headerOnly("new: the variant byte's low bit flipped", true, none,
                   [](fcw::Written &w) { flipVariantBit(w, 0x01); }, {"variant"}),
        headerOnly("new: the variant byte's high bit flipped", true, none,
                   [](fcw::Written &w) { flipVariantBit(w, 0x80); }, {"variant"}),
        headerOnly("old: the variant byte's low bit flipped", false, none,
                   [](fcw::Written &w) { flipVariantBit(w, 0x01); }, {"variant"}),
        headerOnly("new: a field count of 0", true, fields(0), intact, {"fieldCount"}),
        headerOnly("new: a field count of 1", true, fields(1), intact, {"fieldCount"}),
        headerOnly("new: a field count one less than the form's", true, fields(3), intact, {"fieldCount"}),
        headerOnly("new: a field count of 5000", true, fields(5000), intact, {"fieldCount"}),
        headerOnly("new: a field count of 32767", true, fields(32767), intact, {"fieldCount"}),
        headerOnly(
            "new: 0x1A padding", true, none, [](fcw::Written &w) { pad(w, 0x1A); }, {}, "padded"),
        headerOnly(
            "new: zero padding", true, none, [](fcw::Written &w) { pad(w, 0); }, {}, "padded"),
        headerOnly(
            "old: 0x1A padding", false, none, [](fcw::Written &w) { pad(w, 0x1A); }, {}, "padded"),
        headerOnly(
            "old: zero padding", false, none, [](fcw::Written &w) { pad(w, 0); }, {}, "padded"),
    };
    auto formBlockAt = [](fcw::Written &w, int block) { putWord(w.bytes, 0, 0, block); };
    cases.push_back(headerOnly("new: the header's form block naming a record", true, none,
                               [=](fcw::Written &w) { formBlockAt(w, w.recordBlocks[1][0]); }, {"formBlock"}));
    cases.push_back(headerOnly("old: the header's form block naming a record", false, none,
                               [=](fcw::Written &w) { formBlockAt(w, w.recordBlocks[1][0]); }, {"formBlock"}));
    cases.push_back(headerOnly("old: the header's form block naming none", false, none,
                               [=](fcw::Written &w) { formBlockAt(w, -1); }, {"formBlock"}));
    {
        // The chain from a further block gives no record: every record is found by the search.
        DamageCase c =
            headerOnly("old: the header's first record block naming a further block", false, none,
                       [](fcw::Written &w) { putWord(w.bytes, 0, 2, w.recordBlocks[2][1]); }, {"firstRecordBlock"});
        c.status = std::vector<std::string>(6, "found");
        cases.push_back(std::move(c));
    }
    {
        // The form of two blocks as in "the header and the form's first block destroyed", the
        // header kept: its second block, which reads as a form of one name, is not taken for the
        // form, which names fewer fields than the records hold.
        DamageCase c = headerOnly(
            "old: the form's first block zeroed, its second reading as a shorter form", false,
            [](fcw::Database &db) {
                db.shuffleSeed = 11;
                for (fcw::Bytes &item : db.formItems) item = fcw::Cat({item, fcw::Plain(std::string(27, '_'))});
            },
            [](fcw::Written &w) {
                ASSERT_EQ(w.formBlocks.size(), 2u);
                zeroBlock(w.bytes, w.formBlocks[0]);
            },
            {});
        c.names = "numbered";
        cases.push_back(std::move(c));
    }
    {
        // Without a whole form the records show how many values they hold.
        DamageCase c = headerOnly("new: the form destroyed and a field count of 5000", true, fields(5000),
                                  [](fcw::Written &w) { zeroBlock(w.bytes, w.formBlocks[0]); }, {"fieldCount"});
        c.names = "numbered";
        cases.push_back(std::move(c));
    }
    cases.push_back(headerOnly("new: the header's column-spec block naming none", true,
                               [](fcw::Database &db) {
                                   db.columnSpec = std::vector<fcw::Bytes>{fcw::Plain("W15"), fcw::Plain("W8")};
                                   db.specBlock = -1;
                               },
                               intact, {"specBlock"}));
    cases.push_back(headerOnly("new: the header's last block short of the runs", true,
                               [](fcw::Database &db) { db.lastBlock = 10; }, intact, {"lastBlock"}));
    {
        // Two free blocks are no room for a hundred records: the count is wrong, and the chain's
        // last record is vouched for; as many records as the free blocks could hold are lost.
        DamageCase c = headerOnly("old: a record count 100 too high, two blocks left free", false,
                                  [](fcw::Database &db) {
                                      db.recordCount = 106;
                                      db.looseBlocks = {0, 0};
                                  },
                                  intact, {"recordCount"});
        c.lost = 2;
        cases.push_back(std::move(c));
    }
    // The records outside the chain are deleted ones, which the undamaged file does not give.
    cases.push_back(headerOnly("old: a record count 100 too high, deleted records left behind", false,
                               [](fcw::Database &db) {
                                   db.recordCount = 106;
                                   db.deletedRecords = {{{fcw::Plain("gone")}, 2}, {{fcw::Plain("gone too")}, 6}};
                               },
                               intact, {"recordCount"}));
    for (bool newVariant : {true, false}) {
        const std::string v = newVariant ? "new" : "old";
        cases.push_back(headerOnly(v + ": a record count of 0", newVariant, records(0), intact, {"recordCount"}));
        cases.push_back(
            headerOnly(v + ": a record count 100 too high", newVariant, records(106), intact, {"recordCount"}));
        for (bool marked : {false, true}) {
            DamageCase c = headerOnly(
                v + ": cut at its first 0x1A" + (marked ? ", the mark appended" : ""), newVariant, none,
                [marked](fcw::Written &w) { cutAtEof(w, marked); }, {}, "cut at 0x1A");
            c.rows = {0, 1, 2, 3, 4};
            c.lost = 1;
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

std::vector<DamageCase> damageCases() {
    auto none = [](fcw::Database &) {};
    std::vector<DamageCase> cases = {
        {"new: a zeroed record run",
         true,
         none,
         [](fcw::Written &w) {
             for (int b : w.recordBlocks[2]) zeroBlock(w.bytes, b);
         },
         {0, 1, 3, 4, 5},
         {},
         "form",
         0,
         1},
        {"new: a run's further block zeroed",
         true,
         none,
         [](fcw::Written &w) { zeroBlock(w.bytes, w.recordBlocks[2][1]); },
         {0, 1, 3, 4, 5},
         {},
         "form",
         1,
         0},
        {"new: a run's count reaching into the next record",
         true,
         none,
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[1][0], 2, 3); },
         {0, 2, 3, 4, 5},
         {},
         "form",
         1,
         0},
        {"new: the header destroyed",
         true,
         none,
         [](fcw::Written &w) { zeroBlock(w.bytes, 0); },
         kAll,
         {},
         "form",
         0,
         0,
         true},
        {"new: a further block overwritten, its marker kept",
         true,
         none,
         [](fcw::Written &w) {
             // Line breaks count 2 against an item's length: the values no longer end in the
             // run's last block.
             const int b = w.recordBlocks[2][1];
             std::fill(w.bytes.begin() + b * 128 + 2, w.bytes.begin() + (b + 1) * 128, 13);
         },
         {0, 1, 3, 4, 5},
         {},
         "form",
         1,
         0},
        {"new: the header destroyed in a small file with unused blocks",
         true,
         [](fcw::Database &db) {
             db.records.resize(1);
             db.looseBlocks = {0, 0, 0};
         },
         [](fcw::Written &w) { zeroBlock(w.bytes, 0); },
         {0},
         {},
         "form",
         0,
         0,
         true},
        {"new: the form destroyed",
         true,
         none,
         [](fcw::Written &w) { zeroBlock(w.bytes, w.formBlocks[0]); },
         kAll,
         {},
         "numbered",
         0,
         0,
         false},
        {"old: a broken next-record link",
         false,
         [](fcw::Database &db) { db.shuffleSeed = 7; },
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[2][0], 2, -1); },
         kAll,
         // The record whose link ends the chain short of the header's count may be a deleted
         // record that a changed link led to: the chain does not vouch for it.
         {"intact", "intact", "found", "found", "found", "found"},
         "form",
         0,
         0,
         false},
        {"old: a crossed chain",
         false,
         none,
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[1][0], 0, w.recordBlocks[2][1]); },
         {0, 2, 3, 4, 5},
         {"intact", "found", "found", "found", "found"},
         "form",
         1,
         0},
        {"old: a zeroed record",
         false,
         [](fcw::Database &db) { db.shuffleSeed = 3; },
         [](fcw::Written &w) {
             for (int b : w.recordBlocks[2]) zeroBlock(w.bytes, b);
         },
         {0, 1, 3, 4, 5},
         {"intact", "intact", "found", "found", "found"},
         "form",
         0,
         1},
        {"old: the header destroyed", false, [](fcw::Database &db) { db.shuffleSeed = 11; },
         [](fcw::Written &w) { zeroBlock(w.bytes, 0); }, kAll, std::vector<std::string>(6, "found"), "form", 0, 0,
         true},
        // The form takes two blocks, its fourth item starting where the second block's data
        // would start if it were a first block: with the first one lost, the second reads as a
        // form of one name.
        {"old: the header and the form's first block destroyed", false,
         [](fcw::Database &db) {
             db.shuffleSeed = 11;
             for (fcw::Bytes &item : db.formItems) item = fcw::Cat({item, fcw::Plain(std::string(27, '_'))});
         },
         [](fcw::Written &w) {
             ASSERT_EQ(w.formBlocks.size(), 2u);
             zeroBlock(w.bytes, 0);
             zeroBlock(w.bytes, w.formBlocks[0]);
         },
         kAll, std::vector<std::string>(6, "found"), "numbered", 0, 0, true},
        {"old: the form destroyed",
         false,
         none,
         [](fcw::Written &w) {
             for (int b : w.formBlocks) zeroBlock(w.bytes, b);
         },
         kAll,
         {},
         "numbered",
         0,
         0,
         false},
        {"old: a record's last block zeroed, a value running into it",
         false,
         none,
         [](fcw::Written &w) { zeroBlock(w.bytes, w.recordBlocks[2][2]); },
         {0, 1, 3, 4, 5},
         {"intact", "intact", "found", "found", "found"},
         "form",
         1,
         0},
        // Record 3's values fill its first block, its closing item alone in the second: that
        // block, its first one zeroed, reads as a record of no value, which is no row.
        recordThreeCutOff("old: a record's first block zeroed, its last one holding only padding", 99),
        // Record 3's second block starts with the note's last two characters, then the tag: that
        // block, its first one zeroed, reads as a record whose next-record link is text.
        recordThreeCutOff("old: a record's first block zeroed, its second one starting with text", 108),
        {"old: the form's first block overwritten, its chain still ending well",
         false,
         none,
         [](fcw::Written &w) {
             // Its link now leads into a record's last block, whose chain ends.
             const int b = w.formBlocks[0];
             for (int i = 2; i < 128; ++i) w.bytes[static_cast<std::size_t>(b * 128 + i)] = static_cast<uint8_t>(i % 7);
             putWord(w.bytes, b, 0, w.recordBlocks[2].back());
         },
         kAll,
         // Two blocks link to the record's last block: the chain does not vouch for it.
         {"intact", "intact", "found", "intact", "intact", "intact"},
         "numbered",
         0,
         0,
         false},
        // The last record's run counts one block more than its values take, the block after it
        // carrying the run's further marker: the run is sound, its values are not.
        {"new: a run whose values end before its last block",
         true,
         none,
         [](fcw::Written &w) {
             const int last = w.recordBlocks[5][0];
             ASSERT_EQ(w.recordBlocks[5].size(), 1u);
             ASSERT_EQ(w.bytes.size(), static_cast<std::size_t>(last + 1) * 128);
             w.bytes.resize(w.bytes.size() + 128, 0);
             w.bytes[static_cast<std::size_t>(last + 1) * 128] = FC_MARKER_RECORD & FC_MARKER_FURTHER;
             putWord(w.bytes, last, 2, 2);
             putWord(w.bytes, 0, FC_HEADER_LAST_BLOCK, last + 1); // the header agrees with the blocks
         },
         {0, 1, 2, 3, 4},
         {},
         "form",
         1,
         0},
        {"new: the header destroyed and a record's first block lost",
         true,
         none,
         [](fcw::Written &w) {
             zeroBlock(w.bytes, 0);
             zeroBlock(w.bytes, w.recordBlocks[2][0]);
         },
         {0, 1, 3, 4, 5},
         {},
         "form",
         0,
         1,
         true},
        prepended("new: a byte in front", true, 1),
        prepended("new: 16 bytes in front", true, 16),
        prepended("new: 512 bytes in front", true, 512),
        prepended("old: a byte in front", false, 1),
        prepended("old: 16 bytes in front", false, 16),
        prepended("old: 512 bytes in front", false, 512),
        shifted("new: bytes inserted mid-file", true, 5, {}),
        shifted("new: bytes taken out mid-file", true, -7, {}),
        shifted("old: bytes inserted mid-file", false, 5, {"intact", "found", "found", "found", "found"}),
        shifted("old: bytes taken out mid-file", false, -7, {"intact", "found", "found", "found", "found"}),
        wholeBlockShifted("old: a whole block inserted before the form", 128, {0, 1, 2, 4, 5},
                          {"intact", "intact", "found", "found", "found"}, 0),
        wholeBlockShifted("old: a whole block taken out before the form", -128, {0, 1, 4, 5},
                          {"intact", "intact", "found", "found"}, 1),
        {"old: a deleted record left behind, the chain sound",
         false,
         [](fcw::Database &db) {
             db.deletedRecords.push_back({{fcw::Plain("gone")}, 3});
         },
         [](fcw::Written &) {},
         kAll,
         {}},
    };
    for (DamageCase &c : headerCases()) cases.push_back(std::move(c));
    return cases;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, RecoversTheIntactRecordsAndReportsTheRest) {
    const DamageCase &c = GetParam();
    fcw::Database db = sample(c.newVariant);
    c.change(db);
    fcw::Written w = fcw::Write(db);
    c.damage(w);

    const Recovered r = recover(w.bytes);
    const nlohmann::json &report = r.report;
    EXPECT_EQ(r.rows, sampleRows(c.rows));
    EXPECT_EQ(statuses(report), c.status.empty() ? std::vector<std::string>(c.rows.size(), "intact") : c.status);
    EXPECT_EQ(report["names"], c.names);
    EXPECT_EQ(report["variantGuessed"], c.guessed);
    EXPECT_EQ(report["records"]["partial"], c.partial);
    EXPECT_EQ(report["records"]["lost"], c.lost);
    if (c.names == std::string("numbered"))
        EXPECT_EQ(report["fields"], nlohmann::json({"Field 1", "Field 2", "Field 3", "Field 4"}));
    else
        EXPECT_EQ(report["fields"], nlohmann::json({"Name", "City", "Note", "Tag"}));
    // Every block is in exactly one entry of the map, in block order.
    long next = 0;
    for (const auto &e : report["map"]) {
        EXPECT_EQ(e["first"], next);
        next = e["last"].get<long>() + 1;
    }
    EXPECT_EQ(next, report["blocks"]["total"]);
    if (c.frame) {
        c.frame(w, report["frame"], r.result.summary());
    } else {
        EXPECT_EQ(next, static_cast<long>((w.bytes.size() + 127) / 128));
        EXPECT_EQ(report["frame"]["start"], 0);
        EXPECT_TRUE(report["frame"]["shifts"].empty());
        EXPECT_TRUE(report["frame"]["others"].empty());
        EXPECT_TRUE(report["frame"]["transfer"].is_null());
    }
    std::vector<std::string> overruled;
    for (const auto &o : report["overruled"]) overruled.push_back(o["word"]);
    EXPECT_EQ(overruled, c.overruled);
    if (!c.overruled.empty()) {
        EXPECT_NE(r.result.summary().find("the blocks overrule the header's"), std::string::npos);
    }
    if (c.end) {
        ASSERT_TRUE(report["end"].is_object());
        EXPECT_EQ(report["end"]["kind"], std::string(c.end));
        EXPECT_NE(r.result.summary().find(c.end == std::string("padded") ? "padded with" : "first 0x1A"),
                  std::string::npos)
            << r.result.summary();
    } else {
        EXPECT_TRUE(report["end"].is_null());
    }
    if (c.rows.size() < db.records.size() || c.partial) {
        EXPECT_FALSE(report["damaged"].empty());
    }
    EXPECT_EQ(r.result.summary().rfind("recovered " + std::to_string(c.rows.size()) + " of ", 0), 0u)
        << r.result.summary();

    // The repaired file is a database the filter opens, giving the same rows.
    EXPECT_EQ(filterRows(r.result.imageFile()), r.rows);

    // --partial adds the partial record, its unreadable values empty.
    if (c.partial) {
        const Recovered p = recover(w.bytes, true);
        EXPECT_EQ(p.rows.size(), c.rows.size() + 1);
        EXPECT_EQ(filterRows(p.result.imageFile()), p.rows);
        // A partial row holds its record's values or, where they cannot be read, empty ones
        // (never a value cut short), and its missing fields are empty.
        const Rows all = sampleRows(kAll);
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            const auto &row = p.report["rows"][i];
            if (row["status"] != "partial") continue;
            ASSERT_TRUE(row.contains("missing"));
            std::size_t record = 0;
            while (record < w.recordBlocks.size() && w.recordBlocks[record][0] != row["block"]) ++record;
            ASSERT_LT(record, all.size()) << "a partial row at no record's first block";
            for (std::size_t v = 0; v < p.rows[i].size(); ++v)
                EXPECT_TRUE(p.rows[i][v].empty() || p.rows[i][v] == all[record][v]) << "field " << v;
            for (const auto &m : row["missing"]) EXPECT_EQ(p.rows[i][m.get<std::size_t>() - 1], "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Damage, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<DamageCase> &i) {
                             return "case" + std::to_string(i.index);
                         });

// Every prefix of the bundled examples, at every length: exactly the records wholly inside the
// prefix, none differing from the whole file's.
TEST(Recover, EveryPrefixOfTheExamplesGivesTheRecordsWhollyInsideIt) {
    for (const char *name : {"contacts-new.fcdb", "contacts-old.fcdb"}) {
        const std::vector<uint8_t> whole = readFile(std::string(FCDB_EXAMPLES_DIR) + "/" + name);
        const Recovered full = recover(whole);
        ASSERT_EQ(full.rows, filterRows(whole)) << name;
        std::vector<long> lastBlock(full.rows.size(), 0);
        for (const auto &e : full.report["map"])
            if (e["kind"] == "record") lastBlock[e["row"].get<std::size_t>()] = e["last"].get<long>();
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            const Recovered cut = recover({whole.begin(), whole.begin() + static_cast<long>(n)});
            Rows expected;
            for (std::size_t i = 0; i < full.rows.size(); ++i)
                if (lastBlock[i] < static_cast<long>(n / 128)) expected.push_back(trimmed(full.rows[i]));
            Rows got;
            for (const auto &row : cut.rows) got.push_back(trimmed(row));
            ASSERT_EQ(got, expected) << name << " cut to " << n << " bytes: " << cut.result.summary();
            if (cut.result.image && !cut.result.standIn) {
                ASSERT_EQ(filterRows(cut.result.imageFile()), cut.rows) << name << " " << n;
            }
        }
    }
}

// New variant: a block overwritten whose first byte is by chance its run's marker and whose bytes
// leave the values' ends in place is told by what the file's other records do not hold: control
// characters in a value, bytes after the values in a last block. A file whose records all hold
// such bytes is read as it is.
TEST(Recover, NewVariantTellsAnOverwrittenBlockByWhatTheOtherRecordsDoNotHold) {
    struct Case {
        const char *name;
        std::function<void(fcw::Written &)> damage;
        bool recordThreeIntact;
    };
    auto fillBlock = [](fcw::Written &w, int record, int block, int from, int to, std::function<uint8_t(int)> byte) {
        const int b = w.recordBlocks[static_cast<std::size_t>(record)][static_cast<std::size_t>(block)];
        for (int i = from; i < to; ++i) w.bytes[static_cast<std::size_t>(b * 128 + i)] = byte(i);
    };
    // Each record's 300-character note fills its run's middle block; its last block holds 75
    // bytes of values after its head, then zeros.
    const std::vector<Case> cases = {
        {"control characters in a middle block",
         [&](fcw::Written &w) { fillBlock(w, 3, 1, 2, 128, [](int i) { return i % 2 ? 'y' : 0x01; }); }, false},
        {"bytes after the values in the last block",
         [&](fcw::Written &w) { fillBlock(w, 3, 2, 100, 128, [](int) { return 'Z'; }); }, false},
        {"bytes after the values in every record's last block",
         [&](fcw::Written &w) {
             for (int r = 0; r < 6; ++r) fillBlock(w, r, 2, 100, 128, [](int) { return 'Z'; });
         },
         true},
    };
    for (const Case &c : cases) {
        fcw::Database db = sample(true);
        for (auto &record : db.records) record[2] = fcw::Plain(std::string(300, 'x'));
        fcw::Written w = fcw::Write(db);
        ASSERT_EQ(w.recordBlocks[3].size(), 3u);
        c.damage(w);
        Rows all = sampleRows(kAll);
        for (auto &row : all) row[2] = std::string(300, 'x');
        const Recovered r = recover(w.bytes);
        Rows expected = all;
        if (!c.recordThreeIntact) expected.erase(expected.begin() + 3);
        EXPECT_EQ(r.rows, expected) << c.name;
        if (c.recordThreeIntact) continue;
        const Recovered p = recover(w.bytes, true);
        ASSERT_EQ(p.rows.size(), 6u) << c.name;
        EXPECT_EQ(p.rows[3], (std::vector<std::string>{"name 3", "city 3", "", ""})) << c.name;
        EXPECT_EQ(p.report["rows"][3]["status"], "partial") << c.name;
    }
}

// An undamaged file that fills every one of the 32768 blocks block numbers can name: recovery
// gives every record as the filter reads them, and the image is the file itself, byte for byte,
// unless its blocks lie out of order (a shuffled old-variant file), when the image puts them in
// order and reads the same.
TEST(Recover, AnUndamagedFileOfEveryBlockIsItsOwnImage) {
    struct Case {
        bool newVariant;
        uint32_t shuffle;
    };
    for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, 7}}) {
        fcw::Database db;
        db.newVariant = c.newVariant;
        db.shuffleSeed = c.shuffle;
        for (const char *name : {"Name", "Note", "Tag"}) db.formItems.push_back(fcw::Cat({fcw::Name(name)}));
        // Header area and form, one record of three blocks, and one-block records for the rest.
        const int records = FC_MAX_BLOCKS - (c.newVariant ? FC_NEW_HEADER_BLOCKS : 1) - 1 - 2;
        for (int i = 0; i < records; ++i)
            db.records.push_back({fcw::Plain("n" + std::to_string(i)),
                                  fcw::Plain(i == 1 ? std::string(300, 'x') : "note"), fcw::Plain("t")});
        const fcw::Written w = fcw::Write(db);
        ASSERT_EQ(w.bytes.size(), static_cast<std::size_t>(FC_MAX_BLOCKS) * 128);
        const Recovered r = recover(w.bytes);
        EXPECT_EQ(r.result.summary(),
                  "recovered " + std::to_string(records) + " of " + std::to_string(records) + " records");
        EXPECT_EQ(r.rows, filterRows(w.bytes));
        const std::vector<unsigned char> image = r.result.imageFile();
        EXPECT_EQ(image == std::vector<unsigned char>(w.bytes.begin(), w.bytes.end()), c.shuffle == 0);
        if (c.shuffle) {
            EXPECT_EQ(filterRows(image), r.rows);
        }
    }
}

// Old variant: one link changed so that the record chain runs through a deleted record, into
// another record's first or further block, or back into itself. Every row is one record of the
// file, never glued from two; the deleted record is never given as intact or partial; every
// record whose blocks the change left alone is delivered.
TEST(Recover, OldVariantChainsLedAstrayByOneLink) {
    struct Case {
        const char *name;
        std::size_t deletedBefore; // the deleted record names this record as the next one
        std::function<void(fcw::Written &)> change;
        int touched; // the record whose link is changed
        // The rule each damaged entry names: null where the walk shows the damage by itself.
        nlohmann::json rules = nlohmann::json::array();
        std::vector<std::string> deleted = {"gone 1", "gone 2", "gone 3", "gone 4"};
        std::string deletedLeftOut = {}; // the rule the report's leftOut gives the deleted record's head
    };
    auto next = [](int record) {
        return [record](fcw::Written &w) {
            putWord(w.bytes, w.recordBlocks[static_cast<std::size_t>(record)][0], 2, w.deletedBlocks[0][0]);
        };
    };
    const std::vector<Case> cases = {
        {"through a deleted record, one more than the header counts", 3, next(2), 2},
        {"through a deleted record that names a later one", 4, next(1), 1},
        {"through a deleted record that names an earlier one", 1, next(3), 3, {nullptr}},
        {"through a deleted record at the end", 6, next(5), 5},
        {"a next-record link naming another record's further block",
         6,
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[1][0], 2, w.recordBlocks[2][1]); },
         1,
         {"next-outside"}},
        {"a block's link naming another record's first block",
         6,
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[2][1], 0, w.recordBlocks[4][0]); },
         2,
         {nullptr}},
        // The deleted record is laid out as record 2 is, its values other: record 2's first
        // blocks then read as a whole record through the deleted record's last block.
        {"a block's link naming a deleted record's last block",
         6,
         [](fcw::Written &w) { putWord(w.bytes, w.recordBlocks[2][1], 0, w.deletedBlocks[0][2]); },
         2,
         {"two-chains-through-block"},
         {"gone 1", "gone 2", std::string(300, 'x'), "gone"},
         "through-claimed-block"},
    };
    for (const Case &c : cases) {
        fcw::Database db = sample(false);
        db.shuffleSeed = 5;
        std::vector<fcw::Bytes> gone;
        for (const std::string &v : c.deleted) gone.push_back(fcw::Plain(v));
        db.deletedRecords.push_back({gone, c.deletedBefore});
        fcw::Written w = fcw::Write(db);
        c.change(w);
        const Rows all = sampleRows(kAll);
        const std::vector<std::string> &deleted = c.deleted;
        for (bool partial : {false, true}) {
            const Recovered r = recover(w.bytes, partial);
            std::vector<int> times(all.size(), 0);
            nlohmann::json rules = nlohmann::json::array();
            for (const auto &d : r.report["damaged"]) rules.push_back(d["rule"]);
            EXPECT_EQ(rules, c.rules) << c.name;
            // The search names the rule that leaves the deleted record's chain out, if one does.
            const long head = w.deletedBlocks[0][0];
            const auto listed = std::find_if(r.report["leftOut"].begin(), r.report["leftOut"].end(),
                                             [&](const auto &l) { return l["block"] == head; });
            EXPECT_EQ(listed == r.report["leftOut"].end() ? std::string() : std::string((*listed)["rule"]),
                      c.deletedLeftOut)
                << c.name;
            for (std::size_t i = 0; i < r.rows.size(); ++i) {
                const std::string status = r.report["rows"][i]["status"];
                if (r.rows[i] == deleted) {
                    EXPECT_EQ(status, "found") << c.name << ": the deleted record";
                    continue;
                }
                const auto it = std::find(all.begin(), all.end(), r.rows[i]);
                if (it != all.end()) {
                    ++times[static_cast<std::size_t>(it - all.begin())];
                    continue;
                }
                // Only a partial row may differ, by values it could not read.
                ASSERT_EQ(status, "partial") << c.name << ": row " << i << " is no record of the file";
                bool some = false;
                for (const Rows::value_type &record : all) {
                    bool match = true;
                    for (std::size_t v = 0; v < record.size(); ++v)
                        match = match && (r.rows[i][v].empty() || r.rows[i][v] == record[v]);
                    some = some || match;
                }
                EXPECT_TRUE(some) << c.name << ": partial row " << i << " is no record of the file";
            }
            for (std::size_t k = 0; k < all.size(); ++k)
                if (static_cast<int>(k) != c.touched) {
                    EXPECT_EQ(times[k], 1) << c.name << ": record " << k;
                }
        }
    }
}

// Old variant: a block link changed to name a deleted record's first block, where a long value
// runs on through that block's link word, item heads and padding and the record then reads as
// whole. Those bytes are no text the file's records hold: the record is left out, the rest of the
// chain stands, and the report names the block.
TEST(Recover, OldVariantChainLedIntoADeletedRecordsFirstBlock) {
    fcw::Database db = sample(false);
    Rows all = sampleRows(kAll);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i][2] = std::string(300, static_cast<char>('a' + i));
        db.records[i][2] = fcw::Plain(all[i][2]);
    }
    db.shuffleSeed = 5;
    db.deletedRecords.push_back(
        {{fcw::Plain("gone 1"), fcw::Plain("gone 2"), fcw::Plain("gone 3"), fcw::Plain("")}, 6});
    fcw::Written w = fcw::Write(db);
    putWord(w.bytes, w.recordBlocks[2][1], 0, w.deletedBlocks[0][0]);
    const Recovered r = recover(w.bytes);
    Rows expected = all;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(statuses(r.report), std::vector<std::string>(5, "intact"));
    ASSERT_EQ(r.report["damaged"].size(), 1u);
    EXPECT_EQ(r.report["damaged"][0]["block"], w.deletedBlocks[0][0]);
    EXPECT_EQ(r.report["damaged"][0]["rule"], "odd-text");
    EXPECT_EQ(r.report["records"]["lost"], 1);
}

// Old variant: bytes taken out just after the form's last item bring the next block's head and
// text into the form's block, which read as one more field without a name. The grid shows no
// shift, but the file is no whole number of blocks: the field is left out, named by its rule, and
// no row gains an empty value.
TEST(Recover, OldVariantFormLosesTheUnnamedFieldShiftedBytesMake) {
    fcw::Database db = sample(false);
    db.shuffleSeed = 5; // a record's first block right after the form's
    fcw::Written w = fcw::Write(db);
    const long at = w.formBlocks.back() * 128L + 100;
    w.bytes.erase(w.bytes.begin() + at, w.bytes.begin() + at + 20);
    const Recovered r = recover(w.bytes);
    EXPECT_EQ(r.report["fields"], nlohmann::json({"Name", "City", "Note", "Tag"}));
    const Rows all = sampleRows(kAll);
    ASSERT_FALSE(r.rows.empty());
    for (const auto &row : r.rows) EXPECT_NE(std::find(all.begin(), all.end(), row), all.end());
    EXPECT_EQ(filterRows(r.result.imageFile()), r.rows);
    ASSERT_FALSE(r.report["damaged"].empty());
    EXPECT_EQ(r.report["damaged"][0]["block"], w.formBlocks.back());
    EXPECT_EQ(r.report["damaged"][0]["rule"], "form-tail-shifted");
}

// Old variant: the filter counts the fields of the first record up to its first empty value;
// recovery delivers every field the form names, and so does its image.
TEST(Recover, OldVariantDeliversEveryFieldTheFormNames) {
    fcw::Database db = sample(false);
    db.records[0][1] = fcw::Plain("");
    const fcw::Written w = fcw::Write(db);
    EXPECT_EQ(filterRows(w.bytes)[0].size(), 1u);
    const Recovered r = recover(w.bytes);
    Rows expected = sampleRows(kAll);
    expected[0][1] = "";
    EXPECT_EQ(r.rows, expected);
    std::vector<std::string> names;
    EXPECT_EQ(filterRows(r.result.imageFile(), &names), expected);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "City", "Note", "Tag"}));
}

// Old variant: records holding more values than a whole form names lose none of them, the form's
// names kept for the first ones.
TEST(Recover, OldVariantDeliversValuesPastTheFormsNames) {
    fcw::Database db = sample(false);
    db.formItems.pop_back();
    db.records[0][1] = fcw::Plain("");
    const fcw::Written w = fcw::Write(db);
    const Recovered r = recover(w.bytes);
    Rows expected = sampleRows(kAll);
    expected[0][1] = "";
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(statuses(r.report), kSix);
    std::vector<std::string> names;
    EXPECT_EQ(filterRows(r.result.imageFile(), &names), expected);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Name", "City", "Note"}));
}

// A header counting no records and a whole form: the columns, no rows, and a warning, both for
// recover and for every command that opens the file.
// New variant: a header counting more fields than the form names is borne out by a record that
// holds a value past the form's names (one record is enough): every value is given.
TEST(Recover, NewVariantHeaderCountingMoreFieldsThanTheFormStandsWhereARecordHoldsThem) {
    fcw::Database db = sample(true);
    db.fieldCount = 5;
    for (auto &record : db.records) record.push_back(fcw::Plain(""));
    db.records[3][4] = fcw::Plain("fifth");
    const fcw::Written w = fcw::Write(db);
    const Recovered r = recover(w.bytes);
    EXPECT_EQ(r.rows, filterRows(w.bytes));
    EXPECT_EQ(r.rows[3].back(), "fifth");
    EXPECT_TRUE(r.report["overruled"].empty());
}

// New variant: bytes overwritten behind the form's names (as bytes inserted into its padding leave
// them) read on as items of fields it never had; the header's count, which the records bear out,
// stands, and the form's block is named.
TEST(Recover, NewVariantFormOverwrittenBehindItsNamesLeavesTheHeadersFieldCount) {
    fcw::Written w = fcw::Write(sample(true));
    ASSERT_EQ(w.formBlocks.size(), 1u);
    const auto at = static_cast<std::size_t>(w.formBlocks[0]) * 128;
    std::fill(w.bytes.begin() + static_cast<long>(at) + 100, w.bytes.begin() + static_cast<long>(at) + 128, 'A');
    const Recovered r = recover(w.bytes);
    EXPECT_EQ(r.rows, sampleRows(kAll));
    EXPECT_TRUE(r.report["overruled"].empty());
    ASSERT_EQ(r.report["damaged"].size(), 1u);
    EXPECT_EQ(r.report["damaged"][0]["block"], w.formBlocks[0]);
    EXPECT_EQ(r.report["damaged"][0]["rule"], "form-tail-overwritten");
}

// New variant: bytes inserted past a record's head leave its first block reading as its head,
// its values there holding the inserted bytes, where the frame cannot tell that block holds the
// change: when the block after it is zeroed, so that the new alignment is found only past that
// one, which is cut; and when a block's worth is inserted (the grid shows no shift), the run
// breaking at the block after, its further blocks resuming one block late. The block before the
// break is in doubt: nothing of it is given.
TEST(Recover, NewVariantARecordBrokenAtAShiftGivesNothingOfTheBlockBeforeIt) {
    struct Case {
        const char *name;
        std::size_t inserted;
        bool zeroNext;
        std::size_t shifts;
    };
    for (const Case c : {Case{"40 bytes, the block after zeroed", 40, true, 1}, Case{"128 bytes", 128, false, 0}}) {
        fcw::Written w = fcw::Write(sample(true));
        const int first = w.recordBlocks[2][0];
        if (c.zeroNext) zeroBlock(w.bytes, first + 1);
        w.bytes.insert(w.bytes.begin() + first * 128 + 8, c.inserted, 0xC3);
        const Recovered r = recover(w.bytes, true);
        EXPECT_EQ(r.report["frame"]["shifts"].size(), c.shifts) << c.name << ": " << r.result.summary();
        EXPECT_EQ(r.rows, sampleRows({0, 1, 3, 4, 5})) << c.name << ": " << r.result.summary();
    }
}

// The end of a file: padding after the database's last block, or a cut at the first 0x1A.
TEST(Recover, TheFileEndIsNamedByItsLastBytes) {
    using Kind = recovery::FileEnd::Kind;
    struct Case {
        const char *name;
        std::size_t blocks;       // blocks of data, each ending in zeros as a record's last block does
        std::vector<uint8_t> end; // bytes after them
        long lastBlock;           // the header's, or -1
        Kind kind;
        std::size_t from = 0; // Padded: where; CutAtEof: the size before the mark
        bool leftOut = false, marked = false;
    };
    const std::vector<uint8_t> eofs(300, 0x1A), zeros(300, 0), block(128, 0);
    const std::vector<Case> cases = {
        {"0x1A padding", 4, eofs, -1, Kind::Padded, 512, true},
        {"zeros not ending on a block boundary", 4, zeros, -1, Kind::Padded, 512, false},
        {"zero blocks with no header to bound the database", 4, block, -1, Kind::Whole},
        {"zero blocks past the header's last block", 4, block, 3, Kind::Padded, 512, true},
        {"zero blocks up to the header's last block", 4, block, 4, Kind::Whole},
        {"cut inside a block, no 0x1A", 4, {'a', 'b'}, -1, Kind::CutAtEof, 514},
        {"cut inside a block, the copy's mark appended", 4, {'a', 'b', 0x1A}, -1, Kind::CutAtEof, 514, false, true},
        {"cut before the header's last block", 4, {}, 9, Kind::CutAtEof, 512},
        {"cut, but a 0x1A before the cut", 4, {0x1A, 'b'}, -1, Kind::Whole},
        {"one 0x1A after whole blocks that hold one", 4, {'x', 0x1A}, -1, Kind::Whole},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file;
        for (std::size_t b = 0; b < c.blocks; ++b) {
            file.insert(file.end(), 100, static_cast<uint8_t>('a' + b));
            file.insert(file.end(), 28, 0);
        }
        if (std::string(c.name) == "one 0x1A after whole blocks that hold one") file[5] = 0x1A;
        file.insert(file.end(), c.end.begin(), c.end.end());
        const recovery::FileEnd e = recovery::judgeFileEnd(file, c.lastBlock);
        EXPECT_EQ(e.kind, c.kind) << c.name;
        if (c.kind == Kind::Whole) continue;
        EXPECT_EQ(e.from, c.from) << c.name;
        EXPECT_EQ(e.leftOut, c.leftOut) << c.name;
        EXPECT_EQ(e.eofMarked, c.marked) << c.name;
        EXPECT_FALSE(recovery::describeFileEnd(e).empty()) << c.name;
    }
}

TEST(Recover, AnEmptyDatabaseGivesItsFieldsAndNoRows) {
    for (bool newVariant : {true, false}) {
        fcw::Database db = sample(newVariant);
        db.records.clear();
        const fcw::Written w = fcw::Write(db);
        const Recovered r = recover(w.bytes);
        EXPECT_TRUE(r.result.recoveredAnything());
        EXPECT_TRUE(r.rows.empty());
        EXPECT_EQ(r.report["fields"], nlohmann::json({"Name", "City", "Note", "Tag"}));
        // The file written keeps the header's count of 0.
        EXPECT_EQ(r.result.imageFile()[6], 0);
        EXPECT_EQ(r.result.imageFile()[7], 0);

        TempDir dir;
        const auto path = dir / "empty.fcdb";
        writeBytes(path, w.bytes);
        OpenRequest request;
        request.path = path.string();
        const auto session = openDatabase(library(), request).session;
        ASSERT_EQ(session->fields().size(), 4u) << newVariant;
        EXPECT_TRUE(readAll(*session).empty());
        ASSERT_FALSE(sessionWarnings(*session).empty());
        EXPECT_NE(problem(sessionWarnings(*session)[0]).find("holds no records"), std::string::npos);
        EXPECT_FALSE(session->countMismatch());
    }
}

// Nothing at all: no image, and a report that says so.
TEST(Recover, AFileWithoutObjectsRecoversNothing) {
    for (const std::vector<uint8_t> &bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>(4096, 0x41)}) {
        const Recovered r = recover(bytes);
        EXPECT_FALSE(r.result.image);
        EXPECT_FALSE(r.result.recoveredAnything());
        EXPECT_EQ(r.result.summary().rfind("nothing could be recovered", 0), 0u) << r.result.summary();
    }
}

// Old variant: a block whose link names a block that another object owns (the form's first)
// is the damage named, and a partial record leaves it out: the values lying wholly in the
// blocks before it are given, whether the chain reached two blocks or three.
TEST(Recover, OldVariantABadLinkIsNamedAndLeftOutOfThePartialRecord) {
    fcw::Database db = sample(false);
    const std::string city(200, 'c'), note(100, 'n');
    db.records[2] = {fcw::Plain("name 2"), fcw::Plain(city), fcw::Plain(note), fcw::Plain("tag 2")};
    struct Case {
        std::size_t badLink; // the block of record 2 whose link is changed
        std::vector<std::string> partialRow;
    };
    for (const Case &c : {Case{1, {"name 2", "", "", ""}}, Case{2, {"name 2", city, "", ""}}}) {
        fcw::Written w = fcw::Write(db);
        ASSERT_EQ(w.recordBlocks[2].size(), 3u);
        const int bad = w.recordBlocks[2][c.badLink];
        putWord(w.bytes, bad, 0, w.formBlocks[0]);
        const Recovered r = recover(w.bytes, true);
        const std::vector<recovery::Damage> &damaged = r.result.damaged;
        ASSERT_FALSE(damaged.empty());
        EXPECT_EQ(damaged[0].block, bad) << c.badLink;
        EXPECT_EQ(damaged[0].kind, recovery::DamageKind::ChainTaken);
        EXPECT_EQ(damaged[0].at, w.formBlocks[0]);
        EXPECT_EQ(r.report["damaged"][0]["problem"], "the record chain links to block " +
                                                         std::to_string(w.formBlocks[0]) +
                                                         ", which belongs to another object");
        ASSERT_EQ(r.rows.size(), 6u) << r.result.summary();
        EXPECT_EQ(r.report["rows"][2]["status"], "partial");
        EXPECT_EQ(r.rows[2], c.partialRow) << c.badLink;
    }
}

// Old variant: a further block overwritten (with 0xFF, whose link ends the chain, or zeros) is
// the damage named and drawn as damaged in the map, not the record's first block that leads
// into it, nor a free block.
TEST(Recover, OldVariantAnOverwrittenFurtherBlockIsTheDamageNamed) {
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
        fcw::Written w = fcw::Write(sample(false));
        const int overwritten = w.recordBlocks[2][1];
        std::fill(w.bytes.begin() + overwritten * 128, w.bytes.begin() + (overwritten + 1) * 128, fill);
        const Recovered r = recover(w.bytes);
        const nlohmann::json &report = r.report;
        ASSERT_FALSE(report["damaged"].empty());
        EXPECT_EQ(report["damaged"][0]["block"], overwritten) << int(fill);
        // Overwritten with 0xFF, its link ends the chain and the record stops reading as whole: the
        // rule that left it out is named; zeroed, the link names the header, which the walk shows.
        EXPECT_EQ(report["damaged"][0]["rule"],
                  fill == 0xFF ? nlohmann::json("not-whole-record") : nlohmann::json(nullptr));
        for (const auto &e : report["map"])
            if (e["first"] <= overwritten && overwritten <= e["last"]) {
                EXPECT_EQ(e["kind"], "damaged") << int(fill);
            }
    }
}

// Old variant, the record chain broken: records of only empty values are found like any other,
// in a file of one field and of several; a record's closing block holding only its closing item,
// its first block lost, reads alike but is passed over, and the report counts it.
TEST(Recover, OldVariantRecordsOfOnlyEmptyValuesAreFoundWhereTheChainBreaks) {
    for (int fields : {1, 3}) {
        fcw::Database db;
        db.newVariant = false;
        db.shuffleSeed = 9;
        for (int f = 0; f < fields; ++f) db.formItems.push_back(fcw::Cat({fcw::Name("F" + std::to_string(f))}));
        Rows expected;
        for (int i = 0; i < 12; ++i) {
            // Record 7's value fills its first block, its closing item alone in the second.
            const std::string v = i == 7       ? std::string(122 - 2 * (fields - 1), 'v')
                                  : i % 3 == 1 ? "v" + std::to_string(i)
                                               : "";
            db.records.emplace_back(static_cast<std::size_t>(fields), fcw::Plain(""));
            db.records.back()[0] = fcw::Plain(v);
            if (i != 7) expected.push_back(std::vector<std::string>(static_cast<std::size_t>(fields), ""));
            if (i != 7) expected.back()[0] = v;
        }
        fcw::Written w = fcw::Write(db);
        ASSERT_EQ(w.recordBlocks[7].size(), 2u) << fields;
        putWord(w.bytes, w.recordBlocks[3][0], 2, -1); // the chain ends after record 3
        zeroBlock(w.bytes, w.recordBlocks[7][0]);
        const Recovered r = recover(w.bytes);
        // Found records come in runs that their next-record links tie, the runs in block order.
        Rows got = r.rows;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << fields << ": " << r.result.summary();
        EXPECT_EQ(r.report["records"]["lost"], 1);
        const std::vector<recovery::Note> &notes = r.result.notes;
        EXPECT_NE(std::find(notes.begin(), notes.end(),
                            recovery::Note{.kind = recovery::NoteKind::EmptyRecordsPassedOver, .count = 1}),
                  notes.end())
            << r.report["notes"].dump();
    }
}

} // namespace

namespace {

// Line ends changed by a text-mode transfer, both ways, in both variants: recognised from the
// file as a whole, undone, named in the summary, and every record given as the filter reads the
// file before the transfer.
TEST(Recover, ATextModeTransferIsUndone) {
    struct Case {
        const char *name;
        bool newVariant;
        bool inserted; // a carriage return put before every line feed; else taken out of each pair
    };
    for (const Case c : {Case{"new, inserted", true, true}, Case{"old, inserted", false, true},
                         Case{"new, taken out", true, false}, Case{"old, taken out", false, false}}) {
        fcw::Database db = sample(c.newVariant);
        for (std::size_t i = 0; i < db.records.size(); ++i) {
            // Values of ten characters give item heads holding a line feed; a value holding a
            // line feed after a line break gives a pair a transfer takes the carriage return of.
            db.records[i][1] = fcw::Plain("city " + std::to_string(i) + "0000");
            if (i % 2) db.records[i][3] = fcw::Plain("tag\r\n" + std::to_string(i));
        }
        const fcw::Written w = fcw::Write(db);
        fcw::Bytes moved;
        long changed = 0;
        for (std::size_t p = 0; p < w.bytes.size(); ++p) {
            const bool pair = p + 1 < w.bytes.size() && w.bytes[p] == 0x0D && w.bytes[p + 1] == 0x0A;
            if (c.inserted && w.bytes[p] == 0x0A) {
                moved.push_back(0x0D);
                ++changed;
            }
            if (!c.inserted && pair) {
                ++changed;
                continue;
            }
            moved.push_back(w.bytes[p]);
        }
        ASSERT_GE(changed, 3) << c.name;
        const Recovered r = recover(moved);
        EXPECT_EQ(r.rows, filterRows(w.bytes)) << c.name << ": " << r.result.summary();
        EXPECT_EQ(statuses(r.report), kSix) << c.name;
        const std::string words = "the file went through a text-mode transfer: " + std::to_string(changed) + " bytes " +
                                  (c.inserted ? "inserted" : "taken out") + "; undone";
        EXPECT_NE(r.result.summary().find(words), std::string::npos) << c.name << ": " << r.result.summary();
        EXPECT_EQ(r.report["frame"]["transfer"][c.inserted ? "crInserted" : "crRemoved"], changed) << c.name;
        EXPECT_TRUE(r.report["frame"]["shifts"].empty()) << c.name;
    }
}

// A transfer that put a carriage return into the header's first words (a record count of 10)
// moves the signature on by a byte: the database still starts at the file's first byte, and the
// transfer is undone.
TEST(Recover, ATextModeTransferThroughTheHeaderIsUndone) {
    for (bool newVariant : {true, false}) {
        fcw::Database db = sample(newVariant);
        while (db.records.size() < 10) db.records.push_back(db.records[db.records.size() % 6]);
        const fcw::Written w = fcw::Write(db);
        ASSERT_EQ(w.bytes[FC_HEADER_RECORD_COUNT], 0x0A);
        fcw::Bytes moved;
        for (unsigned char c : w.bytes) {
            if (c == 0x0A) moved.push_back(0x0D);
            moved.push_back(c);
        }
        const Recovered r = recover(moved);
        EXPECT_EQ(r.rows, filterRows(w.bytes)) << newVariant << ": " << r.result.summary();
        EXPECT_EQ(r.report["frame"]["start"], 0) << newVariant;
        EXPECT_FALSE(r.report["frame"]["transfer"].is_null()) << newVariant;
    }
}

// Two databases run together: the first is recovered alone, its rows never mixed with the
// second's; the report lists the second (where, its variant, fields and records) and the
// summary says how to recover it, which `at` does.
TEST(Recover, TwoDatabasesRunTogetherAreRecoveredOneAtATime) {
    for (bool secondNew : {true, false}) {
        const fcw::Written first = fcw::Write(sample(true));
        fcw::Database other;
        other.newVariant = secondNew;
        for (const char *name : {"Code", "Size"}) other.formItems.push_back(fcw::Cat({fcw::Name(name)}));
        for (int i = 0; i < 9; ++i) other.records.push_back({fcw::Plain("c" + std::to_string(i)), fcw::Plain("s")});
        const fcw::Written second = fcw::Write(other);
        fcw::Bytes both = first.bytes;
        both.insert(both.end(), second.bytes.begin(), second.bytes.end());
        const long at = static_cast<long>(first.bytes.size());

        const Recovered r = recover(both);
        EXPECT_EQ(r.rows, sampleRows(kAll)) << secondNew;
        EXPECT_EQ(statuses(r.report), kSix);
        const nlohmann::json &others = r.report["frame"]["others"];
        ASSERT_EQ(others.size(), 1u);
        EXPECT_EQ(others[0]["offset"], at);
        EXPECT_EQ(others[0]["variant"], secondNew ? "new" : "old");
        EXPECT_EQ(others[0]["fields"], 2);
        EXPECT_EQ(others[0]["records"], 9);
        EXPECT_NE(r.result.summary().find("1 more database in the file, at byte " + std::to_string(at) +
                                          " (fcdb recover --at " + std::to_string(at) + ")"),
                  std::string::npos)
            << r.result.summary();

        const Recovered other2 = recover(both, false, at);
        ASSERT_TRUE(other2.result.image);
        EXPECT_EQ(other2.rows, filterRows(second.bytes)) << secondNew;
        EXPECT_EQ(other2.report["frame"]["start"], at);
        EXPECT_EQ(other2.report["frame"]["others"][0]["offset"], 0);
        EXPECT_EQ(statuses(other2.report), std::vector<std::string>(9, "intact"));
    }
}

// New variant: a second database run on after the first, its header lost, is told by its form
// after the first's records and the empty header area before it: its rows never join the
// first's, the report lists it where its header area starts, and --at recovers it. A form's head
// among the records (a block overwritten by chance) is not taken for one.
TEST(Recover, NewVariantASecondDatabaseWhoseHeaderIsLostIsListedAndRecoveredOnItsOwn) {
    const fcw::Written first = fcw::Write(sample(true));
    fcw::Database other;
    other.newVariant = true;
    for (const char *name : {"Code", "Size"}) other.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    for (int i = 0; i < 9; ++i) other.records.push_back({fcw::Plain("c" + std::to_string(i)), fcw::Plain("s")});
    const fcw::Written second = fcw::Write(other);
    fcw::Bytes both = first.bytes;
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());
    const long at = static_cast<long>(first.bytes.size());
    std::fill(both.begin() + at, both.begin() + at + 128, 0xA5);

    const Recovered r = recover(both);
    EXPECT_EQ(r.rows, sampleRows(kAll)) << r.result.summary();
    const nlohmann::json &others = r.report["frame"]["others"];
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0]["offset"], at + (second.formBlocks[0] - FC_NEW_HEADER_BLOCKS) * 128);
    EXPECT_EQ(others[0]["records"], 9);

    const Recovered alone = recover(both, false, others[0]["offset"].get<long>());
    EXPECT_EQ(alone.rows, filterRows(second.bytes));

    // The form's head put on a block among the first database's records.
    fcw::Written one = fcw::Write(sample(true));
    const auto block = static_cast<std::size_t>(one.recordBlocks[2][1]) * 128;
    std::fill(one.bytes.begin() + static_cast<long>(block), one.bytes.begin() + static_cast<long>(block) + 128, 0);
    one.bytes[block] = FC_MARKER_FORM;
    one.bytes[block + FC_RUN_COUNT] = 1;
    const Recovered damaged = recover(one.bytes);
    EXPECT_TRUE(damaged.report["frame"]["others"].empty());
    EXPECT_EQ(damaged.rows.size(), 5u);
}

// Old variant: a second database run on after the first, its header lost and its blocks in
// another order: its links name its own first blocks again, which the first's links name too.
// Where those blocks named twice put its start, the first ends: its rows never join the first's,
// the report lists it, and --at its start recovers it.
TEST(Recover, OldVariantASecondDatabaseWhoseHeaderIsLostEndsTheFirst) {
    fcw::Database a = sample(false);
    a.shuffleSeed = 5;
    for (auto &record : a.records) record[2] = fcw::Plain(std::string(300, 'x'));
    const fcw::Written first = fcw::Write(a);
    fcw::Database other;
    other.newVariant = false;
    other.shuffleSeed = 9;
    for (const char *name : {"Code", "Size"}) other.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    for (int i = 0; i < 9; ++i)
        other.records.push_back({fcw::Plain("c" + std::to_string(i) + std::string(300, 'c')), fcw::Plain("s")});
    const fcw::Written second = fcw::Write(other);
    fcw::Bytes both = first.bytes;
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());
    const long at = static_cast<long>(first.bytes.size());
    std::fill(both.begin() + at, both.begin() + at + 128, 0xA5);

    const Recovered r = recover(both);
    EXPECT_EQ(r.rows, filterRows(first.bytes)) << r.result.summary();
    const nlohmann::json &others = r.report["frame"]["others"];
    ASSERT_EQ(others.size(), 1u) << r.result.summary();
    // Its first blocks may name none past them: where it starts is known to a few blocks, and
    // the first ends at the latest start its links allow.
    EXPECT_GE(others[0]["offset"].get<long>(), at);
    EXPECT_LE(others[0]["offset"].get<long>(), at + 4 * 128);
    const Recovered alone = recover(both, false, at);
    EXPECT_EQ(alone.rows, filterRows(second.bytes)) << alone.result.summary();
}

// Old variant: a small first database and a second of one-block records, its header lost, share
// no block that two links name; the second's form past the first's own objects ends the first,
// whose rows are then its own. The second is listed from the first block past the first's
// objects: a deleted record after the first's last live one may lie between.
TEST(Recover, OldVariantASecondDatabaseAfterTheFirstsObjectsIsNotMixedIn) {
    fcw::Database a = sample(false);
    a.records.resize(3);
    a.deletedRecords.push_back(
        {{fcw::Plain("gone"), fcw::Plain("x"), fcw::Plain("y"), fcw::Plain("z")}, a.records.size()});
    const fcw::Written first = fcw::Write(a);
    fcw::Database other;
    other.newVariant = false;
    for (const char *name : {"Code", "Size"}) other.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    // Its records of two blocks each link to its own low block numbers, the first's records'.
    for (int i = 0; i < 20; ++i)
        other.records.push_back({fcw::Plain("c" + std::to_string(i) + std::string(150, 'c')), fcw::Plain("s")});
    const fcw::Written second = fcw::Write(other);
    fcw::Bytes both = first.bytes;
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());
    const long at = static_cast<long>(first.bytes.size());
    std::fill(both.begin() + at, both.begin() + at + 128, 0xA5);

    const Recovered r = recover(both);
    EXPECT_EQ(r.rows, filterRows(first.bytes)) << r.result.summary();
    const nlohmann::json &others = r.report["frame"]["others"];
    ASSERT_EQ(others.size(), 1u) << r.result.summary();
    EXPECT_LE(others[0]["offset"].get<long>(), at);
    EXPECT_GE(others[0]["offset"].get<long>(), at - 128);
    const Recovered alone = recover(both, false, at);
    EXPECT_EQ(alone.rows, filterRows(second.bytes)) << alone.result.summary();
}

// A new-variant file of few blocks whose variant byte names the old variant: its further blocks'
// markers read as links all naming block 1, which is no sign of a second old database.
TEST(Recover, NewVariantReadAsOldIsNotSplitByItsMarkers) {
    fcw::Database db = sample(true);
    db.records.resize(2);
    for (auto &record : db.records) record[2] = fcw::Plain(std::string(300, 'x'));
    fcw::Written w = fcw::Write(db);
    flipVariantBit(w, 0x01);
    const Recovered r = recover(w.bytes);
    Rows expected = sampleRows({0, 1});
    for (auto &row : expected) row[2] = std::string(300, 'x');
    EXPECT_EQ(r.rows, expected) << r.result.summary();
    EXPECT_TRUE(r.report["frame"]["others"].empty());
}

// A header destroyed and bytes in front: the blocks' heads show where the grid lies.
TEST(Recover, WithoutAHeaderTheBlocksShowWhereTheDatabaseStarts) {
    for (bool newVariant : {true, false}) {
        fcw::Database db = sample(newVariant);
        fcw::Written w = fcw::Write(db);
        zeroBlock(w.bytes, 0);
        prepend(w.bytes, 5);
        const Recovered r = recover(w.bytes);
        EXPECT_EQ(r.rows, sampleRows(kAll)) << newVariant << ": " << r.result.summary();
        EXPECT_EQ(r.report["frame"]["start"], 5);
        EXPECT_FALSE(r.report["frame"]["header"]);
    }
}

// Old variant: a block or more in front of a database whose header is lost leaves its grid where
// the heads show it, but its links name blocks counted from its own start: the start under which
// the records read whole is the one taken.
TEST(Recover, OldVariantWithoutAHeaderAndBlocksInFrontIsNumberedFromItsStart) {
    for (const int front : {128, 300, 1000}) {
        fcw::Written w = fcw::Write(sample(false));
        zeroBlock(w.bytes, 0);
        prepend(w.bytes, front);
        const Recovered r = recover(w.bytes);
        EXPECT_EQ(r.rows, sampleRows(kAll)) << front << ": " << r.result.summary();
        EXPECT_EQ(r.report["frame"]["start"], front);
    }
}

} // namespace
