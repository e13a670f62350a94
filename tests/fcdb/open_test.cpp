// open_test.cpp: the open service every front end calls: each way of recovering over a sound, a
// cut and an empty file, another session over what was opened, a file of which nothing can be
// had, the code page chosen from the bytes the sessions read, and strict's refusals at open.
#include "core/error.h"
#include "generators.h"
#include "checks/session_checks.h"
#include "open/open.h"
#include "filter_library.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace fcdb;
using namespace fcdbtest;
using fcw::Cat;
using fcw::Name;
using fcw::Plain;

namespace {

OpenRequest requestFor(const fcw::Bytes &bytes, Recovery recovery = Recovery::Off) {
    OpenRequest r;
    r.bytes = FileBytes::fromBytes({bytes.begin(), bytes.end()}, "t.fcdb");
    r.recovery = recovery;
    return r;
}

std::vector<RawRecord> readAll(FilterSession &s) {
    std::vector<RawRecord> all;
    RawRecord r;
    while (s.next(r)) all.push_back(r);
    return all;
}

std::string refusal(const OpenRequest &request) {
    try {
        openDatabase(library(), request);
    } catch (const FileError &e) {
        return e.what();
    }
    return "";
}

} // namespace

// Which files open, whether recovery ran and what the sessions deliver, for each way of
// recovering; a second session over what was opened delivers the same, without recovering again.
TEST(OpenService, EachWayOfRecoveringOverSoundCutAndEmptyFiles) {
    for (const bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        const fcw::Bytes sound = fcw::Write(fcw::ContactList(newVariant)).bytes;
        fcw::Bytes cut = sound;
        cut.resize(cut.size() * 2 / 3);
        fcw::Database none = fcw::ContactList(newVariant);
        none.records.clear();
        const fcw::Bytes empty = fcw::Write(none).bytes;
        enum Rows { Twelve, SomeButNotAll, NoneWithTheWarning, NoneRecovered, Refused };
        const struct {
            const char *file;
            const fcw::Bytes &bytes;
            Recovery recovery;
            Rows rows;
            bool recovered;
        } cases[] = {
            {"sound", sound, Recovery::Off, Twelve, false},
            {"sound", sound, Recovery::OnRefusal, Twelve, false},
            {"sound", sound, Recovery::Always, Twelve, true},
            {"cut", cut, Recovery::Off, Refused, false},
            {"cut", cut, Recovery::OnRefusal, SomeButNotAll, true},
            {"cut", cut, Recovery::Always, SomeButNotAll, true},
            // The stand-in of a database of no records is no recovery: every front end gets it.
            {"empty", empty, Recovery::Off, NoneWithTheWarning, false},
            {"empty", empty, Recovery::OnRefusal, NoneWithTheWarning, false},
            {"empty", empty, Recovery::Always, NoneRecovered, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.file) + " " + std::to_string(static_cast<int>(c.recovery)));
            const OpenRequest request = requestFor(c.bytes, c.recovery);
            if (c.rows == Refused) {
                EXPECT_EQ(refusal(request).rfind("t.fcdb: ", 0), 0u) << refusal(request);
                continue;
            }
            OpenedDatabase db = openDatabase(library(), request);
            ASSERT_TRUE(db.session);
            EXPECT_EQ(db.recovery.has_value(), c.recovered);
            EXPECT_EQ(db.session->fields().size(), 12u);
            const auto rows = readAll(*db.session);
            const auto warnings = sessionWarnings(*db.session);
            switch (c.rows) {
            case Twelve: EXPECT_EQ(rows.size(), 12u); break;
            case SomeButNotAll:
                EXPECT_GT(rows.size(), 0u);
                EXPECT_LT(rows.size(), 12u);
                EXPECT_EQ(static_cast<int>(rows.size()), db.recovery->rows);
                break;
            case NoneWithTheWarning:
                EXPECT_TRUE(rows.empty());
                ASSERT_FALSE(warnings.empty());
                EXPECT_EQ(problem(warnings[0]), noRecordsWarning(0));
                break;
            case NoneRecovered:
                EXPECT_TRUE(rows.empty());
                EXPECT_TRUE(db.recovery->standIn);
                break;
            case Refused: break;
            }
            if (db.recovery) {
                EXPECT_EQ(db.source, db.recovery->image) << "the sessions read the repaired image";
            }
            const auto again = db.reopen();
            EXPECT_EQ(readAll(*again), rows);
            EXPECT_EQ(sessionWarnings(*again), warnings);
        }
    }
}

// A file that holds no database: refused with what is wrong with it, also when recovery is asked
// for; a front end that writes the report all the same gets the result and no session.
TEST(OpenService, NothingRecoveredIsRefusedUnlessTheResultIsAskedFor) {
    const fcw::Bytes text(4096, 'A');
    EXPECT_EQ(refusal(requestFor(text)), "t.fcdb: not a First Choice database");
    for (const Recovery recovery : {Recovery::OnRefusal, Recovery::Always})
        EXPECT_EQ(refusal(requestFor(text, recovery)).rfind("t.fcdb: nothing could be recovered", 0), 0u)
            << refusal(requestFor(text, recovery));
    OpenRequest request = requestFor(text, Recovery::Always);
    request.openWhenNothingRecovered = true;
    request.report = true;
    OpenedDatabase db = openDatabase(library(), request);
    EXPECT_FALSE(db.session);
    ASSERT_TRUE(db.recovery);
    EXPECT_EQ(db.recovery->summary().rfind("nothing could be recovered", 0), 0u);
    EXPECT_TRUE(recoveryReport(db).json.is_object());
}

// The code page is chosen from what the sessions read, a doubt about it kept as a warning without
// the file's name; a recovery report gets the field names and the choice as that code page reads
// them; a given code page is taken as it is.
TEST(OpenService, TheCodePageIsChosenOnceFromWhatTheSessionsRead) {
    fcw::Database db;
    db.newVariant = true;
    db.formItems = {Cat({Name("By"), Plain(":___")})};
    // Two Danish names: too little text to be sure of the code page.
    const auto o = [] { return fcw::Attributed(0x9B, 0x08); }; // o with stroke in CP850
    db.records = {{Cat({fcw::Attributed(0x9D, 0x08), Plain("sterbr"), o()})},
                  {Cat({Plain("S"), o(), Plain("nderborg")})}};
    const fcw::Bytes bytes = fcw::Write(db).bytes;
    OpenRequest request = requestFor(bytes, Recovery::Always);
    request.report = true;
    OpenedDatabase opened = openDatabase(library(), request);
    ASSERT_TRUE(opened.choice.guess);
    ASSERT_EQ(opened.warnings.size(), 1u);
    EXPECT_EQ(opened.warnings[0].kind, ProblemKind::EncodingDoubt);
    EXPECT_EQ(problem(opened.warnings[0]), *opened.choice.guess->warning);
    EXPECT_EQ(problem(opened.warnings[0]).find("t.fcdb"), std::string::npos);
    EXPECT_EQ(opened.decoder.encoding(), opened.choice.encoding);
    const RecoveryReport report = recoveryReport(opened);
    EXPECT_EQ(report.json["fields"], nlohmann::json({"By"}));
    EXPECT_EQ(report.json["encoding"]["name"], opened.choice.encoding);

    request.encoding = EncodingOption::parse("cp850");
    const OpenedDatabase given = openDatabase(library(), request);
    EXPECT_EQ(given.choice.encoding, "cp850");
    EXPECT_FALSE(given.choice.guess);
    EXPECT_TRUE(given.warnings.empty());
}

// Strict refuses at open what the header and the form show, before a record is read, and the
// fields left out when the columns are chosen.
TEST(OpenService, StrictRefusesWhatIsKnownAtOpen) {
    fcw::Database wide;
    wide.newVariant = true;
    wide.formItems = {Cat({Name("A"), Plain(":_")}), Cat({Name("B"), Plain(":_")})};
    wide.records = {{Plain("1"), Plain("2")}};
    wide.fieldCount = 3000;
    OpenRequest request = requestFor(fcw::Write(wide).bytes);
    EXPECT_NO_THROW(openDatabase(library(), request));
    request.strict = true;
    EXPECT_EQ(refusal(request), "t.fcdb: the header counts 3000 fields; the form names 2");

    fcw::Database unnamed = wide;
    unnamed.fieldCount.reset();
    unnamed.formItems.push_back(Plain("Note:"));
    unnamed.records = {{Plain("1"), Plain("2"), Plain("")}};
    request = requestFor(fcw::Write(unnamed).bytes);
    request.strict = true;
    OpenedDatabase db = openDatabase(library(), request);
    try {
        db.columns();
        ADD_FAILURE() << "strict kept quiet about a field left out";
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "t.fcdb: 1 field without a name is empty in every record and is left out (--all-columns keeps them)");
    }
    request.strict = false;
    request.allColumns = true;
    EXPECT_EQ(openDatabase(library(), request).columns().kept.size(), 3u);
}
