// e2e_cli_test.cpp: the installed fcdb's command-line conventions: the format an -o file's name
// gives, and the specific answer each slip on the command line gets (and --help that cannot be
// written is a failure like any other output).
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

using namespace fcdbtest;

namespace {

// Searching backwards from position 0 leaves index 0 as the only place a match can be, so the rest
// of a long output is not scanned. An empty prefix matches, and one longer than the text does not.
bool startsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

// The export to standard output is parsed once as the reference, then the same database is
// exported under one name after another. What is in each file decides the result, so a right name
// over wrong contents still fails.
TEST(OutputNaming, TheExtensionNamesTheFormatAndAnExplicitFormatWins) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    const auto csv = parseCsv(run({fcdbPath(), "export", file}).out);
    // A heading row and 12 records; the .json case counts the same 12 without the heading. It is
    // an assertion because the .jsonl case indexes csv[1][0].
    ASSERT_EQ(csv.size(), 13u);
    struct Case {
        std::string name;
        // The predicates that compare with csv hold it by reference, so the table of cases must
        // not outlive it.
        std::function<bool(const std::string &)> holds; // the file's bytes are of that format
    };
    const Case cases[] = {
        {"x.csv", [&](const std::string &t) { return parseCsv(t) == csv; }},
        {"X.CSV", [&](const std::string &t) { return parseCsv(t) == csv; }},
        {"x.tsv",
         [&](const std::string &t) {
             // Both halves matter: the tabs tell it from CSV, and the search of the whole text for
             // a carriage return shows that lines end in a bare LF.
             return startsWith(t, "First Name\tLast Name\t") && t.find('\r') == std::string::npos;
         }},
        {"x.jsonl",
         [&](const std::string &t) {
             // JSON Lines holds one object a line, so the text is cut at the first newline before
             // parsing; the whole of it would not parse as one value. That first object is the
             // first record, which is csv[1], since csv[0] holds the headings.
             return startsWith(t, "{") && nlohmann::json::parse(t.substr(0, t.find('\n')))["First Name"] == csv[1][0];
         }},
        {"x.json", [&](const std::string &t) { return nlohmann::json::parse(t).size() == 12; }},
        {"x.sqlite", [](const std::string &t) { return startsWith(t, std::string("SQLite format 3\0", 16)); }},
        {"x.db", [](const std::string &t) { return startsWith(t, std::string("SQLite format 3\0", 16)); }},
        {"x.html", [](const std::string &t) { return t.find("<table") != std::string::npos; }},
        {"x.sql",
         [](const std::string &t) {
             // The table takes its name from the input file, c.fcdb giving "c". The newline
             // searched for in front of CREATE TABLE requires the statement to start a line.
             return startsWith(t, "BEGIN TRANSACTION;\n") && t.find("\nCREATE TABLE \"c\" (") != std::string::npos;
         }},
        {"x", [&](const std::string &t) { return parseCsv(t) == csv; }}, // no extension: CSV
    };
    for (const auto &c : cases) {
        const auto r = run({fcdbPath(), "export", file, "-o", (dir / c.name).string()});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
        // Standard error has to be empty too: a name that agrees with the format, or has no
        // extension at all, draws no warning.
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_TRUE(c.holds(readText(dir / c.name))) << c.name;
    }
    // -f wins over the name, with a warning that they disagree; -q silences it.
    auto r = run({fcdbPath(), "export", file, "-f", "csv", "-o", (dir / "y.json").string()});
    EXPECT_EQ(r.exitCode, 0);
    // The whole of standard error is compared, so a second message would fail here as well. The
    // disagreement is a warning: the exit code stays 0 and the file is written as CSV.
    EXPECT_EQ(r.err, "fcdb: warning: " + (dir / "y.json").string() + ": the name says json, but -f csv writes csv\n");
    EXPECT_EQ(parseCsv(readText(dir / "y.json")), csv);
    // -q is a global flag and stands before the command's name.
    r = run({fcdbPath(), "-q", "export", file, "-f", "csv", "-o", (dir / "z.json").string()});
    EXPECT_EQ(r.err, "");
    r = run({fcdbPath(), "export", file, "-f", "sqlite3", "-o", (dir / "z.db").string()});
    EXPECT_EQ(r.err, "") << "sqlite3 and .db agree";

    // An extension that names no format is refused, nothing written, unless -f says what to write.
    r = run({fcdbPath(), "export", file, "-o", (dir / "t.xlsx").string()});
    // Exit code 2 marks a command line that is refused; output that fails while being written
    // gives 1, as the /dev/full test below expects.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "fcdb: " + (dir / "t.xlsx").string() +
                         ": .xlsx names no format fcdb writes (.csv, .tsv, .jsonl, .json, .sqlite, .db, .html, .sql); "
                         "give -f FORMAT to write one under this name anyway\n");
    EXPECT_FALSE(fs::exists(dir / "t.xlsx"));
    r = run({fcdbPath(), "export", file, "-f", "csv", "-o", (dir / "t.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Unlike y.json above, .txt names no format that -f could contradict, so there is nothing to
    // warn of.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(parseCsv(readText(dir / "t.txt")), csv);
    // convert --into writes SQLite: a name of another format is refused, one of no known format
    // is warned about.
    r = run({fcdbPath(), "convert", file, "--into", (dir / "all.csv").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("all.csv: the name says csv, but --into writes one SQLite database"), std::string::npos)
        << r.err;
    // The refusal has to come before the output is created, or an empty all.csv would be left
    // behind.
    EXPECT_FALSE(fs::exists(dir / "all.csv"));
    r = run({fcdbPath(), "convert", file, "--into", (dir / "all.data").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("fcdb: warning: " + (dir / "all.data").string() +
                         ": --into writes an SQLite database, which .data does not name (.sqlite, .sqlite3 or .db "
                         "do)\n"),
              std::string::npos)
        << r.err;
    // The length is given because the SQLite header's 16th byte is a NUL: built from the literal
    // alone, the string would stop at 15 characters and the NUL would go unchecked.
    EXPECT_TRUE(startsWith(readText(dir / "all.data"), std::string("SQLite format 3\0", 16)));
}

// Every case is a command line that must end with exit code 2 and exactly the message beside it,
// so changing a command list, an option's name or the wording in the program means changing it
// here. The valid file in many cases leaves the slip as the one thing to complain of.
TEST(Usage, EachSlipGetsASpecificAnswer) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    writeDatabase(dir / "-dash.fcdb", fcw::ContactList(true));
    struct Case {
        std::vector<std::string> args;
        std::string message; // the whole of standard error
    };
    // Near neighbours get different answers. -dash.fcdb earns the hint about file names while
    // --frobnicate does not; -1 after --records is taken as its value, not as an option; and an
    // empty argument after --table is a bad value, whereas --table= is refused for its form.
    const Case cases[] = {
        {{"bogus"},
         "fcdb: unknown command 'bogus'; the commands are info, export, recover, validate, schema, show, convert, "
         "trace (fcdb "
         "--help)\n"},
        // A command's name elsewhere on the line does not narrow the list to it.
        {{"bogus", "export"},
         "fcdb: unknown command 'bogus'; the commands are info, export, recover, validate, schema, show, convert, "
         "trace (fcdb --help)\n"},
        {{},
         "fcdb: a command is needed: info, export, recover, validate, schema, show, convert, trace (fcdb --help "
         "describes "
         "them)\n"},
        {{"info", "-dash.fcdb"},
         "fcdb: unknown option -dash.fcdb (fcdb info --help lists the options); a file whose name starts with a "
         "dash is written ./-dash.fcdb, or after --\n"},
        {{"export", file, "--frobnicate"},
         "fcdb: unknown option --frobnicate (fcdb export --help lists the options)\n"},
        {{"trace", "--records", "-1", file},
         "fcdb: --records: a number of records, 0 or more, is needed, not -1 (fcdb trace --help)\n"},
        {{"export", file, "--table", "", "-o", (dir / "t.sqlite").string()},
         "fcdb: --table: a table name is needed, not an empty text (fcdb export --help)\n"},
        {{"export", file, "--table="}, "fcdb: --table= gives the option no value; write --table VALUE\n"},
        {{"--encoding", "", "info", file},
         "fcdb: --encoding: a code page name is needed, not an empty text (fcdb info --help)\n"},
        {{"export", file, "--line-end", "cr"}, "fcdb: --line-end: crlf or lf is needed, not cr (fcdb export --help)\n"},
        {{"export", file, "--lock-timeout", "1e9"},
         "fcdb: --lock-timeout: a number of seconds from 0 to 86400 is needed, not 1e9 (fcdb export --help)\n"},
        // A global flag before a word that is no command: the word is named, not the file after it.
        {{"-q", "frobnicate", file},
         "fcdb: unknown command 'frobnicate'; the commands are info, export, recover, validate, schema, show, convert, "
         "trace "
         "(fcdb --help)\n"},
        {{"convert", file, "--to", dir.path().string(), "-j", "abc"},
         "fcdb: -j/--jobs needs a whole number, not 'abc' (fcdb convert --help)\n"},
        {{"export", file, "--bom=maybe"}, "fcdb: --bom takes no value, not 'maybe' (fcdb export --help)\n"},
        {{"export", file, "a", "b"}, "fcdb: export takes one FILE, not also 'a', 'b' (fcdb export --help)\n"},
        {{"export", file, "--bom", "x"}, "fcdb: export takes one FILE, not also 'x' (fcdb export --help)\n"},
        {{"export", "--bom"}, "fcdb: export needs FILE (fcdb export --help)\n"},
        {{"export", file, "-o"}, "fcdb: -o/--output needs a value, and the command line ends\n"},
        {{"export", file, "-o", "a.csv", "--output", "b.csv"},
         "fcdb: -o/--output is given more than once (fcdb export --help)\n"},
        {{"export", file, "-f", "xlsx"}, "fcdb: unknown format 'xlsx' (csv, tsv, jsonl, json, sqlite, html, sql)\n"},
    };
    for (const auto &c : cases) {
        // The cases are const, so the program's path is put in front of a copy.
        auto args = c.args;
        args.insert(args.begin(), fcdbPath());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
    // The dash file itself is readable the two ways the message gives.
    const auto byDot = run({"/usr/bin/env", "-C", dir.path().string(), fcdbPath(), "info", "./-dash.fcdb"});
    // env -C changes the directory for the child alone, so ./-dash.fcdb resolves there while the
    // test process stays where it is. A relative program path would be looked up after that change
    // too.
    EXPECT_EQ(byDot.exitCode, 0) << byDot.err;
    const auto byDashes = run({fcdbPath(), "info", "--", (dir / "-dash.fcdb").string()});
    EXPECT_EQ(byDashes.exitCode, 0) << byDashes.err;
    // Nothing but the inputs was written.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-dash.fcdb", "c.fcdb"}));

    const auto help = run({fcdbPath(), "show", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The argument is listed as FILE and then REQUIRED, with no type word TEXT between them.
    EXPECT_NE(help.out.find("FILE REQUIRED "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("TEXT REQUIRED"), std::string::npos) << help.out;
}

// /dev/full opens normally and fails each write with ENOSPC. Short output such as --version may
// sit in a buffer until the end, so a program passes only if it also checks the final flush and
// turns its failure into exit code 1.
TEST(Usage, OutputThatCannotBeWrittenFailsWithItsCause) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    const std::vector<std::vector<std::string>> cases = {
        {fcdbPath(), "info", file}, {fcdbPath(), "info", "--json", file},
        {fcdbPath(), "--help"},     {fcdbPath(), "export", "--help"},
        {fcdbPath(), "--version"},  {fcdbPath(), "trace", file},
    };
    for (const auto &args : cases) {
        const auto r = run(args, "/dev/null", "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[1];
        EXPECT_EQ(r.err, "fcdb: <stdout>: No space left on device\n") << args[1];
    }
    // The list has one entry, so the body runs once, with the macro's path held as a std::string.
    // The example writer has its own wording, "standard output" where fcdb says <stdout>, and
    // sends its usage to standard output for --help but to standard error for a bad option.
    for (const std::string program : {FCWRITE_EXAMPLES_PATH}) {
        auto r = run({program, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(startsWith(r.out, "usage: fcwrite-examples OUTPUT-DIR\n")) << r.out;
        r = run({program, "--help"}, "/dev/null", "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "fcwrite-examples: standard output: No space left on device\n");
        r = run({program, "--frobnicate"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(startsWith(r.err, "usage: ")) << r.err;
    }
}

TEST(Convert, FoldersRecursivelyWithWhatIsPassedOverAndEachFileOnce) {
    TempDir in, out;
    fs::create_directories(in / "sub" / "deeper");
    writeDatabase(in / "a.fcdb", fcw::ManyRecords(true, 3, 2));
    writeDatabase(in / "sub" / "b.fcdb", fcw::ManyRecords(false, 4, 2));
    writeDatabase(in / "sub" / "deeper" / "c.fcdb", fcw::ManyRecords(true, 5, 2));
    writeBytes(in / "readme.txt", {'h', 'i'});
    // The link's target is never created; making a symbolic link does not require one.
    fs::create_symlink(in / "nowhere.fcdb", in / "dangling.fcdb");
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so the program
    // must go by the file's type before it reads. The counts below include the pipe, hence the
    // assertion.
    ASSERT_EQ(mkfifo((in / "pipe").c_str(), 0600), 0);

    // Without --recursive the folder below is passed over too; without --verbose nothing is named.
    auto r = run({fcdbPath(), "convert", in.path().string(), "--to", (out / "flat").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("passed over " + in.path().string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("converted 1 of 1 files (3 records)"), std::string::npos) << r.err;
    // The four are sub, dangling.fcdb, readme.txt and pipe. sub counts as one, whatever lies below
    // it.
    EXPECT_NE(r.err.find("; 4 passed over (a folder: 1, a link to nothing: 1, not a database: 1, not a regular "
                         "file: 1; --verbose names them)\n"),
              std::string::npos)
        << r.err;

    // a.fcdb named three ways, and found in the folder: converted once.
    const std::string a = (in / "a.fcdb").string(), again = (in / "sub" / ".." / "a.fcdb").string();
    r = run({fcdbPath(), "convert", a, in.path().string(), again, "-r", "-v", "--to", (out / "deep").string(), a});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("converted 3 of 3 files (12 records)"), std::string::npos) << r.err;
    for (const auto &[name, why] : std::vector<std::pair<std::string, std::string>>{
             {"readme.txt", "not a database"}, {"dangling.fcdb", "a link to nothing"}, {"pipe", "not a regular file"}})
        EXPECT_NE(r.err.find("fcdb: passed over " + (in / name).string() + ": " + why + "\n"), std::string::npos)
            << r.err;
    // With -r the folder is entered and no longer counted, which takes 4 down to 3. The hint about
    // --verbose goes too, as -v has already named them.
    EXPECT_NE(r.err.find("; 3 passed over (a link to nothing: 1, not a database: 1, not a regular file: 1)\n"),
              std::string::npos)
        << r.err;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(out / "deep")) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // They also show that files from nested folders land side by side in the one output folder.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));
    EXPECT_EQ(parseCsv(readText(out / "deep" / "c.csv")).size(), 6u);
}

// The child converts one small file and 32 large ones with a single job, while the parent waits
// for first.csv, sends SIGINT and collects the exit status. The summary's figures are then checked
// against each other and against the files left in the output folder.
TEST(Convert, CtrlCPrintsWhatWasFinishedExitsWith130AndLeavesNoPartialOutput) {
    TempDir in, out;
    // A small file first, then large ones: the interrupt comes while a large one is written.
    std::vector<std::string> argv = {fcdbPath(),
                                     "convert",
                                     "-j",
                                     "1",
                                     "--to",
                                     out.path().string(),
                                     writeDatabase(in / "first.fcdb", fcw::ManyRecords(true, 10, 2)).string()};
    // Together the large files hold 480,000 records, to keep the child busy well after first.csv
    // appears. A faster program may need higher numbers.
    constexpr int kLarge = 32, kRecords = 15000;
    // The bytes are generated once and written under 32 names, each of which counts as an input of
    // its own.
    const auto large = fcw::Write(fcw::ManyRecords(true, kRecords, 10)).bytes;
    for (int i = 0; i < kLarge; ++i) {
        writeBytes(in / ("large" + std::to_string(i) + ".fcdb"), large);
        argv.push_back((in / ("large" + std::to_string(i) + ".fcdb")).string());
    }
    // The log is kept in the input folder, because everything in the output folder is counted
    // below.
    const std::string errPath = (in / "err").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard error goes to a file, not a pipe, so the child cannot block on a full pipe
        // while the parent is polling or waiting.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        // execv finds the end of the arguments by this null pointer. The others point into argv's
        // strings, which stay alive until the call.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 cannot be mistaken for the 130 expected below.
        _exit(127);
    }
    // Interrupted as soon as the first output is in place.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait is bounded: if first.csv never appears, the signal goes out after 30 seconds and
    // the checks below report the failure instead of the test hanging.
    while (!fs::exists(out / "first.csv") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGINT);
    int status = 0;
    // The log is read only after the child has ended, since the summary is the last thing it
    // writes.
    waitpid(pid, &status, 0);
    const std::string err = readText(errPath);
    // The program has to catch the signal and exit by itself; a process killed by SIGINT has no
    // exit code. The 130 is the shell's convention, 128 plus signal number 2.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    std::smatch m;
    // The groups are the files converted, their records and the files not done, out of 33. Without
    // a match they would be empty and std::stoi would throw, so this is an assertion.
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex("^fcdb: interrupted: converted (\\d+) of " + std::to_string(1 + kLarge) +
                                             R"( files \((\d+) records\) to .* s; (\d+) not done\n$)")))
        << err;
    const int done = std::stoi(m[1]);
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 1 + kLarge) << "every file was finished before the interrupt: make them larger";
    EXPECT_EQ(std::stoi(m[3]), 1 + kLarge - done);
    // first.fcdb gives 10 records and each further finished file 15,000: with 4 done, 10 + 3 *
    // 15,000 = 45,010. Records of the file cut off by the interrupt must not be counted.
    EXPECT_EQ(std::stol(m[2]), 10 + static_cast<long>(done - 1) * kRecords);
    // What is there is whole; nothing else, no temporary file, is left.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
    // A half-written output or a leftover temporary file would make this number larger than the
    // summary's.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(done));
    for (const auto &name : names) {
        EXPECT_NE(name[0], '.') << name;
        const auto rows = parseCsv(readText(out / name)).size();
        // One row more than the records, for the heading: 11 for first.csv and 15,001 for a large
        // file. A truncated file would have fewer.
        EXPECT_EQ(rows, name == "first.csv" ? 11u : kRecords + 1u) << name;
    }
}
