// e2e_recover_test.cpp: fcdb recover as a user runs it: an undamaged file gives exactly what
// export gives in every format, a damaged one its summary, report and repaired file, its block
// map page as headless Chromium draws it, and nothing at all exit 1; no output ever replaces the
// input.
#include "fcformat.h"
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

using namespace fcdbtest;

namespace {

// The bundled examples are used where they stand, while the tricky pair is written into dir, so
// the caller has to keep dir alive for as long as it uses the returned paths.
std::vector<std::string> inputs(const TempDir &dir) {
    std::vector<std::string> files = {std::string(FCDB_EXAMPLES_DIR) + "/contacts-new.fcdb",
                                      std::string(FCDB_EXAMPLES_DIR) + "/contacts-old.fcdb"};
    for (bool newVariant : {true, false})
        files.push_back(
            writeDatabase(dir / (newVariant ? "tricky-new.fcdb" : "tricky-old.fcdb"), trickyDatabase(newVariant))
                .string());
    return files;
}

// Compares 28 pairs of outputs, four inputs in seven formats. Only the written files have to
// match, since recover also prints its summary to stderr.
TEST(Recover, AnUndamagedFileGivesExactlyWhatExportGivesInEveryFormat) {
    TempDir dir;
    for (const auto &file : inputs(dir)) {
        for (const char *format : {"csv", "tsv", "jsonl", "json", "html", "sql", "sqlite"}) {
            const auto a = dir / "export.out", b = dir / "recover.out";
            // Both names are reused for every format and file. A leftover would let a run that
            // wrote nothing pass on old content, and the sqlite round would meet the SQL text of
            // the round before it.
            fs::remove(a);
            fs::remove(b);
            const auto e = run({fcdbPath(), "export", file, "-f", format, "-o", a.string()});
            const auto r = run({fcdbPath(), "recover", file, "-f", format, "-o", b.string()});
            ASSERT_EQ(e.exitCode, 0) << e.err;
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find(": recovered "), std::string::npos) << r.err;
            // format is a char pointer, so the std::string makes this compare the characters and
            // not the addresses.
            if (format == std::string("sqlite")) {
                // Two SQLite files can hold the same tables and rows yet differ in their bytes, so
                // their SQL dumps are compared instead.
                const auto da = run({"sqlite3", a.string(), ".dump"}), db = run({"sqlite3", b.string(), ".dump"});
                EXPECT_EQ(da.out, db.out) << file;
            } else {
                EXPECT_EQ(readText(a), readText(b)) << file << " " << format;
            }
        }
    }
}

TEST(Recover, ADamagedFileGivesItsSummaryReportAndRepairedFile) {
    TempDir dir;
    auto db = fcw::ManyRecords(true, 20, 3);
    fcw::Written w = fcw::Write(db);
    const int block = w.recordBlocks[5][0];
    std::fill(w.bytes.begin() + block * 128, w.bytes.begin() + block * 128 + 128, 0);
    const auto file = dir / "damaged.fcdb";
    writeBytes(file, w.bytes);

    const auto refused = run({fcdbPath(), "export", file.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("fcdb recover gets out what is intact"), std::string::npos) << refused.err;

    // info --json has an entry for it, saying where.
    const auto info = run({fcdbPath(), "info", "--json", file.string()});
    EXPECT_EQ(info.exitCode, 1);
    const auto facts = nlohmann::json::parse(info.out);
    ASSERT_EQ(facts.size(), 1u) << info.out;
    EXPECT_EQ(facts[0]["damage"]["block"], block);
    EXPECT_EQ(facts[0]["damage"]["bytes"], nlohmann::json({block * 128, block * 128 + 127}));

    const auto out = dir / "rows.csv", report = dir / "report.json", image = dir / "repaired.fcdb";
    const auto r = run({fcdbPath(), "recover", file.string(), "-o", out.string(), "--report", report.string(),
                        "--image", image.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(file.string() + ": recovered 19 of 20 records; block " + std::to_string(block) + " (bytes " +
                         std::to_string(block * 128) + "-" + std::to_string(block * 128 + 127) + ") is damaged"),
              std::string::npos)
        << r.err;
    const auto json = nlohmann::json::parse(readText(report));
    EXPECT_EQ(json["schema"], "fcdb-recovery-report/1");
    EXPECT_EQ(json["puid"], "fmt/1284");
    EXPECT_EQ(json["records"]["intact"], 19);
    EXPECT_EQ(json["rows"].size(), 19u);
    EXPECT_EQ(parseCsv(readText(out)).size(), 20u); // the header row and 19 records
    // The repaired file is a database export reads as it is.
    const auto again = run({fcdbPath(), "export", image.string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, readText(out));

    // No output replaces the input.
    for (const char *option : {"-o", "--report", "--image"}) {
        const auto same = run({fcdbPath(), "recover", file.string(), option, file.string()});
        EXPECT_NE(same.exitCode, 0) << option;
    }
    EXPECT_EQ(readText(file).size(), w.bytes.size());
}

// The page of --report x.html, loaded in Chromium: one cell per block of the damaged file, each
// drawn as the JSON report of the same run maps it (its kind, a record's status, its block and
// bytes on hover), the zeroed record's block not drawn as a record, and the facts beside it.
TEST(Recover, TheReportPageDrawsTheDamagedFilesBlocksAsTheReportMapsThem) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        fcw::Database db = fcw::ManyRecords(newVariant, 20, 3);
        if (!newVariant) db.shuffleSeed = 5; // chains out of block order, as old files are
        fcw::Written w = fcw::Write(db);
        // Read from the writer's list because the shuffled old variant does not keep a record's
        // blocks in file order.
        const int zeroed = w.recordBlocks[5][0];
        std::fill(w.bytes.begin() + zeroed * 128, w.bytes.begin() + zeroed * 128 + 128, 0);
        const auto file = dir / (newVariant ? "damaged-new.fcdb" : "damaged-old.fcdb");
        writeBytes(file, w.bytes);
        const auto page = dir / "map.html", report = dir / "map.json";
        // The same recovery runs twice and only the report's extension differs, which selects the
        // HTML page or the JSON.
        for (const auto &out : {page, report}) {
            const auto r = run(
                {fcdbPath(), "recover", file.string(), "-o", (dir / "rows.csv").string(), "--report", out.string()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const auto json = nlohmann::json::parse(readText(report));
        const long blocks = static_cast<long>(w.bytes.size() / 128);
        ASSERT_EQ(json["blocks"]["total"], blocks);

        const std::string dom = chromiumDom(page);
        std::vector<std::string> classes, titles;
        // Cells stand in block order, so index i of both classes and titles is block i. Titles are
        // unescaped because the DOM dump escapes attribute values.
        const std::regex cellRe("<i class=\"([^\"]*)\" title=\"([^\"]*)\"></i>");
        for (std::sregex_iterator c(dom.begin(), dom.end(), cellRe), end; c != end; ++c) {
            classes.push_back((*c)[1]);
            titles.push_back(unescapeHtml((*c)[2]));
        }
        // Has to stop the test on a mismatch, since the loops below index both vectors by block
        // number.
        ASSERT_EQ(classes.size(), static_cast<std::size_t>(blocks)) << newVariant;
        // A map entry covers the blocks from first to last inclusive: first 3 and last 5 stand for
        // three cells of one class. A record's class also carries its status after a space.
        for (const auto &e : json["map"]) {
            const std::string kind = e["kind"];
            const std::string cls = kind == "record" ? kind + " " + e["status"].get<std::string>() : kind;
            for (long b = e["first"]; b <= e["last"].get<long>(); ++b) {
                const auto i = static_cast<std::size_t>(b);
                EXPECT_EQ(classes[i], cls) << newVariant << " block " << b;
                // rfind from position 0 is a prefix test. For block 2 the title must begin with
                // "block 2 (bytes 256-383): " and the kind; what follows is left open.
                EXPECT_EQ(titles[i].rfind("block " + std::to_string(b) + " (bytes " + std::to_string(b * 128) + "-" +
                                              std::to_string(b * 128 + 127) + "): " + kind,
                                          0),
                          0u)
                    << titles[i];
                if (e.contains("row")) {
                    EXPECT_NE(titles[i].find("row " + std::to_string(e["row"].get<int>())), std::string::npos);
                }
            }
        }
        // Searching from position 0 yields either 0 or npos, so this rejects a record class with
        // any status.
        EXPECT_EQ(classes[static_cast<std::size_t>(zeroed)].rfind("record", 0), std::string::npos)
            << newVariant << " " << classes[static_cast<std::size_t>(zeroed)];
        // The header takes eight blocks, 1024 bytes, in the new variant and a single block in the
        // old one.
        EXPECT_EQ(std::count(classes.begin(), classes.end(), "header"), newVariant ? 8 : 1);
        EXPECT_EQ(json["rows"].size(), 19u) << newVariant;

        // The facts beside the map, as the report gives them.
        const std::string text = unescapeHtml(dom);
        EXPECT_NE(text.find("<h1>Recovery of " + file.string() + "</h1>"), std::string::npos);
        EXPECT_NE(text.find("<th>rows written</th><td>19</td>"), std::string::npos);
        // The closing tag is left out of the search, so the page may add words after the number.
        EXPECT_NE(text.find("<th>records intact</th><td>" + std::to_string(json["records"]["intact"].get<int>())),
                  std::string::npos);
        // Guards the read of the first entry below, whose byte range the page must show in a cell
        // of its own.
        ASSERT_FALSE(json["damaged"].empty()) << newVariant;
        const long d = json["damaged"][0]["block"];
        EXPECT_NE(text.find("<td>" + std::to_string(d * 128) + "-" + std::to_string(d * 128 + 127) + "</td>"),
                  std::string::npos);
    }
}

// --recover on the commands that read one database: a file the plug-in refuses is read as
// recover reads it (the same rows, --partial the partial ones too), with recovery's summary as
// a warning; without it the file is refused, and --partial alone is a usage error.
TEST(Recover, TheReadingCommandsRecoverARefusedFileWithRecoverAndPartial) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        const fcw::Written w = fcw::Write(fcw::ManyRecords(newVariant, 20, 3));
        const auto file = (dir / (newVariant ? "cut-new.fcdb" : "cut-old.fcdb")).string();
        writeBytes(file, std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + w.bytes.size() / 2));
        for (const bool partial : {false, true}) {
            std::vector<std::string> flags{"--recover"};
            if (partial) flags.push_back("--partial");
            std::vector<std::string> recover{fcdbPath(), "recover", file, "-o", "-"};
            recover.insert(recover.end(), flags.begin() + 1, flags.end());
            const auto expected = run(recover);
            ASSERT_EQ(expected.exitCode, 0) << expected.err;
            const auto rows = parseCsv(expected.out);
            ASSERT_GT(rows.size(), 1u);
            const std::string summary = expected.err.substr(expected.err.find("recovered "));
            for (const std::vector<std::string> &command :
                 {std::vector<std::string>{"export"}, {"schema"}, {"info", "--json"}, {"show", "--no-pager"}}) {
                SCOPED_TRACE(std::string(newVariant ? "new " : "old ") + command[0] + (partial ? " --partial" : ""));
                std::vector<std::string> args{fcdbPath()};
                args.insert(args.end(), command.begin(), command.end());
                args.push_back(file);
                EXPECT_EQ(run(args).exitCode, 1);
                args.insert(args.end(), flags.begin(), flags.end());
                const auto r = run(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                EXPECT_NE(r.err.find("fcdb: warning: " + file + ": " + summary), std::string::npos) << r.err;
                if (command[0] == "export") {
                    EXPECT_EQ(r.out, expected.out);
                } else if (command[0] == "info") {
                    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["records"], static_cast<int>(rows.size() - 1));
                } else if (command[0] == "show") {
                    EXPECT_NE(r.out.find("\n" + std::to_string(rows.size() - 1) + "  "), std::string::npos) << r.out;
                }
            }
        }
    }
    EXPECT_EQ(run({fcdbPath(), "export", "--partial", (dir / "cut-new.fcdb").string()}).exitCode, 2);
}

TEST(Recover, NothingToRecoverIsExitOneWithoutOutput) {
    TempDir dir;
    const auto file = dir / "noise.fcdb";
    // 2048 equal bytes make 16 whole blocks, so the size alone gives no reason to refuse the file.
    writeBytes(file, std::vector<uint8_t>(2048, 0x5A));
    const auto out = dir / "rows.csv", report = dir / "report.json";
    const auto r = run({fcdbPath(), "recover", file.string(), "-o", out.string(), "--report", report.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("nothing could be recovered"), std::string::npos) << r.err;
    // The rows file must not appear, not even empty, while the report is still written when
    // nothing was recovered.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(report));
}

// Two outputs naming one file, however spelled, or standard output twice: refused as a usage
// mistake before anything is read or written, the file named left as it was.
TEST(Recover, OutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const auto file = dir / "db.fcdb";
    writeBytes(file, fcw::Write(fcw::ManyRecords(true, 3, 2)).bytes);
    const std::string out = (dir / "out").string();
    fs::create_symlink(out, dir / "link"); // to a file that is not there yet
    const std::vector<std::vector<std::string>> cases = {
        {"-o", out, "--report", out},
        {"-o", out, "--image", dir.path().string() + "/./out"},
        {"--image", out, "--report", (dir / "link").string()},
        {"--report", "-"}, // beside -o's standard output
        {"-o", "-", "--image", "-"},
    };
    for (const auto &options : cases) {
        std::vector<std::string> argv = {fcdbPath(), "recover", file.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        const auto r = run(argv);
        EXPECT_EQ(r.exitCode, 2) << options[1] << " " << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(out)) << options[1];
    }
    // Separate files, and the null device any number of times, are fine.
    const auto r =
        run({fcdbPath(), "recover", file.string(), "-o", out, "--image", "/dev/null", "--report", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A record lost or left out fails --strict with nothing written; no record out of a file that
// held some is exit 1 without output, whatever survives of the form; a database that holds none
// gives its columns, exit 0.
TEST(Recover, ExitStatusSaysWhetherEveryRecordCameOut) {
    TempDir dir;
    struct Case {
        const char *name;
        int records;
        std::vector<int> zeroed; // records whose first block is zeroed
        std::vector<std::string> options;
        int exit;
        bool output;
    };
    const std::vector<Case> cases = {
        {"one record lost, --strict", 3, {1}, {"--strict"}, 1, false},
        {"every record lost, the form whole", 2, {0, 1}, {}, 1, false},
        {"no records at all", 0, {}, {}, 0, true},
        {"no records at all, --strict", 0, {}, {"--strict"}, 0, true},
        {"nothing lost, --strict", 3, {}, {"--strict"}, 0, true},
    };
    for (const Case &c : cases) {
        for (bool newVariant : {true, false}) {
            fcw::Written w = fcw::Write(fcw::ManyRecords(newVariant, c.records, 2));
            for (int record : c.zeroed) {
                const int b = w.recordBlocks[static_cast<std::size_t>(record)][0];
                std::fill(w.bytes.begin() + b * 128, w.bytes.begin() + b * 128 + 128, 0);
            }
            const auto file = dir / "db.fcdb", out = dir / "rows.csv", image = dir / "image.fcdb";
            fs::remove(out);
            fs::remove(image);
            writeBytes(file, w.bytes);
            std::vector<std::string> argv = {fcdbPath(),   "recover", file.string(), "-o",
                                             out.string(), "--image", image.string()};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            const auto r = run(argv);
            EXPECT_EQ(r.exitCode, c.exit) << c.name << " " << newVariant << ": " << r.err;
            EXPECT_EQ(fs::exists(out), c.output) << c.name << " " << newVariant;
            if (c.options.empty() || c.exit == 0) continue;
            EXPECT_NE(r.err.find("is lost; damaged: block"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(image)) << c.name; // --strict writes nothing at all
        }
    }
}

// Old variant: a further block overwritten with 0xFF, whose link ends its record's chain early,
// leaves a record the filter still reads; export hands it on only with a warning that names the
// block and points to recovery, --strict fails with no output, and recover names the same block.
TEST(Recover, ExportWarnsOfARecordRunningThroughABlockRecoveryCallsDamaged) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(false, 12, 3);
    db.records[5][1] = fcw::Plain(std::string(200, 'h'));
    fcw::Written w = fcw::Write(db);
    ASSERT_EQ(w.recordBlocks[5].size(), 2u);
    const int block = w.recordBlocks[5][1];
    std::fill(w.bytes.begin() + block * 128, w.bytes.begin() + block * 128 + 128, 0xFF);
    const auto file = dir / "overwritten.fcdb", out = dir / "rows.csv";
    writeBytes(file, w.bytes);
    const std::string place = "block " + std::to_string(block) + " (bytes " + std::to_string(block * 128) + "-" +
                              std::to_string(block * 128 + 127) + ") seems damaged";

    const auto plain = run({fcdbPath(), "export", file.string(), "-o", out.string()});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.err.find("warning: " + file.string() + ": " + place), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("fcdb recover reads around it"), std::string::npos) << plain.err;

    fs::remove(out);
    const auto strict = run({fcdbPath(), "export", "--strict", file.string(), "-o", out.string()});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find(place), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(out));

    const auto report = dir / "report.json";
    const auto r = run({fcdbPath(), "recover", file.string(), "-o", out.string(), "--report", report.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(readText(report))["damaged"][0]["block"], block);
}

// New variant: a record run whose count was lowered, or whose further block was overwritten past
// its marker with 0xFF or random bytes, leaves records the filter still reads; export and info
// hand them on only with a warning that names the run and points to recovery, and --strict fails
// with no output.
TEST(Recover, ExportWarnsOfANewVariantRecordRunningThroughABlockRecoveryCallsDamaged) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(true, 12, 3);
    db.records[5][1] = fcw::Plain(std::string(200, 'h'));
    const fcw::Written written = fcw::Write(db);
    ASSERT_EQ(written.recordBlocks[5].size(), 2u);
    const int head = written.recordBlocks[5][0], further = written.recordBlocks[5][1];
    struct Case {
        const char *name;
        int count;    // the run's count set to this, or
        uint8_t fill; // the further block's bytes after its marker set to this (0: bytes of no pattern)
    };
    for (const Case &c : {Case{"count", 1, 0}, Case{"ff", 0, 0xFF}, Case{"random", 0, 0}}) {
        fcw::Written w = written;
        if (c.count)
            w.bytes[static_cast<std::size_t>(head * 128 + FC_RUN_COUNT)] = static_cast<uint8_t>(c.count);
        else
            for (int i = FC_FURTHER_DATA; i < 128; ++i)
                w.bytes[static_cast<std::size_t>(further * 128 + i)] =
                    c.fill ? c.fill : static_cast<uint8_t>((i * 97 + 13) % 251);
        const int block = head; // recovery names the run's first block
        const auto file = dir / (std::string(c.name) + ".fcdb"), out = dir / "rows.csv";
        writeBytes(file, w.bytes);
        const std::string place = "block " + std::to_string(block) + " (bytes " + std::to_string(block * 128) + "-" +
                                  std::to_string(block * 128 + 127) + ") seems damaged";

        fs::remove(out);
        const auto plain = run({fcdbPath(), "export", file.string(), "-o", out.string()});
        EXPECT_EQ(plain.exitCode, 0) << c.name << ": " << plain.err;
        EXPECT_NE(plain.err.find("warning: " + file.string() + ": " + place), std::string::npos)
            << c.name << ": " << plain.err;
        EXPECT_NE(plain.err.find("fcdb recover reads around"), std::string::npos) << c.name << ": " << plain.err;

        const auto info = run({fcdbPath(), "info", file.string()});
        EXPECT_EQ(info.exitCode, 0) << c.name << ": " << info.err;
        EXPECT_NE((info.out + info.err).find(place), std::string::npos) << c.name << ": " << info.out << info.err;

        fs::remove(out);
        const auto strict = run({fcdbPath(), "export", "--strict", file.string(), "-o", out.string()});
        EXPECT_EQ(strict.exitCode, 1) << c.name;
        EXPECT_NE(strict.err.find(place), std::string::npos) << c.name << ": " << strict.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }

    // The undamaged file: no word of damage.
    const auto file = dir / "whole.fcdb";
    writeBytes(file, written.bytes);
    const auto whole = run({fcdbPath(), "export", "--strict", file.string()});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.err.find("seems damaged"), std::string::npos) << whole.err;
}

// Two databases run together: recover gives the first and names the second's offset, --at that
// offset gives the second, and an offset past the file's end is refused before anything is read.
TEST(Recover, AtRecoversAnotherDatabaseOfTheFile) {
    TempDir dir;
    const fcw::Written first = fcw::Write(fcw::ManyRecords(true, 5, 3));
    const fcw::Written second = fcw::Write(fcw::ManyRecords(false, 7, 2));
    std::vector<uint8_t> both(first.bytes.begin(), first.bytes.end());
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());
    const auto file = dir / "both.fcdb", alone = dir / "second.fcdb";
    writeBytes(file, both);
    writeBytes(alone, std::vector<uint8_t>(second.bytes.begin(), second.bytes.end()));
    const std::string at = std::to_string(first.bytes.size());

    const auto r = run({fcdbPath(), "recover", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("recovered 5 of 5 records"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(fcdb recover --at " + at + ")"), std::string::npos) << r.err;

    const auto other = run({fcdbPath(), "recover", file.string(), "--at", at});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, run({fcdbPath(), "export", alone.string()}).out);
    EXPECT_NE(other.err.find("the database starts at byte " + at), std::string::npos) << other.err;

    const auto out = dir / "rows.csv";
    const auto past =
        run({fcdbPath(), "recover", file.string(), "--at", std::to_string(both.size()), "-o", out.string()});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_NE(past.err.find("holds only " + std::to_string(both.size()) + " bytes"), std::string::npos) << past.err;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
