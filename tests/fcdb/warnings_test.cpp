// warnings_test.cpp: what a session says about a file beyond the records it delivers (fields the
// form defines but the filter does not deliver, records the old chain holds beyond the header's
// count), reading on along the chain with all records, and the
// export pipeline's strict mode and refusal to write onto its input.
#include "inspect/form_fields.h"
#include "inspect/record_chain.h"
#include "encoding/decoder.h"
#include "core/error.h"
#include "output/output.h"
#include "host/session.h"
#include "export/pipeline.h"
#include "generators.h"
#include "filter_library.h"
#include "support.h"
#include "checks/session_checks.h"
#include "open/open.h"

#include <gtest/gtest.h>

using namespace fcdb;
using namespace fcdbtest;
using fcw::Bytes;
using fcw::Cat;
using fcw::Name;
using fcw::Plain;

namespace {

std::unique_ptr<FilterSession> openDb(const fcw::Database &db, bool allRecords = false,
                                      SessionObserver *observer = nullptr) {
    const auto bytes = fcw::Write(db).bytes;
    auto s = std::make_unique<FilterSession>(library(), FileBytes::fromBytes({bytes.begin(), bytes.end()}, "t.fcdb"),
                                             observer);
    openSession(*s);
    s->setAllRecords(allRecords);
    s->setWholeValues(LineBreaks::Join); // as every export reads
    return s;
}

std::vector<RawRecord> readAll(FilterSession &s) {
    std::vector<RawRecord> all;
    RawRecord r;
    while (s.next(r)) all.push_back(r);
    return all;
}

std::vector<std::string> warningsOf(const fcw::Database &db) {
    auto s = openDb(db);
    readAll(*s);
    return problems(sessionWarnings(*s));
}

fcw::Database formOf(bool newVariant, std::vector<std::string> names, std::vector<std::vector<std::string>> records) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (const auto &n : names) db.formItems.push_back(Cat({Name(n), Plain(":___")}));
    for (const auto &r : records) {
        std::vector<Bytes> items;
        for (const auto &v : r) items.push_back(Plain(v));
        db.records.push_back(items);
    }
    return db;
}

using Strings = std::vector<std::string>;

// The host's calls into the filter by name, with their arguments.
struct CallLog : SessionObserver {
    std::vector<std::string> calls;
    void onHostCall(const char *routine, const std::string &args) override {
        calls.push_back(std::string(routine) + "(" + args + ")");
    }
};

} // namespace

TEST(Warnings, NoneForConsistentFiles) {
    for (bool newVariant : {false, true}) {
        EXPECT_EQ(warningsOf(fcw::ContactList(newVariant)), Strings{}) << newVariant;
        EXPECT_EQ(warningsOf(fcw::ManyRecords(newVariant, 300, 7)), Strings{}) << newVariant;
        EXPECT_EQ(warningsOf(trickyDatabase(newVariant)), Strings{}) << newVariant;
        EXPECT_EQ(warningsOf(fcw::WideRecords(newVariant, 3, 2, 1100)), Strings{}) << newVariant;
    }
}

TEST(Warnings, FormFieldsNotDelivered) {
    // Old variant: the first record's empty third value ends the field count at two.
    const auto old = formOf(false, {"First", "Last", "Company", "City", "Notes"},
                            {{"Ann", "Lee", "", "Oslo", "n1"}, {"Bo", "Ek", "Acme", "Rome", "n2"}});
    auto s = openDb(old);
    const auto records = readAll(*s);
    ASSERT_EQ(s->fields().size(), 2u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(problems(sessionWarnings(*s)),
              Strings{"the form names 5 fields; 2 are delivered: the first record's empty value ends "
                      "the field count (fcdb recover delivers them all)"});

    // Old variant, the first value empty: one field definition, no values at all.
    EXPECT_EQ(warningsOf(formOf(false, {"A", "B"}, {{"", "x"}})),
              Strings{"the form names 2 fields; 0 are delivered: the first record's empty value ends the field count "
                      "(fcdb recover delivers them all)"});

    // New variant: a header field count below the form's, and one far above it.
    auto fewer = formOf(true, {"A", "B", "C", "D"}, {{"1", "2", "3", "4"}});
    fewer.fieldCount = 2;
    EXPECT_EQ(warningsOf(fewer), Strings{"the form names 4 fields; 2 are delivered: the header counts 2 fields"});
    auto more = formOf(true, {"A", "B", "C", "D"}, {{"1", "2", "3", "4"}});
    more.fieldCount = 40;
    EXPECT_EQ(warningsOf(more), Strings{"the header counts 40 fields; the form names 4"});
}

TEST(Warnings, FormCountFollowsTheItemsAsTheFilterAssignsThem) {
    // An item of layout whose search carries on (continuation mark) belongs to the next item's
    // field; an item without a name mark still takes a field; the zeros after the last item none.
    fcw::Database db = formOf(false, {}, {{"a", "b", "c"}});
    db.formItems = {Cat({Plain("Title "), fcw::Continuation()}), Cat({Name("One"), Plain(":")}), Plain("___"),
                    Cat({Name("Three")})};
    auto s = openDb(db);
    readAll(*s);
    ASSERT_EQ(s->fields().size(), 3u);
    EXPECT_EQ(s->fields()[0].name, "One");
    EXPECT_EQ(problems(sessionWarnings(*s)), Strings{});
    EXPECT_EQ(formFieldCount(fcw::Write(db).bytes, readHeader(fcw::Write(db).bytes)), 3);

    db.formItems.push_back(Name("Four"));
    EXPECT_EQ(warningsOf(db), Strings{"the form names 4 fields; 3 are delivered: the first record's empty value ends "
                                      "the field count (fcdb recover delivers them all)"});
}

TEST(Warnings, OldChainHoldsMoreThanTheHeaderCounts) {
    for (uint32_t shuffle : {0u, 7u}) {
        fcw::Database full = fcw::ManyRecords(false, 7, 3);
        full.shuffleSeed = shuffle;
        auto all = openDb(full);
        const auto expected = readAll(*all);
        ASSERT_EQ(expected.size(), 7u);

        for (int16_t count : {1, 3, 6}) {
            fcw::Database db = full;
            db.recordCount = count;
            auto s = openDb(db);
            const auto got = readAll(*s);
            EXPECT_EQ(got, std::vector<RawRecord>(expected.begin(), expected.begin() + count));
            EXPECT_EQ(problems(sessionWarnings(*s)),
                      Strings{"the header counts " + std::to_string(count) + (count == 1 ? " record" : " records") +
                              "; the chain holds 7 (--all-records reads them all)"});

            // All records: read on along the chain, in as many steps as the count needs, each a
            // VwSetData with the next record's position and record index 0, then VwStreamRead.
            CallLog log;
            auto on = openDb(db, /*allRecords=*/true, &log);
            EXPECT_EQ(readAll(*on), expected) << count << " shuffle " << shuffle;
            EXPECT_EQ(problems(sessionWarnings(*on)),
                      Strings{"header says " + std::to_string(count) + " records, 7 delivered"});
            std::vector<std::string> setData;
            for (std::size_t i = 0; i + 1 < log.calls.size(); ++i)
                if (log.calls[i].rfind("VwSetData(", 0) == 0) {
                    setData.push_back(log.calls[i]);
                    EXPECT_EQ(log.calls[i + 1], "VwStreamRead(stream, proc)");
                }
            EXPECT_EQ(setData.size(), static_cast<std::size_t>((7 - 1) / count)) << count;
            for (const auto &call : setData) EXPECT_NE(call.find(", record index 0, proc)"), std::string::npos) << call;
        }
    }
    // A consistent file reads the same with or without all records.
    auto same = openDb(fcw::ManyRecords(false, 4, 2), true);
    EXPECT_EQ(readAll(*same).size(), 4u);
    EXPECT_EQ(problems(sessionWarnings(*same)), Strings{});
}

// The record chain's count ends at a next-record link of -1, at one outside the file and at a
// record already counted, whichever comes first; the blocks of the records' own chains are not
// counted (the records here span several blocks each).
TEST(Warnings, TheOldRecordChainCountEndsWhereTheChainDoes) {
    const fcw::Written w = fcw::Write(fcw::WideRecords(false, 5, 2, 200)); // records of several blocks
    ASSERT_GT(w.recordBlocks[0].size(), 1u);
    const auto nextLinkOf = [&](int record) {
        return static_cast<std::size_t>(w.recordBlocks[static_cast<std::size_t>(record)][0]) * FC_BLOCK_SIZE +
               FC_CHAIN_NEXT_RECORD;
    };
    struct Case {
        int record;    // whose next-record link is patched; -1 for none
        uint16_t link; // the link written there
        int expected;
    };
    const int loopTo = w.recordBlocks[1][0];
    for (const Case c : {Case{-1, 0, 5}, Case{1, 0xFFFF, 2}, Case{2, 30000, 3}, Case{0, 0xFFFB, 1},
                         Case{3, static_cast<uint16_t>(loopTo), 4}}) {
        fcw::Bytes file = w.bytes;
        if (c.record >= 0) fcw::PutWordLE(file, nextLinkOf(c.record), c.link);
        EXPECT_EQ(oldChainRecordCount(file, readHeader(file)), c.expected) << c.record << " -> " << c.link;
    }
}

TEST(Pipeline, StrictFailsOnEveryWarningAndWritesNothing) {
    TempDir dir;
    TextDecoder dec;
    WriterOptions opt;
    fcw::Database db = fcw::ManyRecords(false, 5, 2);
    db.recordCount = 3;
    auto s = openDb(db);
    {
        OutputFile out((dir / "a.csv").string());
        try {
            exportRecords(*s, out, opt, dec, /*strict=*/true);
            ADD_FAILURE() << "strict export of a file with warnings succeeded";
        } catch (const FileError &e) {
            EXPECT_EQ(std::string(e.what()),
                      "t.fcdb: the header counts 3 records; the chain holds 5 (--all-records reads them all)");
        }
    }
    EXPECT_TRUE(dir.entries().empty());

    // A header claiming more fields than the form defines fails before a record is read.
    fcw::Database wide = formOf(true, {"A", "B"}, {{"1", "2"}, {"3", "4"}});
    wide.fieldCount = 3000;
    auto w = openDb(wide);
    {
        OutputFile out((dir / "w.csv").string());
        EXPECT_THROW(exportRecords(*w, out, opt, dec, true, [](int) { ADD_FAILURE() << "records were written"; }),
                     FileError);
    }
    EXPECT_EQ(w->delivered(), 0);
    EXPECT_TRUE(dir.entries().empty());

    auto again = openDb(db);
    OutputFile out((dir / "a.csv").string());
    const ExportResult r = exportRecords(*again, out, opt, dec, false);
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(problems(r.warnings),
              Strings{"the header counts 3 records; the chain holds 5 (--all-records reads them all)"});
}

TEST(Pipeline, RefusesToWriteOntoItsInput) {
    TempDir dir;
    const auto path = writeDatabase(dir / "c.fcdb", fcw::ContactList(false));
    fs::create_directory(dir / "sub");
    fs::create_hard_link(path, dir / "hard.fcdb");
    fs::create_symlink(path, dir / "soft.fcdb");
    const std::string before = readText(path);
    TextDecoder dec;
    WriterOptions opt;
    for (const auto &target :
         {path, dir / "." / "c.fcdb", dir / "sub" / ".." / "c.fcdb", dir / "hard.fcdb", dir / "soft.fcdb"}) {
        auto s = std::make_unique<FilterSession>(library(), FileBytes::open(path.string()));
        openSession(*s);
        OutputFile out(target.string());
        try {
            exportRecords(*s, out, opt, dec, false);
            ADD_FAILURE() << target << " was written";
        } catch (const FileError &e) {
            EXPECT_EQ(std::string(e.what()),
                      target.string() + ": is the input database " + path.string() + " itself; nothing was written");
        }
    }
    EXPECT_EQ(readText(path), before);
    EXPECT_EQ(dir.entries(), (Strings{"c.fcdb", "hard.fcdb", "soft.fcdb", "sub"}));
}

TEST(Pipeline, FieldsUnnamedAndEmptyInEveryRecordAreLeftOut) {
    // Fields 2 and 4 have no name (a plain item ending in a colon); only field 4 is ever filled.
    fcw::Database db;
    db.newVariant = true;
    db.formItems = {Cat({Name("A"), Plain(":_")}), Plain("Note:"), Cat({Name("C"), Plain(":_")}), Plain("More:")};
    db.records = {{Plain("1"), Plain(""), Plain(std::string(2000, 'c')), Plain("")},
                  {Plain("4"), Plain(""), Plain("6"), Plain("x")}};
    const std::string whole(2000, 'c');
    TextDecoder dec;
    struct Case {
        bool allColumns;
        std::string csv;
        Strings warnings;
    };
    const Case cases[] = {
        {false,
         "A,C,Field 4\r\n1," + whole + ",\r\n4,6,x\r\n",
         {"1 field without a name is empty in every record and is left out (--all-columns keeps them)"}},
        {true, "A,Field 2,C,Field 4\r\n1,," + whole + ",\r\n4,,6,x\r\n", {}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        WriterOptions opt;
        opt.allColumns = c.allColumns;
        auto s = openDb(db);
        OutputFile out((dir / "a.csv").string());
        const ExportResult r = exportRecords(*s, out, opt, dec, false);
        EXPECT_EQ(r.records, 2);
        EXPECT_EQ(readText(dir / "a.csv"), c.csv);
        // The look at the records beforehand counts no warning twice.
        EXPECT_EQ(problems(r.warnings), c.warnings);
    }

    // With --strict the fields left out are a warning like any other: nothing is written.
    TempDir dir;
    fcw::Database plain = db;
    plain.records[0][2] = Plain("3");
    auto s = openDb(plain);
    {
        OutputFile out((dir / "a.csv").string());
        EXPECT_THROW(exportRecords(*s, out, WriterOptions{}, dec, true), FileError);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(Pipeline, AHeaderCountingThousandsOfFieldsGivesColumnsOnlyForWhatTheRecordsHold) {
    fcw::Database db = formOf(true, {"A", "B"}, {{"1", "2"}, {"3", "4"}});
    db.fieldCount = 3000;
    TempDir dir;
    TextDecoder dec;
    auto s = openDb(db);
    OutputFile out((dir / "a.csv").string());
    const ExportResult r = exportRecords(*s, out, WriterOptions{}, dec, false);
    const auto rows = parseCsv(readText(dir / "a.csv"));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_GE(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0], "A");
    EXPECT_EQ(rows[0][1], "B");
    // Every column beyond the form's is one that some record fills, and all the others are counted.
    for (std::size_t col = 2; col < rows[0].size(); ++col)
        EXPECT_TRUE(!rows[1][col].empty() || !rows[2][col].empty()) << rows[0][col];
    EXPECT_EQ(problem(r.warnings.back()), std::to_string(3000 - rows[0].size()) +
                                              " fields without a name are empty in every record and are left out "
                                              "(--all-columns keeps them)");
}
