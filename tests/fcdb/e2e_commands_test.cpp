// e2e_commands_test.cpp: info, convert, trace, standard input, encodings and finding the filter,
// through the installed fcdb.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

using namespace fcdbtest;

TEST(Info, DescribesBothBundledVariants) {
    const fs::path data = FCDB_EXAMPLES_DIR;
    const auto r = run(
        {fcdbPath(), "info", "--json", (data / "contacts-new.fcdb").string(), (data / "contacts-old.fcdb").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].at("variant"), "new");
    EXPECT_EQ(j[1].at("variant"), "old");
    for (const auto &f : j) {
        EXPECT_EQ(f.at("format"), "First Choice (Database)");
        EXPECT_EQ(f.at("mime_type"), "application/x-first-choice-database");
        EXPECT_EQ(f.at("puid"), "fmt/1284");
        EXPECT_EQ(f.at("records"), 12);
        EXPECT_EQ(f.at("header_records"), 12);
        ASSERT_EQ(f.at("fields").size(), 12u);
        EXPECT_EQ(f.at("fields")[0].at("name"), "First Name");
        EXPECT_GT(f.at("size").get<int>(), 0);
    }
    EXPECT_EQ(j[0].at("fields")[1].at("width"), 14); // the width the file stores for the column

    const auto text = run({fcdbPath(), "info", (data / "contacts-new.fcdb").string()});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("new variant"), std::string::npos);
    EXPECT_NE(text.out.find("12 delivered, 12 in the header"), std::string::npos) << text.out;
    EXPECT_TRUE(std::regex_search(text.out, std::regex("Last Name +width 14")));
}

// One bad input must fail the whole run without stopping it: the bad file is named first, so the
// two after it show that the work went on.
TEST(Info, ReportsEveryFileAndFailsForTheBadOnes) {
    TempDir dir;
    const auto good = writeDatabase(dir / "good.fcdb", fcw::ManyRecords(true, 5, 2)).string();
    writeBytes(dir / "bad.fcdb", {'x'});
    // An old-variant file whose header counts fewer records than its chain holds.
    fcw::Database shortHeader = fcw::ManyRecords(false, 5, 2);
    // Only the header's count changes; the five generated records stay in the chain. That gives
    // the warning its two numbers, 3 and 5.
    shortHeader.recordCount = 3;
    const auto warned = writeDatabase(dir / "warned.fcdb", shortHeader).string();
    const auto bad = (dir / "bad.fcdb").string();
    const auto r = run({fcdbPath(), "info", "--json", bad, good, warned});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.fcdb: not a First Choice database"), std::string::npos);
    // Every file keeps its place: the failed one with its error, each other one with its list of
    // warnings (empty or not) and no other warning key.
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 3u);
    // Compares the whole object, so a failed file's entry may hold these two keys and nothing
    // else.
    EXPECT_EQ(j[0], nlohmann::json({{"file", bad}, {"error", "not a First Choice database"}}));
    EXPECT_EQ(j[1].at("warnings"), nlohmann::json::array());
    EXPECT_EQ(j[2].at("warnings"),
              nlohmann::json::array({"the header counts 3 records; the chain holds 5 (--all-records reads them all)"}));
    for (const auto &entry : j) EXPECT_FALSE(entry.contains("warning")) << entry;
}

TEST(Convert, ManyFilesOnThreadsWithFailuresReportedAndTheRestDone) {
    TempDir in, out;
    std::vector<std::string> args = {fcdbPath(), "convert", "--to", (out / "csv").string(), "-f", "csv", "-j", "4"};
    // File i holds 1000 + i records of three fields, the variants alternating. The different sizes
    // make a mixed-up output show, and the total is 10 * 1000 + (0 + 1 + ... + 9) = 10045.
    for (int i = 0; i < 10; ++i) {
        const auto p =
            writeDatabase(in / ("db" + std::to_string(i) + ".fcdb"), fcw::ManyRecords(i % 2 == 0, 1000 + i, 3));
        (void)p;
    }
    writeBytes(in / "broken.fcdb", std::vector<uint8_t>(300, 0x41));
    writeBytes(in / "readme.txt", {'h', 'i'}); // in a folder: not a database, passed over
    args.push_back(in.path().string());
    // This file also lies in the folder given just before, yet the summary expects 11 files: the
    // ten good ones and this one, counted once. The text file is not in that number.
    args.push_back((in / "broken.fcdb").string()); // named explicitly: must fail
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fcdb: " + (in / "broken.fcdb").string() + ": not a First Choice database"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("converted 10 of 11 files (10045 records)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 failed"), std::string::npos);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(out / "csv")) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the first is
    // checked.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "db0.csv");
    for (int i = 0; i < 10; ++i) {
        const auto t = parseCsv(readText(out / "csv" / ("db" + std::to_string(i) + ".csv")));
        // One header row plus 1000 + i records: db0 gives 1001 rows, db9 gives 1010. The last
        // row's third column is then compared with the generated value for that record and field,
        // which catches truncated or swapped outputs.
        ASSERT_EQ(t.size(), 1001u + i);
        EXPECT_EQ(t.back()[2], manyValue(1000 + i, 3));
    }
}

// The six formats can share one output folder because each has its own extension. Within a format
// the two inputs would both become "same", so the second one gets "-2".
TEST(Convert, EveryFormatAndSameNamedInputs) {
    TempDir a, b, out;
    const auto one = writeDatabase(a / "same.fcdb", trickyDatabase(true)).string();
    const auto two = writeDatabase(b / "same.fcdb", trickyDatabase(false)).string();
    for (const char *format : {"csv", "tsv", "json", "jsonl", "sqlite", "html"}) {
        const auto r = run({fcdbPath(), "convert", one, two, "--to", out.path().string(), "-f", format});
        EXPECT_EQ(r.exitCode, 0) << format << r.err;
        EXPECT_TRUE(fs::exists(out / (std::string("same.") + format))) << format;
        EXPECT_TRUE(fs::exists(out / (std::string("same-2.") + format))) << format;
    }
    // The inputs hold the same content in the new and the old variant, so their CSV must match
    // cell for cell.
    EXPECT_EQ(parseCsv(readText(out / "same.csv")), parseCsv(readText(out / "same-2.csv")));
}

// An export replaces a file only with its complete output, which keeps the file's mode, as
// recover's outputs do (an unnamed file given the mode when it takes the name).
TEST(Export, ReplacingAFileKeepsItsMode) {
    TempDir dir;
    const auto db = writeDatabase(dir / "a.fcdb", fcw::ManyRecords(true, 3, 2)).string();
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"export", "-f", "csv", db, "-o"}, {"recover", "-f", "csv", db, "-o"}}) {
        SCOPED_TRACE(command[0]);
        const auto out = dir / "a.csv";
        writeBytes(out, {'o', 'l', 'd'});
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        std::vector<std::string> args = {fcdbPath()};
        args.insert(args.end(), command.begin(), command.end());
        args.push_back(out.string());
        const auto r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(parseCsv(readText(out)).size(), 4u);
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.csv", "a.fcdb"}));
    }
}

// convert names its outputs in groups, after they are on the disk: what is in the way then is
// handled as export handles it at the start.
TEST(Convert, OutputsReplaceFilesKeepTheirModeAndAFolderInTheWayFails) {
    TempDir in, out;
    std::vector<std::string> args = {fcdbPath(), "convert", "--to", out.path().string(), "-f", "csv"};
    for (const char *name : {"a", "b", "c", "d"}) {
        writeDatabase(in / (std::string(name) + ".fcdb"), fcw::ManyRecords(true, 3, 2));
        args.push_back((in / (std::string(name) + ".fcdb")).string());
    }
    writeBytes(out / "a.csv", {'o', 'l', 'd'});
    fs::permissions(out / "a.csv", fs::perms::owner_read | fs::perms::owner_write);
    // A folder cannot be replaced by a file, so b is the one failure. The other three give 3 * 3 =
    // 9 records, including those written to the device behind c.csv.
    fs::create_directory(out / "b.csv");
    fs::create_symlink("/dev/null", out / "c.csv"); // a device: written into, not replaced
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fcdb: " + (out / "b.csv").string() + ": is a directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("converted 3 of 4 files (9 records)"), std::string::npos) << r.err;
    // The exact list also proves that no temporary file stays behind, even for the output that
    // failed.
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "d.csv"}));
    // Three records and the header make four rows, so the old three bytes are gone, while the next
    // check finds the owner-only mode kept.
    EXPECT_EQ(parseCsv(readText(out / "a.csv")).size(), 4u);
    EXPECT_EQ(fs::status(out / "a.csv").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(out / "c.csv"));
    EXPECT_EQ(parseCsv(readText(out / "d.csv")).size(), 4u);
    // umask can only be read by setting it, so it is set to 0 and restored straight away. The
    // child ran under the same mask, so a new file must have mode 0666 less those bits: with 022,
    // that is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(out / "d.csv").permissions()), 0666 & ~mask);
}

// More outputs than the group holds at once: every one named, complete, and nothing else left
// behind; also when the process may hold so few descriptors that the workers must wait for room.
TEST(Convert, ManySmallFilesAllArriveWithNoTemporaryFileLeft) {
    TempDir in;
    const int files = 300;
    for (int i = 0; i < files; ++i)
        writeDatabase(in / ("s" + std::to_string(i) + ".fcdb"), fcw::ManyRecords(i % 2 == 0, 1 + i % 3, 2));
    // The empty string stands for a run without a lowered limit; "40" lowers the limit on open
    // descriptors for fcdb alone.
    for (const char *descriptors : {"", "40"}) {
        TempDir out;
        std::vector<std::string> argv = {fcdbPath(), "convert", in.path().string(), "--to", out.path().string(),
                                         "-j",       "8"};
        // After -c and its script, sh takes the next argument as $0 and the rest as $@, so the
        // original command line passes through unchanged. exec puts fcdb in the shell's place, and
        // the exit status is its own.
        if (*descriptors)
            argv.insert(argv.begin(),
                        {"/bin/sh", "-c", std::string("ulimit -n ") + descriptors + " && exec \"$0\" \"$@\""});
        const auto r = run(argv);
        ASSERT_EQ(r.exitCode, 0) << descriptors << r.err;
        const auto names = out.entries();
        ASSERT_EQ(names.size(), static_cast<std::size_t>(files)) << descriptors;
        for (int i = 0; i < files; ++i) {
            const auto t = parseCsv(readText(out / ("s" + std::to_string(i) + ".csv")));
            // File i has 1 + i % 3 records, plus the header row: i = 5 gives three records and
            // four rows.
            ASSERT_EQ(t.size(), 2u + i % 3) << i;
            EXPECT_EQ(t.back()[1], manyValue(1 + i % 3, 2));
        }
    }
}

TEST(Trace, ListsEveryCallInTheHostsOrder) {
    TempDir dir;
    const auto file = writeDatabase(dir / "t.fcdb", fcw::ManyRecords(true, 3, 2)).string();
    const auto r = run({fcdbPath(), "trace", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> calls;
    std::istringstream in(r.out);
    // Keeps just the name from lines that start a call. In "> VwAllocProc(" the bracket is at
    // index 13, so 13 - 2 = 11 characters are taken from index 2.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("> ", 0) == 0) calls.push_back(line.substr(2, line.find('(') - 2));
    // allocate, local-up, SO routines, user values, stream routines, local-down, free.
    ASSERT_GE(calls.size(), 10u);
    EXPECT_EQ(calls[0], "VwAllocProc");
    EXPECT_EQ(calls[1], "VwLocalUp");
    EXPECT_EQ(calls[2], "VwSetSoRtn");
    const auto user = std::find(calls.begin(), calls.end(), "VwSetUser");
    const auto open = std::find(calls.begin(), calls.end(), "VwStreamOpen");
    ASSERT_NE(user, calls.end());
    EXPECT_LT(user, open);
    EXPECT_EQ(*(open + 1), "VwStreamSection");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "VwStreamRead"), 4); // three records, then the end
    EXPECT_EQ(calls[calls.size() - 2], "VwLocalDown");
    EXPECT_EQ(calls.back(), "VwFreeProc");
    // What the filter sent, with texts and break positions.
    EXPECT_NE(r.out.find("SO 15 field definition size 68 width 12 type 12 flags 1 name \"Field 1\""),
              std::string::npos);
    // The text of record 3, field 2: its five characters match the length shown.
    EXPECT_NE(r.out.find("SO 10 text length 5 more 0 \"r3 f2\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("SO 5 break kind 5 \\(record\\) position [0-9]+ -> answer 1")));
    EXPECT_NE(r.out.find("SO 5 break kind 2 (end) position 0 -> answer 1"), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("  read 64 bytes at 0 -> 0, 64 delivered")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("  seek origin 0 offset [0-9]+ -> 0")));
    EXPECT_NE(r.out.find("SO 18 section (2, 0, 0)"), std::string::npos);
    EXPECT_NE(r.out.find("SO 99 dates (84, 2415020, 1, 0)"), std::string::npos);

    writeBytes(dir / "bad.fcdb", {'n', 'o'});
    const auto bad = run({fcdbPath(), "trace", (dir / "bad.fcdb").string()});
    EXPECT_EQ(bad.exitCode, 1);
    // The refused open must still appear in the trace, on standard output, although the command
    // fails.
    EXPECT_NE(bad.out.find("< VwStreamOpen = -2"), std::string::npos);
}

// A database of no records: the filter's refusal, then the filter over the repaired image that
// export reads, giving the fields and no record, with export's warning and exit status 0.
TEST(Trace, AnEmptyDatabaseShowsTheRefusalThenTheImageExportReads) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        fcw::Database db = fcw::ManyRecords(newVariant, 1, 3);
        // Clearing the records leaves the three field definitions, so there are still columns to
        // report.
        db.records.clear();
        const auto file = writeDatabase(dir / "empty.fcdb", db).string();
        const auto r = run({fcdbPath(), "trace", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto refused = r.out.find("< VwStreamOpen = -3");
        const auto opened = r.out.find("< VwStreamOpen = 0");
        // Both positions must be real before they are compared: npos is the largest value of its
        // type and would make the order checks meaningless.
        ASSERT_NE(refused, std::string::npos) << r.out;
        ASSERT_NE(opened, std::string::npos) << r.out;
        EXPECT_LT(refused, r.out.find("# fcdb reads it"));
        EXPECT_LT(r.out.find("# fcdb reads it"), opened);
        // The search starts at the successful open, so the field must come from the second pass
        // and not from the refused one.
        EXPECT_NE(r.out.find("name \"Field 3\"", opened), std::string::npos);
        EXPECT_EQ(r.out.find("(record)"), std::string::npos);
        EXPECT_NE(r.out.find("# 0 records\n"), std::string::npos);
        EXPECT_EQ(r.out.find("# refused:"), std::string::npos);
        EXPECT_NE(r.err.find("holds no records"), std::string::npos) << r.err;
    }
}

// show of a database of no records: its columns, no row, and export's warning.
TEST(Show, AnEmptyDatabaseGivesItsColumnsAndExportsWarning) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        fcw::Database db = fcw::ManyRecords(newVariant, 1, 3);
        db.records.clear();
        const auto file = writeDatabase(dir / "empty.fcdb", db).string();
        const auto r = run({fcdbPath(), "show", file, "--no-pager"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Field 3"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("holds no records"), std::string::npos) << r.err;
    }
}

// A header counting no records, over a form alone or over blocks that still hold records (the
// count zeroed): every command gives the columns, no row, exit 0, the file's own size and count,
// and a warning that says how many records recovery finds in its blocks when there are any.
TEST(EmptyDatabase, EveryCommandGivesTheColumnsAndWhatRecoveryFinds) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        for (const int records : {0, 3}) {
            fcw::Database db = fcw::ManyRecords(newVariant, std::max(records, 1), 3);
            if (records == 0) db.records.clear();
            std::vector<uint8_t> bytes = fcw::Write(db).bytes;
            bytes[6] = bytes[7] = 0;
            const auto file = (dir / "zero.fcdb").string();
            writeBytes(file, bytes);
            const std::string found =
                records ? "yet its blocks hold 3 records, which fcdb recover gets out" : "yet its blocks hold";
            const std::string where = std::string(newVariant ? "new" : "old") + ", " + std::to_string(records);
            for (const std::vector<std::string> &command :
                 {std::vector<std::string>{"info", "--json"}, {"schema"}, {"export"}, {"show", "--no-pager"}}) {
                std::vector<std::string> args{fcdbPath()};
                args.insert(args.end(), command.begin(), command.end());
                args.push_back(file);
                const auto r = run(args);
                SCOPED_TRACE(where + ": " + command[0]);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                EXPECT_NE(r.out.find("Field 3"), std::string::npos) << r.out;
                EXPECT_NE(r.err.find("the file holds no records (its header counts 0)"), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find(found) != std::string::npos, records > 0) << r.err;
                EXPECT_EQ(r.err.find("no record 1"), std::string::npos) << r.err;
                if (command[0] == "info") {
                    const auto j = nlohmann::json::parse(r.out)[0];
                    EXPECT_EQ(j.at("records"), 0);
                    EXPECT_EQ(j.at("header_records"), 0);
                    EXPECT_EQ(j.at("size"), bytes.size());
                }
            }
        }
    }
}

TEST(Text, EncodingsAndStandardInput) {
    TempDir dir;
    const auto file = writeDatabase(dir / "t.fcdb", trickyDatabase(true)).string();
    // The dash makes export read standard input, which run() feeds from the file given as its
    // second argument.
    auto r = run({fcdbPath(), "export", "-", "--encoding", "CP850"}, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto t = parseCsv(r.out);
    // Row 0 is the header, so this is the first record's sixth column. The expected bytes are
    // UTF-8: C3 BC is u with diaeresis.
    EXPECT_EQ(t[1][5], "M\xC3\xBCnchen");
    EXPECT_EQ(t[2][5], "caf\xC3\xA9");
    r = run({fcdbPath(), "--encoding", "raw", "export", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With raw, the byte outside ASCII is not mapped to a letter but comes out as U+FFFD, in UTF-8
    // EF BF BD. The next check expects the same in a column name.
    EXPECT_EQ(parseCsv(r.out)[1][5], "M\xEF\xBF\xBDnchen");
    EXPECT_EQ(parseCsv(r.out)[0][5], "Gr\xEF\xBF\xBDn");
}

TEST(FilterLookup, InstalledLayoutOverridesAndImpostors) {
    TempDir dir;
    const auto file = writeDatabase(dir / "t.fcdb", fcw::ManyRecords(true, 2, 1)).string();
    // The installed fcdb finds the filter in its lib folder by itself.
    auto r = run({fcdbPath(), "info", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({fcdbPath(), "--filter", "/nonexistent/libfcfilter.so", "info", file});
    EXPECT_EQ(r.exitCode, 1);
    // Compares the complete error text, so the wrong path must give exactly one message and no
    // fallback to the installed filter.
    EXPECT_EQ(r.err, "fcdb: /nonexistent/libfcfilter.so: filter library not found\n");
    // SQLite is a real shared library that is not the filter, so this reaches a different refusal
    // from the missing file above. The option also stands after the command here, before it above.
    r = run({fcdbPath(), "info", file, "--filter", SQLITE_LIBRARY_PATH});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not the fcfilter library"), std::string::npos) << r.err;
    // FCDB_FILTER is honoured (run() passes the environment on).
    setenv("FCDB_FILTER", "/nonexistent/from-env.so", 1);
    r = run({fcdbPath(), "info", file});
    // Cleared before the checks, so the later runs do not inherit the wrong path.
    unsetenv("FCDB_FILTER");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("from-env.so"), std::string::npos);
    // A copy of fcdb without a filter beside it says where it looked.
    fs::copy_file(fcdbPath(), dir / "fcdb");
    r = run({(dir / "fcdb").string(), "info", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("libfcfilter.so not found"), std::string::npos) << r.err;
}

TEST(Convert, DrawsAProgressBarOnlyOnATerminal) {
    TempDir in, out;
    for (int i = 0; i < 4; ++i)
        writeDatabase(in / ("db" + std::to_string(i) + ".fcdb"), fcw::ManyRecords(true, 5000, 4));
    // On a terminal: the bar with files, records, rate and time left, cleared before the summary.
    int master = -1;
    // forkpty gives the child a terminal as its standard streams, and the parent reads from master
    // whatever the child writes there.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(fcdbPath().c_str(), "fcdb", "convert", in.path().c_str(), "--to", out.path().c_str(), "-f", "csv", "-j",
              "1", static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers it
        // shares with the test process.
        _exit(127);
    }
    std::string screen;
    char buf[4096];
    // Reads until the child closes its side, which Linux reports on a pty master as an error
    // rather than end of file, hence the test for n > 0. Reading must come before waitpid: a child
    // blocked on a full terminal buffer would never exit.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    // One matching state of the bar anywhere in the output is enough. The time left may be dashes,
    // as long as no estimate is shown.
    EXPECT_TRUE(std::regex_search(
        screen, std::regex(R"(\[[#-]{24}\] [0-4]/4 files, [0-9]+ records, [0-9]+ rec/s, ([0-9:]+|--:--) left)")))
        << screen;
    EXPECT_NE(screen.find("converted 4 of 4 files (20000 records)"), std::string::npos) << screen;
    // Not a terminal: only the summary.
    const auto r = run({fcdbPath(), "convert", in.path().string(), "--to", out.path().string(), "-f", "csv"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find('['), std::string::npos) << r.err;
    // rfind with position 0 matches only at the start, so nothing may come before the summary.
    EXPECT_EQ(r.err.rfind("fcdb: converted 4 of 4 files (20000 records) to ", 0), 0u) << r.err;
}

// Blocks past the last one a block number can name (a padded file, two run together) end every
// command with the first database's records: no walk may take a run or chain there for one of
// the file's objects, nor loop on it.
TEST(LargeFiles, BlocksPastTheLastNumberedOneEndEveryCommand) {
    for (const bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        TempDir dir;
        const auto small = writeDatabase(dir / "small.fcdb", fcw::ManyRecords(newVariant, 30, 3)).string();
        const auto large = (dir / "large.fcdb").string();
        writeBytes(large, fcw::PastTheLastBlock(newVariant, 30));
        const auto expected = run({fcdbPath(), "-q", "export", small});
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const std::vector<std::vector<std::string>> commands = {
            {"info", large},
            {"info", "--json", large},
            {"export", "-f", "json", large},
            {"schema", large},
            {"show", large},
            {"trace", large},
            {"convert", "--to", (dir / "out").string(), large},
            {"export", large},
        };
        for (auto args : commands) {
            SCOPED_TRACE(args.front());
            args.insert(args.begin(), {fcdbPath(), "-q"});
            const auto r = run(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            if (args[2] == "export" && args.size() == 4) {
                EXPECT_EQ(r.out, expected.out);
            }
        }
        EXPECT_EQ(readText(dir / "out" / "large.csv"), expected.out);
    }
}
