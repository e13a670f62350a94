// make_test_files.cpp: writes the databases the Python package's tests read besides the bundled
// examples and the hostile corpus, in both variants: values that look like numbers, dates or
// missing values (which must stay the strings they are), enough records to cross the iterator's
// chunks, characters above 0x7F for the code pages (and Danish names for their detection), a value
// longer than the filter delivers, (old variant) headers whose record count is wrong: one too
// many, and too few for the record chain (which all_records reads on), and fields that have no
// name and are empty in every record: two in a form (and a file of that form that fills one of
// them), 32,765 more than the form names in a header counting 32,767 fields (which all_columns
// keeps), a file going on past the last block a block number can name, and the whole-value cases
// (writer/value_cases.h). Usage: make_test_files DIR; make_test_files --value-cases prints the
// cases' texts as JSON (name, joined, kept), for the tests to compare with.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fcwriter.h"
#include "generators.h"
#include "value_cases.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using fcw::Bytes;

namespace {

void Put(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fcw::Database Form(bool newVariant, const std::vector<std::string> &names) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (const std::string &n : names) db.formItems.push_back(fcw::Cat({fcw::Name(n), fcw::Plain(":____")}));
    return db;
}

// 1,100 records of values pandas would otherwise read as numbers, booleans, dates or NaN (one
// column holds only dates).
fcw::Database Strings(bool newVariant) {
    fcw::Database db = Form(newVariant, {"Zip", "Amount", "Flag", "Missing", "Date", "Note"});
    const std::vector<std::string> looks = {"04999", "1e5",  "True", "NaN",  "2024-01-02", "  padded  ",
                                            "-0",    "0x1F", "NULL", "null", "1,5",        "nan"};
    for (int r = 0; r < 1100; ++r) {
        std::vector<Bytes> record;
        for (int f = 0; f < 6; ++f) {
            std::string text = looks[static_cast<size_t>(r + f) % looks.size()];
            if (f == 3 && r > 0 && r % 3 == 0) text = "";                // an empty value stays an empty string
            if (f == 4) text = "2024-01-" + std::to_string(10 + r % 20); // only dates: still strings
            if (f == 5) text = "record " + std::to_string(r + 1) + "\rsecond line";
            record.push_back(fcw::Plain(text));
        }
        db.records.push_back(record);
    }
    return db;
}

// 1,100 records (more than one of to_pandas's chunks) of a column of each type types="infer"
// reads, a column of amounts with one misfit in its last record, and dates before 1677.
fcw::Database Typed(bool newVariant) {
    fcw::Database db = Form(newVariant, {"Count", "Amount", "Born", "At", "Member", "Zip", "Price", "Old"});
    for (int r = 0; r < 1100; ++r) {
        const std::string n = std::to_string(r);
        std::vector<std::string> v = {r % 5 == 4 ? "" : n,
                                      "$" + n + ".25",
                                      "03/15/" + std::to_string(1950 + r % 40),
                                      "1" + std::to_string(r % 10) + ":30",
                                      r % 2 ? "Y" : "N",
                                      "0" + n,
                                      r == 1099 ? "n/a" : n + ".5",
                                      "01.02.1" + std::to_string(600 + r % 10)};
        std::vector<Bytes> record;
        for (const auto &text : v) record.push_back(fcw::Plain(text));
        db.records.push_back(record);
    }
    return db;
}

// Typed's fields, typed otherwise by their values: Count words and numbers (text), Amount empty
// in every record, Price of numbers only; the rest as Typed's.
fcw::Database TypedOther() {
    fcw::Database db = Form(true, {"Count", "Amount", "Born", "At", "Member", "Zip", "Price", "Old"});
    const std::vector<std::vector<std::string>> records = {
        {"lots", "", "12/13/89", "11:30", "Y", "01", "2.5", "01.02.1601"},
        {"12", "", "", "12:30", "N", "02", "3.5", "01.02.1602"},
    };
    for (const auto &v : records) {
        std::vector<Bytes> record;
        for (const auto &text : v) record.push_back(fcw::Plain(text));
        db.records.push_back(record);
    }
    return db;
}

// Characters above 0x7F, which each code page reads differently.
fcw::Database CodePage(bool newVariant) {
    fcw::Database db = Form(newVariant, {"Name", "Town"});
    db.records = {
        {fcw::Cat({fcw::Plain("Ren"), fcw::Attributed(0x82, 0x08)}),
         fcw::Cat({fcw::Attributed(0x9B, 0x08), fcw::Plain("x")})},
        {fcw::Cat({fcw::Attributed(0xE1, 0x08), fcw::Attributed(0xF6, 0x08)}), fcw::Plain("plain")},
    };
    return db;
}

// Danish town names in CP850 (0x9B a small o with stroke there, a cent sign in CP437; 0x9D a
// capital one, a yen sign), which "auto" must find; with few names, few characters to be sure by.
fcw::Database Danish(bool newVariant, std::size_t towns) {
    fcw::Database db = Form(newVariant, {"By"});
    const auto o = [] { return fcw::Attributed(0x9B, 0x08); };
    const std::vector<Bytes> names = {
        fcw::Cat({fcw::Attributed(0x9D, 0x08), fcw::Plain("sterbr"), o()}),
        fcw::Cat({fcw::Plain("S"), o(), fcw::Plain("nderborg")}),
        fcw::Cat({fcw::Plain("K"), o(), fcw::Plain("benhavn")}),
        fcw::Cat({fcw::Plain("Tr"), o(), fcw::Plain("jborg")}),
        fcw::Plain("Holstebro"),
        fcw::Cat({fcw::Plain("Fr"), o(), fcw::Plain("rup "), fcw::Attributed(0x9D, 0x08), fcw::Plain("rsted")}),
        fcw::Cat({fcw::Plain("Bj"), o(), fcw::Plain("rn Br"), o(), fcw::Plain("ndsted")}),
        fcw::Cat({fcw::Plain("Kr"), o(), fcw::Plain("ge Sk"), o(), fcw::Plain("vde")}),
    };
    for (std::size_t i = 0; i < towns; ++i) db.records.push_back({names[i % names.size()]});
    return db;
}

// A value longer than the filter delivers.
fcw::Database Long(bool newVariant) {
    fcw::Database db = Form(newVariant, {"Short", "Long"});
    std::string longText;
    while (longText.size() < 1500) longText += "word" + std::to_string(longText.size()) + " ";
    db.records = {{fcw::Plain("a"), fcw::Plain(longText)}, {fcw::Plain("b"), fcw::Plain("short")}};
    return db;
}

// Fields 2 and 4 have no name (a plain item ending in a colon); only field 4 is ever filled.
fcw::Database Unnamed() {
    fcw::Database db;
    db.newVariant = true;
    db.formItems = {fcw::Cat({fcw::Name("A"), fcw::Plain(":__")}), fcw::Plain("Note:"),
                    fcw::Cat({fcw::Name("C"), fcw::Plain(":__")}), fcw::Plain("More:")};
    db.records = {{fcw::Plain("1"), fcw::Plain(""), fcw::Plain("3"), fcw::Plain("")},
                  {fcw::Plain("4"), fcw::Plain(""), fcw::Plain("6"), fcw::Plain("x")}};
    return db;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--value-cases") {
        nlohmann::json cases = nlohmann::json::array();
        for (const fcw::ValueCase &c : fcw::ValueCases())
            cases.push_back({{"name", c.name}, {"joined", c.joined}, {"kept", c.kept}});
        std::printf("%s\n", cases.dump().c_str());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_files DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    for (bool nv : {true, false}) {
        const std::string v = nv ? "-new.fcdb" : "-old.fcdb";
        Put(dir / ("strings" + v), fcw::Write(Strings(nv)).bytes);
        Put(dir / ("typed" + v), fcw::Write(Typed(nv)).bytes);
        Put(dir / ("codepage" + v), fcw::Write(CodePage(nv)).bytes);
        Put(dir / ("danish" + v), fcw::Write(Danish(nv, 40)).bytes);
        // In the old variant the header claims a record too many (the new variant's structure
        // check refuses such a file).
        fcw::Database longValues = Long(nv);
        if (!nv) longValues.recordCount = 3;
        Put(dir / ("long" + v), fcw::Write(longValues).bytes);
        Put(dir / ("past-last-block" + v), fcw::PastTheLastBlock(nv, 30));
    }
    fcw::Database shortCount = CodePage(false);
    shortCount.records.push_back({fcw::Plain("third"), fcw::Plain("record")});
    shortCount.recordCount = 1;
    Put(dir / "short-count-old.fcdb", fcw::Write(shortCount).bytes);
    Put(dir / "few-danish-new.fcdb", fcw::Write(Danish(true, 2)).bytes);
    Put(dir / "typed-other-new.fcdb", fcw::Write(TypedOther()).bytes);
    fcw::Database unnamed = Unnamed();
    Put(dir / "unnamed-new.fcdb", fcw::Write(unnamed).bytes);
    unnamed.records[1][1] = fcw::Plain("y");
    Put(dir / "unnamed-filled-new.fcdb", fcw::Write(unnamed).bytes);
    fcw::Database manyFields = Form(true, {"A", "B"});
    manyFields.records = {{fcw::Plain("1"), fcw::Plain("2")}, {fcw::Plain("3"), fcw::Plain("4")}};
    manyFields.fieldCount = 32767;
    Put(dir / "many-fields-new.fcdb", fcw::Write(manyFields).bytes);
    for (bool nv : {true, false})
        Put(dir / (std::string("value-cases") + (nv ? "-new.fcdb" : "-old.fcdb")),
            fcw::Write(fcw::ValueCaseDatabase(nv)).bytes);
    return 0;
}
