// e2e_types_test.cpp: the installed fcdb with --types infer: one database of a column of each
// type (and a misfit and an undecided date column that stay text) through every output's typed
// form, schema and info, --types text giving the default output unchanged, and typed columns
// over whole values with their line breaks joined or kept.
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

// Positions matter: the rows of kValues, the CSV header check and the field list expected from
// info all follow this order.
const std::vector<std::string> kColumns = {"Name", "Count", "Amount", "Born", "At", "Member", "Zip", "Price", "Met"};
// The expected outputs of every Types test derive from these rows. Born is settled as month first
// by 03/15/89, since 15 can't be a month, so 1/2/05 becomes 2005-01-02. Priya's empty Count covers
// the missing value, and the leading zeros in Zip would be lost if it became a number.
const std::vector<std::vector<std::string>> kValues = {
    {"Marion", "12", "$1,234.50", "03/15/89", "9:05", "Y", "04999", "12.50", "03/04/89"},
    {"Desmond", "-7", "(45.00)", "12/01/1990", "14:30:15", "n", "97999", "n/a", "05/06/90"},
    {"Priya", "", ".5", "1/2/05", "1:15 PM", "Yes", "00501", "3", "07/08/91"},
};
// Desmond's 'n/a' is the one misfit among the three prices. The tests search for this text inside
// stderr, so other messages may stand around it.
const char *const kMisfitNote = "column 'Price' stays text: 'n/a' is not a number (1 of 3 values are not numbers)";
// In 03/04/89, 05/06/90 and 07/08/91 both leading parts are 12 or less, so no row decides which is
// the month. A value such as 03/15/89 added to that column would settle it and break this
// expectation.
const char *const kUndecidedNote = "column 'Met' stays text: its dates read as well day first as month first";

// Builds the shared table in either variant of the file format. The file's stem matters: exports
// name their table after it, so the SQL below reads from 'typed' and convert writes typed.jsonl.
fs::path typedDatabase(const TempDir &dir, bool newVariant) {
    fcw::Database db;
    db.newVariant = newVariant;
    // Each form item is the field name, a plain ': __' and a carriage return (13). Records then
    // hold one value per item in the same order.
    for (const auto &c : kColumns) db.formItems.push_back(fcw::Cat({fcw::Name(c), fcw::Plain(": __"), fcw::Bytes{13}}));
    for (const auto &r : kValues) {
        std::vector<fcw::Bytes> record;
        for (const auto &v : r) record.push_back(fcw::Plain(v));
        db.records.push_back(record);
    }
    return writeDatabase(dir / "typed.fcdb", db);
}

// Takes the arguments by value because it puts the program's path in front of them before running.
RunResult fcdb(std::vector<std::string> args) {
    args.insert(args.begin(), fcdbPath());
    return run(args);
}

// Returns the rows as JSON text, one object per row keyed by column name or alias, for the caller
// to parse. It uses EXPECT because gtest's ASSERT macros return without a value and so can't be
// used in a function that returns a string.
std::string sqlite(const fs::path &db, const std::string &sql) {
    const auto r = run({"/usr/bin/sqlite3", "-json", db.string(), sql});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The parameter is passed on as newVariant, so each test body runs against both variants and must
// give the same results for them.
class Types : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this
    // initializer writes the database into that directory.
    fs::path file = typedDatabase(dir, GetParam());
};

} // namespace

// Amounts keep their dollar sign, comma and parentheses in CSV, while 9:05 gains its seconds and
// 1:15 PM becomes 13:15:00. The second case changes only the pivot: with 1900 the year 05 is read
// as 1905 instead of the default 2005, while 89 stays 1989.
TEST_P(Types, TextOutputsKeepNumbersAsWrittenAndGiveDatesAndTimesOneForm) {
    const struct {
        std::vector<std::string> extra;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {{},
         {{"Marion", "12", "$1,234.50", "1989-03-15", "09:05:00", "Y", "04999", "12.50", "03/04/89"},
          {"Desmond", "-7", "(45.00)", "1990-12-01", "14:30:15", "n", "97999", "n/a", "05/06/90"},
          {"Priya", "", ".5", "2005-01-02", "13:15:00", "Yes", "00501", "3", "07/08/91"}}},
        {{"--year-pivot", "1900"},
         {{}, {}, {"Priya", "", ".5", "1905-01-02", "13:15:00", "Yes", "00501", "3", "07/08/91"}}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"export", file.string(), "-f", "csv", "--types", "infer"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = fcdb(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto table = parseCsv(r.out);
        // The header and three records.
        ASSERT_EQ(table.size(), 4u);
        EXPECT_EQ(table[0], kColumns);
        // An empty expected row means it is not compared, which lets the pivot case list Priya's
        // row alone. The header takes index 0 of the parsed table, hence i + 1.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            if (!c.rows[i].empty()) {
                EXPECT_EQ(table[i + 1], c.rows[i]) << i;
            }
        // Each column left text is named, with its value and the reason.
        EXPECT_NE(r.err.find(kMisfitNote), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(kUndecidedNote), std::string::npos) << r.err;
    }
}

TEST_P(Types, JsonHasNumbersBooleansAndNulls) {
    for (const char *format : {"json", "jsonl"}) {
        const auto r = fcdb({"export", file.string(), "-f", format, "--types", "infer"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A decimal is written with its digits as the file has them, not through a double.
        EXPECT_NE(r.out.find("\"Amount\":1234.50,"), std::string::npos) << r.out;
        // Parentheses mark a negative amount, so '(45.00)' is written as -45.00 with both decimals
        // kept. This is searched for in the raw text because parsing would make -45.00 and -45.0
        // the same.
        EXPECT_NE(r.out.find("\"Amount\":-45.00,"), std::string::npos) << r.out;
        nlohmann::json rows = nlohmann::json::array();
        // Compares with a std::string so that the characters are compared, not two pointers. A
        // json export is one array, while jsonl holds one object per line and is gathered into an
        // array here, so the same checks serve both.
        if (format == std::string("json")) {
            rows = nlohmann::json::parse(r.out);
        } else {
            std::istringstream in(r.out);
            for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
        }
        ASSERT_EQ(rows.size(), 3u);
        // Comparing parsed values ignores key order and spacing. Price stays the string "12.50"
        // even though this row's value is a number, because the type belongs to the whole column.
        EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"Name":"Marion","Count":12,"Amount":1234.5,"Born":"1989-03-15",
            "At":"09:05:00","Member":true,"Zip":"04999","Price":"12.50","Met":"03/04/89"})"));
        // An empty value in a number column becomes null, neither 0 nor an empty string.
        EXPECT_EQ(rows[2]["Count"], nullptr);
        EXPECT_EQ(rows[1]["Member"], false);
        // Stored as '.5'. JSON needs a digit before the point, so copying the value unchanged
        // would already have failed in the parse above.
        EXPECT_EQ(rows[2]["Amount"], 0.5);
    }
}

// Builds two databases, one exported directly and one by running the exported SQL script through
// sqlite3, then puts both through the same queries so that the two outputs can't drift apart.
TEST_P(Types, SqliteAndSqlScriptsDeclareTheTypesAndStoreValuesInThem) {
    const fs::path exported = dir / "typed.sqlite", scripted = dir / "script.sqlite", script = dir / "typed.sql";
    // No -f here: the .sqlite ending of the output name selects the format.
    auto r = fcdb({"export", file.string(), "-o", exported.string(), "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = fcdb({"export", file.string(), "-f", "sql", "-o", script.string(), "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"/usr/bin/sqlite3", scripted.string()}, script.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto schema = fcdb({"schema", file.string(), "--types", "infer"});
    ASSERT_EQ(schema.exitCode, 0) << schema.err;
    EXPECT_NE(schema.err.find(kMisfitNote), std::string::npos) << schema.err;
    for (const fs::path &db : {exported, scripted}) {
        SCOPED_TRACE(db.filename().string());
        const auto declared = nlohmann::json::parse(sqlite(db, "SELECT type FROM pragma_table_info('typed')"));
        std::vector<std::string> types;
        for (const auto &c : declared) types.push_back(c["type"]);
        EXPECT_EQ(types, (std::vector<std::string>{"TEXT", "INTEGER", "REAL", "DATE", "TIME", "BOOLEAN", "TEXT", "TEXT",
                                                   "TEXT"}));
        // What schema prints is the table the exports create.
        EXPECT_NE(schema.out.find(
                      nlohmann::json::parse(sqlite(db, "SELECT sql FROM sqlite_master"))[0]["sql"].get<std::string>()),
                  std::string::npos)
            << schema.out;
        // typeof shows how SQLite stored a value, which may differ from the declared type. It has
        // no boolean storage class, so Y and Yes appear as 1 and n as 0, and the empty Count must
        // be a real NULL.
        EXPECT_EQ(nlohmann::json::parse(sqlite(db, "SELECT typeof(Count) AS c, typeof(Amount) AS a, Amount, Born, "
                                                   "Member, Zip FROM typed ORDER BY rowid")),
                  nlohmann::json::parse(R"([
            {"c":"integer","a":"real","Amount":1234.5,"Born":"1989-03-15","Member":1,"Zip":"04999"},
            {"c":"integer","a":"real","Amount":-45.0,"Born":"1990-12-01","Member":0,"Zip":"97999"},
            {"c":"null","a":"real","Amount":0.5,"Born":"2005-01-02","Member":1,"Zip":"00501"}])"));
    }
}

TEST_P(Types, ConvertAndRecoverTypeAsExportDoes) {
    const auto out = dir / "out";
    auto r = fcdb({"convert", file.string(), "--to", out.string(), "-f", "jsonl", "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string converted = readText(out / "typed.jsonl");
    const auto exported = fcdb({"export", file.string(), "-f", "jsonl", "--types", "infer"});
    // Compares the whole output byte for byte, so number spelling, key order and line ends must
    // match too.
    EXPECT_EQ(converted, exported.out);
    // Guards the comparison above: two outputs that both ignored --types would also be equal, but
    // would hold "12" in quotes.
    EXPECT_NE(converted.find("\"Count\":12,"), std::string::npos) << converted;
    EXPECT_NE(r.err.find(kMisfitNote), std::string::npos) << r.err;
    r = fcdb({"recover", file.string(), "-f", "jsonl", "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, exported.out);
}

TEST_P(Types, InfoGivesEachFieldsTypeAndEmptyValues) {
    const auto r = fcdb({"info", "--json", "--types", "infer", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json info = nlohmann::json::parse(r.out);
    // Pairs of type and number of empty values, in form order. Count has one empty value, Priya's,
    // and is still an integer column, so empty values don't count as misfits.
    std::vector<std::pair<std::string, int>> fields;
    for (const auto &f : info[0]["fields"]) fields.emplace_back(f["type"], f["empty"]);
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, int>>{{"text", 0},
                                                                {"integer", 1},
                                                                {"decimal", 0},
                                                                {"date", 0},
                                                                {"time", 0},
                                                                {"boolean", 0},
                                                                {"text", 0},
                                                                {"text", 0},
                                                                {"text", 0}}));
    // Without it, info's fields are as they were: no type read from the records.
    const auto plain = fcdb({"info", "--json", file.string()});
    EXPECT_FALSE(nlohmann::json::parse(plain.out)[0]["fields"][0].contains("type"));
}

TEST_P(Types, TextIsTheDefaultAndStrictDoesNotRefuseAColumnLeftText) {
    for (const char *format : {"csv", "json", "sql", "html"}) {
        const auto byDefault = fcdb({"export", file.string(), "-f", format});
        const auto text = fcdb({"export", file.string(), "-f", format, "--types", "text"});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.out, byDefault.out) << format;
        // With text no column is examined for a type, so no 'stays text' note may appear.
        EXPECT_EQ(text.err, "") << format;
    }
    // A column left as text is reported but is not a failure, even under --strict: exit code 0 and
    // the note are both required.
    const auto strict = fcdb({"export", file.string(), "-f", "json", "--types", "infer", "--strict"});
    EXPECT_EQ(strict.exitCode, 0) << strict.err;
    EXPECT_NE(strict.err.find(kMisfitNote), std::string::npos) << strict.err;
    // 'Infer' is refused as well as 'guess', so the value is case-sensitive.
    for (const char *bad : {"guess", "Infer"})
        EXPECT_EQ(fcdb({"export", file.string(), "--types", bad}).exitCode, 2) << bad; // usage error
    // Any failing exit code will do here, while the loop above insists on 2.
    EXPECT_NE(fcdb({"export", file.string(), "--year-pivot", "30"}).exitCode, 0);
}

// Whole values and typed columns together: each value is read whole, its line breaks joined or
// kept, and typed as read, by export, schema and info alike. A date wrapped after its hyphen is a
// date joined and text kept.
TEST(TypesOverWholeValues, LineBreaksAreSettledBeforeTypes) {
    TempDir dir;
    fcw::Database db;
    for (const char *name : {"Note", "Born", "Count", "Wrapped"})
        db.formItems.push_back(fcw::Cat({fcw::Name(name), fcw::Plain(": __"), fcw::Bytes{13}}));
    // 1500 letters with the line break and 'end' after them: a value cut short anywhere would lose
    // its tail and fail the comparison of Note.
    std::string longNote;
    for (int i = 0; i < 1500; ++i) longNote += static_cast<char>('a' + i % 26);
    // A carriage return is the line break inside a stored value. The first Wrapped value is broken
    // after '1989-', while the second is unbroken, so the first alone decides the column's type.
    db.records = {
        {fcw::Plain("line one\rline two"), fcw::Plain("03/15/89"), fcw::Plain("12"), fcw::Plain("1989-\r03-15")},
        {fcw::Plain(longNote + "\rend"), fcw::Plain("12/01/1990"), fcw::Plain("-7"), fcw::Plain("1990-12-01")}};
    const std::string file = writeDatabase(dir / "notes.fcdb", db).string();
    // Joining puts a space between 'line one' and 'line two' but none after a hyphen, so '1989-'
    // and '03-15' give 1989-03-15, a date. Keeping turns the carriage return into a newline, and
    // '1989-\n03-15' is no date, so the whole column is TEXT.
    const struct {
        const char *breaks;
        std::vector<std::string> notes, wrapped;
        const char *wrappedType;
    } cases[] = {
        {"join", {"line one line two", longNote + " end"}, {"1989-03-15", "1990-12-01"}, "DATE"},
        {"keep", {"line one\nline two", longNote + "\nend"}, {"1989-\n03-15", "1990-12-01"}, "TEXT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.breaks);
        const bool kept = c.wrappedType == std::string("TEXT");
        auto r = fcdb({"export", file, "-f", "csv", "--line-breaks", c.breaks, "--types", "infer"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Comparing with kept checks both directions: the note must appear when breaks are kept
        // and must be absent when they are joined.
        EXPECT_EQ(r.err.find("column 'Wrapped' stays text") != std::string::npos, kept) << r.err;
        EXPECT_EQ(parseCsv(r.out),
                  (std::vector<std::vector<std::string>>{{"Note", "Born", "Count", "Wrapped"},
                                                         {c.notes[0], "1989-03-15", "12", c.wrapped[0]},
                                                         {c.notes[1], "1990-12-01", "-7", c.wrapped[1]}}));
        // One database per mode, so the 'notes' table of the first case is not in the way of the
        // second.
        const fs::path out = dir / (std::string(c.breaks) + ".sqlite");
        r = fcdb(
            {"export", file, "-o", out.string(), "--table", "notes", "--line-breaks", c.breaks, "--types", "infer"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto declared = nlohmann::json::parse(sqlite(out, "SELECT type FROM pragma_table_info('notes')"));
        std::vector<std::string> types;
        for (const auto &t : declared) types.push_back(t["type"]);
        EXPECT_EQ(types, (std::vector<std::string>{"TEXT", "DATE", "INTEGER", c.wrappedType}));
        const auto rows = nlohmann::json::parse(
            sqlite(out, "SELECT Note, Born, Count, typeof(Count) AS c, Wrapped FROM notes ORDER BY rowid"));
        ASSERT_EQ(rows.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(rows[i]["Note"], c.notes[i]) << i;
            EXPECT_EQ(rows[i]["c"], "integer") << i;
            EXPECT_EQ(rows[i]["Wrapped"], c.wrapped[i]) << i;
        }
        EXPECT_EQ(rows[1]["Born"], "1990-12-01");
        EXPECT_EQ(rows[0]["Count"], 12);
        // Schema and info type the values as the export does, their line breaks joined or kept.
        r = fcdb({"schema", file, "--types", "infer", "--line-breaks", c.breaks});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("\"Wrapped\" ") + c.wrappedType), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("column 'Wrapped' stays text") != std::string::npos, kept) << r.err;
        r = fcdb({"info", "--json", "--types", "infer", "--line-breaks", c.breaks, file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Index 3 is Wrapped, the last of the four form items. Info uses its own lower-case type
        // names, not the SQL ones.
        EXPECT_EQ(nlohmann::json::parse(r.out)[0]["fields"][3]["type"], kept ? "text" : "date") << r.out;
        EXPECT_EQ(r.err.find("column 'Wrapped' stays text") != std::string::npos, kept) << r.err;
    }
    EXPECT_NE(fcdb({"schema", file, "--types", "infer", "--line-breaks", "split"}).exitCode, 0);
}

// Numbers of more digits than a REAL keeps (a whole number of 19 or more is a decimal): where
// decimals are stored as REAL, the column stays text, every digit as written, and says why; JSON
// and PostgreSQL's NUMERIC keep the digits as numbers.
TEST(TypesOfLongNumbers, StayExactWhereARealWouldRoundThem) {
    TempDir dir;
    fcw::Database db;
    for (const char *name : {"Account", "Amount"})
        db.formItems.push_back(fcw::Cat({fcw::Name(name), fcw::Plain(": __"), fcw::Bytes{13}}));
    // Account has 20 digits in both rows, too many for a REAL. 1234567890.12345 has ten digits
    // before the point and five after, exactly the limit of 15, so Amount must stay a number
    // column.
    db.records = {{fcw::Plain("12345678901234567890"), fcw::Plain("1234567890.12345")},
                  {fcw::Plain("98765432109876543210"), fcw::Plain("0.5")}};
    const std::string file = writeDatabase(dir / "accounts.fcdb", db).string();
    const char *const note = "column 'Account' stays text: its numbers have up to 20 digits, more than the 15 a REAL "
                             "keeps exactly";
    const fs::path out = dir / "accounts.sqlite";
    auto r = fcdb({"export", file, "-o", out.string(), "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    const auto rows =
        nlohmann::json::parse(sqlite(out, "SELECT Account, typeof(Account) AS a, Amount FROM accounts ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 2u);
    // Compared with a string: had the account been stored as a number, sqlite3 would print it
    // without quotes and the parsed values would differ.
    EXPECT_EQ(rows[0]["Account"], "12345678901234567890");
    EXPECT_EQ(rows[1]["Account"], "98765432109876543210");
    EXPECT_EQ(rows[0]["a"], "text");
    EXPECT_EQ(rows[1]["Amount"], 0.5); // fifteen digits: a REAL still
    // noted says whether the dialect must give the reason for leaving Account as text.
    // PostgreSQL's NUMERIC holds all 20 digits, so there the note must be absent.
    const struct {
        const char *dialect, *account;
        bool noted;
    } schemas[] = {{"sqlite", "\"Account\" TEXT", true},
                   {"mysql", "`Account` TEXT", true},
                   {"postgresql", "\"Account\" NUMERIC", false}};
    for (const auto &c : schemas) {
        SCOPED_TRACE(c.dialect);
        r = fcdb({"schema", file, "--types", "infer", "--dialect", c.dialect});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.account), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << r.err;
    }
    r = fcdb({"export", file, "-f", "jsonl", "--types", "infer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Searches the raw output, as a parser could round the digits. The missing quotes show that it
    // is written as a number.
    EXPECT_NE(r.out.find("\"Account\":12345678901234567890,"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(note), std::string::npos) << r.err;
}

// Runs each Types test twice, with true named New and false named Old, so a failure shows which
// variant it came from.
INSTANTIATE_TEST_SUITE_P(Variants, Types, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "New" : "Old"; });
